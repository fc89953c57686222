#pragma once
// The geographic targeting panel: the map of France with its tool bar (zoom,
// mouse mode, targeting kind, population filter, "Carte" menu, marking,
// export, printing, search box). The main window moves `PanelMap` into the
// map tab of its recipients or results page; this object stays its owner,
// with the town database, the geolocation tables and the hit-town groups.
#include "foundation/busy_cursor.h"
#include "map/france_panel.h"
#include "map/town_lookup.h"
#include "zuzidudo/hash_tab.h"

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QAction;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;
class QPrinter;

// One row of the campaign's tracking results, as the map reads it.
struct TMapHitRow {
    std::string Digest, Country, Region, City;
};

struct THitTownGroup {
    uint32_t Key = 0;
    std::vector<int> Rows;  // indexes into the results rows
};

class TFormMapFrance : public QObject {
    Q_OBJECT
public:
    // `mapFolder`: the geographic data ("Datas/Geo/"); `userFolder`: the user data folder.
    TFormMapFrance(const QString& mapFolder, const QString& userFolder, QObject* parent = nullptr);
    ~TFormMapFrance() override;

    // Only the French set-up has the map.
    static bool Available(const std::string& installLanguage, const std::string& interfaceLanguage);

    // Guarded: the window that hosts the panel may free it first.
    QPointer<QWidget> PanelMap;
    QPointer<TFrancePanel> FranceMap;
    bool ShowMapAfterAdd = true;
    QString UserFolder;

    // "Map_parameters" of the named ini file in the user data folder.
    void LoadOptions(const QString& fileName);
    void SaveOptions(const QString& fileName);
    void SyncToolbar();
    void ClearAll();
    void Translate();

    // The statistics road: the digests of the chosen recipients, then the
    // results rows grouped by town and shown.
    void BeginStatsRows();
    void AddStatsRow(const std::string& digest);
    void EndStatsRows(const std::vector<TMapHitRow>& results);
    void GroupHitsByTown(const THashFile& digests, const std::vector<TMapHitRow>& results);
    void ShowHitTowns();
    const std::map<std::string, THitTownGroup>& HitTowns() const { return FGroups; }
    // The hit towns the map draws: a town its town file lacks (a village
    // below the file's size) is grouped but shows no dot.
    int HitTownsOnMap();
    // The recipient grid's postcode and town columns (-1 when unknown).
    int PostcodeField = -1, TownField = -1;
    // Adds the towns of (postcode, town) pairs to the statistics, each with
    // its number of pairs; a town already shown stays as it is. A pair whose
    // postcode names several towns takes the one of the same name. Returns
    // the number of pairs placed.
    int AddPlacesToStats(const std::vector<std::pair<std::string, std::string>>& places);
    // Removes every statistics item and hit town.
    void ClearStats();
    std::function<void()> OnShowResultsMap;  // ShowMapAfterAdd: the main window shows its results map tab
    std::function<void(const QString&)> OnStatusText;
    // What the map says of the place under the cursor (its messages of kind 1).
    std::function<void(const QString&)> OnMapMessage;
    // The list whose rows are grouped shows the progress: action 0 begins,
    // 1 steps (position of max, the event loop may run), 2 ends. Without it a
    // busy cursor shows.
    std::function<void(int action, int position, int max)> OnGroupProgress;

    // Geolocation names of a hit, from the tables and the town database
    // the map groups the hits with ("mm2I.dico" of the user data folder
    // when there is one).
    void ResolveGeoTownName(const std::string& region, std::string& city) const;
    void CountryName(std::string& country, const std::string& language) const;
    void SubdivisionName(std::string& region, const std::string& country) const;
    // The place of a located tracking hit as the hit details show it: in
    // France the town, " (", its region and ")" (the region alone when the
    // town is not known); elsewhere the country's name in `language`.
    std::string HitPlace(const std::string& country, const std::string& region, const std::string& city,
                         const std::string& language) const;
    TGeoNames& GeoNames() { return FGeo; }
    TTownDB* TownDB() const { return FTownDB.get(); }
    // Another town database (tests, or a dictionary of the user's).
    void UseTownDB(std::unique_ptr<TTownDB> db);

    // Marking: whether a recipient's postcode and town lie in the map's
    // selection (selected departements, towns and the towns of their widenings).
    class TTarget {
    public:
        bool Matches(const std::string& postcode, const std::string& town) const;
        bool Empty() const { return Dpts.empty() && Names.empty(); }
        std::set<std::string> Dpts, Postcodes, Names, NamesByDpt;
    };
    TTarget Target();
    // Asked by "Marquer le ciblage": the main window tags its rows.
    std::function<void(const TTarget&)> OnMarkTargets;

    // Pictures and printing of the whole map.
    bool ExportPicture(const QString& fileName, QString& error);
    void Print(QPrinter& printer);

    // Tool bar entries (for the main window's tests and shortcuts).
    QToolBar* Toolbar = nullptr;
    QLineEdit* SeekEdit = nullptr;
    QAction *ZoomPlus = nullptr, *ZoomMinus = nullptr, *ModeZoom = nullptr, *ModeMove = nullptr,
            *ModeSelect = nullptr, *SelTown = nullptr, *SelDpt = nullptr, *SelRgn = nullptr,
            *SelAllDepts = nullptr, *SelNoDepts = nullptr, *MultiSelect = nullptr, *DeleteSelections = nullptr,
            *MapHints = nullptr, *CenterOnSelection = nullptr, *MapPrefs = nullptr, *MarkTargets = nullptr,
            *ValidatePresel = nullptr, *PreviousPresel = nullptr, *NextPresel = nullptr;
    std::vector<QAction*> PopulationEntries;
    QMenu *ModeMenu = nullptr, *TargetMenu = nullptr, *CarteMenu = nullptr, *ExportMenu = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void GroupProgress(int action, int position, int max);
    void BuildPanel();
    void BuildCarteMenu();
    void SetMode(TMouseMode mode);
    void SetSelectionKind(TSelectionMode mode);
    void SetPopulation(int threshold);
    void ValidateSeek();
    void ExportMap();
    void PrintMap();
    void ShowPreferences();

    std::unique_ptr<TTownDB> FTownDB;
    TGeoNames FGeo;
    std::map<std::string, THitTownGroup> FGroups;
    std::unique_ptr<std::vector<std::string>> FPending;
    bool FSeekMuted = false;
    std::optional<TBusyCursor> FGroupBusy;  // while hits are grouped by town
};
