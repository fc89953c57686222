/*
 * Finds the standard folders and returns them with a closing slash, so a file name can be appended
 * directly. A folder given to SetProgramFolder is held in one static string and takes precedence
 * in ProgramFolder. FindNoCase stands apart: it matches a relative path against the disk without
 * regard to case.
 */
#include "special_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace special_folders {
namespace {

QString& ProgramFolderOverride()
{
    static QString folder;
    return folder;
}

QString Located(QStandardPaths::StandardLocation loc)
{
    QString path = QStandardPaths::writableLocation(loc);
    if (path.isEmpty())
        path = QDir::homePath();
    return WithSlash(path);
}

}  // namespace

QString ProgramFolder()
{
    if (!ProgramFolderOverride().isEmpty())
        return ProgramFolderOverride();
    // Resolves the link to the running program, which needs no application object; the fallback
    // below does.
    QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty() && QCoreApplication::instance())
        exe = QCoreApplication::applicationFilePath();
    return WithSlash(QFileInfo(exe).absolutePath());
}

void SetProgramFolder(const QString& folder)
{
    // Empty text removes the override; WithSlash alone would turn it into "/".
    ProgramFolderOverride() = folder.isEmpty() ? QString() : WithSlash(ToNative(folder));
}

QString TempFolder()
{
    return WithSlash(QDir::tempPath());
}

QString AppDataFolder()
{
    return Located(QStandardPaths::GenericDataLocation);
}

QString DocumentsFolder()
{
    return Located(QStandardPaths::DocumentsLocation);
}

QString MusicFolder()
{
    return Located(QStandardPaths::MusicLocation);
}

QString ToNative(const QString& path)
{
    QString out = path;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

QString WithSlash(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

// Exact spelling wins at each step, else the first entry that differs in case alone. With "data"
// on disk but no "logs" in it, "Data/Logs/x" gives `base` + "/data/Logs/x": the unmatched rest is
// returned as given, so the result need not exist. `base` itself is not searched for in other
// cases.
QString FindNoCase(const QString& base, const QString& relative)
{
    QStringList parts = ToNative(relative).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = ToNative(base);
    if (current.isEmpty())
        current = QStringLiteral(".");
    for (int i = 0; i < parts.size(); ++i) {
        QString exact = WithSlash(current) + parts[i];
        if (QFileInfo::exists(exact)) {
            current = exact;
            continue;
        }
        QString found;
        const QStringList entries = QDir(current).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& e : entries)
            if (e.compare(parts[i], Qt::CaseInsensitive) == 0) {
                found = e;
                break;
            }
        if (found.isEmpty()) {
            QStringList rest = parts.mid(i);
            return WithSlash(current) + rest.join(QLatin1Char('/'));
        }
        current = WithSlash(current) + found;
    }
    return current;
}

}  // namespace special_folders
