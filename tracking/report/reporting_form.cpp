/*
 * Shows a modal progress window while a tracking report is generated on the same thread. The first
 * show queues Run, which hooks the report's callbacks to the label and bar and calls Generate;
 * those callbacks pump the event loop, so the window repaints and a cancel gets through. A cancel
 * only sets FAbort, and Run closes the window once Generate returns.
 */
#include "tracking/report/reporting_form.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TReportingForm::TReportingForm(TTrackingReport& report, const std::vector<TResultRow>* hits, QWidget* parent)
    : QDialog(parent), TTradForm(this), FReport(report), FHits(hits)
{
    setObjectName(QStringLiteral("TReportingForm"));
    setWindowTitle(QStringLiteral("Kestrap 2"));
    auto* v = new QVBoxLayout(this);
    auto* h = new QHBoxLayout;
    FState = new QLabel(this);
    FState->setObjectName(QStringLiteral("LabelState"));
    FState->setMinimumWidth(260);
    h->addWidget(FState, 1);
    FCancel = new QPushButton(QStringLiteral("Annuler"), this);
    FCancel->setObjectName(QStringLiteral("BtnCancel"));
    h->addWidget(FCancel);
    v->addLayout(h);
    FBar = new QProgressBar(this);
    FBar->setRange(0, 100);
    v->addWidget(FBar);
    setFixedWidth(400);
    connect(FCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TReportingForm::~TReportingForm() = default;

void TReportingForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // One generation per window, however often it is activated.
    if (!FStarted) {
        FStarted = true;
        // Queued rather than called, so that the show event returns before the long generation
        // begins.
        QTimer::singleShot(0, this, [this] { Run(); });
    }
}

void TReportingForm::Run()
{
    FRunning = true;
    FReport.OnStateChange = [this] {
        FState->setText(FReport.GetStateText());
        QCoreApplication::processEvents();
    };
    FReport.OnProgress = [this](int action, int percent) {
        FBar->setValue(action == 0 ? 0 : action == 2 ? 100 : percent);
        // Events are handled before FAbort is read, so a click on the button already counts in
        // this call's answer.
        QCoreApplication::processEvents();
        return FAbort;
    };
    const bool ok = FReport.Generate(FHits);
    // Both callbacks capture this window, and the report outlives it.
    FReport.OnStateChange = nullptr;
    FReport.OnProgress = nullptr;
    FRunning = false;
    // Calls the base class directly; a cancel rejects even when Generate succeeded.
    QDialog::done(ok && !FAbort ? QDialog::Accepted : QDialog::Rejected);
}

// Cancel button, Escape and window closing all arrive here through reject.
void TReportingForm::done(int result)
{
    if (FRunning) {  // closing asks the counting pass to stop; Run closes the window
        FAbort = true;
        return;
    }
    QDialog::done(result);
}

bool ExecuteReport(TTrackingReport& report, const std::vector<TResultRow>* hits, QWidget* parent)
{
    TReportingForm form(report, hits, parent);
    return form.exec() == QDialog::Accepted;
}
