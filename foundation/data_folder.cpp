#include "foundation/data_folder.h"

#include "platform/special_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTextStream>

namespace {
bool gPortable = false;

// The per-user files whose presence in the program folder marks a portable
// copy, in the order they are tested.
constexpr const char* kPortableMarkers[] = {
    "BlacklistDomains.db", "BlacklistEmails.db", "Campaigns.ini", "Options.ini",
    "Preview.eml", "preview.mhtml", "Preview.txt", "TestSession.log",
};

QString LastComponent(const QString& path)
{
    const qsizetype a = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype b = path.lastIndexOf(QLatin1Char('\\'));
    return path.mid(std::max(a, b) + 1);
}

// Lower-cased with "/" separators, for the folder tests below.
QString Folded(const QString& path)
{
    QString out = path.toLower();
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

bool InsideCampaign(const QString& path, const QString& campaignFolder)
{
    return !campaignFolder.isEmpty() && path.contains(campaignFolder);
}
}  // namespace

QString FindFixedFile(const QString& folder, const char* name)
{
    return special_folders::FindNoCase(folder, QString::fromLatin1(name));
}

bool IsPortableInstallation()
{
    const QString program = special_folders::ProgramFolder();
    for (const char* marker : kPortableMarkers)
        if (QFileInfo(FindFixedFile(program, marker)).isFile())
            return true;
    return false;
}

void SetPortableMode(bool portable)
{
    gPortable = portable;
}

bool IsPortableMode()
{
    return gPortable;
}

QString AppDataProductFolder()
{
    return special_folders::AppDataFolder() + QString::fromLatin1(fixed_names::MakerName) + QLatin1Char('/')
        + QString::fromLatin1(fixed_names::ProductTitle) + QLatin1Char('/');
}

QString GetDataFolder()
{
    return gPortable ? special_folders::ProgramFolder() : AppDataProductFolder();
}

QString OptionsIniPath()
{
    return FindFixedFile(GetDataFolder(), fixed_names::OptionsIni);
}

QString GetSpecialFolder(TSpecialFolder folder)
{
    QStandardPaths::StandardLocation loc = QStandardPaths::HomeLocation;
    switch (folder) {
    case TSpecialFolder::AppData: return special_folders::AppDataFolder();
    case TSpecialFolder::Temp: return special_folders::TempFolder();
    case TSpecialFolder::Personal: loc = QStandardPaths::DocumentsLocation; break;
    case TSpecialFolder::MyPictures: loc = QStandardPaths::PicturesLocation; break;
    case TSpecialFolder::MyMusic: loc = QStandardPaths::MusicLocation; break;
    case TSpecialFolder::Desktop: loc = QStandardPaths::DesktopLocation; break;
    }
    const QString path = QStandardPaths::writableLocation(loc);
    if (path.isEmpty() || path == QLatin1String("/"))
        return {};
    return special_folders::WithSlash(path);
}

QString GetDocumentsFolder()
{
    return GetSpecialFolder(TSpecialFolder::Personal);
}

QString LastPathPart(const QString& path)
{
    QString p = path;
    while (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    return LastComponent(p);
}

QString WindowCaption(const QString& campaignFolder)
{
    const QString title = QString::fromLatin1(fixed_names::ProductTitle);
    const QString name = LastPathPart(campaignFolder).left(1024);
    return name.isEmpty() ? title : title + QStringLiteral(" : ") + name;
}

bool FixIncludedFilePath(QString& path, const QString& campaignFolder)
{
    if (InsideCampaign(path, campaignFolder))
        return false;
    const QString folded = Folded(path);
    if (!folded.contains(QLatin1String("/campaigns/")) || !folded.contains(QLatin1String("/html/included/")))
        return false;
    path = special_folders::WithSlash(campaignFolder) + QStringLiteral("Html/Included/") + LastComponent(path);
    return true;
}

bool FixListFilePaths(std::vector<QString>& list, const QString& campaignFolder)
{
    bool changed = false;
    for (QString& entry : list) {
        if (InsideCampaign(entry, campaignFolder))
            continue;
        if (FixIncludedFilePath(entry, campaignFolder)) {
            changed = true;
            continue;
        }
        const QString folded = Folded(entry);
        if (folded.contains(QLatin1String("/campaigns/")) && folded.contains(QLatin1String("/attached/"))) {
            entry = special_folders::WithSlash(campaignFolder) + QStringLiteral("Attached/") + LastComponent(entry);
            changed = true;
        }
    }
    return changed;
}

namespace {
// MIME types that some installed application declares it opens, from the
// desktop entries' caches and the user's default-application lists.
bool MimeTypeHasHandler(const QMimeType& type)
{
    QStringList names{type.name()};
    names += type.aliases();
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    auto listsType = [&](const QString& line) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || line.size() == eq + 1)
            return false;
        return names.contains(line.left(eq).trimmed());
    };
    for (const QString& dir : dirs) {
        for (const char* file : {"mimeinfo.cache", "mimeapps.list", "defaults.list"}) {
            QFile f(QDir(dir).filePath(QString::fromLatin1(file)));
            if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            QTextStream in(&f);
            while (!in.atEnd())
                if (listsType(in.readLine()))
                    return true;
        }
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QFile user(QDir(config).filePath(QStringLiteral("mimeapps.list")));
    if (user.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&user);
        while (!in.atEnd())
            if (listsType(in.readLine()))
                return true;
    }
    return false;
}
}  // namespace

bool HasOpenCommand(const QString& fileName, bool follow)
{
    const QString suffix = QFileInfo(LastComponent(fileName)).suffix();
    if (suffix.isEmpty())
        return false;
    QMimeDatabase db;
    const QList<QMimeType> types = db.mimeTypesForFileName(QStringLiteral("x.") + suffix);
    if (types.isEmpty())
        return false;
    if (!follow)
        return true;
    for (const QMimeType& type : types)
        if (MimeTypeHasHandler(type))
            return true;
    return false;
}
