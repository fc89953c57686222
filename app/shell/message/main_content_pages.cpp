// The message's pages in the main window: the header page on its page host,
// the objects and attachments panels in their tabs, and the header page's
// field menu.
#include "app/shell/message/main_content.h"

#include "content/content_header_view.h"
#include "content/content_msg_source.h"
#include "content/content_panels.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "foundation/page_host.h"
#include "app/shell/core/settings.h"
#include "foundation/data_folder.h"
#include "platform/special_folders.h"
#include "foundation/shell_services.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "recipients/recipient_list.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QInputDialog>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QPlainTextEdit* Memo(const char* name, bool readOnly)
{
    auto* m = new QPlainTextEdit;
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(readOnly);
    return m;
}

// Puts `panel` in place of what the tab named `name` showed so far.
void HostInTab(QTabWidget* tabs, const char* name, QWidget* panel)
{
    QWidget* tab = tabs->findChild<QWidget*>(QLatin1String(name));
    if (!tab)
        return;
    QLayout* layout = tab->layout();
    if (!layout) {
        layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* old = layout->itemAt(i)->widget())
            old->hide();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
}
}  // namespace

THeaderDom* TMainContent::HeaderPageIfReady() const
{
    return FHeaderView && FHeaderView->Ready() ? FHeaderView : nullptr;
}

std::vector<std::string> TMainContent::FieldCaptions() const
{
    std::vector<std::string> captions;
    const TDataList& list = FList.List();
    // The sent column and the tracked-link columns are the program's own, not fields to merge.
    for (int i = 0; i < list.GetFieldCount(); ++i) {
        const uint16_t kind = list.Fields().GetFieldDef(i)->ContentKey.Id;
        if (kind != ckSentFlag && kind != ckLinkHits)
            captions.push_back(list.GetFieldCaption(i));
    }
    return captions;
}

void TMainContent::BuildViews(std::function<std::vector<std::pair<QString, QString>>()> fieldItems)
{
    FViews = new TEditorViews;
    FViews->setObjectName(QStringLiteral("EditorViews"));
    FViews->FieldItems = std::move(fieldItems);
    FViews->Editor()->setObjectName(QStringLiteral("Editor"));
    FViews->HtmlMemo()->setObjectName(QStringLiteral("SourceEditor"));
    FViews->TextMemo()->setObjectName(QStringLiteral("TextEditor"));
    // Made before the start pages' hosts now, not after them: it has no
    // parent until its tab takes it, at the same point as before, so its
    // place among the tab's children and its destruction do not change.
    FObjectsMemo = Memo("MemoObjects", true);
    // The window's active control, kept while the focus is in a dialog: the
    // editor's page may replace the widget that held its focus meanwhile.
    QObject::connect(qApp, &QApplication::focusChanged, FViews, [this](QWidget*, QWidget* now) {
        if (!now || !FViews || now->window() != FViews->window())
            return;
        QWidget* control = now;
        for (QWidget* p = now->parentWidget(); p; p = p->parentWidget())
            if (p->focusProxy() == now)
                control = p;
        FActiveControl = control;
    });
}

void TMainContent::ShowViewsIn(QWidget* tab, int index)
{
    if (FViews->parentWidget() != tab) {
        tab->layout()->addWidget(FViews);
        FViews->show();
    }
    FViews->SetActivePage(index);
}

void TMainContent::HostPages(QTabWidget* messageTabs, TPageHost* headerHost, QWidget* window)
{
    FServices.SetParent(window);
    FMessageTabs = messageTabs;
    // The header page: its calls reach the header model, which reads and
    // writes the page's fields.
    FHeaderView = new THeaderView(FHeader, headerHost, window);
    FHeaderView->OnReady = [this] { HeaderPageReady(); };
    // The builder reads the header from the page whenever it shows.
    MakeMessageSource(FHeaderView);
    FHeaderView->OnEditItems = [this] {
        UpdateHeaderEditItems();
        if (OnHeaderEditItems)
            OnHeaderEditItems();
    };
    headerHost->OnEditStateChanged = [this] { UpdateHeaderEditItems(); };
    FHeader.Hooks.Modified = [this] {
        SetCampaignModified();
        ContentChanged();
    };
    FHeader.Hooks.Beep = [] { QApplication::beep(); };
    FHeader.Hooks.AskText = [window](const std::string& key, std::string& value) {
        bool ok = false;
        const QString caption = TranslateQ((key + "Caption").c_str(), false);
        const QString answer = QInputDialog::getText(window, caption, TranslateQ(key.c_str(), false), QLineEdit::Normal,
                                                     cp1252::ToQString(value), &ok);
        if (ok)
            value = cp1252::FromQString(answer);
        return ok;
    };
    FHeader.Hooks.CharsetChanged = [this] {
        SyncCampaignCharset();
        ContentChanged();
        SetCampaignModified();
    };
    FHeader.Hooks.IsKnownCharset = [](std::string_view name) { return IsKnownCharset(name); };
    FHeader.Hooks.Charsets = [] {
        std::vector<std::string> names;
        ListCharsets(names, true);
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::string& n : names)
            out.emplace_back(n, GetCharsetLabel(n));
        return out;
    };
    FHeader.Hooks.ToolTip = [](int action, const std::string& text) {
        if (HasShellServices())
            Shell().HandleHeaderToolTip(action, cp1252::ToQString(text));
    };
    // The page's menu over its focused text field holds the merge fields
    // (the page host shows it there only).
    headerHost->OnFieldMenu = [this, headerHost](QMenu* menu) { FillHeaderContextMenu(headerHost, menu); };
    AddHeaderToolBar(headerHost);

    FObjects = new TObjectsPanel(FModel, window);
    FObjects->setObjectName(QStringLiteral("ObjectsPanel"));
    HostInTab(messageTabs, "tsObjects", FObjects);
    FAttachments = new TAttachmentsPanel(FModel, window);
    FAttachments->setObjectName(QStringLiteral("AttachmentsPanel"));
    HostInTab(messageTabs, "tsAttachements", FAttachments);
    RefreshPanels();
}

void TMainContent::HeaderPageReady()
{
    FHeader.FillHeaderPage(*FHeaderView);
}

void TMainContent::RefreshPanels()
{
    if (FObjects)
        FObjects->Refresh();
    if (FAttachments)
        FAttachments->Refresh();
}

void TMainContent::FillHeaderFieldMenu(QMenu* menu, bool enabled)
{
    menu->clear();
    // The window's field items show the current recipient's values.
    std::vector<std::pair<QString, QString>> items;
    if (FViews && FViews->FieldItems)
        items = FViews->FieldItems();
    else
        for (const std::string& caption : FieldCaptions()) {
            const QString token = QLatin1Char('{') + cp1252::ToQString(caption) + QLatin1Char('}');
            items.emplace_back(token, token);
        }
    for (const auto& [caption, token] : items) {
        QAction* item = menu->addAction(QString(caption).replace(QLatin1Char('&'), QLatin1String("&&")));
        item->setToolTip(token);
        item->setEnabled(enabled);
    }
}

// The header tab's tool bar. Its field submenu opens with its items grey; the
// page then says whether a text field has the focus, and only then are they
// enabled: a merge field goes into a text field only.
void TMainContent::AddHeaderToolBar(TPageHost* host)
{
    QWidget* tab = host->parentWidget();
    auto* box = tab ? qobject_cast<QVBoxLayout*>(tab->layout()) : nullptr;
    if (!box)
        return;
    auto* bar = new QToolBar(tab);
    bar->setObjectName(QStringLiteral("TBXToolbarHeader"));
    FHeaderBar = bar;
    // The focused field's edit commands, through the window's edit commands.
    const struct {
        const char* Name;
        const char* Key;
        int Tag;
    } edits[] = {{"TBXHeaderUndo", "qsEdUndo", 0}, {"TBXHeaderCut", "qsEdCut", 1},
                 {"TBXHeaderCopy", "qsEdCopy", 2}, {"TBXHeaderPaste", "qsEdPaste", 3}};
    std::vector<std::pair<QAction*, const char*>> editItems;
    for (const auto& e : edits) {
        QAction* a = bar->addAction(TranslateQ(e.Key, false));
        a->setObjectName(QLatin1String(e.Name));
        a->setEnabled(false);
        const int tag = e.Tag;
        QObject::connect(a, &QAction::triggered, bar, [this, tag] {
            if (OnHeaderEditCommand)
                OnHeaderEditCommand(tag);
            UpdateHeaderEditItems();
        });
        editItems.emplace_back(a, e.Key);
    }
    bar->addSeparator();
    auto* menu = new QMenu(TranslateQ("qsMenuInsertField", false), bar);
    menu->setObjectName(QStringLiteral("TBXHeaderFields"));
    QPointer<TPageHost> page(host);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu, page] {
        FillHeaderFieldMenu(menu, false);
        if (!page)
            return;
        QPointer<QMenu> open(menu);
        page->AskTextInputFocused([open](bool textField) {
            if (open)
                for (QAction* item : open->actions())
                    item->setEnabled(textField);
        });
    });
    QObject::connect(menu, &QMenu::triggered, menu, [this, page](QAction* item) {
        if (!page)
            return;
        page->setFocus();
        InsertHeaderField(page, item->toolTip());
    });
    auto* button = new QToolButton(bar);
    button->setObjectName(QStringLiteral("TBXChamp2"));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setText(menu->title());
    button->setEnabled(false);
    bar->addWidget(button);
    // "Efface les champs": the header lines emptied, the options off, the
    // campaign's charset back to the default one.
    QAction* clear = bar->addAction(TranslateQ("qsClearHeader", false));
    clear->setObjectName(QStringLiteral("TBXClearHeader"));
    QObject::connect(clear, &QAction::triggered, bar, [this] {
        THeaderDom* dom = HeaderPageIfReady();
        if (!dom)
            return;
        FHeader.ClearHeader(*dom);
        SyncCampaignCharset();
        if (FHeader.Hooks.Modified)
            FHeader.Hooks.Modified();
    });
    box->insertWidget(0, bar);
    // A language switch gives the bar its captions in the new language.
    const int handle = AddRetranslator([menu, button, clear, editItems] {
        menu->setTitle(TranslateQ("qsMenuInsertField", false));
        button->setText(menu->title());
        clear->setText(TranslateQ("qsClearHeader", false));
        for (const auto& [item, key] : editItems)
            item->setText(TranslateQ(key, false));
    });
    QObject::connect(bar, &QObject::destroyed, [handle] { RemoveRetranslator(handle); });
    // The clipboard decides the paste entry.
    QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, bar, [this] { UpdateHeaderEditItems(); });
}

void TMainContent::UpdateHeaderEditItems()
{
    if (!FHeaderBar)
        return;
    TPageHost* host = FHeaderView ? FHeaderView->Host() : nullptr;
    const bool field = host && host->TextInputFocused();
    const bool selection = field && host->SelectionLength() > 0;
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    const bool text = clip && clip->hasText();
    const QMenu* editorFields = FViews ? FViews->findChild<QMenu*>(QStringLiteral("TBXChamp")) : nullptr;
    const std::pair<const char*, bool> states[] = {
        {"TBXHeaderUndo", field}, {"TBXHeaderCut", selection}, {"TBXHeaderCopy", selection},
        {"TBXHeaderPaste", field && text}};
    for (const auto& [name, on] : states)
        if (QAction* a = FHeaderBar->findChild<QAction*>(QLatin1String(name)))
            a->setEnabled(on);
    if (auto* fields = FHeaderBar->findChild<QToolButton*>(QStringLiteral("TBXChamp2")))
        fields->setEnabled(field && (!editorFields || editorFields->menuAction()->isEnabled()));
}

void TMainContent::FillHeaderContextMenu(TPageHost* host, QMenu* menu)
{
    // Filled here and only here: a list reloaded while it is open must not
    // delete the item it is about to answer.
    menu->setProperty("ownFieldItems", true);
    FillHeaderFieldMenu(menu, true);
    // The field goes in once the menu has closed and the page has the keys again.
    QObject::connect(menu, &QMenu::triggered, host, [this, host](QAction* chosen) {
        const QString token = chosen->toolTip();
        QMetaObject::invokeMethod(host, [this, host, token] { InsertHeaderField(host, token); }, Qt::QueuedConnection);
    });
}

void TMainContent::InsertHeaderField(TPageHost* host, const QString& token)
{
    // The token goes through the clipboard into the focused field, so that the
    // field's own undo and change events follow.
    QGuiApplication::clipboard()->setText(token);
    host->triggerPageAction(QWebEnginePage::Paste);
    SetCampaignModified();
}

// ---- The main window's side ---------------------------------------------------------------

#include "app/shell/frame/main_form.h"
#include "sending/send_pages.h"
#include "app/shell/sending/send_host.h"

void TMainForm::WireContentPages()
{
    FContent.HostPages(FSubPages[0], FPages[pgHeader], this);
    FContent.OnRebuilt = [this] { ShowCampaignTotals(); };
    // The last session's figures belong to the campaign that ran it.
    FContent.OnReset = [this] {
        if (FSendHost)
            FSendHost->ClearSessionProgress();
    };
    FContent.BuildAsSent = [this] {
        if (FSendHost)
            FSendHost->ShowMessageSize();
    };
    FContent.OnSizeStatus = [this](int size, const QString& text, std::uint32_t colour) {
        if (FSizeHeld)
            return;
        FMessageSize = size;
        ShowSizeStatus(text, colour);
    };
    FContent.OnHeaderEditItems = [this] { UpdateEditCommands(); };
    // The header tab's edit entries act on the header page's focused field.
    FContent.OnHeaderEditCommand = [this](int tag) { ExecEditCommand(FPages[pgHeader], tag); };
    FContent.BuildPreview = [this](bool includeHtml, std::string& address) {
        return FSendHost->PreviewMessage(includeHtml, address);
    };
    FContent.WireMessageMenu(this);
    // The menus follow the page shown from the start (the editor's tab).
    PageChanged();
}

void TMainForm::ShowCampaignTotals()
{
    const TCampaignSettings& s = FStore->Data().Prefs.Settings;
    FSendHost->Pages().ShowTotals(s.SendCount, s.FilteredCount, s.SessionCount);
    if (THeaderView* page = FContent.HeaderView(); page && page->Ready())
        FContent.Header().WriteHeaderCharset(*page, FContent.Model().Charset);
    if (TEditorViews* views = FContent.Views())
        emit views->DisplayChanged();
}

namespace {
// Copies `from` into `to`: items whose name holds "TBX_" stay out; copies are
// named after their source with "Edit" appended and run the source's command.
// Their states are the pop-up's twins' (TEditorViews::UpdateTwins).
void CopyMenuItems(QMenu* from, QMenu* to)
{
    for (QAction* source : from->actions()) {
        if (source->objectName().contains(QLatin1String("TBX_")))
            continue;
        if (source->isSeparator()) {
            to->addSeparator();
            continue;
        }
        if (QMenu* sub = source->menu()) {
            QMenu* copy = to->addMenu(source->icon(), source->text());
            copy->menuAction()->setObjectName(source->objectName() + QLatin1String("Edit"));
            CopyMenuItems(sub, copy);
            continue;
        }
        QAction* copy = to->addAction(source->icon(), source->text());
        copy->setObjectName(source->objectName() + QLatin1String("Edit"));
        copy->setToolTip(source->toolTip());
        copy->setShortcut(source->shortcut());
        copy->setShortcutContext(Qt::WidgetShortcut);
        copy->setCheckable(source->isCheckable());
        copy->setChecked(source->isChecked());
        QObject::connect(copy, &QAction::triggered, source, [source] { source->trigger(); });
    }
}
}  // namespace

void TMainContent::BuildHtmlEditorMenu(QMenu* menu)
{
    menu->clear();
    if (FHtmlPopup)
        FHtmlPopup->deleteLater();
    FHtmlPopup = FViews->BuildPopup();
    CopyMenuItems(FHtmlPopup, menu);
    FViews->UpdateTwins(FHtmlPopup, menu);
}

void TMainContent::LoadMessageLogo(ShellServices& shell)
{
    // Named after the kind of picture the logo address gives.
    QString suffix = QFileInfo(QUrl(cp1252::ToQString(TranslateRefs("~M"))).path()).suffix();
    if (suffix.isEmpty())
        suffix = QStringLiteral("gif");
    FLogoPath = special_folders::WithSlash(AppDataProductFolder()) + QStringLiteral("logo.") + suffix;
    // A logo in the stream is the newer one: it is kept on disk.
    if (!FLogo.isEmpty()) {
        shell.SaveStreamToFile(FLogo, FLogoPath);
        return;
    }
    QFile f(FLogoPath);
    FLogo = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray TMainContent::LogoPicture() const
{
    if (!FLogo.isEmpty())
        return FLogo;
    QFile shipped(special_folders::FindNoCase(special_folders::ProgramFolder(), QStringLiteral("Datas/logo.gif")));
    return shipped.open(QIODevice::ReadOnly) ? shipped.readAll() : QByteArray();
}

void TMainContent::ApplyHeaderSettings(const TShellSettings& settings)
{
    THeaderPage& h = Header();
    h.Signatures = settings.XMailers;
    h.CustomCharsets = settings.Charsets;
    h.RememberedFrom = settings.HeaderSender;
    h.RememberedReplyTo = settings.HeaderReplyTo;
    TextImportFile = cp1252::ToQString(settings.TextImport);
}

void TMainContent::CollectHeaderSettings(TShellSettings& settings)
{
    THeaderPage& h = Header();
    // The lists as the header page holds them now.
    if (THeaderView* page = HeaderView(); page && page->Ready()) {
        h.ReadMailerList(*page);
        h.ReadCustomCharsets(*page);
    }
    settings.XMailers = h.Signatures;
    settings.Charsets = h.CustomCharsets;
    settings.HeaderSender = h.RememberedFrom;
    settings.HeaderReplyTo = h.RememberedReplyTo;
    settings.TextImport = cp1252::FromQString(TextImportFile);
}
