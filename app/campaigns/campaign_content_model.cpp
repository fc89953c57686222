#include "app/campaigns/campaign_content_model.h"

#include "platform/cp1252.h"
#include "foundation/url.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace {

// The campaign's folder as the content's paths hold it, whatever its name.
std::string FolderText(const QString& folder) {
    std::string f = cp1252::PathFromQString(folder);
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

}  // namespace

TContentCampaignHooks::TContentCampaignHooks(TContentModel& model, THeaderPage& header, std::function<QString()> folder)
    : FModel(model), FHeader(header), FFolder(std::move(folder)) {}

void TContentCampaignHooks::BeforeSave(TCampaignData& data) {
    if (THeaderDom* page = Page ? Page() : nullptr) FHeader.SyncHeaderFromForm(*page);
    data.HeaderLines = FHeader.Lines;
    THeaderValues& h = data.Header;
    HeaderValuesFromLines(FHeader.Lines, h);
    h.XMailer = FHeader.ChosenMailer;
    h.Charset = FModel.Charset;
    h.UseCc = FHeader.Flags.Cc;
    h.UseBcc = FHeader.Flags.Bcc;
    h.UseOrganization = FHeader.Flags.Organization;
    h.UseConfirmation = FHeader.Flags.ReadConfirmation;
    h.UseXMailer = FHeader.Flags.XMailer;
    h.UsePriority = FHeader.Flags.Priority;

    data.HtmlBody = FModel.GetHtmlBody();
    data.TextPart = FModel.TextPart();
    data.BasePath = FModel.SourceUrl();
    data.Lists.Objects.clear();
    data.ObjectData.clear();
    for (const TObjectEntry& e : FModel.Objects()) {
        data.Lists.Objects.push_back(e.Ref);
        if (e.Stream) data.ObjectData[e.Ref] = *e.Stream;
    }
    data.Lists.Embed = FModel.EmbedList.Items();
    data.Lists.Links = FModel.LinkScan.Items();
    data.Lists.Files.clear();
    for (const auto& a : FModel.Attachments) data.Lists.Files.push_back(a.Path);
    // The message's global variables (those its builds added included).
    data.Prefs.GlobalVars = FModel.GlobalVars;
}

void TContentCampaignHooks::AfterLoad(TCampaignData& data) {
    FModel.SetCampaignFolder(FolderText(FFolder()));
    FModel.ClearObjects();
    FModel.SetSourceUrl(data.BasePath);
    for (const std::string& ref : data.Lists.Objects) {
        auto it = data.ObjectData.find(ref);
        FModel.AddObject(ref, it == data.ObjectData.end() ? std::nullopt : std::optional<std::string>(it->second));
    }
    FModel.EmbedList.Clear();
    for (const std::string& ref : data.Lists.Embed) FModel.EmbedList.Add(ref);
    FModel.Attachments.clear();
    for (const std::string& path : data.Lists.Files) FModel.Attachments.push_back({path, -1});
    FModel.SetTextPart(data.TextPart);
    FModel.Charset = FModel.DefaultCharset = data.Header.Charset;
    FModel.GlobalVars = data.Prefs.GlobalVars;
    FModel.SetHtmlBody(data.HtmlBody);
    {
        FModel.Loading = true;
        const auto loaded = qScopeGuard([this] { FModel.Loading = false; });
        FModel.ParseHtmlObjects();
    }

    FHeader.Lines = data.HeaderLines;
    const THeaderValues& h = data.Header;
    FHeader.Flags = {h.UseCc, h.UseBcc, h.UseOrganization, h.UseXMailer, h.UsePriority, h.UseConfirmation};
    FHeader.ChosenMailer = h.XMailer;
    FHeader.Charset = FHeader.DefaultCharset = h.Charset;
    if (THeaderDom* page = Page ? Page() : nullptr) FHeader.FillHeaderPage(*page);
    // No purge here: a reset runs this while the model still names the
    // campaign being left, with its lists already emptied. The store purges
    // once the campaign it opened is in the model.
}

void TContentCampaignHooks::PurgeUnusedObjectFiles(const QString& campaignFolder, const TCampaignData& data) {
    if (FolderText(campaignFolder) == FModel.CampaignFolder())
        FModel.PurgeUnusedObjectFiles();
    else
        TCampaignContent::PurgeUnusedObjectFiles(campaignFolder, data);
}

std::string TContentCampaignHooks::RewriteHtmlReferences(std::string_view html, const QString& targetFolder) {
    FModel.TargetFolder = FolderText(targetFolder);
    return FModel.Rewrite(html, TContentModel::rmSaveAs);
}

std::string TContentCampaignHooks::ImportIntoCampaign(const QString& campaignFolder, const std::string& source, int kind,
                                                      const std::string* data) {
    // The model works on one campaign folder at a time: the target's for this call.
    const std::string previous = FModel.CampaignFolder();
    FModel.SetCampaignFolder(FolderText(campaignFolder));
    auto exists = [](const std::string& path) { return !path.empty() && QFileInfo(cp1252::PathToQString(path)).isFile(); };
    std::string out;
    switch (kind) {
    case ikRecipients:
        if (exists(source)) {
            out = FModel.ImportIntoCampaign(source, 0);
            if (!exists(out)) out.clear();
        }
        break;
    case ikAttachment: {
        out = FModel.ImportIntoCampaign(source, 1);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        if (out.empty()) out = source;
        break;
    }
    case ikObject: {
        const bool local = !IsInternetUrl(source);
        out = FModel.ImportIntoCampaign(source, 2, data);
        if (!out.empty() && !data && local && exists(source) && !exists(out)) FModel.Services().CopyFile(source, out);
        if (out.empty() || !exists(out)) out = source;
        break;
    }
    case ikHtml: out = FModel.ImportIntoCampaign(source, 4); break;
    default: out = source; break;
    }
    FModel.SetCampaignFolder(previous);
    return out;
}
