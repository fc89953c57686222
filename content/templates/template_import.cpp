/*
 * Runs a page through a short-lived content model and copies the resulting body, object references
 * and text lines out; a local template takes the same route with a network fetcher and its path in
 * Windows-1252.
 */
#include "content/templates/template_import.h"

#include "content/content_model.h"
#include "platform/cp1252.h"

namespace {
struct TImportServices : TContentServices {};
}  // namespace

bool ImportTemplatePage(const QString& page, const QString& campaignFolder, TImportedContent& out)
{
    TNetFetcher fetcher;
    return ImportPageInto(cp1252::FromQString(page), campaignFolder, fetcher, out);
}

bool ImportPageInto(const std::string& ref, const QString& campaignFolder, TContentFetcher& fetcher, TImportedContent& out)
{
    TImportServices services;
    TContentModel model(services, fetcher);
    model.SetCampaignFolder(cp1252::FromQString(campaignFolder));
    // Nothing has been written to out yet, so a failed import leaves it as it was.
    if (!model.ImportContent(ref, true))
        return false;
    out.Body = model.GetHtmlBody();
    out.Objects.clear();
    for (const TObjectEntry& o : model.Objects())
        out.Objects.push_back(o.Ref);
    out.TextLines = model.TextLines;
    return true;
}
