// The frame of the main window: the pages and their tabs, the menus and tool
// bars, the page switcher, the edit commands, the dispatcher, help, the keys
// and the page tool tips.
#include "app/shell/frame/main_form.h"
#include "app/shell/frame/status_panel.h"
#include "app/shell/recipients/recipients_host.h"
#include "app/shell/recipients/recipient_sources_host.h"
#include "app/shell/sending/send_host.h"
#include "app/shell/tracking/main_tracking_host.h"

#include "app/shell/core/dev_tools.h"
#include "tracking/tracking_actions.h"
#include "app/shell/recipients/main_recipients.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/grid/data_view.h"
#include "app/shell/frame/options_form.h"
#include "app/campaigns/campaign_files.h"
#include "datalist/list_file.h"
#include "datalist/row.h"
#include "foundation/digests.h"
#include "platform/profile_ini.h"
#include <QFileDialog>
#include <QStandardPaths>
#include <QSpinBox>
#include "app/shell/core/update_client.h"
#include "foundation/proxy_settings.h"
#include "foundation/data_folder.h"
#include "foundation/msg_dialog.h"
#include "foundation/page_host.h"
#include "foundation/small_controls.h"
#include "foundation/translate.h"
#include "foundation/url.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "tracking/results_merge.h"

#include <QActionGroup>
#include <QFileInfo>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QUrl>
#include <QWebEngineView>

namespace {
// Makes a bare widget whose object name is its identity: the tab guard, the page switcher and the
// help index compare these names, so renaming one silently changes which branch runs. It has no
// parent yet; the layout or tab control it is put into takes ownership.
QWidget* Frame(const char* name)
{
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A page whose content comes with another part of the program: a short note
// in place of an empty area.
QWidget* PendingFrame(const char* name)
{
    // The note gets no text here. TranslateMenus finds each label named "PendingNote" in the
    // window and fills it, so the name must stay and a language change reaches the notes too.
    QWidget* w = Frame(name);
    auto* l = new QVBoxLayout(w);
    auto* note = new QLabel;
    note->setObjectName(QStringLiteral("PendingNote"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #808080;"));
    l->addWidget(note);
    return w;
}

// Adds the pages in the order given, with empty captions. That order matters beyond the looks:
// other methods select tabs by number, such as 1 for "tsTestOrSend" and 2 for "tsSuivi" on the
// sending page.
QTabWidget* Tabs(const char* name, std::initializer_list<QWidget*> pages)
{
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QString::fromLatin1(name));
    for (QWidget* p : pages)
        tabs->addTab(p, QString());
    return tabs;
}

// The menu style sheets of "Xp Style".
const char* const kMenuStyles[3] = {
    "",
    "QMenuBar { background: #f3f3f3; } QMenu { background: #fcfcfc; border: 1px solid #8a8a8a; }"
    "QMenu::item { padding: 4px 24px 4px 28px; } QMenu::item:selected { background: #c1d2ee; color: black;"
    " border: 1px solid #316ac5; } QMenu::item:disabled { color: #9a9a9a; }"
    "QToolBar { background: #f3f3f3; border: none; }",
    "QMenuBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfdfd, stop:1 #dfe6f0); }"
    "QMenu { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #dfe6f0, stop:0.12 #dfe6f0, stop:0.121 #ffffff);"
    " border: 1px solid #7a8aa0; } QMenu::item { padding: 4px 24px 4px 28px; }"
    "QMenu::item:selected { background: #3d6aa8; color: white; }"
    "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfdfd, stop:1 #dfe6f0); }",
};
}  // namespace

// The pictures page (5) and the -1 of an empty notebook give null, so callers test the result
// before asking for the current tab. The array starts as null pointers, so a call before
// BuildPages gives null as well.
QTabWidget* TMainForm::SubPages(int page) const
{
    return page >= 0 && page < 5 ? FSubPages[size_t(page)] : nullptr;
}

// ---- Pages --------------------------------------------------------------------

void TMainForm::BuildPages()
{
    FRecipientsPage.BuildRecipientsHost();
    FContent.BuildViews([this] {
        // Asked at each call rather than stored, so the fields follow the list as it is then; with
        // no list host the answer is an empty set.
        return FRecipientsPage.HasListHost() ? FRecipientsPage.ListHost().FieldItems() : std::vector<std::pair<QString, QString>>{};
    });
    TEditorViews* views = FContent.Views();
    for (int i = 0; i < 4; ++i)
        FPages[size_t(i)] = new TPageHost;
    FPages[pgHeader]->setObjectName(QStringLiteral("Headerwb"));
    FPages[pgSend]->setObjectName(QStringLiteral("Sendwb"));
    FPages[pgSend2]->setObjectName(QStringLiteral("Sendwb2"));
    FPages[pgSuivi]->setObjectName(QStringLiteral("SuiviNormalwb"));

    // Puts a widget into a named frame without margins. Adding it to the layout also makes the
    // frame its parent, which settles the ownership of the start pages made above without one.
    auto wrap = [](const char* name, QWidget* inner) {
        auto* w = Frame(name);
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(inner);
        return w;
    };
    auto* objects = wrap("tsObjects", FContent.ObjectsMemo());
    // The three message views are one widget with its own tab bar hidden: it
    // moves into whichever of their tabs the user opens.
    views->MessagePc()->tabBar()->hide();
    // The position in this array is the number of the view, not of the tab. "tsText" is view 2
    // here but sits at tab 3 of "MessagePc", after "tsLinks"; opening it therefore calls
    // ShowViewsIn with 2.
    QWidget* viewTabs[3] = {wrap("tsWysiwyg", views), Frame("tsSource"), Frame("tsText")};
    // The first frame got its layout from wrap and holds the views from the start. The other two
    // need an empty layout, ready to receive the views when they move in.
    for (int i = 1; i < 3; ++i) {
        auto* l = new QVBoxLayout(viewTabs[i]);
        l->setContentsMargins(0, 0, 0, 0);
    }
    FSubPages[0] = Tabs("MessagePc", {viewTabs[0], viewTabs[1], Frame("tsLinks"),
                                      viewTabs[2], wrap("tsHeader", FPages[pgHeader]), objects,
                                      PendingFrame("tsAttachements")});
    // Connected before the guard and focus handler further down, and Qt calls handlers in the
    // order of their connection: the views already sit in the opened tab when that handler gives
    // the editor or the source memo the focus.
    connect(FSubPages[0], &QTabWidget::currentChanged, this, [this, viewTabs](int) {
        QWidget* tab = FSubPages[0]->currentWidget();
        for (int i = 0; i < 3; ++i)
            if (tab == viewTabs[i])
                FContent.ShowViewsIn(tab, i);
    });
    FRecipientsPage.Grid()->setObjectName(QStringLiteral("DestGrid"));
    FSubPages[1] = Tabs("DestPC", {wrap("TsDestinataires", FRecipientsPage.GridHost().RecipientsPage()), PendingFrame("tsFrance")});
    FSubPages[2] = Tabs("FiltresPC", {PendingFrame("TsFiltresEmails"), PendingFrame("TsFiltresDomaines")});
    FSubPages[3] = Tabs("SendPC", {wrap("tsSendProperties", FPages[pgSend]), wrap("tsTestOrSend", FPages[pgSend2]),
                                   wrap("tsSuivi", FPages[pgSuivi])});
    FSubPages[4] = Tabs("PCResults", {wrap("tsResults", FRecipientsPage.GridHost().ResultsPage()), PendingFrame("tsFranceRes"), PendingFrame("tsStatistiques")});

    FNotebook = new QTabWidget(this);
    FNotebook->setObjectName(QStringLiteral("nbMain"));
    FNotebook->setDocumentMode(true);
    // The page buttons switch pages; the notebook shows no tabs of its own.
    FNotebook->tabBar()->hide();
    static const char* const kPageNames[6] = {"nbpMessages", "nbpDestinataires", "nbpFiltres",
                                              "nbpEnvoi",    "nbpResultats",     "nbpImages"};
    // The first five pages hold the sub-tab controls in the order of the MainPage values, so a
    // page number also indexes FSubPages. The sixth, for pictures, has no sub-tabs and gets an
    // empty frame.
    for (int i = 0; i < 6; ++i) {
        QWidget* page = i < 5 ? wrap(kPageNames[i], FSubPages[size_t(i)]) : Frame(kPageNames[i]);
        FNotebook->addTab(page, QString());
    }
    FNotebook->setTabVisible(mpImages, false);
    setCentralWidget(FNotebook);

    // The connections come after the tabs were added. The first tab added to a control becomes
    // current and signals it, which would otherwise run the page switcher on a half-built window.
    connect(FNotebook, &QTabWidget::currentChanged, this, [this](int) { PageChanged(); });
    for (int p = 0; p < 5; ++p) {
        QTabWidget* tabs = FSubPages[size_t(p)];
        // Runs after Qt has already changed the tab, so a refusal means going back. FShownTab
        // holds the last accepted tab of each control, and a change counts as accepted when no
        // lock applies or when the new index is the one already recorded.
        connect(tabs, &QTabWidget::currentChanged, this, [this, p, tabs](int index) {
            // A tab change is refused while a link check (message) or a send (sending) runs.
            const int bit = p == 0 ? msfLinkCheck : (p == 3 ? msfSending : -1);
            // Example: during a send with FShownTab[3] at 2, a change to tab 0 beeps and returns
            // to 2. ShowSendProgressPage gets through because it records 2 before it selects the
            // tab.
            if (bit >= 0 && FBits.Has(bit) && index != FShownTab[size_t(p)]) {
                QApplication::beep();
                // The signals are held back while the old tab is restored, so that this handler
                // does not run again for the way back. PageChanged is skipped too, since the
                // accepted tab has not changed.
                const QSignalBlocker block(tabs);
                tabs->setCurrentIndex(FShownTab[size_t(p)]);
                return;
            }
            // Recorded before ShowLockedControls and PageChanged run, so that a guard check they
            // might lead to already compares with the new tab.
            FShownTab[size_t(p)] = index;
            ShowLockedControls();
            if (p == 0) {
                const QString name = tabs->currentWidget()->objectName();
                if (name == QLatin1String("tsWysiwyg"))
                    FContent.Views()->Editor()->setFocus();
                else if (name == QLatin1String("tsSource"))
                    FContent.Views()->HtmlMemo()->setFocus();
            }
            PageChanged();
        });
    }
}

// Brings everything that depends on the visible page in line with it: status, page buttons, focus,
// recipient grid and edit commands. It reads the state from the controls and takes no argument, so
// it can be run again for the same page, as the callers that select a page by code do.
void TMainForm::PageChanged()
{
    const int page = FNotebook->currentIndex();
    QTabWidget* tabs = SubPages(page);
    const QString tab = tabs ? tabs->currentWidget()->objectName() : QString();
    // The last panel (the marked count, a hovered link) and the HTML editing
    // menu start cleared; the action line keeps what was last said there
    // (a send's totals stay after the user moves on), unless it spoke of the
    // page or tab left.
    if (FStatusScope.Page >= 0 && (FStatusScope.Page != page || FStatusScope.Tab != tab))
        ShowStatus(QString());
    if (auto* last = statusBar()->findChild<TStatusImagePanel*>(QStringLiteral("sbMarked")))
        last->ClearPanel();
    // Turned off first and on again below for the "tsWysiwyg" tab of the message page, so that
    // each other page or tab leaves it off without a branch of its own.
    if (QAction* html = findChild<QAction*>(QStringLiteral("TBXEditionHTML")))
        html->setEnabled(false);
    // A button carries 100 plus its page number: the one with 102 is checked on page 2. On the
    // pictures page (5) none matches, and all are unchecked.
    for (QAction* b : FPageButtons)
        b->setChecked(b->data().toInt() - 100 == page);
    switch (page) {
    case mpMessages:
        if (tab == QLatin1String("tsWysiwyg")) {
            if (QAction* html = findChild<QAction*>(QStringLiteral("TBXEditionHTML")))
                html->setEnabled(true);
        } else if (tab == QLatin1String("tsText")) {
            FContent.Views()->TextMemo()->setFocus();
        } else if (tab == QLatin1String("tsHeader")) {
            FPages[pgHeader]->setFocus();
        }
        break;
    case mpSend:
        if (tab == QLatin1String("tsTestOrSend")) {
            FPages[pgSend2]->setFocus();
            // The recipients or their sent marks may have changed elsewhere.
            if (FSendHost)
                FSendHost->Pages().UpdateSendButtons();
        } else if (tab == QLatin1String("tsSendProperties")) {
            FPages[pgSend]->setFocus();
        }
        break;
    default:
        break;
    }
    FRecipientsPage.GridHost().PageChanged(page);
    // Comes last because the edit target is derived from the focused control, and the branches
    // above may just have moved the focus.
    UpdateEditCommands();
}

// Works out the look from the state bits alone, so the same call serves for locking and for
// unlocking. It must run again after an accepted tab change, because which tab stays enabled
// depends on the one shown.
void TMainForm::ShowLockedControls()
{
    // What a send or a link check refuses looks disabled: the page buttons,
    // and the tabs other than the one shown of the sending page (a send) or
    // of the message page (a link check).
    const bool sending = FBits.Has(msfSending);
    const bool checking = FBits.Has(msfLinkCheck);
    for (QAction* b : FPageButtons)
        b->setEnabled(!sending && !checking);
    // The current tab is left enabled: Qt moves to another tab when the current one is disabled,
    // and that would take the user off the page being guarded. The null test allows a call before
    // the sub-tab controls are built.
    auto lock = [](QTabWidget* tabs, bool locked) {
        if (tabs)
            for (int i = 0; i < tabs->count(); ++i)
                tabs->setTabEnabled(i, !locked || i == tabs->currentIndex());
    };
    lock(FSubPages[mpMessages], checking);
    lock(FSubPages[mpSend], sending);
}

// The action is checkable, so Qt has already flipped its mark when this runs. Both paths therefore
// set the marks of the whole row again: to the current page on a refusal, to the clicked one
// otherwise.
void TMainForm::PageButtonClicked(int tag)
{
    if (FBits.Has(msfSending) || FBits.Has(msfLinkCheck)) {
        QApplication::beep();
        for (QAction* b : FPageButtons)
            b->setChecked(b->data().toInt() - 100 == FNotebook->currentIndex());
        return;
    }
    // Needed even when the page shown is clicked again. The notebook then signals no change,
    // PageChanged does not run, and without this loop the button of the current page would stay
    // unchecked.
    for (QAction* b : FPageButtons)
        b->setChecked(b->data().toInt() == tag);
    // Maps the tags 100 to 104 to the pages 0 to 4. If the page really changes, the notebook's
    // signal runs PageChanged.
    FNotebook->setCurrentIndex(tag - 100);
}

void TMainForm::ShowSendProgressPage()
{
    // Must come before the tab is selected. The guard compares the new index with this value and
    // would send the change back with a beep if a send is already flagged.
    FShownTab[mpSend] = 2;
    FNotebook->setCurrentIndex(mpSend);
    // ShowLockedControls may have disabled this tab while another one was shown, so it is enabled
    // before it is selected. The call after the selection then disables the others.
    FSubPages[mpSend]->setTabEnabled(2, true);
    FSubPages[mpSend]->setCurrentIndex(2);
    ShowLockedControls();
    // Called outright because the controls signal nothing when the notebook and the tab were
    // already where they should be.
    PageChanged();
}

// ---- Menus and tool bars ----------------------------------------------------------

QAction* TMainForm::AddEntry(QMenu* menu, const char* name, const char* key, int tag, bool available)
{
    // Created without a text. The "lngKey" property holds the dictionary key, and TranslateMenus
    // turns it into the caption, at the first display as well as after a language switch.
    QAction* a = menu->addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    a->setProperty("lngKey", QByteArray(key));
    // The meaning of the tag depends on the menu: an edit command number, a number for
    // MenuItemClick or a tab of the options window. Entries with their own handler carry 0.
    a->setData(tag);
    // What is not part of the program yet shows, greyed, whatever the state bits say.
    a->setEnabled(available);
    // Kept beside the enabled state because that one changes all the time: SetMenuEnabled reads
    // this property and leaves an entry grey while it is false, even when asked to enable it.
    a->setProperty("available", available);
    FLocalized.push_back(a);
    return a;
}

// Looks among the menus first and then among the single entries. A menu follows the request as it
// is; an entry is enabled only if its "available" property agrees. An unknown name does nothing.
void TMainForm::SetMenuEnabled(const char* name, bool enabled)
{
    const QString n = QString::fromLatin1(name);
    for (QMenu* m : FMenus)
        if (m->objectName() == n) {
            m->menuAction()->setEnabled(enabled);
            return;
        }
    if (QAction* a = findChild<QAction*>(n))
        a->setEnabled(enabled && a->property("available").toBool());
}

void TMainForm::LockCommands()
{
    // A command that replaces the campaign, its message or its list, given
    // while an opening still waits for the campaign's parts, would act on a
    // campaign that is neither the one left nor the one arriving. The start
    // is such an opening: the campaign it opens comes with its end.
    const bool opens = FBits.Has(msfLoadingCampaign) || !FStartup.Started();
    // A send takes precedence over an opening, because it locks more: the menus themselves as well
    // as the save and quit entries that an opening leaves free.
    const TCommandLock wanted = FBits.Has(msfSending) ? TCommandLock::Sending
                                : opens               ? TCommandLock::Opening
                                                      : TCommandLock::None;
    // Callers may call this after each state change; nothing happens unless the kind of lock
    // differs. It also means that entries added to a locked menu meanwhile are not caught until
    // the kind changes.
    if (wanted == FLockedFor)
        return;
    FLockedFor = wanted;
    // The recipients page's source button imports as the menu entries do.
    if (QWidget* source = findChild<QWidget*>(QStringLiteral("DestSrcBut")))
        source->setEnabled(wanted != TCommandLock::Opening);
    if (!FCommandLock) {
        FCommandLock = new QActionGroup(this);
        FCommandLock->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    }
    // Each entry gets back the state it was last given.
    FCommandLock->setEnabled(true);
    // The group is emptied each time, since the two kinds of lock cover different entries. Going
    // from an opening to a send thus starts from nothing. The loop runs over a copy of the list,
    // so removing inside it does no harm.
    for (QAction* a : FCommandLock->actions())
        FCommandLock->removeAction(a);
    if (wanted == TCommandLock::None)
        return;
    const bool opening = wanted == TCommandLock::Opening;
    // Kept in a std::function so that it can call itself for submenus. Separators are passed over,
    // and null is accepted because the names looked up below may have no entry.
    std::function<void(QAction*)> lock = [&](QAction* a) {
        if (!a || a->isSeparator())
            return;
        // The save and the quit are the two entries left usable during an opening. They are
        // recognised by object name, so these strings must match those given in BuildCampaignMenu.
        if (opening && (a->objectName() == QLatin1String("TBXSaveCampaign") ||
                        a->objectName() == QLatin1String("TBXItem23")))
            return;
        // An entry of an exclusive group of its own is locked by its menu.
        if (!a->actionGroup())
            FCommandLock->addAction(a);
        // The children are locked one by one as well as their menu, because greying a menu does
        // not disable its entries: their shortcuts and tool bar buttons would still work.
        if (QMenu* sub = a->menu())
            for (QAction* child : sub->actions())
                lock(child);
    };
    // The spam check would rate a message still arriving.
    if (opening)
        lock(findChild<QAction*>(QStringLiteral("TBXZuzidudo")));
    // A name may stand for a menu or a single entry. During a send the menu's own action is locked
    // along with its content; during an opening only the content is, so the user can still open
    // the menu and reach the save or the quit.
    for (const char* name : LockedMenuNames()) {
        const QString n = QString::fromLatin1(name);
        QMenu* menu = nullptr;
        for (QMenu* m : FMenus)
            if (m->objectName() == n)
                menu = m;
        if (!menu)
            lock(findChild<QAction*>(n));
        else if (!opening)
            lock(menu->menuAction());
        else
            for (QAction* child : menu->actions())
                lock(child);
    }
    // Done after the group is filled: one switch turns off the members together, and enabling the
    // group at the next change hands each one back its own state.
    FCommandLock->setEnabled(false);
}

void TMainForm::BuildCampaignMenu()
{
    QMenu* menu = menuBar()->addMenu(QString());
    menu->setObjectName(QStringLiteral("TBXCampagne"));
    menu->menuAction()->setProperty("lngKey", QByteArray("qsMenuCampaign"));
    FLocalized.push_back(menu->menuAction());
    FMenus.push_back(menu);
    // These entries call their handler directly and need no tag. The entry is returned so that an
    // icon or a check mark can be added in the same statement.
    auto add = [&](const char* name, const char* key, auto&& slot, const QKeySequence& keys = {}) {
        QAction* a = AddEntry(menu, name, key, 0, true);
        connect(a, &QAction::triggered, this, slot);
        a->setShortcut(keys);
        return a;
    };
    QStyle* st = style();
    add("TBXNewCampaign", "qsMenuNewCampaign", [this] { FStore->NewCampaign(); }, QKeySequence::New)
        ->setIcon(st->standardIcon(QStyle::SP_FileDialogNewFolder));
    add("TBXOpenCampaign", "qsMenuOpenCampaign", [this] { FStore->OpenCampaign(QString()); }, QKeySequence::Open)
        ->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
    // Goes through SaveCampaignCommand and not straight to the store, because that command also
    // covers a window without an open campaign and a save asked for during the start.
    add("TBXSaveCampaign", "qsMenuSaveCampaign", [this] { SaveCampaignCommand(); }, QKeySequence::Save)
        ->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    add("TBXSaveCampaignAs", "qsMenuSaveCampaignAs", [this] { FStore->SaveCampaignAs(); });
    menu->addSeparator();
    add("TBXImportV1", "qsMenuImportV1", [this] { FStore->ImportVersion1Project(QString(), false); });
    add("TBXNewFromMarked", "qsMenuNewFromMarked", [this] { FStore->NewCampaignFromMarked(); });
    add("TBXDestroyCampaign", "qsMenuDestroyCampaign", [this] { FStore->DestroyCampaign(); })
        ->setIcon(st->standardIcon(QStyle::SP_TrashIcon));
    menu->addSeparator();
    QAction* autoSave = add("TBXAutoSave", "qsMenuAutoSave", [this] { SetupFlagClick(); });
    autoSave->setCheckable(true);
    menu->addSeparator();
    // The store is dereferenced here, so it must exist before the menus are built. The separators
    // on both sides set the recent campaigns apart from the auto-save and quit entries.
    FRecentMenu = new TRecentMenu(menu, *FStore);
    menu->addSeparator();
    add("TBXItem23", "qsMenuQuit", [this] { close(); }, QKeySequence::Quit);
}

// The menus appear in the bar in the order they are created, the campaign menu first. This has to
// run before BuildToolBars, which looks up three campaign entries by name to reuse them.
void TMainForm::BuildMenus()
{
    BuildCampaignMenu();
    auto menu = [&](const char* name, const char* key) {
        QMenu* m = menuBar()->addMenu(QString());
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setProperty("lngKey", QByteArray(key));
        FLocalized.push_back(m->menuAction());
        FMenus.push_back(m);
        return m;
    };
    auto sub = [&](QMenu* parent, const char* name, const char* key) {
        QMenu* m = parent->addMenu(QString());
        m->setObjectName(QString::fromLatin1(name));
        // The action gets the name of its menu as well, so that findChild<QAction*> finds it.
        // PageChanged enables "TBXEditionHTML" that way, and UpdateEditCommands does the same with
        // "TBXChampEdit".
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setProperty("lngKey", QByteArray(key));
        FLocalized.push_back(m->menuAction());
        FMenus.push_back(m);
        return m;
    };
    // The tag is read when the entry is clicked, not when it is connected, so a tag changed later
    // would be followed.
    auto dispatch = [this](QAction* a) { connect(a, &QAction::triggered, this, [this, a] { MenuItemClick(a->data().toInt()); }); };

    // Edit: acts on the edit target.
    QMenu* edit = menu("EditItem", "qsMenuEdit");
    // The tags are the command numbers of ExecEditCommand. Number 4 is missing because it inserts
    // a given text, which a plain menu entry does not have.
    const struct {
        const char* Name;
        const char* Key;
        int Tag;
        QKeySequence Keys;
    } editEntries[] = {
        {"EditUndo", "qsMenuUndo", 0, QKeySequence::Undo},        {"EditCut", "qsMenuCut", 1, QKeySequence::Cut},
        {"EditCopy", "qsMenuCopy", 2, QKeySequence::Copy},        {"EditPaste", "qsMenuPaste", 3, QKeySequence::Paste},
        {"EditDelete", "qsMenuDelete", 5, QKeySequence()},        {"EditSelectAll", "qsMenuSelectAll", 6, QKeySequence::SelectAll},
    };
    for (const auto& e : editEntries) {
        QAction* a = AddEntry(edit, e.Name, e.Key, e.Tag, true);
        // The shortcuts are shown; the focused control handles the keys itself.
        a->setShortcut(e.Keys);
        a->setShortcutContext(Qt::WidgetShortcut);
        // FEditTarget is read at the click. It is a QPointer, so a control destroyed since the
        // last update gives null and not a dangling pointer.
        connect(a, &QAction::triggered, this, [this, a] { ExecEditCommand(FEditTarget, a->data().toInt()); });
    }
    edit->addSeparator();
    sub(edit, "TBXChampEdit", "qsMenuInsertField")->menuAction()->setEnabled(false);
    for (const auto& [name, key] : {std::pair{"InsertColDV", "qsMenuInsertColumn"}, {"DeleteColDV", "qsMenuDeleteColumn"},
                                    {"PropertiesColDV", "qsMenuColumnProperties"}})
        AddEntry(edit, name, key, 0, false)->setVisible(false);
    // Selection, undo history and clipboard change without any page change, so the states are
    // worked out afresh each time the menu is about to open.
    connect(edit, &QMenu::aboutToShow, this, &TMainForm::UpdateEditCommands);

    // Message: its commands belong to the message editor.
    QMenu* message = menu("TBXMessage", "qsMenuMessage");
    sub(message, "TBXEditionHTML", "qsMenuHtmlEditing")->menuAction()->setEnabled(false);
    message->addSeparator();
    // These entries are added as not available, so they stay grey for SetMenuEnabled until their
    // "available" property is set to true.
    for (const auto& [name, key, tag] : {std::tuple{"TBXImportHtml", "qsMenuImportHtml", 221},
                                         {"TBXExportTemplate", "qsMenuExportTemplate", 222},
                                         {"TBXExportHtml", "qsMenuExportHtml", 228},
                                         {"TBXClearHtml", "qsMenuClearHtml", 223},
                                         {"TBXHtmlToText", "qsMenuHtmlToText", 224},
                                         {"TBXVerifLinks", "qsMenuCheckLinks", 225},
                                         {"TBXAddSound", "qsMenuAddSound", 226},
                                         {"TBXChangeBackground", "qsMenuChangeBackground", 227},
                                         {"TBXImportText", "qsMenuImportText", 211},
                                         {"TBXExportText", "qsMenuExportText", 213},
                                         {"TBXClearText", "qsMenuClearText", 212},
                                         {"TBXAddAttachment", "qsMenuAddAttachment", 23}})
        dispatch(AddEntry(message, name, key, tag, false));

    // Recipients: the sources of the recipient list.
    QMenu* recipients = menu("TBXDestinataires", "qsMenuRecipients");
    for (const auto& [name, key, tag] : {std::tuple{"TBXImportTextFile", "qsMenuImportTextFile", 111},
                                         {"TBXImportWab", "qsMenuImportWab", 112},
                                         {"TBXImportCollected", "qsMenuImportCollected", 113},
                                         {"TBXImportDatabase", "qsMenuImportDatabase", 114},
                                         {"TBXImportContacts", "qsMenuImportContacts", 115},
                                         {"TBXListCleaning", "qsMenuListCleaning", 116}})
        dispatch(AddEntry(recipients, name, key, tag, false));
    // Beside the sources, the online address directory (offered in French).
    QAction* directory = AddEntry(recipients, "TBXItemEmailReference", "qsMenuEmailReference", 0, true);
    // The reference is resolved at the click, so the address follows the interface language in use
    // at that moment and not the one at the window's making.
    connect(directory, &QAction::triggered, this, [] { ShellOpen(TranslateRefs("~EmailReference")); });
    // "Delete all fields" is the card's command alone, in its own delete
    // menus; its caption is the window's dictionary row "TBXItem14", whose
    // component the window keeps, in no menu, so that the row finds it.
    (new QAction(this))->setObjectName(QStringLiteral("TBXItem14"));
    // Called once the import entries and the Edit menu's column entries exist, since both menus
    // are handed over as they have been filled so far.
    FRecipientsPage.WireRecipientMenus(recipients, edit);

    QMenu* filters = menu("TBXFiltres", "qsMenuFilters");
    dispatch(AddEntry(filters, "TBXImportBlacklist", "qsMenuImportBlackEmails", 31, false));
    AddEntry(filters, "TBXExportBlacklist", "qsMenuExportBlackEmails", 100, false);
    dispatch(AddEntry(filters, "TBXClearBlacklist", "qsMenuClearBlackEmails", 32, false));
    filters->addSeparator();
    AddEntry(filters, "TBXImportBlackDomains", "qsMenuImportBlackDomains", 200, false);
    AddEntry(filters, "TBXExportBlackDomains", "qsMenuExportBlackDomains", 200, false);
    AddEntry(filters, "TBXClearBlackDomains", "qsMenuClearBlackDomains", 200, false);

    QMenu* tracking = menu("TBXTracking", "qsMenuTracking");
    AddEntry(tracking, "TBXItemUpdateResultats", "qsMenuDownloadResults", 0, false);
    AddEntry(tracking, "TBXItemRebuildResultats", "qsMenuRebuildResults", 0, false);
    AddEntry(tracking, "TBXToggleLegend", "qsMenuLegend", 0, false)->setCheckable(true);

    QMenu* send = menu("SendMenu", "qsMenuSend");
    QAction* sendMailing = AddEntry(send, "TBXSendMailing", "qsMenuSendMailing", 0, true);
    // Opens the second tab of the sending page, "tsTestOrSend"; it starts no send by itself.
    // PageChanged is called outright because no signal comes when that tab is already shown.
    connect(sendMailing, &QAction::triggered, this, [this] {
        FNotebook->setCurrentIndex(mpSend);
        FSubPages[3]->setCurrentIndex(1);
        PageChanged();
    });
    sub(send, "CheckSubMenu", "qsMenuChecks")->menuAction()->setEnabled(false);
    AddEntry(send, "TBXItem54", "qsMenuHtmlHistory", 0, false);
    AddEntry(send, "TBXMakeBatch", "qsMenuMakeBatch", 0, false)->setVisible(false);

    QMenu* options = menu("TBXOptions", "qsMenuOptions");
    for (const auto& [name, key, tab] : {std::tuple{"TBXItem66", "qsMenuDisplayOptions", 0},
                                         {"TBXItem30", "qsMenuProxy", 1},
                                         {"TBXItem10", "qsMenuConnectionTest", 2}}) {
        QAction* a = AddEntry(options, name, key, tab, true);
        // The copy "tab = tab" is needed because a structured binding could not be captured by
        // name before C++20. The number selects the tab of the options window, such as 1 for the
        // proxy entry.
        connect(a, &QAction::triggered, this, [this, tab = tab] { ShowDisplayOptions(tab); });
    }

    QMenu* help = menu("TBXHelp", "qsMenuHelp");
    QAction* index = AddEntry(help, "TBXItem70", "qsMenuHelpIndex", 0, true);
    index->setShortcut(QKeySequence(Qt::Key_F1));
    index->setShortcutContext(Qt::WidgetShortcut);  // F1 itself opens the page's chapter
    connect(index, &QAction::triggered, this, [this] { ShowHelpChapter(HelpChapter(0)); });
    help->addSeparator();
    for (const auto& [name, key, ref] : {std::tuple{"TBXHotline", "qsMenuHotline", "~Hotline"},
                                         {"TBXWebSite", "qsMenuWebSite", "~G"},
                                         {"TBXTraining", "qsMenuTraining", "~Formations"},
                                         {"TBXEmailReference", "qsMenuEmailReference", "~EmailReference"}}) {
        QAction* a = AddEntry(help, name, key, 0, true);
        connect(a, &QAction::triggered, this, [ref = ref] { ShellOpen(TranslateRefs(ref)); });
    }
    help->addSeparator();
    connect(AddEntry(help, "TBXCheckUpdates", "qsMenuCheckUpdate", 0, true), &QAction::triggered, this,
            &TMainForm::CheckForUpdates);
    connect(AddEntry(help, "TBXItem71", "qsMenuAbout", 0, true), &QAction::triggered, this, &TMainForm::ShowAbout);
    // The developer menu stays hidden until the about window shows it.
    QMenu* dev = menu("TBXDevTools", "qsMenuDevTools");
    dev->menuAction()->setVisible(false);
    connect(AddEntry(dev, "TBXDevTools1", "qsMenuDevGenerate", 0, true), &QAction::triggered, this,
            &TMainForm::ShowDevTools);

    // F1 opens the chapter of the page shown.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::ApplicationShortcut);
    // The shortcut is valid in the whole application, so it also fires while another of its
    // windows is in front. The test keeps it from opening a chapter about the page behind a
    // dialog.
    connect(f1, &QShortcut::activated, this, [this] {
        if (isActiveWindow())
            ShowHelpChapter(HelpChapter(CurrentHelpIndex()));
    });
}

void TMainForm::BuildToolBars()
{
    QToolBar* campaign = addToolBar(QString());
    campaign->setObjectName(QStringLiteral("TBXToolbarCampaign"));
    campaign->setMovable(false);
    // The very actions of the menu are added, not copies. Caption, icon, enabled state and the
    // lock of LockCommands are therefore shared, and the button needs no upkeep of its own.
    for (const char* name : {"TBXNewCampaign", "TBXOpenCampaign", "TBXSaveCampaign"})
        campaign->addAction(findChild<QAction*>(QString::fromLatin1(name)));

    QToolBar* pages = addToolBar(QString());
    pages->setObjectName(QStringLiteral("TBXToolbarPages"));
    pages->setMovable(false);
    pages->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const struct {
        const char* Name;
        const char* Key;
        QStyle::StandardPixmap Icon;
    } buttons[5] = {
        {"TBXItemMessage", "qsTabMessage", QStyle::SP_FileIcon},
        {"TBXItemDestinataires", "qsTabRecipients", QStyle::SP_DirHomeIcon},
        {"TBXItemFiltres", "qsTabFilters", QStyle::SP_FileDialogListView},
        {"TBXItemEnvoi", "qsTabSend", QStyle::SP_MediaPlay},
        {"TBXItemResultats", "qsTabResults", QStyle::SP_FileDialogDetailedView},
    };
    auto* group = new QActionGroup(this);
    group->setExclusive(false);  // the click decides, and may refuse
    // Data and position go together: button i carries 100 + i and opens page i. The first one
    // starts checked because the notebook starts on page 0.
    for (int i = 0; i < 5; ++i) {
        QAction* a = pages->addAction(style()->standardIcon(buttons[i].Icon), QString());
        a->setObjectName(QString::fromLatin1(buttons[i].Name));
        a->setProperty("lngKey", QByteArray(buttons[i].Key));
        a->setData(100 + i);
        a->setCheckable(true);
        a->setChecked(i == 0);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { PageButtonClicked(100 + i); });
        FLocalized.push_back(a);
        FPageButtons.push_back(a);
    }
}

// Can be run again at any time, since keys and object names stay fixed and only the visible texts
// change. It has to follow the building of menus, pages and tool bars, as it finds its targets
// among what exists then.
void TMainForm::TranslateMenus()
{
    for (QAction* a : FLocalized)
        a->setText(TranslateQ(a->property("lngKey").toByteArray().toStdString()));
    // The training and the address directory are offered in French only.
    for (const char* name : {"TBXTraining", "TBXEmailReference", "TBXItemEmailReference"})
        if (QAction* a = findChild<QAction*>(QString::fromLatin1(name)))
            a->setVisible(IsFrenchUI());
    for (QLabel* note : findChildren<QLabel*>(QStringLiteral("PendingNote")))
        note->setText(TranslateQ("qsPageNotAvailable"));
    for (QToolBar* bar : findChildren<QToolBar*>())
        bar->setWindowTitle(TranslateQ(bar->objectName() == QLatin1String("TBXToolbarPages") ? "qsToolbarPages"
                                                                                             : "qsToolbarCampaign"));
}

void TMainForm::ApplyMenuStyle(int style)
{
    // An unknown style falls back to 0, whose sheet is empty. Setting an empty sheet removes the
    // previous one, so going back to the default needs no special case.
    const QString sheet = QString::fromLatin1(kMenuStyles[(style >= 0 && style <= 2) ? style : 0]);
    menuBar()->setStyleSheet(sheet);
    for (QToolBar* bar : findChildren<QToolBar*>())
        bar->setStyleSheet(sheet);
    QApplication::setAttribute(Qt::AA_DontShowIconsInMenus, !FOptions.ShowIcon);
    // "Show Icon": the tool bars' images, or their texts alone.
    for (QToolBar* bar : findChildren<QToolBar*>()) {
        // With icons on, the page buttons show their text beside the image and the campaign
        // buttons the image alone; with icons off, both show text alone. Tool bars under other
        // names keep the button style they have.
        const bool pages = bar->objectName() == QLatin1String("TBXToolbarPages");
        if (pages || bar->objectName() == QLatin1String("TBXToolbarCampaign"))
            bar->setToolButtonStyle(!FOptions.ShowIcon ? Qt::ToolButtonTextOnly
                                                       : pages ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    }
}

// ---- Edit commands -----------------------------------------------------------------

void TMainForm::UpdateEditCommands()
{
    auto entry = [this](const char* name) { return findChild<QAction*>(QString::fromLatin1(name)); };
    QAction* undo = entry("EditUndo");
    QAction* cut = entry("EditCut");
    QAction* copy = entry("EditCopy");
    QAction* paste = entry("EditPaste");
    QAction* del = entry("EditDelete");
    QAction* all = entry("EditSelectAll");
    // The page switcher can call this before the Edit menu is built; there is then nothing to
    // update. The entries are created together, so testing the first one is enough.
    if (!undo)
        return;
    // All entries start disabled and the matching branch enables what applies. When the focus is
    // on a control that no branch knows, nothing is left over from the previous one.
    for (QAction* a : {undo, cut, copy, paste, del, all})
        a->setEnabled(false);
    const bool clipboardText = QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasText();
    QWidget* focus = QApplication::focusWidget();
    // Ancestors count as well, because the focus of a web view usually lies on an inner child
    // widget of the engine and not on the view itself.
    auto inside = [focus](QWidget* w) { return focus && w && (focus == w || w->isAncestorOf(focus)); };
    // Cleared before the branches set it, so that a command cannot reach a control that no longer
    // has the focus.
    FEditTarget = nullptr;
    TEditorViews* views = FContent.Views();
    QWebEngineView* editor = views ? views->Editor() : nullptr;
    QPlainTextEdit* sourceEditor = views ? views->HtmlMemo() : nullptr;
    QPlainTextEdit* textEditor = views ? views->TextMemo() : nullptr;
    QPlainTextEdit* objectsMemo = FContent.ObjectsMemo();
    if (inside(editor)) {
        FEditTarget = editor;
        QWebEnginePage* page = editor->page();
        // The engine's own actions know whether undo, cut and copy are possible. Paste is also
        // allowed when the clipboard holds text, even if the engine reports it as unavailable.
        undo->setEnabled(page->action(QWebEnginePage::Undo)->isEnabled());
        cut->setEnabled(page->action(QWebEnginePage::Cut)->isEnabled());
        copy->setEnabled(page->action(QWebEnginePage::Copy)->isEnabled());
        paste->setEnabled(page->action(QWebEnginePage::Paste)->isEnabled() || clipboardText);
        del->setEnabled(editor->hasSelection());
        all->setEnabled(true);
    } else if (inside(sourceEditor) || inside(textEditor)) {
        auto* memo = inside(sourceEditor) ? sourceEditor : textEditor;
        FEditTarget = memo;
        const bool selection = memo->textCursor().hasSelection();
        undo->setEnabled(memo->document()->isUndoAvailable());
        cut->setEnabled(selection);
        copy->setEnabled(selection);
        del->setEnabled(selection);
        paste->setEnabled(memo->canPaste());
        all->setEnabled(true);
    } else if (inside(objectsMemo)) {
        // Offers nothing that would change the text: copying needs a selection, selecting all does
        // not.
        FEditTarget = objectsMemo;
        copy->setEnabled(objectsMemo->textCursor().hasSelection());
        all->setEnabled(true);
    } else {
        // The tracking page is not among those asked. For the three others, having the focus is
        // not enough: an input field inside the page must hold it, since there is nothing to edit
        // elsewhere on the page.
        for (int i : {pgHeader, pgSend, pgSend2})
            if (inside(FPages[size_t(i)]) && FPages[size_t(i)]->TextInputFocused()) {
                FEditTarget = FPages[size_t(i)];
                const bool selection = FPages[size_t(i)]->SelectionLength() > 0;
                // Undo is offered without asking the page whether there is anything to undo; cut,
                // copy and delete depend on the length of the selection.
                undo->setEnabled(true);
                cut->setEnabled(selection);
                copy->setEnabled(selection);
                del->setEnabled(selection);
                paste->setEnabled(clipboardText);
                all->setEnabled(true);
            }
    }
    FRecipientsPage.UpdateGridEditCommands();
    // Insert field: in the three message views, the one focused or shown.
    if (QAction* fields = findChild<QAction*>(QStringLiteral("TBXChampEdit"))) {
        const QString tab = FSubPages[0] ? FSubPages[0]->currentWidget()->objectName() : QString();
        const bool view = FEditTarget == editor || FEditTarget == sourceEditor || FEditTarget == textEditor ||
                          (!FEditTarget && FNotebook->currentIndex() == mpMessages &&
                           (tab == QLatin1String("tsWysiwyg") || tab == QLatin1String("tsSource") || tab == QLatin1String("tsText")));
        // Also enabled with no edit target when one of the three views is shown. ExecEditCommand
        // has the matching case: command 4 without a target goes to the message view.
        fields->setEnabled(view);
    }
}

bool TMainForm::UndoHtmlEdit()
{
    TEditorViews* views = EditorViews();
    if (!views || !views->RestoreHtmlBeforePopup())
        return false;
    // The restored HTML may hold other objects and links than the text it replaces, so both lists
    // are rebuilt from it. Nothing is scanned when the restore failed, as the content is then
    // unchanged.
    FContent.ParseHtmlObjects();
    FContent.SyncMessageLinks();
    return true;
}

// Tries the possible targets from the most specific to the most general, and the first that fits
// ends the search. The order matters: a control with its own handling must be tested before the
// generic branch for its base class. A null target, apart from the field case below, ends without
// any effect in the branches shown here.
void TMainForm::ExecEditCommand(QObject* target, int command, const QString& text)
{
    // A field chosen while no control holds the focus goes to the message
    // view shown.
    if (command == 4 && !target && FNotebook->currentIndex() == mpMessages && FContent.Views()) {
        FContent.Views()->InsertMergeField(text);
        return;
    }
    if (target && target == FRecipientsPage.Grid()) {
        FRecipientsPage.GridHost().GridEditCommand(command);
        return;
    }
    if (FRecipientsPage.BlacklistEditCommand(target, command))
        return;
    if (auto* memo = qobject_cast<QPlainTextEdit*>(target)) {
        // In a read-only memo only copy (2) and select all (6) pass. The check is needed because
        // insertPlainText and the cursor change the document even when the user cannot type in it.
        if (memo->isReadOnly() && command != 2 && command != 6)
            return;
        switch (command) {
        case 0: memo->undo(); break;
        case 1: memo->cut(); break;
        case 2: memo->copy(); break;
        case 3: memo->paste(); break;
        case 4: memo->insertPlainText(text); break;
        case 5: memo->textCursor().removeSelectedText(); break;
        case 6: memo->selectAll(); break;
        default: break;
        }
        return;
    }
    // The message editor: its own road, the program's paste among them.
    if (TEditorViews* views = FContent.Views(); views && target && target == views->Editor()) {
        // Must be tested before the branch below: the editor is a web view too, and would
        // otherwise get the engine's plain paste and not the program's own.
        views->EditorCommand(command, text);
        return;
    }
    if (auto* view = qobject_cast<QWebEngineView*>(target)) {
        QWebEnginePage* page = view->page();
        switch (command) {
        case 0: page->triggerAction(QWebEnginePage::Undo); break;
        case 1: page->triggerAction(QWebEnginePage::Cut); break;
        case 2: page->triggerAction(QWebEnginePage::Copy); break;
        case 3: page->triggerAction(QWebEnginePage::Paste); break;
        case 4:
            // The text is put on the clipboard and pasted, so it lands at the caret and replaces a
            // selection as a user's paste would. The clipboard holds this text afterwards.
            QApplication::clipboard()->setText(text);
            page->triggerAction(QWebEnginePage::Paste);
            break;
        // Deleting is done by a script in the page, as the engine's page actions used for the
        // other commands include none for it.
        case 5: page->runJavaScript(QStringLiteral("document.execCommand('delete')")); break;
        case 6: page->triggerAction(QWebEnginePage::SelectAll); break;
        default: break;
        }
        if (view == FPages[pgHeader])
            FContent.UpdateHeaderEditItems();
    }
}

int RebuildResultsFor(TMainForm& form);

// ---- Dispatcher and help -------------------------------------------------------------

void TMainForm::MenuItemClick(int tag)
{
    // The recipient sources first show their page; their importers belong to
    // the recipient list, the message commands to the message editor.
    if (tag >= 111 && tag <= 116) {
        // The page is changed before the source runs, so its windows open over the list they will
        // fill. Tags outside 111 to 116 have no effect here.
        FNotebook->setCurrentIndex(mpRecipients);
        PageChanged();
        if (FRecipientsPage.Sources())
            FRecipientsPage.Sources()->RunMenuSource(tag);
    }
}

int TMainForm::CurrentHelpIndex() const
{
    const int page = FNotebook->currentIndex();
    QTabWidget* tabs = SubPages(page);
    const QString tab = tabs ? tabs->currentWidget()->objectName() : QString();
    // Stays 0 away from the results page, and also when the statistics view does not exist or has
    // no "Tag" property, since an absent property converts to 0.
    int statsTag = 0;
    if (page == mpResults)
        if (QWidget* stats = findChild<QWidget*>(QStringLiteral("StatsWb")))
            statsTag = stats->property("Tag").toInt();
    return ContextHelpIndex(page, tab, statsTag);
}

// Two help folders exist for the choice: French for "fr" in any letter case, "us" for each other
// interface language. Chapter 1 is the fallback; if that is missing as well, the call ends without
// a message.
void TMainForm::ShowHelpChapter(int chapter)
{
    // A help folder per language; a missing chapter opens the first one, a
    // missing folder nothing.
    const QString lang = QString::fromStdString(UILanguage()).toLower() == QLatin1String("fr") ? QStringLiteral("fr")
                                                                                                 : QStringLiteral("us");
    const QString folder = special_folders::ProgramFolder();
    // The path is matched without regard to letter case, so the folder and file names need not be
    // spelled on disk exactly as they are here.
    QString page = special_folders::FindNoCase(folder, QStringLiteral("Datas/Loc/%1/help/%2").arg(lang, HelpChapterPage(chapter)));
    if (!QFileInfo(page).isFile())
        page = special_folders::FindNoCase(folder, QStringLiteral("Datas/Loc/%1/help/%2").arg(lang, HelpChapterPage(1)));
    if (QFileInfo(page).isFile())
        ShellOpen(page);
}

// ---- Keys -----------------------------------------------------------------------------

void TMainForm::SwitchInterfaceLanguage(const std::string& code)
{
    // The switch writes the pages into the campaign and loads them again,
    // the progress page among them: not while a send runs.
    if (FBits.Has(msfSending)) {
        QApplication::beep();
        return;
    }
    SwitchLanguage(code);
}

// The code is copied into the callback, because the caller's string may be gone by the time it
// runs. The check for a running send is made then too, inside SwitchInterfaceLanguage, so a send
// begun in between still refuses the switch.
void TMainForm::SwitchInterfaceLanguageLater(const std::string& code)
{
    // A key the editor or a page did not take comes back from inside the
    // browser engine's own task, where no page answers until it returns: the
    // switch, which waits for the pages, runs from the event loop instead.
    QTimer::singleShot(1, this, [this, code] { SwitchInterfaceLanguage(code); });
}

// Sees the keys that the focused control has left unused. The return without the base call ends
// the handling, so a key dealt with here is not passed on. Without the option, Alt with F5 to F8
// goes the normal way.
void TMainForm::keyPressEvent(QKeyEvent* event)
{
    if (FOptions.LngDynChange && (event->modifiers() & Qt::AltModifier)) {
        switch (event->key()) {
        case Qt::Key_F5: SwitchInterfaceLanguageLater("FR"); return;
        case Qt::Key_F6: SwitchInterfaceLanguageLater("US"); return;
        case Qt::Key_F7:
        case Qt::Key_F8: QApplication::beep(); return;
        default: break;
        }
    }
    QMainWindow::keyPressEvent(event);
}

// Catches the keys an embedded page must not handle itself. Qt sends such a key twice, first as a
// shortcut override and then as a key press: the first pass only claims it, the second carries out
// the action. True means that the event goes no further.
bool TMainForm::PageKeyFiltered(QObject* watched, QKeyEvent* key, bool shortcutOverride)
{
    // The filter sees the browser engine's own objects too, built without
    // type information: the meta-object tells a widget, with no call on them.
    auto* w = static_cast<QWidget*>(QWidget::staticMetaObject.cast(watched));
    if (!w)
        return false;
    // Every embedded browser of the window: the start pages, the link
    // preview, the statistics. The message editor is no browser: its keys
    // are its own.
    QWebEngineView* browser = nullptr;
    // Climbs from the widget that got the event to the nearest web view, since the engine delivers
    // keys to an inner child. The loop ends with null when no web view is above it.
    for (QWidget* p = w; p && !browser; p = p->parentWidget())
        browser = qobject_cast<QWebEngineView*>(p);
    // Browsers in dialogs belong to another window and keep their keys; so does the message
    // editor.
    if (!browser || browser->window() != this || browser == FContent.Views()->Editor())
        return false;
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const bool alt = key->modifiers() & Qt::AltModifier;
    const int k = key->key();
    // Examples: F5 alone and Ctrl+N are swallowed with no action, Ctrl+S is swallowed and saves.
    // Alt+F5 is swallowed only if the language switch is allowed; otherwise the page receives it.
    bool swallow = k == Qt::Key_F5 && !alt;
    if (ctrl && (k == Qt::Key_N || k == Qt::Key_P || k == Qt::Key_F || k == Qt::Key_S))
        swallow = true;
    if (alt && FOptions.LngDynChange && k >= Qt::Key_F5 && k <= Qt::Key_F8)
        swallow = true;
    if (!swallow)
        return false;
    if (shortcutOverride) {
        // Keep the key from the window's shortcuts: it comes back as a key press.
        key->accept();
        return true;
    }
    // Reached on the key press alone, so one stroke saves or switches once. Swallowed keys that
    // match no branch simply end here.
    if (ctrl && k == Qt::Key_S)
        SaveCampaignCommand();
    else if (alt && k == Qt::Key_F5)
        SwitchInterfaceLanguageLater("FR");
    else if (alt && k == Qt::Key_F6)
        SwitchInterfaceLanguageLater("US");
    else if (alt && (k == Qt::Key_F7 || k == Qt::Key_F8))
        QApplication::beep();
    return true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The recipient keys are offered first and for each type of event. Both filters return true to
    // stop an event; whatever neither wants goes on to the base class.
    if (FRecipientsPage.RecipientKeyFiltered(watched, event))
        return true;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        if (PageKeyFiltered(watched, static_cast<QKeyEvent*>(event), event->type() == QEvent::ShortcutOverride))
            return true;
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::changeEvent(QEvent* event)
{
    // A pending or visible page tip belongs to the mouse over this window, so it goes when the
    // user turns to another window. Gaining the focus changes nothing.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        HidePageHint();
    QMainWindow::changeEvent(event);
}

// ---- Page tool tips --------------------------------------------------------------------

void TMainForm::ShowPageHint(const QString& text)
{
    if (text.isEmpty() || !QApplication::activeWindow())
        return;
    // Cancels the tip still waiting or shown before the new one is prepared, so that at most one
    // page tip is in play. The text and the mouse position are stored for the check when the wait
    // ends.
    HidePageHint();
    FHintText = text;
    FHintPos = QCursor::pos();
    if (!FHintTimer) {
        FHintTimer = new QTimer(this);
        FHintTimer->setSingleShot(true);
    }
    // The timer is reused, and its old handler must go before a new one is connected. Without
    // this, the third tip would run three handlers at once.
    FHintTimer->disconnect();
    // The wait: the tip shows only when the mouse stayed put, nothing is
    // held and no control's tip came up meanwhile.
    connect(FHintTimer, &QTimer::timeout, this, [this] {
        TKeysDown held;
        GetKeysDown(held);
        if (std::any_of(held.begin(), held.end(), [](std::uint8_t b) { return b != 0; })
            || !PageHintStillValid(FHintPos, QCursor::pos()) || ShownHintWindow())
            return;
        FPageHintShown = true;
        // Placed 20 pixels below the mouse as it is now, so that the pointer does not cover the
        // text.
        ShowHintWindow(this, QCursor::pos() + QPoint(0, 20), FHintText, 255);
        if (!FHintHideTimer) {
            FHintHideTimer = new QTimer(this);
            FHintHideTimer->setSingleShot(true);
            connect(FHintHideTimer, &QTimer::timeout, this, [this] { HidePageHint(); });
        }
        // The option counts tenths of a second and the timer milliseconds: a value of 50 keeps the
        // tip for 5000 ms. The same product goes to SetHintHidePause for the tips of the controls.
        FHintHideTimer->start(FOptions.HintHidePause * 100);
    });
    FHintTimer->start(std::max(0, style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay)));
}

// Covers each stage of a page tip: one still waiting is stopped before it shows, one on screen is
// removed. Calling it with no tip in play does nothing, so callers need not check first.
void TMainForm::HidePageHint()
{
    if (FHintTimer)
        FHintTimer->stop();
    if (FHintHideTimer)
        FHintHideTimer->stop();
    // A control's tip that came up meanwhile stays.
    if (FPageHintShown)
        HideHintWindow();
    FPageHintShown = false;
}

// ---- Options and about -----------------------------------------------------------------

void TMainForm::ShowDisplayOptions(int tab)
{
    // The service the tracking client of the run talks to.
    const QUrl service(FTrackingHost.Client() ? FTrackingHost.Client()->ServiceAddress : cp1252::ToQString(TranslateRefs("~S")));
    TFormOptionsAffichage dialog(OptionsIniPath(), service, this);
    // The number comes from a menu entry or another caller; anything outside the three tabs is
    // brought to the nearest one, so 7 opens tab 2.
    dialog.Tabs()->setCurrentIndex(std::clamp(tab, 0, 2));
    const int result = dialog.exec();
    if (result == QDialog::Rejected)
        return;
    // The options are read again from their file and not taken from the dialog. The steps after it
    // depend on the fresh values, so this has to come first. A cancelled dialog skips all of it.
    LoadOptionsIni(OptionsIniPath(), FOptions);
    FTrackingHost.ReloadSettings();
    ApplyMenuStyle(FOptions.XpStyle);
    SetHintHidePause(FOptions.HintHidePause * 100);
    if (result == TFormOptionsAffichage::mrRestart) {
        // The path is noted before close() so that it is already set while the window closes, for
        // whatever runs after it.
        ProgramRun().PendingRestartPath = QCoreApplication::applicationFilePath();
        close();
    }
}

void TMainForm::ShowAbout()
{
    // The passphrase is read from the user's options only; the program never writes it.
    const QString passphrase =
        cp1252::ToQString(ProfileIni(OptionsIniPath()).ReadString("HOT", "DevPassphrase", ""));
    TAboutForm about(passphrase, FOptions.ShowKeys, this);
    // The three callbacks hold this window and are set before exec(), during which the dialog can
    // call them. The first one turns the developer menu over, so a second use hides it again.
    about.OnToggleDeveloperMenu = [this] {
        if (QMenu* dev = findChild<QMenu*>(QStringLiteral("TBXDevTools")))
            dev->menuAction()->setVisible(!dev->menuAction()->isVisible());
    };
    about.OnMarkAllSent = [this](bool sent) { MarkAllSent(sent); };
    about.OnScanMessage = [this] { return ScanSelectedMessage(); };
    about.exec();
}

void TMainForm::ShowDevTools()
{
    // Its generator rewrites the recipient list and its sent flags, and saves
    // the campaign: never under a send, whose waits let the menus run.
    if (FBits.Has(msfSending)) {
        QApplication::beep();
        return;
    }
    TFormDevTools tools(this);
    // Holds the dialog by reference. That works because both live in this function: exec() returns
    // before the dialog is destroyed, and the callback belongs to the dialog.
    tools.OnGenerate = [this, &tools] {
        return FTrackingHost.GenerateSyntheticResults(tools.MaxDays()->value(), tools.MaxInHour()->value(), tools.MinInHour()->value());
    };
    tools.exec();
}

// ---- Updates ---------------------------------------------------------------------------

void TMainForm::CheckForUpdates()
{
    // A copy without an update service calls none and says so plainly.
    const QUrl address(cp1252::ToQString(FOptions.UpdateService).trimmed());
    if (FOptions.UpdateService.empty()) {
        MsgDialog(Translate("qsUpdateNotConfigured"), fixed_names::ProductTitle, mbOk, 1);
        return;
    }
    // The client is kept between checks and replaced only if the configured address has changed.
    // It is not deleted while the update window is open, because that window works on the same
    // client.
    if (FUpdates && FUpdates->AnswerUrl() != address && !FUpdateWindow) {
        // Another address since the last check: a client of its own.
        delete FUpdates;
        FUpdates = nullptr;
    }
    // A check that has already led to an open window is not repeated; the call below only brings
    // that window to the front.
    if (FUpdateWindow) {
        ShowUpdateWindow(1);
        return;
    }
    if (!FUpdates) {
        // Connected once, when the client is made. Connecting at each check would show the answer
        // several times.
        FUpdates = new TUpdateClient(address, this);
        connect(FUpdates, &TUpdateClient::Checked, this, [this](int result) {
            // The hourglass ends before a message or the update window opens, since those wait for
            // the user and would otherwise show the busy cursor.
            FUpdateBusy.reset();
            const std::string title = fixed_names::ProductTitle;
            if (result == TUpdateClient::UpToDate)
                MsgDialog(StringReplaceAll(Translate("qsGTR_9"), "%s", title), title, mbOk, 1);
            else if (result == TUpdateClient::Available)
                ShowUpdateWindow(1);
            else
                MsgDialog(Translate("qsGTR_1"), title, mbOk, 4);
        });
    }
    // A second check asked for while one is running keeps the hourglass it finds, so the single
    // reset at the answer is enough to remove it.
    if (!FUpdateBusy)
        FUpdateBusy.emplace();
    // Set again at each check, and cleared when there are none, so that a proxy login changed or
    // removed since the last check takes effect with the same client.
    if (LoadProxyAuthentication())
        FUpdates->SetProxyCredentials(cp1252::ToQString(ProxyAuthenticate().Login),
                                      cp1252::ToQString(ProxyAuthenticate().Password));
    else
        FUpdates->SetProxyCredentials({}, {});
    FUpdates->Check();
}

// Shows at most one update window: if one is open, it is brought to the front and the call returns
// at once. The result tells the caller whether to go on: false means that an installer waits and
// close() has been called.
bool TMainForm::ShowUpdateWindow(int kind)
{
    if (FUpdateWindow) {
        FUpdateWindow->raise();
        FUpdateWindow->activateWindow();
        return true;
    }
    if (!FUpdates)
        return true;
    // On this window's screen: the dialog opens over its parent.
    TfShowDownload window(*FUpdates, kind, this);
    // Stored before exec(), whose event loop can run this method again; the nested call then finds
    // the window and raises it. It is cleared right after, as the window is a local object.
    FUpdateWindow = &window;
    const int result = window.exec();
    FUpdateWindow = nullptr;
    if (result != TfShowDownload::mrInstallerReady)
        return true;
    // The installer runs once the program has closed.
    ProgramRun().PendingInstallerPath = window.Installer();
    // Called after the installer's path is stored, so that the path is there for the steps that
    // follow the closing. It is read from the window while that still exists.
    close();
    return false;
}
