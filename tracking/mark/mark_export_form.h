#pragma once
// TFormMarkExport: the modal window that tags recipients by tracking
// criteria (mark mode), exports recipients through the export engine in a
// small wizard (export mode) or hands them to the map (map mode).
#include "foundation/trad_form.h"
#include "tracking/mark/mark_criteria.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QVBoxLayout;
class TDataExportEngine;

// What the window works on; the main window fills it.
struct TMarkExportContext {
    TDataList* List = nullptr;             // the recipients
    // The address digest's column of a list whose columns have no content
    // kinds; in one that has them, the digest's column is found at each use.
    int DigestColumn = -1;
    TDataList* Results = nullptr;          // the results list, sorted as the results file
    const TTrackedLinks* Links = nullptr;
    QString CampaignFolder;
    std::string ExportHeader;              // exported names joined by ";"
    std::function<std::string(int field)> FieldTitle;  // a field's exported name (empty: its caption)
    // The exported text of a row's field (empty: the cell as it is).
    std::function<std::string(TRow* row, int field, const std::string& cell)> FieldText;
    std::function<bool(int row)> InSelection;  // rows in the grid's selected range
    std::function<void()> Repaint;         // the grid after marking
    // Before mark mode marks: an index keyed on the marking lets go of its key filter.
    std::function<void()> BeforeMarking;
    // Where the plug-ins' options are kept between runs (empty: not kept).
    QString SettingsFile;
};

enum TExportValue { evCriteria = 0, evAll = 1, evSelection = 2, evMarked = 3 };

class TFormMarkExport : public QDialog, public TTradForm {
    Q_OBJECT
public:
    TFormMarkExport(int mode, int value, const TMarkExportContext& context, QWidget* parent = nullptr);
    ~TFormMarkExport() override;

    // The criteria as the controls show them, and the combination.
    std::vector<TMarkCriterion> Criteria() const;
    bool OrMode() const;
    bool IndexOnMarking() const;
    QString DataBaseType() const { return FDataBaseType; }
    // Mark and map mode: applies the criteria to the recipients.
    int ApplyNow();
    TDataExportEngine* Engine() const { return FEngine.get(); }
    int Page() const;  // 0 criteria, 1 format (stage 1), 2 format (stage 2), 3 progress

    // For tests and the buttons.
    QPushButton* Button(int i) const { return FButtons[i]; }
    QComboBox* FormatList() const { return FFormat; }
    QLineEdit* FileEdit() const { return FFile; }
    QLineEdit* BaseEdit() const { return FBase; }
    QLineEdit* TableEdit() const { return FTable; }
    QCheckBox* CriterionCheck(int i) const;
    void SetCriterion(int i, bool enabled, int comparison, int valuePos);

protected:
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

private:
    // Found when used: the list's fields may have moved or grown while the
    // window was open (the link columns of a message just replaced).
    int DigestColumn() const;
    void BuildCriteria();
    void BuildFormatPage();
    void ShowStage(int page);
    void UpdateButtons();
    void FormatChanged();
    void ControlsToOptions();
    void RunExport();
    void BrowseFile();
    void BrowseBase();
    void Next();
    void Previous();
    void First();
    bool IsDatabaseFormat() const;

    int FMode, FValue;
    TMarkExportContext FContext;
    std::unique_ptr<TDataExportEngine> FEngine;
    QString FDataBaseType;
    bool FRunning = false, FFinished = false;
    bool FWidened = false;
    std::vector<QLabel*> FUrls;  // the links' addresses of the criteria rows

    struct Row {
        int32_t LinkId;
        QCheckBox* Check;
        QComboBox* Comparison;
        QComboBox* Value;
        QWidget* Panel;
    };
    std::vector<Row> FRows;
    QStackedWidget* FPages = nullptr;
    QLabel* FMessage = nullptr;
    QPushButton* FCombine = nullptr;
    QCheckBox* FIndexCheck = nullptr;
    QPushButton* FButtons[3]{};
    // Format page.
    QComboBox* FFormat = nullptr;
    QGroupBox *FTextOptions = nullptr, *FDbConnection = nullptr, *FOutput = nullptr, *FDbOptions = nullptr;
    QComboBox *FColSep = nullptr, *FRowSep = nullptr, *FQuote = nullptr;
    QLineEdit *FColCustom = nullptr, *FRowCustom = nullptr;
    QCheckBox *FUpper = nullptr, *FHeader = nullptr, *FDos = nullptr;
    QLineEdit* FFile = nullptr;
    QCheckBox *FErase = nullptr, *FOpenFile = nullptr;
    QLineEdit* FBase = nullptr;
    QCheckBox* FOpenBase = nullptr;
    QSpinBox* FLength = nullptr;
    QCheckBox *FDbUpper = nullptr, *FDbDos = nullptr, *FEmptyTable = nullptr;
    QLineEdit* FTable = nullptr;
    QProgressBar* FProgress = nullptr;
    bool FStartedOnCriteria = false;
};

// Creates the window, shows it modally and frees it. After Ok, mark and map
// mode apply the criteria once more. The result: the dialog's result, and
// in mark mode whether the marking should become the index (`indexOnMarking`).
int ShowMarkExport(int mode, int value, const TMarkExportContext& context, QWidget* parent, bool* indexOnMarking = nullptr);
