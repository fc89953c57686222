/*
 * Works out where templates lie on disk and converts between folder, page, thumbnail and display
 * names. A theme is a folder of template folders, with one reserved subfolder for thumbnails, and
 * a template counts only if a page is found in it. Fixed names are looked up through Path, without
 * regard to letter case, and French names are renamed to the English ones the other functions
 * expect. The functions keep no state; each call reads the disk, the registry or the dictionary
 * afresh.
 */
#include "content/templates/template_folders.h"

#include "foundation/translate.h"
#include "platform/registry_store.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

namespace templates {

namespace {
QString Path(const QString& base, const QString& name)
{
    return special_folders::FindNoCase(base, name);
}
// When both names exist nothing is moved, so the content under the new name is never replaced.
void RenameWhenFree(const QString& folder, const QString& oldName, const QString& newName)
{
    const QString from = Path(folder, oldName), to = Path(folder, newName);
    if (QFileInfo::exists(from) && !QFileInfo::exists(to))
        QDir().rename(from, to);
}
}  // namespace

QString ProgramRoot()
{
    return special_folders::WithSlash(Path(special_folders::ProgramFolder(), QStringLiteral("Datas/Templates")));
}

QString DocumentsRoot()
{
    return special_folders::WithSlash(special_folders::DocumentsFolder() + QStringLiteral("Kestrap 2"));
}

QString UserFolder(bool portable)
{
    // A user folder inside the program's templates wins even when not portable. In portable mode
    // its path is returned whether or not it exists; ToGallery creates the folder it is given.
    const QString inProgram = Path(ProgramRoot(), QString::fromLatin1(kMyTemplates));
    if (portable || QFileInfo(inProgram).isDir())
        return special_folders::WithSlash(inProgram);
    return DocumentsRoot() + QString::fromLatin1(kMyTemplates) + QLatin1Char('/');
}

QString ProductRoot()
{
    // The machine-wide entry comes before the user's. A read that throws counts as an empty path,
    // so the next root is still tried.
    for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
        std::string path;
        try {
            path = RegReadString(root, "\\Software\\Brenlow Software\\Velmora", "Path");
        } catch (...) {
        }
        const QString text = QString::fromStdString(path).trimmed();
        if (!text.isEmpty())
            return special_folders::WithSlash(special_folders::ToNative(text));
    }
    return QString();
}

void ApplyRootRenames(const QString& parent)
{
    RenameWhenFree(parent, QStringLiteral("Modèles"), QStringLiteral("Templates"));
    // Looked up after the first rename, so a parent that has just got its new name is found and
    // its inner folder is renamed in the same call.
    const QString root = Path(parent, QStringLiteral("Templates"));
    if (QFileInfo(root).isDir())
        RenameWhenFree(root, QStringLiteral("Mes Modèles"), QString::fromLatin1(kMyTemplates));
}

void ApplyThemeRenames(const QString& theme)
{
    RenameWhenFree(theme, QStringLiteral("Icone.png"), QStringLiteral("Icon.png"));
    RenameWhenFree(theme, QStringLiteral("[ Vignettes ]"), QString::fromLatin1(kThumbnails));
}

QImage DefaultIcon()
{
    // A sheet with a folded corner and a few lines of text.
    QImage icon(32, 32, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the area around the sheet must be cleared first.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 90, 120), 1.2));
    p.setBrush(QColor(250, 250, 245));
    const QPointF sheet[] = {{6, 2}, {20, 2}, {27, 9}, {27, 30}, {6, 30}};
    p.drawPolygon(sheet, 5);
    p.drawLine(QPointF(20, 2), QPointF(20, 9));
    p.drawLine(QPointF(20, 9), QPointF(27, 9));
    p.fillRect(QRectF(9, 12, 15, 5), QColor(230, 120, 50));
    for (int y : {20, 23, 26})
        p.drawLine(QPointF(9, y), QPointF(24, y));
    return icon;
}

void EnsureThemeIcon(const QString& theme)
{
    // The renames come first: a theme with only "Icone.png" keeps its own picture as "Icon.png"
    // instead of getting the default one.
    ApplyThemeRenames(theme);
    const QString icon = Path(theme, QStringLiteral("Icon.png"));
    if (!QFileInfo::exists(icon))
        DefaultIcon().save(icon, "PNG");
}

bool IsMyTemplates(const QString& themePath)
{
    QString p = themePath;
    // QFileInfo gives an empty file name for a path ending in a slash, so trailing slashes are cut
    // before comparing.
    while (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    return QFileInfo(p).fileName().compare(QLatin1String(kMyTemplates), Qt::CaseInsensitive) == 0;
}

QString ThemeDisplayName(const QString& folderName)
{
    if (folderName.compare(QLatin1String(kMyTemplates), Qt::CaseInsensitive) == 0)
        return TranslateQ("qsMyTemplates");
    // "Happy New" is looked up as "qsTplnl_Happy_New"; without a translation the folder name
    // itself is shown.
    QString key = QStringLiteral("qsTplnl_%1").arg(folderName);
    key.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString text = TranslateQ(key.toStdString(), false);
    // A key the dictionary lacks comes back as itself.
    return text.isEmpty() || text == key ? folderName : text;
}

QString TemplateDisplayName(const QString& theme, const QString& name)
{
    QString key = QStringLiteral("qsTplnl_%1_%2").arg(theme, name);
    key.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString text = TranslateQ(key.toStdString(), false);
    return text.isEmpty() || text == key ? name : text;
}

// "News.html" in "FR" gives "fr_News.png". The user's own templates have one picture for all
// languages, "News.png".
QString ThumbnailName(const QString& pageFile, const QString& language, bool myTemplates)
{
    const QString base = QFileInfo(pageFile).completeBaseName() + QStringLiteral(".png");
    return myTemplates ? base : language.toLower() + QLatin1Char('_') + base;
}

QString TemplateOfThumbnail(const QString& thumbnailFile)
{
    const QString base = QFileInfo(thumbnailFile).completeBaseName();
    // The reverse of ThumbnailName: "us_News.png" gives "News", while a name without an underscore
    // as its third character comes back whole.
    return base.size() > 2 && base[2] == QLatin1Char('_') ? base.mid(3) : base;
}

QString TemplatePage(const QString& templateFolder)
{
    const QDir dir(templateFolder);
    const QString name = dir.dirName();
    // The page named after its folder is preferred, ".html" before ".htm". Failing that, the first
    // "*.htm*" file by name is taken, and an empty string means the folder is no template.
    for (const QString& ext : {QStringLiteral(".html"), QStringLiteral(".htm")}) {
        const QString page = Path(dir.path(), name + ext);
        if (QFileInfo(page).isFile())
            return page;
    }
    const QStringList pages = dir.entryList({QStringLiteral("*.htm*")}, QDir::Files, QDir::Name);
    return pages.isEmpty() ? QString() : dir.filePath(pages.first());
}

QStringList TemplatesOfTheme(const QString& theme)
{
    QStringList out;
    const QDir dir(theme);
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        // The thumbnails folder lies among the templates and must not be listed as one.
        if (sub == QLatin1String(kThumbnails))
            continue;
        if (!TemplatePage(dir.filePath(sub)).isEmpty())
            out << dir.filePath(sub);
    }
    return out;
}

bool IsValidTemplateName(const QString& name)
{
    // The empty case has to be settled here, because front() and back() below need at least one
    // character.
    if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Dots are refused only at the ends: "A.B" passes, ".A" and "A." don't.
    if (name.front().isSpace() || name.back().isSpace() || name.front() == QLatin1Char('.') || name.back() == QLatin1Char('.'))
        return false;
    for (QChar c : name)
        if (c < QChar(32) || QStringLiteral("/\\:*?\"<>|").contains(c))
            return false;
    return true;
}

}  // namespace templates
