/*
 * Lets the user pick a page template from themes and thumbnails in a modal dialog. SelectTemplate
 * prepares the folders, shows the dialog and calls FillThemes, which scans the themes and first
 * renders the queued thumbnails on a progress page. ShowWorkPage then fills the theme list, and
 * from there each choice flows on: theme to thumbnails, thumbnail to FPicture, FPicture to the
 * preview painted in the event filter. List items carry their paths, which renaming and deleting
 * work on before they refill the thumbnails. After the dialog, the chosen thumbnail is turned into
 * a page or an address to buy it.
 */
#include "content/templates/gallery_form.h"

#include "content/templates/template_folders.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "foundation/small_controls.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

using namespace templates;

namespace {

// Holds the theme's folder in the theme list and the picture's file in the thumbnail list.
// Template names are appended directly to the theme path, so it has to end with a slash.
constexpr int kPathRole = Qt::UserRole;

// Theme items: the icon 2 pixels from the left, the name 38 pixels further.
class TThemeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The extra 40 pixels are the room left of the name, where paint puts the icon; 34 leaves one
    // pixel above and below a 32 pixel icon.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width() + 40, 34);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // With text and icon taken out, the style draws only the background and the selection;
        // otherwise both would appear twice, at different places.
        o.text.clear();
        o.icon = QIcon();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        const QPixmap icon = index.data(Qt::DecorationRole).value<QIcon>().pixmap(32, 32);
        const QRect r = option.rect;
        p->drawPixmap(r.left() + 2, r.top() + (r.height() - icon.height()) / 2, icon);
        p->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color() : option.palette.text().color());
        p->drawText(r.adjusted(40, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
    }
};

// Replaces the first "%s" only. A text without the mark comes back unchanged, and an empty `arg`
// just removes the mark.
std::string Fill(std::string text, const std::string& arg)
{
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, arg);
    return text;
}

QString BuyAddress()
{
    return cp1252::ToQString(TranslateRefs("~BuyTemplatesVelmora"));
}

}  // namespace

TFormSelectTemplate::TFormSelectTemplate(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("FormSelectTemplate"));
    setWindowTitle(TranslateQ("qsSelectTemplateCaption"));
    setMinimumSize(500, 400);
    resize(980, 640);
    // Two values are possible from here on: "fr" stays and everything else, "de" for example,
    // becomes "us". The scan, the thumbnail list and the final choice all receive it.
    FLanguage = QString::fromStdString(UILanguage()).toLower();
    if (FLanguage != QLatin1String("fr"))
        FLanguage = QStringLiteral("us");
    auto* layout = new QVBoxLayout(this);
    FBook = new QStackedWidget(this);
    layout->addWidget(FBook);

    auto* progress = new QWidget;
    auto* pl = new QVBoxLayout(progress);
    pl->addStretch();
    pl->addWidget(new QLabel(TranslateQ("qsTemplateThumbGeneration")), 0, Qt::AlignHCenter);
    FProgressName = new QLabel;
    pl->addWidget(FProgressName, 0, Qt::AlignHCenter);
    FProgress = new QProgressBar;
    pl->addWidget(FProgress);
    pl->addStretch();
    // The order of the addWidget calls fixes the page numbers used with setCurrentIndex: 0 for
    // progress, 1 for the lists.
    FBook->addWidget(progress);

    auto* work = new QWidget;
    auto* wl = new QHBoxLayout(work);
    FThemes = new QListWidget;
    FThemes->setObjectName(QStringLiteral("LbThemes"));
    FThemes->setItemDelegate(new TThemeDelegate(FThemes));
    FThemes->setFixedWidth(220);
    wl->addWidget(FThemes);
    FThumbs = new QListWidget;
    FThumbs->setObjectName(QStringLiteral("LvThumbs"));
    FThumbs->setViewMode(QListView::IconMode);
    FThumbs->setFlow(QListView::LeftToRight);
    FThumbs->setWrapping(true);
    FThumbs->setResizeMode(QListView::Adjust);
    FThumbs->setMovement(QListView::Static);
    FThumbs->setIconSize(QSize(120, 150));
    FThumbs->setGridSize(QSize(140, 190));
    FThumbs->setWordWrap(true);
    wl->addWidget(FThumbs, 1);
    auto* right = new QVBoxLayout;
    FPreview = new QWidget;
    FPreview->setObjectName(QStringLiteral("PreviewBox"));
    FPreview->setMinimumSize(260, 300);
    // The preview is a plain QWidget; its painting and its mouse click are handled in eventFilter,
    // so without this line it stays empty.
    FPreview->installEventFilter(this);
    right->addWidget(FPreview, 1);
    auto* nav = new QHBoxLayout;
    auto* prev = new QPushButton(TranslateQ("qsGalleryPrevious"));
    prev->setObjectName(QStringLiteral("BtnPrev"));
    auto* next = new QPushButton(TranslateQ("qsGalleryNext"));
    next->setObjectName(QStringLiteral("BtnNext"));
    nav->addStretch();
    nav->addWidget(prev);
    nav->addWidget(next);
    nav->addStretch();
    right->addLayout(nav);
    FRenameBar = new QWidget;
    auto* rl = new QHBoxLayout(FRenameBar);
    rl->setContentsMargins(0, 0, 0, 0);
    auto* rename = new QPushButton(TranslateQ("qsGalleryRename"));
    rename->setObjectName(QStringLiteral("BtnRename"));
    auto* remove = new QPushButton(TranslateQ("qsGalleryDelete"));
    remove->setObjectName(QStringLiteral("BtnDelete"));
    rl->addStretch();
    rl->addWidget(rename);
    rl->addWidget(remove);
    right->addWidget(FRenameBar);
    wl->addLayout(right);
    FBook->addWidget(work);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(TranslateQ("qsGalleryImport"));
    ok->setObjectName(QStringLiteral("BtnOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(TranslateQ("qsGalleryCancel"));
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    FBook->setCurrentIndex(1);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(prev, &QPushButton::clicked, this, [this] { MoveSelection(-1); });
    connect(next, &QPushButton::clicked, this, [this] { MoveSelection(1); });
    connect(rename, &QPushButton::clicked, this, &TFormSelectTemplate::ShowRenameDialog);
    connect(remove, &QPushButton::clicked, this, &TFormSelectTemplate::ShowDeleteDialog);
    connect(FThemes, &QListWidget::currentRowChanged, this, &TFormSelectTemplate::SelectTheme);
    // Clearing the list can raise this signal as well, so ThumbnailChanged has to cope with no
    // current item.
    connect(FThumbs, &QListWidget::currentItemChanged, this, &TFormSelectTemplate::ThumbnailChanged);
    connect(FThumbs, &QListWidget::itemDoubleClicked, this, [this] { accept(); });

    FRenderer.OnPage = [this](const QString& page) { FProgressName->setText(QFileInfo(page).completeBaseName()); };
    // One step per call, whatever the arguments say, so a page that could not be rendered does not
    // hold the bar back.
    FRenderer.OnRendered = [this](const QString&, bool) { FProgress->setValue(FProgress->value() + 1); };
    FRenderer.OnDone = [this] { ShowWorkPage(); };
}

// An empty `root` stands for ProgramRoot(). The root is kept in FRoot so that a later regeneration
// scans the same place.
void TFormSelectTemplate::FillThemes(const QString& root, bool regenerate)
{
    FRoot = root.isEmpty() ? ProgramRoot() : special_folders::WithSlash(root);
    TGalleryScan scan = ScanThemes(FRoot, DocumentsRoot(), ProductRoot(), FLanguage, regenerate);
    // Kept in a member because the lists may be filled much later, when the renderer reports its
    // end.
    FThemeData = scan.Themes;
    if (!scan.Queue.empty()) {
        setWindowTitle(TranslateQ("qsTemplateThumbGeneration"));
        FProgress->setRange(0, int(scan.Queue.size()));
        FProgress->setValue(0);
        FBook->setCurrentIndex(0);
        // Held until ShowWorkPage resets it, which is why the end of the rendering must go through
        // that method.
        FRenderBusy.emplace();
        // The work page is not shown yet: OnDone calls ShowWorkPage once the queue is through.
        FRenderer.Start(std::move(scan.Queue));
        return;
    }
    ShowWorkPage();
}

// Reached directly when there is nothing to render, or from the renderer's OnDone. Both ways
// rebuild the theme list from FThemeData and select the first theme.
void TFormSelectTemplate::ShowWorkPage()
{
    FRenderBusy.reset();
    setWindowTitle(TranslateQ("qsSelectTemplateCaption"));
    FBook->setCurrentIndex(1);
    // Keeps clear() and setCurrentRow() from calling SelectTheme on the way; the single call at
    // the end then loads the thumbnails once.
    const QSignalBlocker block(FThemes);
    FThemes->clear();
    for (const TGalleryTheme& t : FThemeData) {
        QPixmap icon(t.Icon);
        if (icon.isNull())
            icon = QPixmap::fromImage(DefaultIcon());
        auto* item = new QListWidgetItem(QIcon(icon), t.Name, FThemes);
        item->setData(kPathRole, t.Path);
    }
    FThemes->setCurrentRow(FThemeData.empty() ? -1 : 0);
    SelectTheme(FThemes->currentRow());
}

QString TFormSelectTemplate::CurrentThemePath() const
{
    const QListWidgetItem* item = FThemes->currentItem();
    return item ? item->data(kPathRole).toString() : QString();
}

// The row passed in is not needed: FillThumbnails asks the list for its current item, and without
// a path to select it takes the first thumbnail.
void TFormSelectTemplate::SelectTheme(int)
{
    FillThumbnails();
}

// `select` is the file to make current after the refill, compared without case. When it is empty
// or no longer listed, the first row is taken.
void TFormSelectTemplate::FillThumbnails(const QString& select)
{
    const QString theme = CurrentThemePath();
    FThumbs->clear();
    int row = 0;
    if (!theme.isEmpty()) {
        const auto thumbs = ListThumbnails(theme, FLanguage);
        for (size_t i = 0; i < thumbs.size(); ++i) {
            // An unreadable picture still adds an item, with its text alone, so the index i is
            // also the row in the list. Scaling keeps the proportions: 600 x 600 becomes 120 x 120
            // in the 120 x 150 icon.
            const QImage picture(thumbs[i].File);
            auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(picture.scaled(FThumbs->iconSize(), Qt::KeepAspectRatio,
                                                                                    Qt::SmoothTransformation))),
                                             thumbs[i].Text, FThumbs);
            item->setData(kPathRole, thumbs[i].File);
            if (thumbs[i].File.compare(select, Qt::CaseInsensitive) == 0)
                row = int(i);
        }
    }
    FThumbs->setCurrentRow(FThumbs->count() ? row : -1);
    if (FThumbs->currentItem())
        FThumbs->scrollToItem(FThumbs->currentItem());
    // Renaming and deleting are offered only for the user's own templates, and only when there is
    // one to work on.
    FRenameBar->setVisible(theme.contains(QLatin1String(kMyTemplates)) && FThumbs->count() > 0);
    // Called directly, so the preview matches the new list even if no change of item was
    // signalled.
    ThumbnailChanged();
}

QString TFormSelectTemplate::SelectedThumbnail() const
{
    const QListWidgetItem* item = FThumbs->currentItem();
    return item ? item->data(kPathRole).toString() : QString();
}

void TFormSelectTemplate::ThumbnailChanged()
{
    const QString file = SelectedThumbnail();
    // Loaded once in full size, so repainting and resizing scale from memory. Without a file or
    // with an unreadable one the image is null and the preview stays blank.
    FPicture = file.isEmpty() ? QImage() : QImage(file);
    FPreview->update();
}

void TFormSelectTemplate::MoveSelection(int step)
{
    // No current row counts as row 0. The ends do not wrap: with five thumbnails, a step of 1 from
    // row 4 gives 5, which only beeps.
    const int row = (FThumbs->currentRow() < 0 ? 0 : FThumbs->currentRow()) + step;
    if (row < 0 || row >= FThumbs->count()) {
        QApplication::beep();
        return;
    }
    FThumbs->setCurrentRow(row);
    FThumbs->scrollToItem(FThumbs->currentItem());
}

bool TFormSelectTemplate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FPreview && event->type() == QEvent::Paint) {
        QPainter p(FPreview);
        if (!FPicture.isNull()) {
            // Fitted with its proportions, centred, framed by the fitted rectangle.
            const QSize size = FPicture.size().scaled(FPreview->size() - QSize(2, 2), Qt::KeepAspectRatio);
            // Example: a preview of 262 x 302 leaves 260 x 300, so a picture of 800 x 1200 is
            // fitted to 200 x 300 and placed at (31, 1). The picture itself fills 198 x 298, one
            // pixel inside the frame on each side.
            const QRect frame(QPoint((FPreview->width() - size.width()) / 2, (FPreview->height() - size.height()) / 2), size);
            p.drawImage(frame.adjusted(1, 1, -1, -1), FPicture);
            p.setPen(palette().mid().color());
            // A one pixel pen draws the right and bottom edges one pixel outside the rectangle,
            // hence the -1.
            p.drawRect(frame.adjusted(0, 0, -1, -1));
        }
        // The event ends here, so the widget's own paint handling does not follow.
        return true;
    }
    if (watched == FPreview && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Ctrl+Shift with the left button renders the thumbnails anew. The mask lets further
        // modifiers pass, and a busy renderer is not started a second time.
        const auto both = Qt::ControlModifier | Qt::ShiftModifier;
        if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & both) == both && !FRenderer.Busy())
            FillThemes(FRoot, true);
    }
    return QDialog::eventFilter(watched, event);
}

// Renames thumbnail, page and folder together: "Old.png" becomes "New.png", the page in "Old"
// becomes "New.html", then "Old" becomes "New". Nothing is touched when no thumbnail is selected,
// the theme is not the user's, the name is invalid or the new folder exists. The result tells only
// whether the folder was moved.
bool TFormSelectTemplate::RenameSelected(const QString& newName)
{
    const QString thumb = SelectedThumbnail();
    const QString theme = CurrentThemePath();
    if (thumb.isEmpty() || !IsMyTemplates(theme) || !IsValidTemplateName(newName))
        return false;
    const QString oldName = TemplateOfThumbnail(thumb);
    const QString oldFolder = theme + oldName, newFolder = theme + newName;
    if (QFileInfo::exists(newFolder))
        return false;
    const QString page = TemplatePage(oldFolder);
    // A ".htm" page keeps its ending; any other gets ".html".
    const QString ext = page.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) ? QStringLiteral(".htm") : QStringLiteral(".html");
    const QString newThumb = QFileInfo(thumb).absolutePath() + QLatin1Char('/') + newName + QStringLiteral(".png");
    QDir().rename(thumb, newThumb);
    // Done before the folder moves, because `page` is a path inside the old folder and would lead
    // nowhere afterwards.
    if (!page.isEmpty())
        QDir().rename(page, oldFolder + QLatin1Char('/') + newName + ext);
    // The page refers to "Files/..." relative to itself: the folder moves with it.
    const bool ok = QDir().rename(oldFolder, newFolder);
    // Lists the folder again even after a failed step, so the dialog shows what is on the disk.
    FillThumbnails(newThumb);
    return ok;
}

bool TFormSelectTemplate::DeleteSelected()
{
    const QString thumb = SelectedThumbnail();
    const QString theme = CurrentThemePath();
    if (thumb.isEmpty() || !IsMyTemplates(theme))
        return false;
    // The neighbour is noted before anything is deleted, as the refill discards the items: the
    // next one, else the previous one, else none. Of three thumbnails, deleting row 0 selects the
    // former row 1, and deleting row 2 selects row 1.
    const int row = FThumbs->currentRow();
    const QString after = FThumbs->item(row + 1) ? FThumbs->item(row + 1)->data(kPathRole).toString()
                          : row > 0             ? FThumbs->item(row - 1)->data(kPathRole).toString()
                                                : QString();
    QFile file(thumb);
    // A thumbnail marked read-only cannot be removed on every system, so the owner gets write
    // permission first.
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    file.remove();
    // The result speaks for the template's folder only; a thumbnail that could not be removed does
    // not change it.
    const bool ok = QDir(theme + TemplateOfThumbnail(thumb)).removeRecursively();
    FillThumbnails(after);
    return ok;
}

void TFormSelectTemplate::ShowRenameDialog()
{
    const QString thumb = SelectedThumbnail();
    if (thumb.isEmpty())
        return;
    std::string name = cp1252::PathFromQString(TemplateOfThumbnail(thumb));
    // `name` lives outside the loop, so after a refusal the input box opens again with what was
    // typed. Only Cancel, a No to the question about the existing folder, or a rename ends the
    // loop.
    for (;;) {
        if (ShowInputDialog(Translate("qsRenameTemplateWhat"), name, Translate("qsNewProjectName"), ioModal | ioFileName,
                            QPixmap()) != mrOk)
            return;
        const QString newName = cp1252::PathToQString(name);
        if (!IsValidTemplateName(newName)) {
            MsgDialog(Translate("qsTemplateNameInvalid"), Translate("qsDialogCaptionAttention"), mbOk, 7);
            continue;
        }
        // Confirming the unchanged name leads here too, since the template's own folder exists.
        // Yes goes back to the input, No gives up.
        if (QFileInfo::exists(CurrentThemePath() + newName)) {
            if (MsgDialog(Translate("qsFolderExists"), Translate("qsDialogCaptionAttention"), mbYes | mbNo, 7) == mrYes)
                continue;
            return;
        }
        RenameSelected(newName);
        return;
    }
}

void TFormSelectTemplate::ShowDeleteDialog()
{
    const QString thumb = SelectedThumbnail();
    if (thumb.isEmpty())
        return;
    const std::string text = Fill(Translate("qsDeleteTemplateWarning"), cp1252::FromQString(TemplateOfThumbnail(thumb)));
    if (MsgDialog(text, Translate("qsDialogCaptionAttention"), mbYes | mbNo, 7) == mrYes)
        DeleteSelected();
}

// Returns the path of the chosen page, or an empty string in all other cases: no templates,
// cancelled, nothing selected, or a template that has no page to give.
QString TFormSelectTemplate::SelectTemplate(QWidget* parent)
{
    // Runs first, so that the root and the folder checks below look at the disk as this call
    // leaves it.
    ApplyRootRenames(special_folders::ProgramFolder() + QStringLiteral("Datas"));
    const QString root = ProgramRoot();
    if (QFileInfo(root + QLatin1String(kMyTemplates)).isDir())
        EnsureThemeIcon(root + QLatin1String(kMyTemplates));
    // The offer to buy appears only when both roots are missing; a product root alone is enough to
    // open the dialog.
    if (!QFileInfo(root).isDir() && ProductRoot().isEmpty()) {
        QApplication::beep();
        if (MsgDialog(Fill(Translate("qsNoTemplates"), std::string()), Translate("qsDialogCaptionAttention"), mbYes | mbNo, 8) ==
            mrYes)
            ShellOpen(BuyAddress());
        return QString();
    }
    TFormSelectTemplate form(parent);
    // Shown before the scan, so the window is already up when thumbnails have to be rendered.
    // FillThemes returns once the renderer has started, and exec() keeps the dialog open from
    // there.
    form.show();
    form.FillThemes();
    if (form.exec() != QDialog::Accepted)
        return QString();
    const QString thumb = form.SelectedThumbnail();
    // Possible with a theme that has no thumbnails, or when the import button is pressed during
    // the first rendering, while the list is still empty.
    if (thumb.isEmpty()) {
        QApplication::beep();
        return QString();
    }
    const TGalleryChoice choice = ChooseThumbnail(thumb, BuyAddress(), form.FLanguage);
    // Without a page there may be an address to buy the template, which is opened; with neither, a
    // beep is the only answer. The caller gets an empty string both times.
    if (choice.Page.isEmpty()) {
        if (choice.BuyUrl.isEmpty())
            QApplication::beep();
        else
            ShellOpen(choice.BuyUrl);
    }
    return choice.Page;
}
