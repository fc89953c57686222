#include "app/campaigns/campaign_dialogs_logic.h"

#include "app/campaigns/campaign_files.h"
#include "app/campaigns/recent_campaigns.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"

#include <QLocale>
#include <algorithm>

void TOpenCampaignList::Fill(const QString& folder, const QString& currentFolder, bool includeCurrent)
{
    FFolder = special_folders::WithSlash(folder);
    QStringList lines = campaign_files::ListCampaignFolders(FFolder, currentFolder, includeCurrent, true);
    std::sort(lines.begin(), lines.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    FListed.clear();
    const QString format = campaign_files::CampaignDateFormat();
    for (const QString& line : lines) {
        Row r;
        r.Name = line.section(QLatin1Char('\t'), 0, 0);
        r.DateText = line.section(QLatin1Char('\t'), 1);
        r.Date = QLocale::c().toDateTime(r.DateText, format);
        FListed.push_back(r);
    }
    Apply();
}

void TOpenCampaignList::SetSort(int type, bool ascending)
{
    FSortType = type < 0 || type > 2 ? 0 : type;
    FAscending = ascending;
    Apply();
}

void TOpenCampaignList::SortByColumn(int column)
{
    const int type = column == 0 ? 1 : 2;
    SetSort(type, FSortType == type ? !FAscending : true);
}

void TOpenCampaignList::Apply()
{
    FShown = FListed;
    if (FSortType == 0)
        return;
    const bool byName = FSortType == 1;
    std::stable_sort(FShown.begin(), FShown.end(), [&](const Row& a, const Row& b) {
        const int c = byName ? a.Name.compare(b.Name, Qt::CaseInsensitive)
                             : (a.Date < b.Date ? -1 : (b.Date < a.Date ? 1 : 0));
        return FAscending ? c < 0 : c > 0;
    });
}

QString TOpenCampaignList::ResultFolder(int row) const
{
    if (row < 0 || row >= int(FShown.size()))
        return {};
    return FFolder + FShown[size_t(row)].Name + QLatin1Char('/');
}

bool TOpenCampaignList::SaveSort(const QString& optionsFile) const
{
    TOpenSortOptions o;
    o.SortType = FSortType;
    o.Ascending = FAscending;
    return o.Save(optionsFile);
}

TTwoChoiceLogic::TTwoChoiceLogic(const QString& campaignsFolder, const QString& currentFolder,
                                 const std::string& caption, const std::string& text, const std::string& emptyCaption,
                                 const std::string& modelCaption, const QStringList* list, bool includeCurrent)
    : FCampaignsFolder(special_folders::WithSlash(campaignsFolder))
{
    Caption = TranslateQ(caption.empty() ? "qsDeleteActiveProjectCaption" : caption);
    Text = TranslateQ(text.empty() ? "qsActionAfterDestroyActive" : text);
    EmptyCaption = TranslateQ(emptyCaption.empty() ? "qsDeleteActiveProjectNEW" : emptyCaption);
    ModelCaption = TranslateQ(modelCaption.empty() ? "qsDeleteActiveProjectExisting" : modelCaption);
    GivenText = !text.empty();
    const QStringList names =
        list ? *list : campaign_files::ListCampaignFolders(FCampaignsFolder, currentFolder, includeCurrent, false);
    const QString current = campaign_files::LastPathPart(currentFolder);
    for (const QString& n : names)
        if (includeCurrent || current.isEmpty() ||
            !campaign_files::SameFolder(FCampaignsFolder + n, currentFolder))
            Entries.append(n);
}

QString TTwoChoiceLogic::ResultFolder(bool accepted) const
{
    if (!accepted || !UseModel || Selected < 0 || Selected >= Entries.size())
        return {};
    return FCampaignsFolder + Entries[Selected] + QLatin1Char('/');
}
