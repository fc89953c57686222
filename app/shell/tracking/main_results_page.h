#pragma once
// The results page's recipient grid: the hint with the last hits over a
// link-hit cell, the hit-detail window on a double click, and the places of
// the hits named by the map's geolocation tables.
#include "tracking/results_merge.h"
#include "tracking/results_page.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class TMainForm;
class TCol;
class TDataList;
class TDataView;
class QMenu;
class QSplitter;
class QPainter;
class QRect;
class QToolButton;
class TRecipientCard;
struct THitFormat;

class TResultsPageHost : public QObject {
    Q_OBJECT
public:
    explicit TResultsPageHost(TMainForm& form);
    ~TResultsPageHost() override;

    // The hint text over a cell of the grid (display row), empty when it is
    // not a link-hit cell of a recipient.
    QString CellHint(TCol* col, int row);
    // The hit lines of a cell as the hit-detail window shows them; false when
    // the cell is not a link-hit cell or the recipient has no hit there.
    bool CellHits(TCol* col, int row, QString& email, int32_t& linkId, QStringList& lines);
    // The hit lines' format of the interface and installation languages.
    THitFormat HitFormat();

    // The per-link results list under the grid: one row per tracked entry
    // (the openings only with open tracking), its address and its hits.
    void FillLinkResults();
    // Another campaign is open: its hits are read afresh and its links listed.
    void CampaignChanged();
    // The active tab of the results page shown again for the results as they
    // are now: the grid's links, the map's towns or the report pages. Run
    // after a campaign is opened and whenever its results changed (a
    // download merged, a reset, a rebuild); a window over the page (the
    // download's) is let close first.
    void PCResultsChange();
    TDataView* LinksList() const { return FLinks; }
    // The entry a displayed row of the list stands for; null when none.
    const TLinkResult* LinkResultOfRow(int row) const;
    // The text the list shows for a row's link.
    QString LinkRowText(int row) const;
    // The number in a row's row-number cell: with the openings listed, the
    // number its link has everywhere (0 the openings); else `shown`.
    std::string RowNumberText(int row, const std::string& shown) const;
    // Puts the grid's columns in order: the recipients' own columns, the sent
    // flag, then the link-hit columns in the order of their links.
    void OrderColumns();
    // Shows or hides the list (its toolbar stays).
    void ShowHideLinks();
    // The room the grid keeps above the list, with a card docked at its top
    // or bottom: the grid's least height, and the card's allowance in it.
    int GridMinimum() const;
    int CardAllowance() const;
    // The index menu's entries of the tracked links ("Lnk_" + table
    // position), made again each time it opens on the results page.
    void BuildIndexMenu(QMenu* menu);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The results list of the page: "Tracking/Results.txt" opened by the
    // data-list engine when the page is shown (again when the file changed).
    TDataList& Results();

private:
    bool HitCell(TCol* col, int row, std::string& digest, std::string& linkId);
    QString PlaceOf(const TResultRow& row);
    void MouseOverCell(TCol* col, int row);
    void CellClick(TCol* col, int row, bool twice);
    void BuildLinksPanel();
    bool PaintLinkCell(QPainter& p, const QRect& rect, TCol* col, int row, const std::string& text);
    void ResizeLinksList();
    void TranslateLinksList();
    QString UnsubscribeKindText() const;
    TRecipientCard* DockedCard() const;
    void ApplySizeRules(bool limitCard);

    TMainForm& FForm;
    QPointer<TDataView> FGrid;   // the recipient grid whose cell events this page takes
    std::unique_ptr<TDataList> FResults;
    QString FResultsFile;
    QDateTime FResultsStamp;
    qint64 FResultsSize = -1;
    QSplitter* FSplitter = nullptr;
    TDataView* FLinks = nullptr;
    std::vector<TLinkResult> FLinkRows;  // the entries of the list's rows
    bool FResizingLinks = false;
    QToolButton* FShowHide = nullptr;
    QWidget* FWatchedCard = nullptr;
    bool FApplyingSizes = false;
    TCol* FHintCol = nullptr;
    int FHintRow = -1;
    bool FRedisplayLater = false;
};

// Installs the results page's grid behaviour (owned by the window).
TResultsPageHost* InstallResultsPage(TMainForm& form);
