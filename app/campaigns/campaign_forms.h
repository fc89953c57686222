#pragma once
// The campaign windows: the campaign list window (open, destroy, start-up
// prompt), the two-choice window (after deleting the current campaign, and
// New), the recent-campaigns menu, and the questions of the campaign store
// answered by them and by the program's message boxes. Each form draws and
// forwards; its logic is in campaign_dialogs_logic.h.
#include "app/campaigns/campaign_dialogs_logic.h"
#include "app/campaigns/campaign_services.h"
#include "foundation/trad_form.h"

#include <QDialog>
#include <QPixmap>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class TCampaignStore;

QPixmap CampaignPicture(TCampaignPicture picture);

class TOpenCampaignForm : public QDialog, public TTradForm {
public:
    explicit TOpenCampaignForm(QWidget* parent = nullptr);
    // Fills the window; the sort comes from `optionsFile`.
    void Prepare(const QString& folder, const QString& currentFolder, const QString& caption, const QString& text,
                 bool withCancel, bool includeCurrent, const QPixmap& picture, const QString& optionsFile);
    TOpenCampaignList& List() { return FList; }
    QTreeWidget* Grid() const { return FGrid; }
    QComboBox* SortType() const { return FSortType; }
    QCheckBox* SortWay() const { return FSortWay; }
    QPushButton* OkButton() const { return FOk; }
    QPushButton* CancelButton() const { return FCancel; }
    // After Ok: the chosen folder (the sort is then remembered).
    QString ChosenFolder() const;

    void done(int result) override;
    void reject() override;

private:
    void ShowRows();
    void SortChanged();
    TOpenCampaignList FList;
    QString FOptionsFile;
    QLabel* FPicture;
    QLabel* FMessage;
    QTreeWidget* FGrid;
    QLabel* FSortLabel;
    QComboBox* FSortType;
    QCheckBox* FSortWay;
    QPushButton* FOk;
    QPushButton* FCancel;
};

// True with `folder` := the chosen campaign folder.
bool ShowOpenCampaignDialog(QString& folder, const QString& currentFolder, const QString& caption,
                            const QString& text, bool withCancel, bool includeCurrent, const QPixmap& picture,
                            const QString& optionsFile);

class TFormActionAfterDestroyActive : public QDialog, public TTradForm {
public:
    TFormActionAfterDestroyActive(std::unique_ptr<TTwoChoiceLogic> logic, QWidget* parent = nullptr);
    TTwoChoiceLogic& Logic() { return *FLogic; }
    QRadioButton* NewButton() const { return FNew; }
    QRadioButton* ExistingButton() const { return FExisting; }
    QComboBox* Campaigns() const { return FCombo; }
    QPushButton* OkButton() const { return FOk; }

private:
    std::unique_ptr<TTwoChoiceLogic> FLogic;
    QRadioButton* FNew;
    QRadioButton* FExisting;
    QComboBox* FCombo;
    QPushButton* FOk;
};

// The window after the current campaign was deleted, offering `list`.
int ShowActionAfterDestroy(QString& folder, const QStringList& list, const QString& campaignsFolder,
                           const QString& currentFolder);
// The window of New: an empty campaign or one from a model among all campaigns.
int ShowNewCampaignChoice(const std::string& caption, const std::string& text, const std::string& emptyCaption,
                          QString& folder, bool includeCurrent, const std::string& modelCaption,
                          const QString& campaignsFolder, const QString& currentFolder);

// The ten items TBXMru1 to TBXMru10 of the campaign menu, kept in step with
// the store's recent list; a click opens that campaign.
class TRecentMenu : public QObject {
public:
    TRecentMenu(QMenu* menu, TCampaignStore& store);
    QAction* Item(int i) const { return FItems[size_t(i)]; }
    void UpdateRecentMenu();

private:
    TCampaignStore& FStore;
    std::vector<QAction*> FItems;
};

// The store's questions answered by the program's windows.
class TWidgetCampaignQuestions : public TCampaignQuestions {
public:
    // The store is set once it exists (the windows need its folders).
    void SetStore(TCampaignStore* store) { FStore = store; }
    void Beep() override;
    int Message(std::string_view text, std::string_view caption, int buttons, int icon) override;
    int MessageNoMore(bool& noMore, std::string_view text, std::string_view caption, int buttons, int icon) override;
    int AskText(std::string_view text, std::string& value, std::string_view caption, int options,
                TCampaignPicture picture) override;
    int RadioChoice(std::string_view caption, std::string_view text, const std::vector<std::string>& options,
                    TCampaignPicture picture, int buttons) override;
    bool ChooseCampaign(QString& folder, std::string_view caption, std::string_view text, bool withCancel,
                        bool includeCurrent, TCampaignPicture picture) override;
    int ChooseAfterDestroy(QString& folder, const QStringList& list) override;
    int ChooseNewCampaign(QString& folder) override;
    QString ChooseProjectFile() override;

private:
    TCampaignStore* FStore = nullptr;
};
