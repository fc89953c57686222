/*
 * Decides what the program should do with its command line and checks list requests that arrive as
 * text. DecideCommandLine tries a list switch first, then a file or folder, then the last
 * campaign, and only returns its decision. ParseListHandOver accepts the same switches, followed
 * by a file name on a second line.
 */
#include "app/shell/core/command_line.h"

#include "foundation/util.h"
#include "platform/special_folders.h"

#include <QFileInfo>

namespace {
bool IsListSwitch(const QString& p)
{
    return p.compare(QLatin1String("-TW"), Qt::CaseInsensitive) == 0
        || p.compare(QLatin1String("-TN"), Qt::CaseInsensitive) == 0;
}

// Looks at the last path part only and keeps the dot: "x.MLG" gives ".mlg", while "D:/a.b/list"
// gives an empty string.
QString Extension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}
}  // namespace

TCommandDecision DecideCommandLine(const QStringList& params, const QString& programFolder,
                                   const QString& lastCampaign)
{
    TCommandDecision d;
    // value(0) is empty when there are no parameters, which leads on to the last campaign.
    const QString first = params.value(0);
    if (IsListSwitch(first)) {
        d.Switch = first.toUpper();
        // A switch without a file returns with Switch set and the default action.
        if (params.size() >= 2 && !params[1].isEmpty()) {
            d.Action = TCommandAction::ListHandOver;
            d.Path = ExpandFileNameFrom(params[1], programFolder);
        }
        return d;
    }
    if (!first.isEmpty() && first.compare(QLatin1String("-U"), Qt::CaseInsensitive) != 0) {
        // A relative path is taken from the program folder.
        const QString path = ExpandFileNameFrom(first, programFolder);
        d.Path = path;
        const QString ext = Extension(path);
        // A path without an extension is taken as a campaign folder even if it doesn't exist.
        if (QFileInfo(path).isDir() || ext.isEmpty())
            d.Action = TCommandAction::OpenCampaign;
        else if (ext == QLatin1String(".kpw"))
            d.Action = TCommandAction::OpenKpw;
        else if (ext == QLatin1String(".mlg"))
            d.Action = TCommandAction::ImportMlg;
        else
            d.Action = TCommandAction::Nothing;
        return d;
    }
    if (!lastCampaign.isEmpty() && QFileInfo(special_folders::ToNative(lastCampaign)).isDir()) {
        d.Action = TCommandAction::OpenLastCampaign;
        d.Path = special_folders::ToNative(lastCampaign);
    } else {
        d.Action = TCommandAction::AskOpenLast;
    }
    return d;
}

// Further lines are ignored, and the output parameters are written only on success.
bool ParseListHandOver(const QByteArray& text, QString& listSwitch, QString& file)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 2)
        return false;
    const QString first = QString::fromUtf8(lines[0]).trimmed();
    if (!IsListSwitch(first))
        return false;
    const QString name = QString::fromUtf8(lines[1]).trimmed();
    const QFileInfo info(special_folders::ToNative(name));
    // A relative name is refused, as it would depend on this process's working folder.
    if (name.isEmpty() || !info.isAbsolute() || !info.isFile())
        return false;
    listSwitch = first.toUpper();
    file = info.absoluteFilePath();
    return true;
}
