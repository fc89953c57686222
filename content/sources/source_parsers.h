#pragma once
// The pure parts of the content sources: the program of a default browser
// from its open command or its desktop file, a browser's answer about its
// current page (quoted fields), a "file:" address as a local path, and the
// links of an HTML text.
#include <QString>
#include <QStringList>

// The program of an open command: up to and including ".exe" (case ignored),
// trimmed, without quotes; empty without ".exe". Commands of this system name
// no ".exe": their first word is taken (quoted or not), without the "%u"-like
// field codes.
QString ProgramOfCommand(const QString& command);
// The "Exec=" value of the "[Desktop Entry]" group of a desktop file's text.
QString DesktopFileExec(const QString& text);
// The default browser's program found through the desktop's settings
// ("xdg-settings get default-web-browser" and the named desktop file), as an
// existing file; empty when none is found. Determined once and kept.
QString GetDefaultBrowserPath();
// Looks a desktop file up in the applications folders of the XDG data dirs.
QString FindDesktopFile(const QString& name);

// The quoted fields of an answer: outside quotes characters are skipped;
// inside, '"' ends the field and '\' makes the next character literal.
QStringList ParseQuotedFields(const QString& answer);
// Address and title of a current-page answer; false without an address.
bool ParseCurrentPageAnswer(const QString& answer, QString& address, QString& title);
// A "file:" address (case ignored) as a local path: percent escapes decoded,
// the "file:///" or "file://" prefix removed; other addresses unchanged.
QString FileAddressToPath(const QString& address);

// The distinct links (href of A and AREA, anchors left out) of an HTML text,
// in document order.
QStringList HtmlLinks(const QString& html);
