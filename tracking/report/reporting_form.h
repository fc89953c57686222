#pragma once
// TReportingForm: the small modal window that runs one report generation
// and shows its state and progress; "Annuler" or the close box cancel the
// counting pass (the pages already in the output folder stay).
#include "foundation/trad_form.h"
#include "tracking/report/tracking_report.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class TReportingForm : public QDialog, public TTradForm {
    Q_OBJECT
public:
    TReportingForm(TTrackingReport& report, const std::vector<TResultRow>* hits, QWidget* parent = nullptr);
    ~TReportingForm() override;
    QLabel* StateLabel() const { return FState; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void Run();

    TTrackingReport& FReport;
    const std::vector<TResultRow>* FHits;
    QLabel* FState;
    QProgressBar* FBar;
    QPushButton* FCancel;
    bool FStarted = false, FRunning = false, FAbort = false;
};

// Runs a whole generation through the window; true when the pages were made.
bool ExecuteReport(TTrackingReport& report, const std::vector<TResultRow>* hits, QWidget* parent);
