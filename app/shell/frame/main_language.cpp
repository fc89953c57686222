// The main window's part in a change of interface language: the caption
// tables of the data-list library, the pages written back, reloaded in the
// new language and filled again, and what the window derives from its texts.
#include "app/shell/frame/main_form.h"

#include "content/content_header_view.h"
#include "datalist/content_kinds.h"
#include "datalist/field_list.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/key_view.h"
#include "datalist/engine_captions.h"
#include "foundation/page_host.h"
#include "foundation/trad_form.h"
#include "foundation/translate.h"
#include "app/shell/recipients/recipients_host.h"
#include "app/shell/sending/send_host.h"
#include "recipients/blacklist.h"
#include "recipients/recipient_list.h"
#include "sending/send_pages.h"

#include <QPointer>
#include <algorithm>
#include <memory>

namespace {

// A text the dictionary lacks comes back as its key ("qsDTL_..."): the
// built-in caption then stays.
void Take(std::string& caption, const std::string& text)
{
    if (!text.empty() && text.compare(0, 2, "qs") != 0)
        caption = text;
}

void ApplyDataListCaptions(const TDataListTexts& t)
{
    Take(QualifierCaption(0), t.ContentBackup);
    Take(QualifierCaption(1), t.ContentState);
    Take(GenericFieldCaption(), t.ChampStr);
    // Columns are named after these captions when a list comes in without a
    // names line, and the names are then kept in the campaign's list file;
    // only the e-mail column is named again at every load, so its caption
    // stays "Email" in every language: the merge field of existing campaigns.
    for (size_t i = 0; i < t.FieldContents.size(); ++i)
        if (i + 1 != ckEmail)
            Take(BuiltinKindCaption(uint16_t(i + 1)), t.FieldContents[i]);
    DataContents().Reset();
    for (size_t i = 0; i < t.UserFields.size(); ++i) {
        const uint16_t kind = uint16_t(ckUserField1 + i);
        std::string caption = DataContents().GetCaption(kind);
        Take(caption, t.UserFields[i]);
        DataContents().SetCaption(kind, caption);
    }
    for (int type = 0; type < 5; ++type)
        Take(FieldTypeCaption(TFieldType(type)), t.FieldTypes[type]);
    TEngineCaptions& c = EngineCaptions();
    Take(c.Tagged, t.MarkStrYes);
    Take(c.Untagged, t.MarkStrNo);
    Take(c.Index, t.Index);
    Take(c.Count, t.NumberShorten);
    Take(c.All, t.All);
    Take(c.Col, t.Col);
    Take(c.NoEmailField, t.NoEmailField);
    Take(c.IncorrectField, t.IncorrectField);
}

}  // namespace

void TMainForm::WireLanguageHooks()
{
    TLanguageHooks& h = LanguageHooks();
    h.ApplyDataListTexts = [self = QPointer<TMainForm>(this)](const TDataListTexts& t) {
        const TEngineCaptions before = EngineCaptions();
        ApplyDataListCaptions(t);
        // Grid headers and the key view show the new captions.
        // The blacklists' one column is the program's: it takes the new caption.
        if (self && self->FRecipientsPage.HasListHost()) {
            TBlacklists& lists = self->FRecipientsPage.ListHost().Blacklists();
            // A list keyed on the tag captions counts and filters under the new ones.
            for (TDataList* list : {&self->FRecipientsPage.List().List(), &lists.Emails(), &lists.Domains()})
                list->TagCaptionsChanged(before.Tagged, before.Untagged);
            for (auto [list, kind] : {std::pair{&lists.Emails(), uint16_t(ckEmail)}, {&lists.Domains(), uint16_t(ckDomain)}})
                if (list->GetFieldCount() == 1 && list->Fields().GetFieldDef(0)->ContentKey.Id == kind)
                    list->Fields().GetFieldDef(0)->Name = TRecipientList::ContentColumnName(kind);
            for (const char* name : {"DataViewBlack", "DataViewBlackDom"})
                if (auto* grid = self->findChild<TDataView*>(QString::fromLatin1(name)))
                    grid->RebuildCols();
        }
        if (self && self->FRecipientsPage.Grid()) {
            self->FRecipientsPage.Grid()->RefreshRows();
            if (TKeyView* keys = self->FRecipientsPage.Grid()->KeyView())
                keys->Rebuild();
        }
    };
    // The values typed on the header and sending pages go into the campaign
    // first and are kept aside: the pages come back in the new language with
    // their own defaults, which they report as changes while they load; then
    // the kept values are put back and shown.
    struct TKept {
        std::vector<std::string> Lines;
        THeaderInfos Values{};
        std::string Mailer, Priority;
        TSendPageSettings Send;
        bool Saved = false;
    };
    auto kept = std::make_shared<TKept>();
    h.SaveEditedPages = [this, kept] {
        THeaderPage& page = FContent.Header();
        if (THeaderView* header = FContent.HeaderView(); header && header->Ready())
            page.SyncHeaderFromForm(*header);
        FSendHost->Pages().ReadSendParameters();
        FContent.SyncCampaignCharset();
        *kept = TKept{page.Lines, page.Values, page.ChosenMailer, page.Priority, FSendHost->Settings(), true};
    };
    h.ReloadPages = [this] {
        FPageReady.fill(false);
        LoadPanelPages();
    };
    h.PagesLoaded = [this] {
        const bool pages = std::all_of(FPageReady.begin(), FPageReady.end(), [](bool ready) { return ready; });
        // The header page is filled once its lists have been read.
        return pages && FContent.HeaderView() && FContent.HeaderView()->Ready();
    };
    h.RefillPages = [this, kept] {
        THeaderPage& page = FContent.Header();
        if (kept->Saved) {
            page.Lines = kept->Lines;
            page.Values = kept->Values;
            page.ChosenMailer = kept->Mailer;
            page.Priority = kept->Priority;
            FSendHost->Settings() = kept->Send;
            kept->Saved = false;
        }
        if (THeaderView* header = FContent.HeaderView(); header && header->Ready())
            page.FillHeaderPage(*header);
        FSendHost->Pages().RefreshSendPages();
    };
    // The help folder of the interface language is chosen each time help opens.
    h.SetHelpFile = [](const QString&) {};
    // Each part of the window sets its own texts again from their keys (its
    // retranslator, run before this); a text is never changed for reading
    // like a dictionary text, since user data may.
    h.AfterWindowsTranslated = [this] {
        RetranslateKeyedTexts(this);
        PageChanged();
        // The message size on the status bar is said in the new language.
        if (!Store().Folder().isEmpty())
            FSendHost->ShowMessageSize();
    };
}

void TMainForm::UnwireLanguageHooks()
{
    TLanguageHooks& h = LanguageHooks();
    h.ApplyDataListTexts = ApplyDataListCaptions;
    h.SaveEditedPages = nullptr;
    h.ReloadPages = nullptr;
    h.PagesLoaded = nullptr;
    h.RefillPages = nullptr;
    h.SetHelpFile = nullptr;
    h.AfterWindowsTranslated = nullptr;
}
