#include "app/campaigns/campaign_files.h"
#include "platform/safe_file.h"

#include "foundation/busy_cursor.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <cctype>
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
    return safe_file::WriteAll(file, bytes);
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
    if (!safe_file::Commit(out))
        return false;
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    return true;
}

bool CopyTree(const QString& source, const QString& target, const QStringList& leaveOut)
{
    const QFileInfo src(source);
    if (!src.exists())
        return false;
    const TBusyCursor busy;
    if (!src.isDir() || src.isSymLink())
        return CopyFileOver(source, target);
    bool ok = QDir().mkpath(target);
    QStringList skipped;
    for (const QString& path : leaveOut)
        skipped << QDir::cleanPath(path);
    const QDir dir(source);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : entries) {
        if (skipped.contains(QDir::cleanPath(fi.absoluteFilePath())))
            continue;
        const QString to = special_folders::WithSlash(target) + fi.fileName();
        if (fi.isSymLink()) {
            // A link is copied as the file it names; a link to a folder is
            // not followed, so a campaign never pulls in a foreign tree.
            if (fi.isFile())
                ok = CopyFileOver(fi.absoluteFilePath(), to) && ok;
            continue;
        }
        ok = (fi.isDir() ? CopyTree(fi.absoluteFilePath(), to, skipped) : CopyFileOver(fi.absoluteFilePath(), to)) &&
             ok;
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
    const TBusyCursor busy;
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

// ---- A save as a whole ----------------------------------------------------------

namespace {

// The files a campaign save writes (the list of its staged files last).
constexpr const char* kSavedFiles[] = {kPreferences,    kHeader,  kTextContent, kHtmlContent, kIncluded, kRecipients,
                                       kRecipientsSpec, kHistory, kReceived,    kSavePending};

std::function<void(int)>& SaveStepHook()
{
    static std::function<void(int)> hook;
    return hook;
}

void Step(int step)
{
    if (SaveStepHook())
        SaveStepHook()(step);
}

bool MoveOver(const QString& from, const QString& to)
{
    // rename(2) replaces the target in one step; QFile::rename would not.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString Relative(const QString& folder, const QString& path)
{
    return QDir(folder).relativeFilePath(path);
}

}  // namespace

void SetSaveStepHook(std::function<void(int)> hook)
{
    SaveStepHook() = std::move(hook);
}

QString StagedName(const QString& target)
{
    const QFileInfo fi(target);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString staged = dot > 0 ? name.left(dot) + QLatin1String(".~save") + name.mid(dot)
                                   : name + QLatin1String(".~save");
    return fi.dir().filePath(staged);
}

TCampaignSaveSet::TCampaignSaveSet(const QString& folder) : FFolder(folder) {}

TCampaignSaveSet::~TCampaignSaveSet()
{
    if (!FCommitted)
        Discard();
}

QString TCampaignSaveSet::Stage(const char* relative)
{
    const QString target = PathIn(FFolder, relative);
    const QString staged = StagedName(target);
    Add(target, staged);
    return staged;
}

void TCampaignSaveSet::Add(const QString& target, const QString& staged)
{
    for (const auto& f : FFiles)
        if (f.second == staged)
            return;
    // A staged file of an earlier save must not pass for this one's.
    QFile::remove(staged);
    FFiles.emplace_back(target, staged);
}

bool TCampaignSaveSet::Write(const char* relative, std::string_view bytes)
{
    const QString staged = Stage(relative);
    // A target that cannot be replaced fails here, with its name, rather than
    // half way through the commit.
    if (QFileInfo(PathIn(FFolder, relative)).isDir())
        return false;
    return WriteFileBytes(staged, bytes);
}

bool TCampaignSaveSet::Commit()
{
    std::string list;
    std::vector<std::pair<QString, QString>> moves;
    FFailed.clear();
    for (const auto& f : FFiles)
        if (QFileInfo(f.second).isFile()) {
            if (QFileInfo(f.first).isDir()) {
                FFailed = f.first;
                return false;
            }
            moves.push_back(f);
            list += Relative(FFolder, f.first).toUtf8().toStdString() + '\t' +
                    Relative(FFolder, f.second).toUtf8().toStdString() + "\r\n";
        }
    const QString pending = PathIn(FFolder, kSavePending);
    Step(-1);
    if (!WriteFileBytes(pending, list)) {
        FFailed = pending;
        return false;
    }
    FSwitching = true;
    Step(0);
    bool moved = true;
    int count = 0;
    for (const auto& m : moves) {
        if (!MoveOver(m.second, m.first)) {
            moved = false;
            if (FFailed.isEmpty())
                FFailed = m.first;
        }
        Step(++count);
    }
    if (!moved)
        return false;
    QFile::remove(pending);
    FCommitted = true;
    return true;
}

void TCampaignSaveSet::Discard()
{
    // Files half switched stay for the next open, which finishes the switch.
    if (FSwitching && !FCommitted)
        return;
    for (const auto& f : FFiles)
        QFile::remove(f.second);
}

void RecoverCampaignSave(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QString pending = PathIn(folder, kSavePending);
    if (QFileInfo(pending).isFile()) {
        const QStringList lines = QString::fromUtf8(QByteArray::fromStdString(ReadFileBytes(pending)))
                                      .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        const QDir dir(folder);
        for (const QString& line : lines) {
            // Only a campaign file and its own staged name, inside the folder.
            const QStringList parts = line.split(QLatin1Char('\t'));
            if (parts.size() != 2 || QDir::isAbsolutePath(parts[0]) || parts[0].contains(QLatin1String("..")))
                continue;
            const QString target = dir.filePath(parts[0]);
            const QString staged = StagedName(target);
            if (dir.filePath(parts[1]) == staged && QFileInfo(staged).isFile())
                MoveOver(staged, target);
        }
        QFile::remove(pending);
    }
    // A save stopped while it wrote: its staged files, and what a file write
    // cut short left beside its target or beside a staged file
    // ("name.XXXXXX", "name.~save.ext.XXXXXX").
    for (const char* relative : kSavedFiles) {
        const QString target = PathIn(folder, relative);
        const QString staged = StagedName(target);
        QFile::remove(staged);
        const QFileInfo fi(target);
        const QRegularExpression partial(QLatin1String("^(") + QRegularExpression::escape(fi.fileName()) +
                                         QLatin1Char('|') + QRegularExpression::escape(QFileInfo(staged).fileName()) +
                                         QLatin1String(")\\.[A-Za-z0-9]{6}$"));
        for (const QString& name : fi.dir().entryList(QDir::Files | QDir::Hidden))
            if (partial.match(name).hasMatch())
                QFile::remove(fi.dir().filePath(name));
    }
}

}  // namespace campaign_files

namespace campaign_files {

namespace {

bool IsTagStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c == '!' || c == '?';
}

// Position of `word` (ASCII letters, any case) at or after `from`; npos when none.
size_t FindNoCase(std::string_view text, std::string_view word, size_t from)
{
    for (size_t i = from; i + word.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < word.size() && (text[i + k] | 0x20) == word[k])
            ++k;
        if (k == word.size())
            return i;
    }
    return std::string_view::npos;
}

}  // namespace

bool HtmlCutShort(std::string_view html)
{
    size_t i = 0;
    while (i < html.size()) {
        const size_t lt = html.find('<', i);
        if (lt == std::string_view::npos)
            break;
        if (lt + 1 >= html.size())
            return false;  // a lone "<" at the very end is text
        if (!IsTagStart(html[lt + 1])) {
            i = lt + 1;
            continue;
        }
        if (html.compare(lt, 4, "<!--") == 0) {
            const size_t end = html.find("-->", lt + 4);
            if (end == std::string_view::npos)
                return true;
            i = end + 3;
            continue;
        }
        // To the ">" that closes the tag, outside an attribute's quotes.
        char quote = 0;
        size_t gt = std::string_view::npos;
        for (size_t k = lt + 1; k < html.size(); ++k) {
            const char c = html[k];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                if (k > 0 && (html[k - 1] == '=' || html[k - 1] == ' ' || html[k - 1] == '\t'))
                    quote = c;
            } else if (c == '>') {
                gt = k;
                break;
            }
        }
        if (gt == std::string_view::npos)
            return true;
        const std::string_view tag = html.substr(lt + 1, gt - lt - 1);
        const auto named = [&](std::string_view name) {
            return tag.size() >= name.size() && FindNoCase(tag, name, 0) == 0 &&
                   (tag.size() == name.size() || !std::isalnum(static_cast<unsigned char>(tag[name.size()])));
        };
        i = gt + 1;
        // Raw text runs to its own end tag.
        for (const char* raw : {"script", "style"}) {
            if (named(raw)) {
                const size_t end = FindNoCase(html, std::string("</") + raw, i);
                if (end == std::string_view::npos)
                    return true;
                i = end;
            }
        }
    }
    return false;
}

}  // namespace campaign_files
