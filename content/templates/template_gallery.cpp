/*
 * Builds the gallery from folders on disk: a scan of up to three roots gives the sorted themes and
 * the pages to render, a listing turns one theme's pictures into entries, and a chosen entry
 * becomes a page path or a buy address. The roots are scanned one after another into the same
 * TGalleryScan, so their order decides which folder a shared display name ends up with. File names
 * link the steps: ListThumbnails returns full paths that ChooseThumbnail takes apart again.
 * Scanning also changes the disk, since it renames legacy folders and deletes orphaned thumbnails.
 */
#include "content/templates/template_gallery.h"

#include "content/templates/template_folders.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <algorithm>

using namespace templates;

namespace {

// QFileInfo gives an empty file name for a path ending in a slash, so the slashes go first:
// "/t/Spring/" gives "Spring".
QString LastPart(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).fileName();
}

void ScanRoot(const QString& root, const QString& language, bool regenerate, TGalleryScan& scan)
{
    const QDir dir(root);
    if (!dir.exists())
        return;
    // The documents root can hold the campaigns next to the themes. cleanPath drops the trailing
    // slash that path has, so the two can compare equal.
    const QString campaigns = QDir::cleanPath(DocumentsRoot() + QStringLiteral("Campaigns"));
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = special_folders::WithSlash(dir.filePath(name));
        if (name == QLatin1String(kThumbnails) || QDir::cleanPath(path) == campaigns)
            continue;
        const QString display = ThemeDisplayName(name);
        const QStringList templatesHere = TemplatesOfTheme(path);
        auto same = std::find_if(scan.Themes.begin(), scan.Themes.end(),
                                 [&](const TGalleryTheme& t) { return t.Name == display; });
        TGalleryTheme* theme = nullptr;
        if (same != scan.Themes.end()) {
            // A later folder with the same display name takes over the entry's path, but an empty
            // one must not hide the templates found before.
            if (templatesHere.isEmpty())
                continue;
            same->Path = path;
            theme = &*same;
        } else {
            ApplyThemeRenames(path);
            scan.Themes.push_back({path, display, QString()});
            // This pointer holds until the next push_back, which may move the vector; it is used
            // for the icon below and set anew for the next folder.
            theme = &scan.Themes.back();
        }
        const QString icon = path + QStringLiteral("Icon.png");
        theme->Icon = QFileInfo::exists(icon) ? icon : QString();
        const bool mine = IsMyTemplates(path);
        const QString thumbs = path + QLatin1String(kThumbnails) + QLatin1Char('/');
        if (mine) {
            // Thumbnails of templates that are gone.
            QSet<QString> names;
            for (const QString& t : templatesHere)
                names.insert(QFileInfo(t).fileName());
            for (const QString& png : QDir(thumbs).entryList({QStringLiteral("*.png")}, QDir::Files)) {
                if (names.contains(QFileInfo(png).completeBaseName()))
                    continue;
                QFile f(thumbs + png);
                // Windows does not delete a read-only file, so the write permission is added
                // first.
                f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
                f.remove();
            }
        }
        for (const QString& t : templatesHere) {
            const QString page = TemplatePage(t);
            // With language "fr", Party/Party.html gets Party.png in the user's folder and
            // fr_Party.png in another theme.
            const QString thumb = thumbs + ThumbnailName(page, language, mine);
            if (regenerate || (mine && !QFileInfo::exists(thumb)))
                scan.Queue.push_back({page, thumb});
        }
    }
}

}  // namespace

TGalleryScan ScanThemes(const QString& programRoot, const QString& documentsRoot, const QString& productRoot,
                        const QString& language, bool regenerate)
{
    TGalleryScan scan;
    ScanRoot(programRoot, language, regenerate, scan);
    if (!QFileInfo(programRoot + QLatin1String(kMyTemplates)).isDir())
        ScanRoot(documentsRoot, language, regenerate, scan);
    if (!productRoot.isEmpty() && QDir::cleanPath(productRoot) != QDir::cleanPath(programRoot))
        ScanRoot(productRoot, language, regenerate, scan);
    std::stable_sort(scan.Themes.begin(), scan.Themes.end(), [](const TGalleryTheme& a, const TGalleryTheme& b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
    return scan;
}

std::vector<TGalleryThumb> ListThumbnails(const QString& themePathIn, const QString& language)
{
    const QString themePath = special_folders::WithSlash(themePathIn);
    const bool mine = IsMyTemplates(themePath);
    const QString folder = themePath + QLatin1String(kThumbnails) + QLatin1Char('/');
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    static const QStringList kPictures = {"GIF", "BMP", "JPG", "JPEG", "PNG"};
    const QString lang = language.toLower();
    std::vector<TGalleryThumb> out;
    QSet<QString> shown;  // templates already listed, by name in lower case
    // "fr_Name" gives "fr"; a base name without "_" as its third character gives an empty prefix.
    auto prefixOf = [](const QString& base) { return base.size() > 2 && base[2] == QLatin1Char('_') ? base.left(2).toLower() : QString(); };
    // The interface language's thumbnails first, so another language's stands
    // in only for a template that has none.
    QStringList ordered;
    for (const QString& f : files)
        if (prefixOf(QFileInfo(f).completeBaseName()) == lang || mine)
            ordered << f;
    for (const QString& f : files)
        if (!ordered.contains(f))
            ordered << f;
    for (const QString& f : ordered) {
        // Tested before the duplicate check, so that fr_Name.txt cannot take the place of
        // us_Name.png.
        if (!kPictures.contains(QFileInfo(f).suffix().toUpper()))
            continue;
        const QString base = QFileInfo(f).completeBaseName();
        if (mine) {
            out.push_back({folder + f, base});
            continue;
        }
        const QString name = TemplateOfThumbnail(f);
        if (!prefixOf(base).isEmpty()) {
            // The first file of a name wins. With language "fr", fr_Name.png was put first and
            // us_Name.png is dropped; of de_Other.png and us_Other.png the first stays, because it
            // sorts first.
            if (shown.contains(name.toLower()))
                continue;
            shown.insert(name.toLower());
            out.push_back({folder + f, TemplateDisplayName(LastPart(themePath), name)});
        } else {
            out.push_back({folder + f, base});
        }
    }
    if (!mine)
        std::stable_sort(out.begin(), out.end(), [](const TGalleryThumb& a, const TGalleryThumb& b) {
            return a.Text.compare(b.Text, Qt::CaseInsensitive) < 0;
        });
    return out;
}

TGalleryChoice ChooseThumbnail(const QString& thumbnailFile, const QString& buyAddress, const QString& language)
{
    TGalleryChoice choice;
    const QString name = TemplateOfThumbnail(thumbnailFile);
    // Two steps up from the file: "/t/Spring/[ Thumbnails ]/fr_A.png" gives "/t/Spring/".
    const QString themePath = QFileInfo(QFileInfo(thumbnailFile).absolutePath()).absolutePath() + QLatin1Char('/');
    const QString theme = LastPart(themePath);
    for (const QString& ext : {QStringLiteral(".html"), QStringLiteral(".htm")}) {
        const QString page = themePath + name + QLatin1Char('/') + name + ext;
        if (QFileInfo(page).isFile()) {
            choice.Page = page;
            return choice;
        }
    }
    // One arg call with three values fills the markers in a single pass, so the "%20" of an
    // encoded blank is not taken for another marker. It applies to the literal alone, which leaves
    // a percent sign in buyAddress untouched.
    if (!IsMyTemplates(themePath) && !buyAddress.isEmpty())
        choice.BuyUrl = buyAddress + QStringLiteral("?set=%1&name=%2&lng=%3")
                                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(theme)),
                                              QString::fromLatin1(QUrl::toPercentEncoding(name)), language);
    return choice;
}
