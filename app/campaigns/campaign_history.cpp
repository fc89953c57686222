#include "app/campaigns/campaign_history.h"

#include "foundation/translate.h"
#include "platform/cp1252.h"

#include <QLocale>
#include <cstdio>

bool THistoryTree::Parse(std::string_view text)
{
    FRoots.clear();
    // The open chain of nodes: path[d] is the last node at depth d.
    std::vector<THistoryNode*> path;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() && pos >= text.size())
            break;
        size_t depth = 0;
        while (depth < line.size() && line[depth] == '\t')
            ++depth;
        if (depth > path.size()) {
            FRoots.clear();
            return false;
        }
        path.resize(depth);
        std::vector<THistoryNode>& siblings = depth == 0 ? FRoots : path.back()->Children;
        siblings.push_back({std::string(line.substr(depth)), {}, false});
        path.push_back(&siblings.back());
    }
    return true;
}

namespace {

void AppendNodes(const std::vector<THistoryNode>& nodes, int depth, std::string& out)
{
    for (const THistoryNode& n : nodes) {
        out.append(size_t(depth), '\t');
        out += n.Text;
        out += "\r\n";
        AppendNodes(n.Children, depth + 1, out);
    }
}

void Collapse(std::vector<THistoryNode>& nodes)
{
    for (THistoryNode& n : nodes) {
        n.Expanded = false;
        Collapse(n.Children);
    }
}

QLocale UiLocale()
{
    return IsFrenchUI() ? QLocale(QLocale::French, QLocale::France) : QLocale(QLocale::English, QLocale::UnitedStates);
}

}  // namespace

std::string THistoryTree::Text() const
{
    std::string out;
    AppendNodes(FRoots, 0, out);
    return out;
}

void THistoryTree::CollapseToRoot()
{
    Collapse(FRoots);
    if (!FRoots.empty())
        FRoots.front().Expanded = true;
}

std::string THistoryTree::DayText(const QDate& day)
{
    return cp1252::FromQString(UiLocale().toString(day, QStringLiteral("dddd dd MMMM yyyy")));
}

std::string THistoryTree::TimeText(const QTime& time)
{
    if (IsFrenchUI())
        return cp1252::FromQString(QLocale::c().toString(time, QStringLiteral("hh:mm:ss")));
    return cp1252::FromQString(QLocale::c().toString(time, QStringLiteral("h:mm:ss AP")));
}

std::string THistoryTree::SessionText(const QTime& start, bool testSession)
{
    const std::string format = Translate(testSession ? "qsBeginTestSession" : "qsBeginSession");
    const std::string time = TimeText(start);
    std::string out;
    const size_t at = format.find("%s");
    if (at == std::string::npos)
        return format + " " + time;
    return format.substr(0, at) + time + format.substr(at + 2);
}
