#pragma once
// The campaigns used last, most recent first, kept across runs in
// "Campaigns.ini" (section "RecentCampaigns", keys "0", "1", ...) of the user
// data folder; and the sort choice of the campaign list window, kept in
// "Options.Ini" (section "Options").
#include <QString>
#include <QStringList>
#include <functional>

class TRecentCampaigns {
public:
    static constexpr int kMenuItems = 10;

    // Reads keys "0", "1", ... up to the first empty one; entries already
    // listed or whose folder no longer exists are skipped.
    void Load(const QString& iniFile);
    // Erases the section and writes the list. False when the file could not
    // be written (it keeps its old content then).
    bool Save(const QString& iniFile) const;

    // Puts the folder first; a new folder pushes out the oldest so that the
    // list keeps at most nine entries.
    void Add(const QString& folder);
    void Remove(const QString& folder);
    const QStringList& Items() const { return FItems; }

    // The ten menu captions (empty: the item is hidden). Entries beyond the
    // tenth all land on the tenth item, the last one winning.
    QStringList MenuCaptions() const;

    // After every change of the list.
    std::function<void()> OnChange;

private:
    int IndexOf(const QString& folder) const;
    QStringList FItems;
};

// The sort of the campaign list window.
struct TOpenSortOptions {
    enum : int { stNone = 0, stName = 1, stDate = 2 };
    int SortType = stNone;
    bool Ascending = true;

    static TOpenSortOptions Load(const QString& optionsIni);
    bool Save(const QString& optionsIni) const;
};
