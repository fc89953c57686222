// The icons of the main window's menu entries and page buttons, from the
// program's "Datas/Icons" folder (one monochrome set in two sizes).
#include "app/shell/frame/main_icons.h"
#include "app/shell/frame/main_form.h"

#include "platform/special_folders.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>

namespace {
// Entry (object name) -> icon name.
const std::pair<const char*, const char*> kEntryIcons[] = {
    {"TBXNewCampaign", "new"}, {"TBXOpenCampaign", "open"}, {"TBXSaveCampaign", "save"},
    {"TBXSaveCampaignAs", "save-as"}, {"TBXDestroyCampaign", "trash"}, {"TBXItem23", "quit"},
    {"EditUndo", "undo"}, {"EditCut", "cut"}, {"EditCopy", "copy"}, {"EditPaste", "paste"},
    {"EditDelete", "delete"}, {"EditSelectAll", "select-all"},
    {"InsertColDV", "column-add"}, {"DeleteColDV", "column-remove"}, {"PropertiesColDV", "properties"},
    {"InsertColDVMenu", "column-add"}, {"DeleteColDVMenu", "column-remove"}, {"PropertiesColDVMenu", "properties"},
    {"InsertRowDV", "row-add"}, {"DuplicateRowDV", "copy"}, {"DeleteSelectionDV", "delete"},
    {"MarkSelectionDV", "mark"}, {"InvertMarksDV", "invert"}, {"DeleteMarkedDV", "remove-all"},
    {"SeekDV", "find"}, {"SeekNextDV", "find-next"}, {"TBXIndexation", "index"}, {"TBXRecipientCard", "card"},
    {"TBXImportHtml", "html-import"}, {"TBXExportHtml", "export"}, {"TBXClearHtml", "clear"},
    {"TBXVerifLinks", "link"}, {"TBXAddAttachment", "attachment"}, {"TBXSendMailing", "send"},
    {"TBXItemMessage", "message"}, {"TBXItemDestinataires", "recipients"}, {"TBXItemFiltres", "filters"},
    {"TBXItemEnvoi", "send"}, {"TBXItemResultats", "results"},
    {"TBXItem70", "help"}, {"TBXItem71", "about"}, {"TBXWebSite", "web"}, {"TBXCheckUpdates", "update"},
    {"TBXItem66", "display"}, {"TBXItem30", "proxy"}, {"TBXItem10", "connection"},
    {"CutDV", "cut"}, {"CopyDV", "copy"}, {"PasteDV", "paste"},
    {"TBXImportBlacklist", "import"}, {"TBXExportBlacklist", "export"}, {"TBXClearBlacklist", "remove-all"},
    {"TBXImportBlackDomains", "import"}, {"TBXExportBlackDomains", "export"}, {"TBXClearBlackDomains", "remove-all"},
};
}  // namespace

// Works on an ARGB32 copy, so each pixel can be read and written as one QRgb whatever the source
// format; the argument itself stays untouched.
QPixmap GreyedIconPixmap(const QPixmap& pixmap)
{
    // The glyphs are black on transparent: the style's own greying keeps
    // them dark, so a disabled entry would look like an enabled one.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Brightness 0..255 is mapped onto 150..255: black gives 150, white gives 150 + 255 *
            // 105 / 255 = 255. The sum cannot leave the byte range.
            const int grey = 150 + qGray(line[x]) * 105 / 255;
            // Opacity drops to three quarters: 255 becomes 191, and a clear pixel stays at 0, so
            // the glyph keeps its outline.
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 3 / 4);
        }
    }
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(pixmap.devicePixelRatio());
    return out;
}

// Looks for the name in both size folders and adds a normal and a greyed picture for each file
// found. One size is enough for a usable icon.
QIcon ProgramIcon(const char* name)
{
    const QString program = special_folders::ProgramFolder();
    QIcon set;
    for (const char* size : {"16", "24"}) {
        const QString file = special_folders::FindNoCase(program, QStringLiteral("Datas/Icons/%1/%2.png")
                                                                      .arg(QLatin1String(size), QLatin1String(name)));
        const QPixmap pixmap(file);
        // A missing or unreadable file leaves a null pixmap and is skipped. If both are missing,
        // the set stays null, which ApplyIcons tests for.
        if (pixmap.isNull())
            continue;
        set.addPixmap(pixmap, QIcon::Normal);
        set.addPixmap(GreyedIconPixmap(pixmap), QIcon::Disabled);
    }
    return set;
}

void TMainForm::ApplyIcons()
{
    // The pictures are read again for each entry, also where several entries share one name, such
    // as "copy".
    for (const auto& [entry, icon] : kEntryIcons) {
        const QIcon set = ProgramIcon(icon);
        if (set.isNull())
            continue;  // the standard icon, if any, stays
        // The search goes through all descendants and returns a list, so actions sharing a name
        // all get the icon, and a name nobody bears does nothing.
        for (QAction* a : findChildren<QAction*>(QString::fromLatin1(entry)))
            a->setIcon(set);
        // A submenu appears in its parent through its menuAction, so the icon has to be set there.
        for (QMenu* m : findChildren<QMenu*>(QString::fromLatin1(entry)))
            m->menuAction()->setIcon(set);
    }
}
