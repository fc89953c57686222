#pragma once
// The "Liens" tab of the message page: the links of the edited message in a
// grid with their followed and unsubscribe ticks and the answer of the last
// link check, and a browser that previews the selected link. The ticks
// change the grid only; they reach the campaign's tracked-links table when
// the page changes, when the tab is left and when the campaign is saved.
#include "foundation/busy_cursor.h"
#include "tracking/links_grid.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QSplitter;
class QToolBar;
class QToolButton;
class TCol;
class TCustomGrille;
class TDataView;
class TLinkCheck;
class TMainForm;
class TPageHost;

class TMainLinksTab : public QWidget {
    Q_OBJECT
public:
    // Column of the grid (the tag of the Parts' columns less one).
    enum Column { colTracked = 0, colUnsubscribe = 1, colAnswer = 2, colAddress = 3 };

    explicit TMainLinksTab(TMainForm& form, QWidget* parent = nullptr);
    ~TMainLinksTab() override;

    TDataView* Grid() const { return FGrid; }
    // The links grid's rows, in its data list.
    const TLinksGrid& Rows() const { return *FRows; }
    // The number of rows the grid shows, and the values of a shown row.
    int LinkCount() const;
    TLinkRow LinkRow(int row) const;
    TPageHost* Browser() const { return FBrowser; }
    QToolButton* TrackedButton() const { return FBtnTracked; }
    QToolButton* UnsubscribeButton() const { return FBtnUsb; }

    // Rebuilds the grid from the edited document and the tracked-links table.
    void FillLinksGrid();
    // Writes the grid's ticks into the table: with `onTab` only when this tab
    // is the message page's current tab (a save), otherwise only when the tab
    // was shown since the last time (a change of page).
    void ApplyLinkTicks(bool onTab);
    // A double click on a tick cell; false when nothing changed.
    bool ToggleTick(int row, int column);
    // The followed / unsubscribe button: the focused row's tick in `column`
    // set to `on`.
    void SetSelectedTick(int column, bool on);
    // Selects a row and previews it.
    void SelectRow(int row);
    // The address the preview shows for a row, fields expanded for the
    // recipient selected in the recipient grid (values percent-encoded).
    QString PreviewTarget(int row) const;
    // The text of a merge-field template for the selected recipient.
    QString PersonaliseForSelected(const QString& text) const;
    // Checks every link of the grid; the answers go into the answer column.
    bool StartLinkCheck();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildGrid();
    void TranslateTexts();
    void BuildPreview(QWidget* panel);
    void GridSelected(bool fromGrid);
    void Navigate(const QString& address);
    void ResizeLinksGrid();
    void UpdateButtons();
    void ShowCellHint(TCol* col, int row);
    // Selects the row of the link the check asks as `index`.
    void ShowCheckedRow(int index);
    void TicksChanged(int row, bool unsubscribeColumn);
    void PreviewStateChanged();
    bool PaintCell(QPainter& p, const QRect& rect, TCol* col, int row);
    void PaintHeader(TCol* col, QPainter& p, const QRect& rect, bool& drawText);
    QString AddressText(int row) const;
    bool Trackable(int row) const;
    bool TrackingActive() const;

    TMainForm& FForm;
    TDataView* FGrid = nullptr;
    std::unique_ptr<TLinksGrid> FRows;
    QSplitter* FSplitter = nullptr;
    QToolButton* FBtnTracked = nullptr;
    QToolButton* FBtnUsb = nullptr;
    QAction* FVerifLinks = nullptr;
    TPageHost* FBrowser = nullptr;
    QAction* FPrev = nullptr;
    QAction* FNext = nullptr;
    QAction* FReload = nullptr;
    QAction* FStop = nullptr;
    QAction* FGo = nullptr;
    QLineEdit* FUrl = nullptr;
    QLabel* FLabelUrl = nullptr;
    TLinkCheck* FCheck = nullptr;
    std::vector<std::string> FChecked;  // the links of the running check, in its order (rows may be filled again meanwhile)
    bool FCellSelectBeforeCheck = true;
    std::optional<TBusyCursor> FCheckBusy;  // the hourglass of a link check, from its start to its end
    bool FBusy = false;
    bool FShownSinceApply = false;
    QString FFilledFor;  // the campaign the grid was filled for
    int FHintCol = -1, FHintRow = -1;
    // The action line while the mouse is over a link of the preview: it
    // comes back once the link is left (a send's totals, a save's time).
    std::optional<QString> FStatusBeforeHover;
};

// Builds the tab in the message page's "tsLinks" frame, once the window's
// pages exist.
TMainLinksTab* InstallLinksTab(TMainForm& form);
