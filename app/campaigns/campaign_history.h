#pragma once
// The send-history tree of a campaign and its file "History.datas": one node
// per line, the line's leading TABs giving the node's depth, CR LF line ends,
// nodes in tree order. The send loop builds four levels: the root, one node
// per day, one per session, and the session's result lines.
#include <QDateTime>
#include <string>
#include <string_view>
#include <vector>

struct THistoryNode {
    std::string Text;
    std::vector<THistoryNode> Children;
    bool Expanded = false;
};

class THistoryTree {
public:
    std::vector<THistoryNode>& Roots() { return FRoots; }
    const std::vector<THistoryNode>& Roots() const { return FRoots; }
    bool Empty() const { return FRoots.empty(); }
    void Clear() { FRoots.clear(); }

    // Rebuilds the tree from the file text. False (tree emptied) when a line
    // is more than one level deeper than the node before it.
    bool Parse(std::string_view text);
    std::string Text() const;
    // Collapses every node and expands the first root.
    void CollapseToRoot();

    // The send loop's node texts, in the interface language.
    static std::string DayText(const QDate& day);                       // "dddd dd MMMM yyyy"
    static std::string SessionText(const QTime& start, bool testSession);  // "qsBeginSession" with the time
    static std::string TimeText(const QTime& time);  // "hh:mm:ss" in French, else "h:mm:ss AM/PM"

private:
    std::vector<THistoryNode> FRoots;
};
