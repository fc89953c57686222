#include "app/campaigns/campaign_files.h"

#include "foundation/translate.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <cstdio>

namespace campaign_files {

QString PathIn(const QString& folder, const char* relative)
{
    return special_folders::FindNoCase(folder, QString::fromLatin1(relative));
}

bool IsCampaignFolder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    return QFileInfo(PathIn(folder, kHtmlContent)).isFile();
}

QString LastPathPart(const QString& path)
{
    QString p = path;
    while (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    const int cut = std::max(p.lastIndexOf(QLatin1Char('/')), p.lastIndexOf(QLatin1Char('\\')));
    if (cut < 0)
        return {};
    return p.mid(cut + 1);
}

std::string NewCampaignId(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.4X%.4X%.4X", unsigned(d.year()), unsigned(d.month() * 256 + d.day()),
                  unsigned(t.hour() * 256 + t.minute()));
    return buf;
}

bool IsValidCampaignName(const QString& name)
{
    const QString t = name.trimmed();
    if (t.isEmpty() || t == QLatin1String(".") || t == QLatin1String(".."))
        return false;
    for (QChar c : t)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
    return true;
}

void SplitNameCounter(const QString& name, QString& base, int& counter)
{
    base = name;
    counter = 1;
    if (!name.endsWith(QLatin1Char(')')))
        return;
    const int open = name.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return;
    bool ok = false;
    const int n = name.mid(open + 1, name.size() - open - 2).toInt(&ok);
    if (!ok)
        return;
    counter = n + 1;
    base = name.left(open).trimmed();
}

QString CampaignDateFormat()
{
    return IsFrenchUI() ? QStringLiteral("dd/MM/yyyy hh:mm") : QStringLiteral("M/dd/yyyy h:mm AP");
}

QStringList ListCampaignFolders(const QString& folder, const QString& currentFolder, bool includeCurrent,
                                bool withDate)
{
    QStringList list;
    if (folder.isEmpty())
        return list;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& fi : entries) {
        QString line = fi.fileName();
        if (!includeCurrent && SameFolder(special_folders::WithSlash(folder) + fi.fileName(), currentFolder))
            continue;
        if (withDate)
            line += QLatin1Char('\t') + QLocale::c().toString(fi.lastModified(), CampaignDateFormat());
        list.append(line);
    }
    return list;
}

bool WriteFileBytes(const QString& file, std::string_view bytes)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

std::string ReadFileBytes(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = in.readAll();
    return std::string(all.constData(), size_t(all.size()));
}

bool CopyFileOver(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buf[65536];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buf, n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit())
        return false;
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    return true;
}

bool CopyTree(const QString& source, const QString& target)
{
    const QFileInfo src(source);
    if (!src.exists())
        return false;
    if (!src.isDir() || src.isSymLink())
        return CopyFileOver(source, target);
    bool ok = QDir().mkpath(target);
    const QDir dir(source);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : entries) {
        const QString to = special_folders::WithSlash(target) + fi.fileName();
        if (fi.isSymLink()) {
            // A link is copied as the file it names; a link to a folder is
            // not followed, so a campaign never pulls in a foreign tree.
            if (fi.isFile())
                ok = CopyFileOver(fi.absoluteFilePath(), to) && ok;
            continue;
        }
        ok = (fi.isDir() ? CopyTree(fi.absoluteFilePath(), to) : CopyFileOver(fi.absoluteFilePath(), to)) && ok;
    }
    return ok;
}

namespace {

QString Clean(const QString& path)
{
    QString p = QDir::cleanPath(QDir(path).absolutePath());
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

void RemoveTree(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isSymLink() || !fi.isDir()) {
        QFile f(path);
        f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
        f.remove();
        return;
    }
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOwner);
    const QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& e : entries)
        RemoveTree(e.absoluteFilePath());
    QDir().rmdir(path);
}

}  // namespace

bool DeleteCampaignFolder(const QString& folder, const QString& campaignsFolder)
{
    if (folder.trimmed().isEmpty() || campaignsFolder.trimmed().isEmpty())
        return false;
    const QString target = Clean(folder);
    const QString root = Clean(campaignsFolder);
    if (target == QLatin1String("/") || target == Clean(QDir::homePath()) || target == root)
        return false;
    // Strictly inside the campaigns folder, by the real path of its parent
    // (the folder itself may be a link, which is then removed alone).
    const QFileInfo fi(target);
    if (!fi.exists() && !fi.isSymLink())
        return false;
    const QString parentReal = QFileInfo(fi.absolutePath()).canonicalFilePath();
    const QString rootReal = QFileInfo(root).canonicalFilePath();
    if (parentReal.isEmpty() || rootReal.isEmpty())
        return false;
    if (parentReal != rootReal && !parentReal.startsWith(rootReal + QLatin1Char('/')))
        return false;
    if (fi.fileName() == QLatin1String(".") || fi.fileName() == QLatin1String(".."))
        return false;
    RemoveTree(target);
    return !QFileInfo(target).exists() && !QFileInfo(target).isSymLink();
}

bool SameFolder(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return Clean(a) == Clean(b);
}

}  // namespace campaign_files
