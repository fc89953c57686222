/*
 * Shows the objects and attachments of the content model in two grids with toolbars, and opens a
 * built message as a preview file. Each panel reads its cells through a table object over the
 * shared model, so a command changes the model first and then refreshes the grid. A refresh sets
 * the row count before it computes widths and command states, because both depend on the rows.
 * Resizing the grid or showing the panel runs the same width and command update again.
 */
#include "content/content_panels.h"
#include "foundation/small_controls.h"

#include "content/content_refs.h"
#include "datalist/grid/grille.h"
#include "foundation/trad_form.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "foundation/data_folder.h"
#include "foundation/shell_services.h"
#include "foundation/small_controls.h"
#include "sending/msg_builder.h"
#include "sending/msg_source.h"

#include <QAction>
#include <QFontMetricsF>
#include <cmath>
#include <QCursor>
#include <QPainter>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

using cp1252::FromQString;
using cp1252::ToQString;

bool ShowMessagePreview(const std::string& message, const std::string& fileName, QWidget* parent) {
    std::string folder = FromQString(GetDataFolder());
    std::string error;
    // Only a failed write brings up the warning; once the file is written, the result is whatever
    // ShellOpen returns.
    if (WritePreviewFile(message, folder, fileName, error))
        return ShellOpen(cp1252::PathToQString(IncludeBackslash(folder) + fileName));
    QMessageBox::warning(parent, TranslateQ("qsDialogCaptionAttention", false), ToQString(error));
    return false;
}

namespace {

// The client width of a grid left beside its fixed columns (row numbers,
// tags) and columns of `used` pixels, less the vertical scroll bar when the
// rows do not fit.
int RestOfGrid(TGrille* grid, int used) {
    int width = grid->contentsRect().width() - grid->FixedWidth() - used;
    // The width is computed from the rows' total height, so the row count must already be set when
    // this is called.
    if (grid->TotalHeight() > grid->contentsRect().height())
        width -= grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return width;
}

// A text's width in the grid's font, rounded up: the grid elides a text
// that is wider than its place by any fraction of a pixel.
int TextWidth(TGrille* grid, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(grid->font()).horizontalAdvance(text)));
}

TGrille* MakeGrid(QWidget* parent, const std::vector<std::pair<const char*, int>>& cols) {
    auto* grid = new TGrille(parent);
    // Holds the pointers, not copies of the texts: the keys must outlive the grid, as the string
    // literals passed by both panels do.
    std::vector<const char*> keys;
    for (const auto& [key, width] : cols) {
        TCol* col = grid->AddCol();
        col->Caption = Translate(key, false);
        col->SetWidth(width);
        col->ReadOnly = true;
        keys.push_back(key);
    }
    // The headers follow a language switch, each from its key.
    const int handle = AddRetranslator([grid, keys] {
        // The key is found by the column's Index, not by its position i, so a caption stays with
        // its column where the two differ.
        for (int i = 0; i < grid->GetColCount(); ++i)
            if (TCol* col = grid->GetCol(i); col->Index >= 0 && col->Index < int(keys.size()))
                col->Caption = Translate(keys[size_t(col->Index)], false);
        grid->InvalidateHeader();
    });
    // The retranslator holds a bare pointer to the grid, so it has to go when the grid does; a
    // later language switch would otherwise use a destroyed grid.
    QObject::connect(grid, &QObject::destroyed, [handle] { RemoveRetranslator(handle); });
    return grid;
}

}  // namespace

TObjectsPanel::TObjectsPanel(TContentModel& model, QWidget* parent)
    : QWidget(parent), FModel(model), FTable(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    FAll = bar->addAction(QString(), [this] { FModel.EmbedAll(true); Refresh(); });
    SetKeyedText(FAll, "qsEmbedAll");
    FNone = bar->addAction(QString(), [this] { FModel.EmbedAll(false); Refresh(); });
    SetKeyedText(FNone, "qsEmbedNone");
    FAll->setObjectName(QStringLiteral("AllEmbedBut"));
    FNone->setObjectName(QStringLiteral("NoneEmbedBut"));
    FRefresh = bar->addAction(QString(), [this] {
        // Without a campaign folder the objects live in the model's streams and there are no cache
        // files to refresh.
        if (FModel.CampaignFolder().empty()) return;
        FModel.RefreshCache();
        Refresh();
    });
    SetKeyedText(FRefresh, "qsRefreshCache");
    layout->addWidget(bar);
    auto* split = new QSplitter(Qt::Vertical, this);
    FGrid = MakeGrid(split, {{"qsEmbedCaption", 70}, {"qsFileCaption", 170}, {"qsFolderCaption", 250},
                             {"qsSizeCaption", 90}});
    FGrid->OnGetStringCell = [this](TCustomGrille*, TCol* col, int row, std::string& value) {
        value = FTable.CellText(col->Index, row);
    };
    FGrid->OnCellClick = [this](TCustomGrille*, TCol* col, int row, TShiftState shift) {
        // The preview follows every click. Only a double click goes further: on the first column
        // it toggles embedding of the focused row, on the second it downloads the clicked row
        // again.
        ShowObjectPreview(row);
        if (!(shift & ssDouble) || !col) return;
        if (col->Index == 0) Toggle();
        if (col->Index == 1) Refetch(row);
        // Forgetting the last cell gets past the same-cell test in ShowCellHint; without it the
        // hint would keep the wording from before the toggle.
        FHintCol = FHintRow = -1;  // the hint follows the new state
        ShowCellHint(col->Index, row);
    };
    FGrid->OnKeyPress = [this](TCustomGrille*, char& key) {
        if (key == ' ') Toggle();
    };
    FGrid->OnMouseOverCell = [this](TCustomGrille*, int, int, TShiftState, TCol* col, int row) {
        ShowCellHint(col ? col->Index : -1, row);
    };
    // An embedded local object cannot be left out: its cell is grey.
    FGrid->onPaintCell = [this](TCustomGrille*, QPainter& p, const QRect& rect, TCol* col, int row, std::string& text,
                                int&) {
        // The row is checked against the table before it indexes Objects(). Everything but the
        // first column of an embedded local object returns false here and is not painted by this
        // handler.
        if (!col || col->Index != 0 || row < 0 || row >= FTable.RowCount()) return false;
        const std::string& ref = FModel.Objects()[static_cast<std::size_t>(row)].Ref;
        if (IsInternetUrl(ref) || !FModel.EmbedList.Contains(ref)) return false;
        const bool selected = row == FGrid->FocusRow();
        p.fillRect(rect, selected ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base));
        p.setPen(selected ? QColor(0xC0, 0xC0, 0xC0) : QColor(0x80, 0x80, 0x80));
        p.drawText(rect.adjusted(3, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, ToQString(text));
        return true;
    };
    FGrid->OnSelected = [this](TCustomGrille*) { ShowObjectPreview(FGrid->FocusRow()); };
    // Lets eventFilter see the grid's own resizes, which also happen when the splitter or the
    // layout moves without a call to Refresh.
    FGrid->installEventFilter(this);
    FPreview = new QStackedWidget(split);
    FImage = new QLabel(FPreview);
    FImage->setAlignment(Qt::AlignCenter);
    FMemo = new QPlainTextEdit(FPreview);
    FMemo->setReadOnly(true);
    FPreview->addWidget(FImage);
    FPreview->addWidget(FMemo);
    FPreview->hide();
    layout->addWidget(split);
    Refresh();
}

void TObjectsPanel::ShowCellHint(int col, int row) {
    const bool over = (col == 0 || col == 1) && row >= 0 && row < FTable.RowCount();
    if (!over) {
        FGrid->unsetCursor();
        // A remembered column of 0 or more means that a cell was entered earlier, so its hint may
        // still be up; with -1 there is nothing to hide.
        if (FHintCol >= 0) HideControlHint(FGrid);
        FHintCol = FHintRow = -1;
        return;
    }
    FGrid->setCursor(Qt::PointingHandCursor);
    // Mouse moves inside one cell stop here, so the hint is not placed again at each new pointer
    // position.
    if (col == FHintCol && row == FHintRow) return;
    FHintCol = col;
    FHintRow = row;
    const std::string& ref = FModel.Objects()[static_cast<std::size_t>(row)].Ref;
    QString hint;
    // Only Internet objects get a text. For a local one the hint stays empty, which hides the one
    // left by the previous cell.
    if (col == 1)
        hint = IsInternetUrl(ref) ? TranslateQ("qsDblclkToUpdate", false) : QString();
    else if (IsInternetUrl(ref))
        hint = TranslateQ(FModel.EmbedList.Contains(ref) ? "qsDblclkToExclude" : "qsDblclkToInclude", false);
    if (hint.isEmpty())
        HideControlHint(FGrid);
    else
        ShowControlHint(FGrid, QCursor::pos(), hint);
}

bool TObjectsPanel::Refetch(int row) {
    if (row < 0 || row >= FTable.RowCount()) return false;
    // Copied, not referenced, because the calls below work on the model that owns the entry.
    const std::string ref = FModel.Objects()[static_cast<std::size_t>(row)].Ref;
    if (!IsInternetUrl(ref)) return false;
    std::string data;
    // The download comes before the save: when it fails, SaveBytes is not reached and the function
    // reports false.
    if (!FModel.FetchReference(ref, data, true)) return false;
    const std::string file = FModel.ObjectDataFile(ref);
    if (file.empty() || !FModel.Services().SaveBytes(data, file)) return false;
    ShowObjectPreview(row);
    FGrid->InvalidateTable();
    return true;
}

void TObjectsPanel::Toggle() {
    // The model decides whether the focused row may change; when it refuses, the commands and the
    // grid are left alone.
    if (FModel.ToggleObjectEmbed(FGrid->FocusRow())) {
        UpdateEmbedCommands();
        FGrid->InvalidateTable();
    }
}

// "Include all" and "include none" act on Internet objects only: each is
// enabled while there is one it would change.
void TObjectsPanel::UpdateEmbedCommands() {
    FAll->setEnabled(FModel.CanEmbedAll(true));
    FNone->setEnabled(FModel.CanEmbedAll(false));
}

void TObjectsPanel::Refresh() {
    FGrid->SetRowCount(FTable.RowCount());
    const bool rows = FTable.RowCount() > 0;
    ObjGridResize();
    FGrid->InvalidateTable();
    // When there are rows but none has the focus, FocusRow() is negative and row 0 is previewed
    // instead. An empty list passes -1, which ShowObjectPreview answers with false.
    ShowObjectPreview(rows ? std::max(0, FGrid->FocusRow()) : -1);
}

void TObjectsPanel::ObjGridResize() {
    UpdateEmbedCommands();
    // Refreshing needs both rows and a campaign folder, matching the test in the action itself.
    FRefresh->setEnabled(FTable.RowCount() > 0 && !FModel.CampaignFolder().empty());
    if (FGrid->GetColCount() < 4) return;
    // The embed and size columns fit their longest word; the location takes the rest.
    const int embed = TextWidth(FGrid, TranslateQ("qsEmbedCaption", false)) + 18;
    const int size = TextWidth(FGrid, TranslateQ("qsNotAvailableCaption", false)) + 18;
    FGrid->GetCol(0)->SetWidth(embed);
    FGrid->GetCol(1)->SetWidth(170);
    FGrid->GetCol(3)->SetWidth(size);
    // With text widths of 70 and 90 pixels, embed is 88 and size 108, so 366 pixels are used. A
    // grid 800 wide with 30 fixed and no scroll bar leaves 404, and the column gets 403. It never
    // goes below 40, however narrow the grid.
    FGrid->GetCol(2)->SetWidth(std::max(40, RestOfGrid(FGrid, embed + 170 + size) - 1));
}

bool TObjectsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FGrid && event->type() == QEvent::Resize) ObjGridResize();
    // The resize is only observed; the event goes on to the base class, so the grid still handles
    // it.
    return QWidget::eventFilter(watched, event);
}

void TObjectsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Widths and command states are worked out again here, since the model or the language may
    // have changed while the panel was hidden.
    ObjGridResize();
}

// The result tells whether the row exists, not whether something is shown: a file that cannot be
// opened, an empty stream or an extension without a viewer still gives true.
bool TObjectsPanel::ShowObjectPreview(int row) {
    if (row < 0) return false;
    // Hidden before anything is loaded, so that the returns below do not leave the previous
    // object's preview beside the new row.
    FPreview->hide();
    if (row >= FTable.RowCount()) return false;
    const TObjectEntry& entry = FModel.Objects()[static_cast<std::size_t>(row)];
    std::string ext = ExtractUrlExtension(entry.Ref);
    // Cuts a query off the extension: "gif?v=2" becomes "gif". Without this the comparisons below
    // would miss it.
    if (const std::size_t q = ext.find('?'); q != std::string::npos && q > 0) ext.erase(q);
    QByteArray data;
    // The same choice of source as in GetObjectStream of the message source: the data file when
    // there is a campaign folder, otherwise the stream kept with the entry.
    if (!FModel.CampaignFolder().empty()) {
        QFile file(cp1252::PathToQString(FModel.ObjectDataFile(entry.Ref)));
        if (!file.open(QIODevice::ReadOnly)) return true;
        data = file.readAll();
    } else if (entry.Stream && !entry.Stream->empty()) {
        data = QByteArray(entry.Stream->data(), static_cast<qsizetype>(entry.Stream->size()));
    } else {
        return true;
    }
    if (ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "png" || ext == "bmp") {
        QPixmap pixmap;
        // Data that Qt cannot decode as a picture shows the style's error icon, so a damaged image
        // is told apart from one that has no data.
        if (!pixmap.loadFromData(data)) pixmap = style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48);
        FImage->setPixmap(pixmap);
        FPreview->setCurrentWidget(FImage);
        // An object without an extension is shown as text, as pages and scripts are. Any other
        // extension leaves the preview hidden.
        FPreview->show();
    } else if (ext.empty() || ext == "js" || ext == "css" || ext == "htm" || ext == "html" || ext == "asp" ||
               ext == "php") {
        FMemo->setPlainText(ToQString(std::string(data.constData(), static_cast<std::size_t>(data.size()))));
        FPreview->setCurrentWidget(FMemo);
        FPreview->show();
    }
    return true;
}

TAttachmentsPanel::TAttachmentsPanel(TContentModel& model, QWidget* parent)
    : QWidget(parent), FModel(model), FTable(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    FAdd = bar->addAction(QString(), [this] { Add(); });
    SetKeyedText(FAdd, "qsAddAttachment");
    FDelete = bar->addAction(QString(), [this] { Delete(); });
    SetKeyedText(FDelete, "qsDeleteAttachment");
    FPreviewAction = bar->addAction(QString(), [this] { Preview(); });
    SetKeyedText(FPreviewAction, "qsPreviewAttachment");
    FAdd->setObjectName(QStringLiteral("AddFileBut"));
    FDelete->setObjectName(QStringLiteral("DelFileBut"));
    FPreviewAction->setObjectName(QStringLiteral("TbxPreviewIncluded"));
    layout->addWidget(bar);
    FGrid = MakeGrid(this, {{"qsFileCaption", 170}, {"qsFolderCaption", 250}, {"qsSizeCaption", 110}});
    FGrid->OnGetStringCell = [this](TCustomGrille*, TCol* col, int row, std::string& value) {
        value = FTable.CellText(col->Index, row);
    };
    // A double click on the file name opens it, as "Aperçu" does.
    FGrid->OnCellClick = [this](TCustomGrille*, TCol* col, int, TShiftState shift) {
        // The action's enabled state stands for "the focused file has a program"; testing it here
        // keeps the double click and the toolbar button in agreement.
        if (col && col->Index == 0 && (shift & ssDouble) && FPreviewAction->isEnabled()) Preview();
        // A click can move the focus to another file, and the preview command depends on the
        // focused one, so its state is computed again.
        Refresh();
    };
    FGrid->OnMouseOverCell = [this](TCustomGrille*, int, int, TShiftState, TCol* col, int row) {
        const std::string path = col && col->Index == 0 ? FTable.PathAt(row) : std::string();
        // Only a file the desktop has a program for can be previewed.
        if (path.empty() || !FileExists(path) || !HasOpenCommand(cp1252::PathToQString(path), true)) {
            FGrid->unsetCursor();
            if (FHintRow >= 0) HideControlHint(FGrid);
            FHintRow = -1;
            return;
        }
        FGrid->setCursor(Qt::PointingHandCursor);
        // Still on the same row: the hint is already up and is not placed again.
        if (row == FHintRow) return;
        FHintRow = row;
        ShowControlHint(FGrid, QCursor::pos(), TranslateQ("qsDblclkToPreview", false));
    };
    FGrid->installEventFilter(this);
    FGrid->OnKeyDown = [this](TCustomGrille*, int& key, TShiftState) {
        if (key == Qt::Key_Insert) Add();
        if (key == Qt::Key_Delete) Delete();
    };
    layout->addWidget(FGrid);
    // The attachments' own kind of open dialog, which remembers its folder.
    ChooseFiles = [this] {
        std::vector<std::string> files;
        QStringList chosen;
        // Both dialogs allow several files. When the user cancels the Qt one, the list is empty
        // and Add() stops without touching the table.
        if (HasShellServices())
            Shell().ExecOpenDialog(7, QString(), true, chosen);
        else
            chosen = QFileDialog::getOpenFileNames(this);
        for (const QString& f : chosen) files.push_back(cp1252::PathFromQString(f));
        return files;
    };
    Refresh();
}

void TAttachmentsPanel::Refresh() {
    FGrid->SetRowCount(FTable.RowCount());
    // Selects the first row when none has the focus, so that delete and preview have a target. It
    // must precede AttachGridResize, which reads the focused row to enable the preview.
    if (FTable.RowCount() > 0 && FGrid->FocusRow() < 0) FGrid->SelectRow(0);
    AttachGridResize();
    FGrid->InvalidateTable();
}

void TAttachmentsPanel::AttachGridResize() {
    const bool rows = FTable.RowCount() > 0;
    FDelete->setEnabled(rows);
    // Only when the desktop has a program for that kind of file.
    FPreviewAction->setEnabled(rows && FGrid->FocusRow() >= 0 &&
                               HasOpenCommand(cp1252::PathToQString(FTable.PathAt(FGrid->FocusRow())), true));
    // The commands above are updated in any case; only the widths need the three columns.
    if (FGrid->GetColCount() != 3) return;
    // The size column fits the cell of a file that is not there; the folder takes the rest.
    const int size =
        TextWidth(FGrid, QStringLiteral("  ") + TranslateQ("qsNotAvailableCaption", false) + QStringLiteral("  "));
    FGrid->GetCol(0)->SetWidth(170);
    FGrid->GetCol(2)->SetWidth(size);
    // With a size column of 120 the used width is 290. A grid 600 wide with 30 fixed and no scroll
    // bar leaves 280, and the folder column gets 278, with 40 as the lower limit.
    FGrid->GetCol(1)->SetWidth(std::max(40, RestOfGrid(FGrid, 170 + size) - 2));
}

bool TAttachmentsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FGrid && event->type() == QEvent::Resize) AttachGridResize();
    return QWidget::eventFilter(watched, event);
}

void TAttachmentsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    AttachGridResize();
}

void TAttachmentsPanel::Add() {
    // An unset ChooseFiles counts as choosing nothing.
    const std::vector<std::string> files = ChooseFiles ? ChooseFiles() : std::vector<std::string>{};
    if (files.empty()) return;
    FTable.AddFiles(files);
    Refresh();
}

void TAttachmentsPanel::Delete() {
    // The table removes the entry and answers with the row to select next, negative when there is
    // none. The grid's row count is shortened before that row is selected, because the row refers
    // to the list after the deletion.
    const int next = FTable.Delete(FGrid->FocusRow());
    FGrid->SetRowCount(FTable.RowCount());
    if (next >= 0) FGrid->SelectRow(next);
    Refresh();
}

void TAttachmentsPanel::Preview() {
    const std::string path = FTable.PathAt(FGrid->FocusRow());
    // The file is tested again at this point, as it may have been removed since the row was drawn;
    // in that case nothing happens.
    if (!path.empty() && FileExists(path)) ShellOpen(cp1252::PathToQString(path));
}
