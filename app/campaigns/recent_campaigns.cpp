#include "app/campaigns/recent_campaigns.h"

#include "app/campaigns/campaign_files.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr const char* kSection = "RecentCampaigns";
}

void TRecentCampaigns::Load(const QString& iniFile)
{
    FItems.clear();
    const ProfileIni ini(iniFile);
    for (int n = 0;; ++n) {
        const std::string value = ini.ReadString(kSection, std::to_string(n), "");
        if (value.empty())
            break;
        const QString folder = special_folders::WithSlash(cp1252::PathToQString(value));
        if (IndexOf(folder) < 0 && QFileInfo(folder).isDir())
            FItems.append(folder);
    }
    if (OnChange)
        OnChange();
}

bool TRecentCampaigns::Save(const QString& iniFile) const
{
    try {
        QDir().mkpath(QFileInfo(iniFile).absolutePath());
        ProfileIni ini(iniFile);
        ini.SetAutoSave(false);
        ini.EraseSection(kSection);
        for (int i = 0; i < FItems.size(); ++i)
            ini.WriteString(kSection, std::to_string(i), cp1252::PathFromQString(FItems[i]));
        ini.UpdateFile();
        return true;
    } catch (const EKestrapError&) {
        return false;
    }
}

int TRecentCampaigns::IndexOf(const QString& folder) const
{
    for (int i = 0; i < FItems.size(); ++i)
        if (campaign_files::SameFolder(FItems[i], folder))
            return i;
    return -1;
}

void TRecentCampaigns::Add(const QString& folder)
{
    const QString f = special_folders::WithSlash(folder);
    const int i = IndexOf(f);
    if (i < 0) {
        FItems.prepend(f);
        if (FItems.size() == kMenuItems)
            FItems.removeAt(kMenuItems - 1);
    } else {
        FItems.move(i, 0);
    }
    if (OnChange)
        OnChange();
}

void TRecentCampaigns::Remove(const QString& folder)
{
    const int i = IndexOf(folder);
    if (i >= 0)
        FItems.removeAt(i);
    if (OnChange)
        OnChange();
}

QStringList TRecentCampaigns::MenuCaptions() const
{
    QStringList captions;
    for (int i = 0; i < kMenuItems; ++i)
        captions.append(QString());
    for (int i = 0; i < FItems.size(); ++i)
        captions[std::min(i, kMenuItems - 1)] = campaign_files::LastPathPart(FItems[i]);
    return captions;
}

TOpenSortOptions TOpenSortOptions::Load(const QString& optionsIni)
{
    const ProfileIni ini(optionsIni);
    TOpenSortOptions o;
    o.SortType = ini.ReadInteger("Options", "OpenSort", stNone);
    if (o.SortType < stNone || o.SortType > stDate)
        o.SortType = stNone;
    o.Ascending = ini.ReadBool("Options", "OpenAscendingSort", true);
    return o;
}

bool TOpenSortOptions::Save(const QString& optionsIni) const
{
    try {
        QDir().mkpath(QFileInfo(optionsIni).absolutePath());
        ProfileIni ini(optionsIni);
        ini.SetAutoSave(false);
        ini.WriteInteger("Options", "OpenSort", SortType);
        ini.WriteBool("Options", "OpenAscendingSort", Ascending);
        ini.UpdateFile();
        return true;
    } catch (const EKestrapError&) {
        return false;
    }
}
