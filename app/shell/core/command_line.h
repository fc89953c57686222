#pragma once
// What the first command-line parameter asks for once the main window is
// ready: a campaign folder, a version-1 project (".mlg"), a ".kpw" file
// (accepted, nothing opens), "-U" or nothing (the last campaign, else the
// prompt), or "-TW"/"-TN" with a list file handed over by the list-cleaning
// program.
#include <QString>
#include <QStringList>

enum class TCommandAction {
    Nothing,           // a file of another kind, or a list switch without its file
    OpenKpw,           // accepted, nothing opens
    ImportMlg,         // Path: the project file
    OpenCampaign,      // Path: the campaign folder
    OpenLastCampaign,  // Path: the last campaign's folder
    AskOpenLast,       // no last campaign: the prompt
    ListHandOver,      // Path: the list file; Switch: "-TW" or "-TN"
};

struct TCommandDecision {
    TCommandAction Action = TCommandAction::Nothing;
    QString Path;
    QString Switch;
};

// `params` without the program name; relative paths are taken from
// `programFolder`. An existing folder is a campaign folder even when its name
// holds a dot ("Promo 2.0").
TCommandDecision DecideCommandLine(const QStringList& params, const QString& programFolder,
                                   const QString& lastCampaign);

// A list-cleaning hand-over text ("-TW" CR LF file): the switch and the file,
// or false when the text is no such hand-over or the file is not an existing
// regular file.
bool ParseListHandOver(const QByteArray& text, QString& listSwitch, QString& file);
