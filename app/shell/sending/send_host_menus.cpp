/*
 * Builds the sending part of the main window's menus, keeps its commands in step with the state of
 * a send, and maintains the campaign's send history and journal. Install comes first: it hooks the
 * sending pages, adds the progress bar and the entries, and registers their captions for
 * retranslation. A menu choice calls a setter, while check marks are read from FPage.
 * SendingChanged and AllowSessionCommands switch pause, resume and abort in the menu and on the
 * progress page together. The history lives in the campaign store as a tree, from which both the
 * tree view and the HTML report are made.
 */
#include "app/shell/sending/send_host.h"

#include "app/shell/frame/main_form.h"
#include "foundation/msg_dialog.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "foundation/small_controls.h"
#include "platform/cp1252.h"
#include "foundation/data_folder.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QApplication>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>

namespace {

// The action is recorded with its translation key so that the retranslator registered in Install
// can renew its text. Only the pointer to the key is stored, so the key has to outlive the entry;
// the callers pass string literals.
QAction* Entry(QMenu* menu, const char* name, const char* key, std::vector<std::pair<QAction*, const char*>>& keys)
{
    QAction* a = menu->addAction(TranslateQ(key));
    a->setObjectName(QString::fromLatin1(name));
    a->setProperty("available", true);
    keys.emplace_back(a, key);
    return a;
}

}  // namespace

// Host menus are looked up by object name, and the entries of a menu that isn't found are skipped.
// Later methods therefore test the pointers and the size of FSessionItems before they use them.
void TMainSendHost::Install()
{
    // Each sending page gets the campaign's settings once its document is
    // there; "SendPage" first gets its unsubscribe lists.
    for (int i : {int(TMainForm::pgSend), int(TMainForm::pgSend2), int(TMainForm::pgSuivi)}) {
        TPageHost* page = F.StartPage(i);
        if (!page)
            continue;
        // A handler set earlier is kept and called first; a plain assignment would cut it off.
        auto previous = page->OnDocumentComplete;
        page->OnDocumentComplete = [this, previous, i](TPageHost* host) {
            if (previous)
                previous(host);
            if (!FPages)
                return;
            Refresh();
            if (i == TMainForm::pgSuivi)
                FPages->ShowTotals();
        };
    }

    // Stays hidden until SendingChanged shows it for a session. The status bar takes ownership
    // when the widget is added.
    FProgressBar = new QProgressBar;
    FProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    FProgressBar->setMaximumWidth(200);
    FProgressBar->setVisible(false);
    F.statusBar()->addPermanentWidget(FProgressBar);

    // Shared ownership, because the retranslation callback still needs the list after Install has
    // returned.
    auto keys = std::make_shared<std::vector<std::pair<QAction*, const char*>>>();
    if (QMenu* checks = F.findChild<QMenu*>(QStringLiteral("CheckSubMenu"))) {
        checks->menuAction()->setEnabled(true);
        checks->menuAction()->setProperty("available", true);
        static const std::pair<const char*, const char*> kItems[6] = {
            {"CheckDestItem", "qsMenuCheckDest"},         {"CheckContentItem", "qsMenuCheckContent"},
            {"CheckHeaderItem", "qsMenuCheckHeader"},     {"CheckSendParamItem", "qsMenuCheckSendParams"},
            {"CheckTracking", "qsMenuCheckTracking"},     {"CheckZuzidudoItem", "qsMenuCheckSpam"}};
        // The position in kItems is the bit number in CheckListBits, so reordering the table would
        // change what stored settings mean. The number also goes into the action's data, where
        // UpdateMenuChecks finds it.
        for (int bit = 0; bit < 6; ++bit) {
            QAction* a = Entry(checks, kItems[bit].first, kItems[bit].second, *keys);
            a->setCheckable(true);
            a->setData(bit);
            // The triggered signal comes from a user's choice and not from setChecked, so
            // UpdateMenuChecks can set the marks without calling SetCheckList again.
            QObject::connect(a, &QAction::triggered, a, [this, bit](bool on) {
                // Changes one bit and leaves the others: with bits 5, switching bit 1 on gives 5 |
                // 2 = 7, and switching it off again gives 7 & ~2 = 5.
                SetCheckList(on ? uint8_t(FPage.CheckListBits | (1 << bit)) : uint8_t(FPage.CheckListBits & ~(1 << bit)));
            });
            FCheckItems.push_back(a);
        }
        checks->addSeparator();
        FCheckAll = Entry(checks, "CheckListAllitem", "qsMenuCheckAll", *keys);
        QObject::connect(FCheckAll, &QAction::triggered, FCheckAll, [this] { SetCheckList(clAll); });
        FCheckNone = Entry(checks, "CheckListNoneitem", "qsMenuCheckNone", *keys);
        QObject::connect(FCheckNone, &QAction::triggered, FCheckNone, [this] { SetCheckList(0); });
        checks->addSeparator();
        QAction* now = Entry(checks, "CheckListNowItem", "qsMenuCheckNow", *keys);
        QObject::connect(now, &QAction::triggered, now, [this] { CheckListNow(); });
    }
    if (QMenu* send = F.findChild<QMenu*>(QStringLiteral("SendMenu"))) {
        send->addSeparator();
        static const std::pair<const char*, const char*> kSession[3] = {
            {"PauseItem", "qsMenuPauseSend"}, {"ResumeItem", "qsMenuResumeSend"}, {"AbortItem", "qsMenuAbortSend"}};
        for (int i = 0; i < 3; ++i) {
            QAction* a = Entry(send, kSession[i].first, kSession[i].second, *keys);
            // No session runs yet; SendingChanged and AllowSessionCommands enable the entry later.
            a->setEnabled(false);
            QObject::connect(a, &QAction::triggered, a, [this, i] {
                if (!FPages)
                    return;
                if (i == 0)
                    FPages->PauseItemClick();
                else if (i == 1)
                    FPages->ResumeItemClick();
                else
                    FPages->AbortItemClick();
            });
            // The order pause, resume, abort is fixed: the code below and the on[] arrays of
            // SendingChanged and AllowSessionCommands use these indexes.
            FSessionItems.push_back(a);
        }
        // The progress page's buttons change the same state bits.
        QObject::connect(send, &QMenu::aboutToShow, send, [this] {
            const bool sending = F.HasStateFlag(sbSending);
            // Pause and resume are never enabled together, since they require opposite values of
            // sbPaused. The flags are read anew at each opening of the menu.
            FSessionItems[0]->setEnabled(sending && FPauseAllowed && !F.HasStateFlag(sbPaused));
            FSessionItems[1]->setEnabled(sending && FPauseAllowed && F.HasStateFlag(sbPaused));
            FSessionItems[2]->setEnabled(sending && FStopAllowed && !F.HasStateFlag(sbAbort));
        });
        send->addSeparator();
        QAction* spam = Entry(send, "TBXZuzidudo", "qsMenuSpamCheck", *keys);
        QObject::connect(spam, &QAction::triggered, spam, [this] { ShowSpamVerdict(); });
        // This action already exists on the form, so it is switched on and connected instead of
        // being created through Entry.
        if (QAction* history = F.findChild<QAction*>(QStringLiteral("TBXItem54"))) {
            history->setEnabled(true);
            history->setProperty("available", true);
            QObject::connect(history, &QAction::triggered, history, [this] { ShowHistoryReport(); });
        }
    }
    if (QMenu* tracking = F.findChild<QMenu*>(QStringLiteral("TBXTracking")))
        BuildTrackingMenus(tracking, *keys);
    BuildHistoryView(*keys);
    // The entries go with the window: so does their retranslation.
    const int handle = AddRetranslator([keys] {
        for (const auto& [action, key] : *keys)
            if (action)
                action->setText(TranslateQ(key));
    });
    // Without this the callback would keep running after the window is gone and touch deleted
    // actions. The lambda captures only the handle, so it uses nothing of this object during
    // destruction.
    QObject::connect(&F, &QObject::destroyed, [handle] { RemoveRetranslator(handle); });
    // Has to follow the creation of the check entries, or their first marks would not be set.
    UpdateMenuChecks();
}

// Adds the two tracking switches and the two submenus. The switches take their marks from FPage
// each time the menu opens, so a change made elsewhere shows up there.
void TMainSendHost::BuildTrackingMenus(QMenu* menu, std::vector<std::pair<QAction*, const char*>>& keys)
{
    menu->addSeparator();
    QAction* active = Entry(menu, "TBXTrackCampaign", "qsMenuTrackCampaign", keys);
    active->setCheckable(true);
    QObject::connect(active, &QAction::triggered, active, [this](bool on) {
        SetTrackingActive(on);
        Refresh();
        ShowSendSettings(false);
    });
    QAction* openings = Entry(menu, "TBXTackOpenning", "qsMenuTrackOpenings", keys);
    openings->setCheckable(true);
    QObject::connect(openings, &QAction::triggered, openings, [this](bool on) {
        // Openings are bit 0 of TrackingOptions; the other bits survive. Options 6 become 7 when
        // switched on and 6 again when switched off.
        SetTrackingOptions(on ? uint8_t(FPage.TrackingOptions | 1) : uint8_t(FPage.TrackingOptions & ~1));
        // Openings need an active campaign tracking, so switching them on activates it too.
        // Switching them off leaves the campaign's tracking as it is.
        if (on)
            SetTrackingActive(true);
        Refresh();
        ShowSendSettings(false);
    });
    // The submenu's caption belongs to its menuAction, so that action is what gets recorded for
    // retranslation. It shares its object name with the menu, so a lookup by name has to give the
    // type as well.
    auto sub = [&](const char* name, const char* key) {
        QMenu* m = menu->addMenu(TranslateQ(key));
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setProperty("available", true);
        keys.emplace_back(m->menuAction(), key);
        return m;
    };
    FKindMenu = sub("TBXSubUSBTypes", "qsMenuUsbKinds");
    FThemeMenu = sub("TBXSubUSBThemes", "qsMenuUsbThemes");
    // Refilled when shown: the themes may have been downloaded again, and
    // the names follow the interface language.
    QObject::connect(FKindMenu, &QMenu::aboutToShow, FKindMenu, [this] { FillUnsubscribeMenus(); });
    QObject::connect(FThemeMenu, &QMenu::aboutToShow, FThemeMenu, [this] { FillUnsubscribeMenus(); });
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, active, openings] {
        active->setChecked(FPage.TrackingActive);
        openings->setChecked(FPage.TrackingOptions & 1);
        openings->setEnabled(FPage.TrackingActive);
    });
    // First fill, so that the submenus have entries before they are ever opened.
    FillUnsubscribeMenus();
}

// Empties and rebuilds both submenus from the current language, the theme list and FPage. The
// entries aren't in the retranslation list, because the next opening replaces them anyway.
void TMainSendHost::FillUnsubscribeMenus()
{
    if (!FKindMenu || !FThemeMenu)
        return;
    auto fill = [](QMenu* menu, const QStringList& names, int checked, std::function<void(int)> choose) {
        menu->clear();
        // The group makes the entries exclusive: checking one unchecks the one before.
        auto* group = new QActionGroup(menu);
        for (int i = 0; i < names.size(); ++i) {
            QAction* a = menu->addAction(names[i]);
            a->setCheckable(true);
            // A stored index beyond the list matches no entry, so nothing is checked then.
            a->setChecked(i == checked);
            a->setData(i);
            group->addAction(a);
            // The callback and the index are captured by value, because both the loop variable and
            // the parameter are gone when the user clicks.
            QObject::connect(a, &QAction::triggered, a, [choose, i] { choose(i); });
        }
    };
    fill(FKindMenu, {TranslateQ("qsDirect"), TranslateQ("qsDirectConfirm"), TranslateQ("qsIndirectValidConfirm")},
         FPage.UnsubscribeKind, [this](int kind) {
             SetUnsubscribeKind(kind);
             Refresh();
             ShowSendSettings(true);
         });
    const bool french = QString::fromStdString(Language()).compare(QLatin1String("fr"), Qt::CaseInsensitive) == 0;
    QStringList themes;
    for (const std::string& line : UnsubscribeThemes()) {
        const QString l = cp1252::ToQString(line);
        const qsizetype tab = l.indexOf(QLatin1Char('\t'));
        // A theme line holds the French name, a tab and the name for the other languages.
        // "Bleu\tBlue" has its tab at 4: left(4) gives "Bleu" and mid(5) gives "Blue". Without a
        // tab the index is -1, and left(-1) returns the whole line.
        themes << (french || tab < 0 ? l.left(tab) : l.mid(tab + 1));
    }
    fill(FThemeMenu, themes, FPage.UnsubscribeTheme, [this](int theme) {
        SetUnsubscribeTheme(theme);
        Refresh();
        ShowSendSettings(true);
    });
}

// With showPage false only the tab inside the sending page changes, and the user stays on the
// current main page.
void TMainSendHost::ShowSendSettings(bool showPage)
{
    // The tab that holds what the Tracking menu changed; a submenu's choice
    // also brings the sending page to the front.
    if (QTabWidget* tabs = F.SubPages(TMainForm::mpSend))
        if (QWidget* settings = tabs->findChild<QWidget*>(QStringLiteral("tsSendProperties")))
            tabs->setCurrentWidget(settings);
    if (showPage)
        F.ShowMainPage(QStringLiteral("nbpEnvoi"));
}

// Called with true when a session starts and with false when it ends. It resets the bar and the
// session commands to their starting state, dropping any limits an earlier AllowSessionCommands
// call had set.
void TMainSendHost::SendingChanged(bool sending)
{
    // The page shows the session's last counters.
    FlushProgress();
    if (FProgressBar) {
        FProgressBar->setValue(0);
        FProgressBar->setVisible(sending);
    }
    if (sending)
        F.ShowSendProgressPage();
    // The pages' controls that change the campaign are off while it runs.
    if (FPages) {
        FPages->LockForSend(sending);
        // Clearing the counts runs opposite to the session: possible only while nothing is being
        // sent.
        FPages->SetProgressButton(pbClearCounts, !sending);
    }
    // Pause and stop while a session runs; resume only once paused.
    FPauseAllowed = FStopAllowed = true;
    // At the start this gives pause and abort but no resume; at the end all three are off.
    const bool on[3] = {sending, false, sending};
    for (int i = 0; i < 3; ++i) {
        if (i < int(FSessionItems.size()))
            FSessionItems[size_t(i)]->setEnabled(on[i]);
        if (FPages)
            FPages->SetProgressButton(i == 0 ? pbPause : i == 1 ? pbResume : pbAbort, on[i]);
    }
}

// Narrows what the user may do during a session. The two permissions are stored because the Send
// menu works out its entries again when it opens and would otherwise undo the limits.
void TMainSendHost::AllowSessionCommands(bool pause, bool stop)
{
    FPauseAllowed = pause;
    FStopAllowed = stop;
    const bool sending = F.HasStateFlag(sbSending);
    const bool paused = F.HasStateFlag(sbPaused);
    // Each command needs a running session, its permission and the right state. Paused with pause
    // allowed and stop refused gives {false, true, false}: only resume is left.
    const bool on[3] = {sending && pause && !paused, sending && pause && paused,
                        sending && stop && !F.HasStateFlag(sbAbort)};
    for (int i = 0; i < 3; ++i) {
        if (i < int(FSessionItems.size()))
            FSessionItems[size_t(i)]->setEnabled(on[i]);
        if (FPages)
            FPages->SetProgressButton(i == 0 ? pbPause : i == 1 ? pbResume : pbAbort, on[i]);
    }
}

// Sets the marks from FPage.CheckListBits. "All" is disabled when every check is already on and
// "None" when no check is, as they would change nothing.
void TMainSendHost::UpdateMenuChecks()
{
    const uint8_t bits = FPage.CheckListBits;
    for (QAction* a : FCheckItems)
        a->setChecked(bits & (1 << a->data().toInt()));
    if (FCheckAll)
        FCheckAll->setEnabled(bits != clAll);
    if (FCheckNone)
        FCheckNone->setEnabled(bits != 0);
}

// Copies the program's default send settings into the open campaign's store. Refresh comes last,
// when all the values are in place.
void TMainSendHost::ApplySendDefaults(const TShellSettings& r)
{
    TCampaignSettings& s = F.Store().Data().Prefs.Settings;
    s.QuickSend = r.QuickSend;
    s.MaxCount = r.MaxCount;
    s.PauseKind = r.PauseType;
    s.PauseCount = r.PauseCount;
    s.LogUse = r.LogUse;
    // Bits outside clAll are dropped; with one left in, the comparison with clAll in
    // UpdateMenuChecks could never be equal.
    s.CheckListBits = uint8_t(r.CheckList) & clAll;
    s.TestAddresses = r.TestAddress;
    // The range matches the three kinds of the submenu: 5 becomes 2 and -1 becomes 0. The theme
    // has only a lower bound here, as the number of themes depends on the loaded list.
    s.UnsubscribeKind = std::clamp(r.TrackingUsbKind, 0, 2);
    s.UnsubscribeTheme = std::max(0, r.TrackingUsbTheme);
    FDefaultSender = r.Smtp.Sender;
    Refresh();
}

// The reverse of ApplySendDefaults, except that the sender is not written back. The values are
// taken from the store, so PageToStore has to run before they are read, and ReadSendParameters
// before that.
void TMainSendHost::CollectSendDefaults(TShellSettings& r)
{
    if (FPages)
        FPages->ReadSendParameters();
    PageToStore();
    const TCampaignSettings& s = F.Store().Data().Prefs.Settings;
    r.QuickSend = s.QuickSend;
    r.MaxCount = s.MaxCount;
    r.PauseType = s.PauseKind;
    r.PauseCount = s.PauseCount;
    r.LogUse = s.LogUse;
    r.CheckList = s.CheckListBits;
    r.TestAddress = s.TestAddresses;
    r.TrackingUsbKind = s.UnsubscribeKind;
    r.TrackingUsbTheme = s.UnsubscribeTheme;
}

// ---- History and journal ----

void TMainSendHost::AddHistoryLine(const std::optional<std::string>& text)
{
    std::vector<THistoryNode>& roots = F.Store().Data().History.Roots();
    if (roots.empty()) {
        roots.push_back({Translate("qsHistorycaption"), {}, true});
        // Indexes from an earlier tree mean nothing in a new one.
        FDayNode = FSessionNode = -1;
    }
    THistoryNode& root = roots.front();
    const std::string day = THistoryTree::DayText(QDate::currentDate());
    // The text is compared as well as the range, so a session that runs past midnight moves to a
    // new day. Clearing FSessionNode then opens a new session node under that day.
    if (FDayNode < 0 || FDayNode >= int(root.Children.size()) || root.Children[size_t(FDayNode)].Text != day) {
        FDayNode = -1;
        FSessionNode = -1;
        for (size_t i = 0; i < root.Children.size(); ++i)
            if (root.Children[i].Text == day)
                FDayNode = int(i);
        if (FDayNode < 0) {
            root.Children.push_back({day, {}, true});
            FDayNode = int(root.Children.size()) - 1;
        }
    }
    // Bound only after a missing day has been added, since push_back can move the children and
    // leave an older reference dangling.
    THistoryNode& dayNode = root.Children[size_t(FDayNode)];
    if (FSessionNode < 0 || FSessionNode >= int(dayNode.Children.size())) {
        F.Store().Data().History.CollapseToRoot();
        // Set after CollapseToRoot, so that the collapse can't close the day that is about to be
        // shown.
        dayNode.Expanded = true;
        dayNode.Children.push_back({THistoryTree::SessionText(QTime::currentTime(), F.HasStateFlag(sbTestSession)), {}, true});
        FSessionNode = int(dayNode.Children.size()) - 1;
    }
    if (text) {
        THistoryNode& session = dayNode.Children[size_t(FSessionNode)];
        session.Expanded = true;
        session.Children.push_back({*text, {}, false});
    }
    ShowHistory();
}

// Adds the history tree below the content of its tab. If the tab or its vertical layout isn't
// found, no view is made; the history itself is still kept in the store.
void TMainSendHost::BuildHistoryView(std::vector<std::pair<QAction*, const char*>>& keys)
{
    QWidget* tab = F.findChild<QWidget*>(QStringLiteral("tsSuivi"));
    auto* layout = tab ? qobject_cast<QVBoxLayout*>(tab->layout()) : nullptr;
    if (!layout)
        return;
    FHistoryView = new QTreeWidget(tab);
    FHistoryView->setObjectName(QStringLiteral("TreeHistory"));
    FHistoryView->setHeaderHidden(true);
    // With this policy the view's own actions form its context menu, so adding the delete action
    // is enough.
    FHistoryView->setContextMenuPolicy(Qt::ActionsContextMenu);
    layout->addWidget(FHistoryView, 1);
    // The first item of the layout gets three parts of the spare height for each one the tree
    // gets.
    layout->setStretch(0, 3);
    QAction* remove = new QAction(TranslateQ("qsDeleteHistoryEntry"), FHistoryView);
    remove->setObjectName(QStringLiteral("HistoryDeleteItem"));
    FHistoryView->addAction(remove);
    keys.emplace_back(remove, "qsDeleteHistoryEntry");
    QObject::connect(remove, &QAction::triggered, remove, [this] { DeleteHistoryEntry(); });
}

// Rebuilds the whole view from the store. Items are created in the order of the nodes, one for
// each, and DeleteHistoryEntry relies on this to turn an item's position into a node's.
void TMainSendHost::ShowHistory()
{
    if (!FHistoryView)
        return;
    FHistoryView->clear();
    QTreeWidgetItem* last = nullptr;
    std::function<void(const THistoryNode&, QTreeWidgetItem*)> add = [&](const THistoryNode& n, QTreeWidgetItem* parent) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FHistoryView);
        item->setText(0, cp1252::ToQString(n.Text));
        for (const THistoryNode& c : n.Children)
            add(c, item);
        // Expansion is applied once the children have been added, and comes from the node, so what
        // the user opened or closed in the view is not kept.
        item->setExpanded(n.Expanded);
        last = item;
    };
    for (const THistoryNode& n : F.Store().Data().History.Roots())
        add(n, nullptr);
    // The newest line in view.
    if (last && FSessionNode >= 0) {
        FHistoryView->setCurrentItem(last);
        FHistoryView->scrollToItem(last, QAbstractItemView::PositionAtTop);
    }
}

void TMainSendHost::DeleteHistoryEntry()
{
    QTreeWidgetItem* item = FHistoryView ? FHistoryView->currentItem() : nullptr;
    // The running session's entries stay until it ends.
    if (!item || F.HasStateFlag(sbSending)) {
        QApplication::beep();
        return;
    }
    // The path lists the child indexes from the top level down to the item. The second line of the
    // first session of the third day under the first root gives {0, 2, 0, 1}.
    std::vector<int> path;
    for (QTreeWidgetItem* i = item; i; i = i->parent())
        path.insert(path.begin(), i->parent() ? i->parent()->indexOfChild(i) : FHistoryView->indexOfTopLevelItem(i));
    std::vector<THistoryNode>* level = &F.Store().Data().History.Roots();
    // Stops one step before the end, so that level is the list holding the entry: for {0, 2, 0, 1}
    // it descends three times, then erases index 1. For a root the loop doesn't run and the root
    // goes with all its children.
    for (size_t k = 0; k + 1 < path.size(); ++k)
        level = &(*level)[size_t(path[k])].Children;
    level->erase(level->begin() + path.back());
    // The erased entry may have shifted its neighbours, so the remembered day and session indexes
    // can't be used any more.
    ResetHistoryPosition();
    F.SetCampaignModified(true);
    ShowHistory();
}

// Writes the history as an HTML page into the campaign's folder and opens it. A campaign without a
// folder gets the same message as one with an empty history.
void TMainSendHost::ShowHistoryReport()
{
    const std::vector<THistoryNode>& roots = F.Store().Data().History.Roots();
    const QString folder = F.Store().Folder();
    if (roots.empty() || folder.isEmpty()) {
        MsgDialog(Translate("qsHistoryEmpty"), Translate("qsMenuHtmlHistory"), mbOk, 1);
        return;
    }
    // A std::function captured by reference lets the lambda call itself. The Expanded flag is left
    // out of the report nodes.
    std::function<TReportNode(const THistoryNode&)> convert = [&convert](const THistoryNode& n) {
        TReportNode r{n.Text, {}};
        for (const THistoryNode& c : n.Children)
            r.Children.push_back(convert(c));
        return r;
    };
    std::vector<TReportNode> report;
    for (const THistoryNode& n : roots)
        report.push_back(convert(n));
    const std::string name = cp1252::FromQString(QDir(folder).dirName());
    // No separator is inserted, so this relies on Folder() ending with one.
    const QString file = folder + QStringLiteral("Report.html");
    const std::string html = HistoryReportHtml(report, name);
    // The page is opened only after it was written, so a failed save doesn't bring up an older
    // report.
    if (F.SaveStreamToFile(QByteArray(html.data(), qsizetype(html.size())), file))
        ShellOpen(file);
}

// Returns an empty name for a campaign without a folder; the callers test for that before they
// look for the file.
QString TMainSendHost::JournalFile() const
{
    return F.Store().Folder().isEmpty() ? QString() : FindFixedFile(F.Store().Folder(), fixed_names::JournalLog);
}

void TMainSendHost::EditJournal()
{
    const QString file = JournalFile();
    if (!file.isEmpty() && QFileInfo::exists(file))
        ShellOpen(file);
}

void TMainSendHost::EraseJournal()
{
    const QString file = JournalFile();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    // The file is removed only on an explicit yes; any other result leaves it in place.
    if (MsgDialog(Translate("qsDeleteLog"), cp1252::FromQString(file), mbYes | mbNo, 7) == mrYes)
        QFile::remove(file);
}
