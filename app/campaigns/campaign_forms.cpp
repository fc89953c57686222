/*
 * Puts the campaign windows on screen: the list to pick a campaign from, the two-choice window,
 * the recent-campaigns menu, and the class that answers a campaign store's questions through them.
 * The windows hold little state of their own: control changes are handed to FList or FLogic, which
 * decide the order of rows, what is enabled and which folder results. The free functions build a
 * window on the stack, run it modally and read the folder back before it is destroyed. The recent
 * menu works the other way round, redrawn from the store's list through a callback and opening a
 * campaign when an entry is triggered.
 */
#include "app/campaigns/campaign_forms.h"

#include "app/campaigns/campaign_files.h"
#include "app/campaigns/campaign_store.h"
#include "app/campaigns/recent_campaigns.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Import and OpenCampaign share icon 1. There is no default case; a value outside the four falls
// through to the null pixmap at the end.
QPixmap CampaignPicture(TCampaignPicture picture)
{
    switch (picture) {
    case TCampaignPicture::Import:
        return DialogIcon(1);
    case TCampaignPicture::NewCampaign:
        return DialogIcon(8);
    case TCampaignPicture::OpenCampaign:
        return DialogIcon(1);
    case TCampaignPicture::Destroy:
        return DialogIcon(7);
    }
    return {};
}

// ---- Campaign list window ---------------------------------------------------------

TOpenCampaignForm::TOpenCampaignForm(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("TOpenCampaignForm"));
    auto* top = new QHBoxLayout;
    FPicture = new QLabel(this);
    FPicture->setObjectName(QStringLiteral("ImageIcon"));
    FMessage = new QLabel(this);
    FMessage->setObjectName(QStringLiteral("lblMessage"));
    FMessage->setWordWrap(true);
    top->addWidget(FPicture, 0, Qt::AlignTop);
    top->addWidget(FMessage, 1);

    FGrid = new QTreeWidget(this);
    FGrid->setObjectName(QStringLiteral("CampaignList"));
    FGrid->setRootIsDecorated(false);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setColumnCount(2);
    FGrid->header()->setMinimumSectionSize(50);
    FGrid->header()->setDefaultSectionSize(100);
    FGrid->header()->setSectionsClickable(true);

    auto* sortRow = new QHBoxLayout;
    FSortLabel = new QLabel(this);
    FSortLabel->setObjectName(QStringLiteral("lblSortType"));
    FSortLabel->setText(QStringLiteral("Sort:"));
    FSortType = new QComboBox(this);
    FSortType->setObjectName(QStringLiteral("cbSortType"));
    // The position of an entry is the sort type itself: 0 no sort, 1 by name, 2 by date. The index
    // goes straight to FList.SetSort and is set from the loaded options, so reordering the entries
    // would change what a stored sort means.
    FSortType->addItems({QStringLiteral("No sort"), QStringLiteral("By name"), QStringLiteral("By date")});
    FSortWay = new QCheckBox(this);
    FSortWay->setObjectName(QStringLiteral("CbSortWay"));
    FSortWay->setText(QStringLiteral("Ascending"));
    FSortWay->setChecked(true);
    // Matches the initial entry "No sort", for which a direction has no meaning.
    FSortWay->setEnabled(false);
    sortRow->addWidget(FSortLabel);
    sortRow->addWidget(FSortType);
    sortRow->addWidget(FSortWay);
    sortRow->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FOk = new QPushButton(this);
    FOk->setObjectName(QStringLiteral("BtnOk"));
    FOk->setDefault(true);
    FCancel = new QPushButton(this);
    FCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(FGrid, 1);
    layout->addLayout(sortRow);
    layout->addLayout(buttons);
    resize(480, 420);

    // accept() ends in the virtual done(), so Ok goes through the checks of this class's done()
    // before the window closes.
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    // The qualified call skips this class's done(). Its refusal concerns a window without Cancel,
    // where the user has no such button to click.
    connect(FCancel, &QPushButton::clicked, this, [this] { QDialog::done(QDialog::Rejected); });
    // A double click does not pass through the Ok button, so the condition that enables Ok is
    // tested again here.
    connect(FGrid, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (FList.OkEnabled())
            accept();
    });
    // currentIndexChanged also fires when code sets the index, whereas clicked on the check box
    // comes only from the user. Code that sets the combo box therefore has to block its signals.
    connect(FSortType, &QComboBox::currentIndexChanged, this, [this] { SortChanged(); });
    connect(FSortWay, &QCheckBox::clicked, this, [this] { SortChanged(); });
    // Here the list decides the sort and the controls follow. Without the blockers,
    // setCurrentIndex would run SortChanged while the check box still shows the old direction: a
    // list just set to by date, descending, would be put back to ascending.
    connect(FGrid->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        FList.SortByColumn(column);
        const QSignalBlocker b1(FSortType), b2(FSortWay);
        FSortType->setCurrentIndex(FList.SortType());
        FSortWay->setChecked(FList.Ascending());
        FSortWay->setEnabled(FList.DirectionEnabled());
        ShowRows();
    });
}

// Must be called before exec(): the constructor only builds the widgets, while texts, rows and
// sort order come from here. The rows are filled first, then sorted, then shown once.
void TOpenCampaignForm::Prepare(const QString& folder, const QString& currentFolder, const QString& caption,
                                const QString& text, bool withCancel, bool includeCurrent, const QPixmap& picture,
                                const QString& optionsFile)
{
    TranslateForm();
    FOptionsFile = optionsFile;
    FCancel->setVisible(withCancel);
    FOk->setText(TranslateQ("qsOk"));
    FCancel->setText(TranslateQ("qsCancel"));
    setWindowTitle(caption);
    FMessage->setText(text);
    FPicture->setPixmap(picture);
    FGrid->setHeaderLabels({TranslateQ("qsCampaign"), TranslateQ("qsDate")});
    const QFontMetrics fm(FGrid->font());
    // The samples stand in for the longest dates, with 7 for digits and letters and 8 for spaces:
    // 16 characters as in "31/12/2024 12:59" for French, 19 as in "12/31/2024 12:59 PM" otherwise.
    const QString sample = IsFrenchUI() ? QStringLiteral("77/77/7777877:77") : QStringLiteral("77/77/7777877:77877");
    // The 8 pixels of margin go to the sample only. With a heading of 40 and a sample of 110 the
    // column gets max(40, 118) = 118.
    const int dateWidth = std::max(fm.horizontalAdvance(TranslateQ("qsDate")), fm.horizontalAdvance(sample) + 8);
    // The name takes the width the date leaves, now and when the window is
    // laid out or resized (the list has no width of its own yet here).
    FGrid->header()->setStretchLastSection(false);
    FGrid->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    FGrid->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    FGrid->setColumnWidth(1, dateWidth);
    FList.Fill(folder, currentFolder, includeCurrent);
    const TOpenSortOptions sort = TOpenSortOptions::Load(optionsFile);
    {
        // Blocked so that setting the index does not run SortChanged, which would sort and draw
        // with a check box not yet updated. The scope ends the blocking before the sort is applied
        // below.
        const QSignalBlocker b1(FSortType), b2(FSortWay);
        FSortType->setCurrentIndex(sort.SortType);
        FSortWay->setChecked(sort.Ascending);
        // Worked out from the loaded options, because FList still has its former sort until
        // SetSort below.
        FSortWay->setEnabled(sort.SortType != 0);
    }
    FList.SetSort(sort.SortType, sort.Ascending);
    ShowRows();
    FGrid->setFocus();
}

// Runs on the user's changes to either sort control; both are read together, so the list always
// gets a consistent pair. The direction box is then enabled or greyed as the new sort type
// requires.
void TOpenCampaignForm::SortChanged()
{
    FList.SetSort(FSortType->currentIndex(), FSortWay->isChecked());
    FSortWay->setEnabled(FList.DirectionEnabled());
    ShowRows();
}

// Rebuilds the grid from FList after a fill or any change of sort. The selection is not kept: the
// first row becomes current each time.
void TOpenCampaignForm::ShowRows()
{
    FGrid->clear();
    // Each item is appended to the grid, which owns it, so grid row i is list row i. ChosenFolder
    // relies on this; sorting by the grid itself would break the match.
    for (const TOpenCampaignList::Row& r : FList.Rows())
        new QTreeWidgetItem(FGrid, {r.Name, r.DateText});
    FOk->setEnabled(FList.OkEnabled());
    if (FGrid->topLevelItemCount() > 0)
        FGrid->setCurrentItem(FGrid->topLevelItem(0));
}

// Turns the current grid row into a folder through its index in FList. With no current item the
// index is -1. done() takes an empty result to mean that nothing is chosen.
QString TOpenCampaignForm::ChosenFolder() const
{
    return FList.ResultFolder(FGrid->indexOfTopLevelItem(FGrid->currentItem()));
}

// Decides whether the window may close. Ok with no folder chosen leaves it open, and the sort
// order is stored only on acceptance, so a cancelled window does not change the saved options.
void TOpenCampaignForm::done(int result)
{
    // isHidden() reports the setVisible(false) made in Prepare. isVisible() would not do, as it is
    // also false while the window itself is not shown.
    if (result != QDialog::Accepted && FCancel->isHidden())
        return;  // without Cancel only Ok closes the window
    if (result == QDialog::Accepted) {
        if (ChosenFolder().isEmpty())
            return;
        FList.SaveSort(FOptionsFile);
    }
    QDialog::done(result);
}

// Escape and the title bar's close button arrive here through QDialog, so they too are refused
// when Cancel is hidden.
void TOpenCampaignForm::reject()
{
    done(QDialog::Rejected);
}

// On entry `folder` is the folder whose campaigns are listed; on true it holds the chosen
// campaign. It is left unchanged when the window is cancelled.
bool ShowOpenCampaignDialog(QString& folder, const QString& currentFolder, const QString& caption,
                            const QString& text, bool withCancel, bool includeCurrent, const QPixmap& picture,
                            const QString& optionsFile)
{
    TOpenCampaignForm form(QApplication::activeWindow());
    form.Prepare(folder, currentFolder, caption, text, withCancel, includeCurrent, picture, optionsFile);
    if (form.exec() != QDialog::Accepted)
        return false;
    folder = form.ChosenFolder();
    return true;
}

// ---- Two-choice window ---------------------------------------------------------------

TFormActionAfterDestroyActive::TFormActionAfterDestroyActive(std::unique_ptr<TTwoChoiceLogic> logic, QWidget* parent)
    : QDialog(parent), TTradForm(this), FLogic(std::move(logic))
{
    setObjectName(QStringLiteral("TFormActionAfterDestroyActive"));
    TranslateForm();
    // The parameter `logic` is empty once moved from, so the code below reaches the object through
    // FLogic, which owns it as long as the window lives.
    TTwoChoiceLogic& l = *FLogic;
    setWindowTitle(l.Caption);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("ImageIcon"));
    picture->setPixmap(CampaignPicture(l.GivenText ? TCampaignPicture::NewCampaign : TCampaignPicture::Destroy));
    auto* message = new QLabel(l.Text, this);
    message->setObjectName(QStringLiteral("lblMessage"));
    message->setWordWrap(true);
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addWidget(message, 1);
    FNew = new QRadioButton(l.EmptyCaption, this);
    FNew->setObjectName(QStringLiteral("rbNewCampaign"));
    FExisting = new QRadioButton(l.ModelCaption, this);
    FExisting->setObjectName(QStringLiteral("rbExistingCampaign"));
    FCombo = new QComboBox(this);
    FCombo->setObjectName(QStringLiteral("cbExistsingCampaign"));
    FCombo->addItems(l.Entries);
    // An empty list gets -1, no entry. The signals are connected further down, so this does not
    // write FLogic->Selected, which keeps the value it had on arrival.
    FCombo->setCurrentIndex(l.Entries.isEmpty() ? -1 : 0);
    FNew->setChecked(true);
    FCombo->setEnabled(false);
    FOk = new QPushButton(TranslateQ("qsOk"), this);
    FOk->setObjectName(QStringLiteral("BtnOk"));
    FOk->setDefault(true);
    auto* cancel = new QPushButton(TranslateQ("qsCancel"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOk);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(20);
    layout->addWidget(FNew);
    layout->addWidget(FExisting);
    layout->addWidget(FCombo);
    layout->addLayout(buttons);

    // Radio buttons with the same parent exclude each other, so choosing FNew also toggles
    // FExisting off. Watching this one button covers both directions.
    connect(FExisting, &QRadioButton::toggled, this, [this](bool on) {
        FLogic->UseModel = on;
        FCombo->setEnabled(FLogic->ListEnabled());
    });
    connect(FCombo, &QComboBox::currentIndexChanged, this, [this](int i) { FLogic->Selected = i; });
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

namespace {

// ResultFolder is asked after a cancel as well, so `folder` is overwritten in both cases. Callers
// have to go by the returned mrOk or mrCancel, not by whether the folder changed.
int RunTwoChoice(std::unique_ptr<TTwoChoiceLogic> logic, QString& folder)
{
    TFormActionAfterDestroyActive form(std::move(logic), QApplication::activeWindow());
    const int result = form.exec() == QDialog::Accepted ? mrOk : mrCancel;
    folder = form.Logic().ResultFolder(result == mrOk);
    return result;
}

}  // namespace

// The logic receives the address of `list`, which stays valid because the window has closed before
// this function returns.
int ShowActionAfterDestroy(QString& folder, const QStringList& list, const QString& campaignsFolder,
                           const QString& currentFolder)
{
    return RunTwoChoice(std::make_unique<TTwoChoiceLogic>(campaignsFolder, currentFolder, "", "", "", "", &list, false),
                        folder);
}

// Passes no list of its own, unlike ShowActionAfterDestroy, and supplies the texts instead.
int ShowNewCampaignChoice(const std::string& caption, const std::string& text, const std::string& emptyCaption,
                          QString& folder, bool includeCurrent, const std::string& modelCaption,
                          const QString& campaignsFolder, const QString& currentFolder)
{
    return RunTwoChoice(std::make_unique<TTwoChoiceLogic>(campaignsFolder, currentFolder, caption, text, emptyCaption,
                                                          modelCaption, nullptr, includeCurrent),
                        folder);
}

// ---- Recent menu ------------------------------------------------------------------------

TRecentMenu::TRecentMenu(QMenu* menu, TCampaignStore& store) : QObject(menu), FStore(store)
{
    // All actions are created once, hidden, and later only renamed and shown or hidden. This keeps
    // their place in the menu whatever the length of the recent list.
    for (int i = 0; i < TRecentCampaigns::kMenuItems; ++i) {
        QAction* a = menu->addAction(QString());
        a->setObjectName(QStringLiteral("TBXMru%1").arg(i + 1));
        a->setData(i);  // the tag
        a->setVisible(false);
        // The path is looked up at the moment of the click, not stored in the action, so an entry
        // follows the current list. The range test covers a list shorter than the menu.
        connect(a, &QAction::triggered, this, [this, a] {
            const int tag = a->data().toInt();
            const QStringList& items = FStore.Recent().Items();
            if (tag >= 0 && tag < items.size())
                FStore.OpenCampaign(items[tag]);
        });
        FItems.push_back(a);
    }
    // The callback captures this object, which the menu owns, so the menu has to exist whenever
    // the recent list changes. The direct call after it does the first fill.
    store.Recent().OnChange = [this] { UpdateRecentMenu(); };
    UpdateRecentMenu();
}

// Needs at least one caption per action, since captions[i] is read without a length check. An
// empty caption marks an unused slot and hides its action.
void TRecentMenu::UpdateRecentMenu()
{
    const QStringList captions = FStore.Recent().MenuCaptions();
    for (int i = 0; i < int(FItems.size()); ++i) {
        FItems[size_t(i)]->setText(captions[i]);
        FItems[size_t(i)]->setVisible(!captions[i].isEmpty());
    }
}

// ---- Questions answered by windows ---------------------------------------------------------

void TWidgetCampaignQuestions::Beep()
{
    QApplication::beep();
}

int TWidgetCampaignQuestions::Message(std::string_view text, std::string_view caption, int buttons, int icon)
{
    return MsgDialog(text, caption, buttons, icon);
}

int TWidgetCampaignQuestions::MessageNoMore(bool& noMore, std::string_view text, std::string_view caption,
                                            int buttons, int icon)
{
    return MsgDialogNoMore(noMore, text, caption, buttons, icon);
}

int TWidgetCampaignQuestions::AskText(std::string_view text, std::string& value, std::string_view caption,
                                      int options, TCampaignPicture picture)
{
    return ShowInputDialog(text, value, caption, options, CampaignPicture(picture));
}

int TWidgetCampaignQuestions::RadioChoice(std::string_view caption, std::string_view text,
                                          const std::vector<std::string>& options, TCampaignPicture picture,
                                          int buttons)
{
    return ShowRadioChoice(caption, text, options, CampaignPicture(picture), buttons);
}

bool TWidgetCampaignQuestions::ChooseCampaign(QString& folder, std::string_view caption, std::string_view text,
                                              bool withCancel, bool includeCurrent, TCampaignPicture picture)
{
    // Without a store the window still opens, with no current campaign and an empty options file
    // name.
    const QString current = FStore ? FStore->Folder() : QString();
    const QString options = FStore ? FStore->OptionsFile() : QString();
    return ShowOpenCampaignDialog(folder, current, UiText(caption), UiText(text), withCancel, includeCurrent,
                                  CampaignPicture(picture), options);
}

int TWidgetCampaignQuestions::ChooseAfterDestroy(QString& folder, const QStringList& list)
{
    // The campaigns folder comes from the store, so without one the answer is cancel and `folder`
    // is not touched.
    if (!FStore)
        return mrCancel;
    return ShowActionAfterDestroy(folder, list, FStore->Environment().CampaignsFolder, FStore->Folder());
}

int TWidgetCampaignQuestions::ChooseNewCampaign(QString& folder)
{
    if (!FStore)
        return mrCancel;
    // The texts are passed as identifiers, and `true` includes the current campaign among those
    // offered.
    return ShowNewCampaignChoice("qsNewProjectName", "qsNewCMP_Msg1", "qsNewCMP_Empty1", folder, true,
                                 "qsNewCMP_Initialized1", FStore->Environment().CampaignsFolder, FStore->Folder());
}

QString TWidgetCampaignQuestions::ChooseProjectFile()
{
    // Returns a null string when the user cancels. The second filter lets a file with any
    // extension be picked.
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), QString(),
                                        QStringLiteral("Kestrap (*.mlg);;* (*)"));
}
