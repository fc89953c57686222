/*
 * Takes apart the texts met when importing from a browser: command lines, desktop entries, quoted
 * answers, file addresses and HTML links. GetDefaultBrowserPath chains several of them, from the
 * desktop file's name to its Exec line to the program's path. ParseCurrentPageAnswer builds on
 * ParseQuotedFields. The parsers keep no state; only the browser path is remembered.
 */
#include "content/sources/source_parsers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

QString ProgramOfCommand(const QString& commandIn)
{
    const QString command = commandIn.trimmed();
    const QString low = command.toLower();
    const int exe = low.indexOf(QLatin1String(".exe"));
    // The extension marks the end of the program even when an unquoted path contains blanks: C:\My
    // Apps\web.exe -new gives C:\My Apps\web.exe.
    if (exe >= 0) {
        QString path = command.left(exe + 4).trimmed();
        path.remove(QLatin1Char('"'));
        return path;
    }
    if (command.isEmpty())
        return QString();
    if (command.startsWith(QLatin1Char('"'))) {
        const int end = command.indexOf(QLatin1Char('"'), 1);
        // Without a closing quote the rest of the command is taken. For "/opt/b" %u the closing
        // quote is at 7, so six characters from 1 give /opt/b.
        return end < 0 ? command.mid(1) : command.mid(1, end - 1);
    }
    const int blank = command.indexOf(QLatin1Char(' '));
    return blank < 0 ? command : command.left(blank);
}

QString DesktopFileExec(const QString& text)
{
    bool inEntry = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches the search off, because action groups can have Exec
            // lines of their own.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QLatin1String("Exec=")))
            return line.mid(5).trimmed();
    }
    return QString();
}

QString FindDesktopFile(const QString& name)
{
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, name);
}

QString GetDefaultBrowserPath()
{
    // Worked out once per process, on the first call, which may block for up to three seconds. An
    // empty result is remembered too, and a later change of the default browser is not noticed.
    static const QString path = [] {
        QProcess p;
        p.start(QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")});
        if (!p.waitForFinished(3000) || p.exitCode() != 0)
            return QString();
        const QString desktop = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        QFile file(FindDesktopFile(desktop));
        if (desktop.isEmpty() || !file.open(QIODevice::ReadOnly))
            return QString();
        QString program = ProgramOfCommand(DesktopFileExec(QString::fromUtf8(file.readAll())));
        // A bare program name is looked up on the search path; one with a slash is used as it
        // stands.
        if (!program.isEmpty() && !program.contains(QLatin1Char('/')))
            program = QStandardPaths::findExecutable(program);
        return QFileInfo(program).isFile() ? program : QString();
    }();
    return path;
}

// Collects the texts between double quotes and ignores what lies outside them. A backslash takes
// the next character literally, so "a\"b","c" gives a"b and c. An empty pair gives an empty field,
// and a field left open at the end is kept.
QStringList ParseQuotedFields(const QString& answer)
{
    QStringList fields;
    QString field;
    bool inside = false;
    for (int i = 0; i < answer.size(); ++i) {
        const QChar c = answer[i];
        if (!inside) {
            if (c == QLatin1Char('"')) {
                inside = true;
                field.clear();
            }
        } else if (c == QLatin1Char('\\') && i + 1 < answer.size()) {
            field += answer[++i];
        } else if (c == QLatin1Char('"')) {
            fields << field;
            inside = false;
        } else {
            field += c;
        }
    }
    if (inside)
        fields << field;
    return fields;
}

// Needs a first field that is not empty; otherwise it returns false and leaves both outputs
// untouched. A missing second field gives an empty title.
bool ParseCurrentPageAnswer(const QString& answer, QString& address, QString& title)
{
    const QStringList fields = ParseQuotedFields(answer);
    if (fields.isEmpty() || fields[0].isEmpty())
        return false;
    address = fields[0];
    title = fields.size() > 1 ? fields[1].trimmed() : QString();
    // The prefix is 11 characters long. Brackets are taken off only after it and only as a pair,
    // so other bracketed titles stay whole.
    if (title.left(11).compare(QLatin1String("netscape - "), Qt::CaseInsensitive) == 0) {
        title = title.mid(11);
        if (title.startsWith(QLatin1Char('[')) && title.endsWith(QLatin1Char(']')))
            title = title.mid(1, title.size() - 2);
    }
    return true;
}

QString FileAddressToPath(const QString& address)
{
    if (!address.toLower().startsWith(QLatin1String("file:")))
        return address;
    QString path = QUrl::fromPercentEncoding(address.toUtf8());
    if (path.contains(QLatin1Char('/'))) {
        if (path.startsWith(QLatin1String("file:///"), Qt::CaseInsensitive))
            path = path.mid(8);
        else if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
            path = path.mid(7);
        // "C|/dir" and "C:/dir" are drive paths; anything else is a path from the root.
        if (path.size() > 1 && (path[1] == QLatin1Char('|') || path[1] == QLatin1Char(':')))
            path = path.left(1) + QLatin1Char(':') + path.mid(2);
        else if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QLatin1Char('/'));
    }
    return path;
}

QStringList HtmlLinks(const QString& html)
{
    static const QRegularExpression href(QStringLiteral("<(?:a|area)\\b[^>]*?\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList links;
    auto it = href.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        QString link = (m.captured(1) + m.captured(2) + m.captured(3)).trimmed();
        // Only the ampersand entity is decoded, which is the one that joins query parameters;
        // other entities stay as written.
        link.replace(QLatin1String("&amp;"), QLatin1String("&"));
        // Checked after trimming and decoding, so two spellings of the same address meet as one
        // entry.
        if (!link.isEmpty() && !link.startsWith(QLatin1Char('#')) &&
            !links.contains(link, Qt::CaseInsensitive))
            links << link;
    }
    return links;
}
