// The main window's part in a change of interface language: the caption
// tables of the data-list library, the pages written back, reloaded in the
// new language and filled again, and what the window derives from its texts.
#include "app/shell/frame/main_form.h"

#include "content/content_header_view.h"
#include "datalist/content_kinds.h"
#include "datalist/field_list.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/grille.h"
#include "datalist/grid/key_view.h"
#include "datalist/engine_captions.h"
#include "foundation/page_host.h"
#include "platform/cp1252.h"
#include "foundation/translate.h"
#include "app/shell/recipients/recipients_host.h"
#include "app/shell/sending/send_host.h"
#include "recipients/blacklist.h"
#include "recipients/recipient_list.h"
#include "sending/send_pages.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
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

// Texts that the window's parts took from the dictionary once, when they were
// made, follow a switch here: each text that is a row's text in the language
// left becomes that row's text in the new one. Column headers of data grids
// are field names, which belong to the list, and typed values are left alone.
class TShownTextSwitch {
public:
    explicit TShownTextSwitch(bool toFrench)
    {
        for (const TLangRow& row : LanguageRows()) {
            const std::string& from = toFrench ? row.Other : row.French;
            const std::string& to = toFrench ? row.French : row.Other;
            if (from.empty() || to.empty() || from == to)
                continue;
            for (const bool plain : {false, true}) {
                const QString f = Shown(from, plain), t = Shown(to, plain);
                if (!FMap.contains(f))
                    FMap.insert(f, t);
            }
        }
    }
    bool Switch(QString& text) const
    {
        auto it = FMap.constFind(text);
        if (it == FMap.cend())
            return false;
        text = *it;
        return true;
    }
    void Apply(QWidget* root) const
    {
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* w : widgets) {
            QString t = w->toolTip();
            if (Switch(t))
                w->setToolTip(t);
            if (auto* l = qobject_cast<QLabel*>(w); l && Switch(t = l->text()))
                l->setText(t);
            else if (auto* b = qobject_cast<QAbstractButton*>(w); b && Switch(t = b->text()))
                b->setText(t);
            else if (auto* g = qobject_cast<QGroupBox*>(w); g && Switch(t = g->title()))
                g->setTitle(t);
            else if (auto* m = qobject_cast<QMenu*>(w); m && Switch(t = m->title()))
                m->setTitle(t);
            if (auto* c = qobject_cast<QComboBox*>(w); c && !c->isEditable())
                for (int i = 0; i < c->count(); ++i)
                    if (Switch(t = c->itemText(i)))
                        c->setItemText(i, t);
            if (auto* bar = qobject_cast<QTabBar*>(w))
                for (int i = 0; i < bar->count(); ++i)
                    if (Switch(t = bar->tabText(i)))
                        bar->setTabText(i, t);
            if (auto* grid = dynamic_cast<TCustomGrille*>(w); grid && !dynamic_cast<TDataView*>(w)) {
                bool changed = false;
                for (int i = 0; i < grid->GetColCount(); ++i) {
                    t = cp1252::ToQString(grid->GetCol(i)->Caption);
                    if (Switch(t)) {
                        grid->GetCol(i)->Caption = cp1252::FromQString(t);
                        changed = true;
                    }
                }
                if (changed)
                    grid->InvalidateHeader();
            }
        }
        for (QAction* a : root->findChildren<QAction*>()) {
            const QString before = a->text();
            QString t = before;
            if (Switch(t))
                a->setText(t);
            QString tip = a->toolTip();
            if (tip != QString(before).remove(QLatin1Char('&')) && Switch(tip))
                a->setToolTip(tip);
        }
    }

private:
    // As a widget shows it: line breaks as "\n", without or with its accelerator mark.
    static QString Shown(const std::string& text, bool plain)
    {
        QString t = UiText(text);
        t.replace(QLatin1Char('|'), QLatin1Char('\n'));
        if (plain)
            t.remove(QLatin1Char('&'));
        return t;
    }
    QHash<QString, QString> FMap;
};

}  // namespace

void TMainForm::WireLanguageHooks()
{
    TLanguageHooks& h = LanguageHooks();
    h.ApplyDataListTexts = [self = QPointer<TMainForm>(this)](const TDataListTexts& t) {
        ApplyDataListCaptions(t);
        // Grid headers and the key view show the new captions.
        // The blacklists' one column is the program's: it takes the new caption.
        if (self && self->FRecipientsPage.HasListHost()) {
            TBlacklists& lists = self->FRecipientsPage.ListHost().Blacklists();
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
    h.AfterWindowsTranslated = [this] {
        TShownTextSwitch(IsFrenchUI()).Apply(this);
        PageChanged();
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
