#pragma once
// The report tests run with the shipped dictionary and templates of the
// build tree, in French unless a test says otherwise.
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "tracking/report/tracking_report.h"

#include <QDateTime>
#include <string>

inline void LoadShippedDictionary(const char* language = "fr")
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    SetLanguage(language);
}

// A hit at a local time, written as the service writes it (UTC).
inline TResultRow Hit(const QDateTime& local, const std::string& digest, int linkId, bool isVirtual = false)
{
    TResultRow r;
    r.DT = LocalToHitTime(local);
    r.MD5 = digest;
    r.UID = std::to_string(linkId);
    r.Virtual = isVirtual ? "1" : "0";
    return r;
}

// Openings, link 0, link 1 and the unsubscribe link 5.
inline void AddStandardLinks(TTrackingReport& report)
{
    report.AddLink(-1, 2, "Ouvertures", "-");
    report.AddLink(0, 0, "Lien 1", "http://exemple.fr/a");
    report.AddLink(1, 0, "Lien <2> & co", "http://exemple.fr/b?x=1&y=2");
    report.AddLink(5, 1, "Désinscriptions", "http://exemple.fr/usb");
}
