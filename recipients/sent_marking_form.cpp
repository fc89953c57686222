/*
 * Runs the sent marking inside a modal window whose bar follows it, all on the calling thread. The
 * registered callback builds one window per marking; exec() shows it, the first show event queues
 * the work, and done(1) ends exec() once the work is over. The caller therefore gets control back
 * only after the marking is complete.
 */
#include "recipients/sent_marking_form.h"

#include "foundation/busy_cursor.h"

#include "recipients/sent_marking.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

TValidateEdbForm::TValidateEdbForm(QWidget* parent, std::function<void(const TSentMarkingProgress&)> work)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      TTradForm(this), FWork(std::move(work))
{
    setObjectName(QStringLiteral("TValidateEdbForm"));
    setWindowTitle(QStringLiteral("Kestrap 2"));
    setModal(true);
    setCursor(Qt::WaitCursor);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image1"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto* message = new QLabel(QString::fromUtf8("Validation des envois en cours, veuillez patienter."), this);
    message->setObjectName(QStringLiteral("Label1"));
    message->setWordWrap(true);
    top->addWidget(icon);
    top->addWidget(message, 1);
    layout->addLayout(top);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("ProgressBar1"));
    FProgress->setMinimum(0);
    FProgress->setMaximum(0);  // busy until the work tells how far it goes
    layout->addWidget(FProgress);
}

void TValidateEdbForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window hidden and shown again gets another show event; the flag keeps the work from
    // running twice.
    if (FStarted)
        return;
    FStarted = true;
    // The work starts once the window is painted, so that it is seen while it runs.
    QTimer::singleShot(0, this, [this] {
        repaint();
        FShownDuringWork = isVisible();
        {
            // The inner block ends the busy cursor before done(1) closes the window.
            const TBusyCursor busy;
            if (FWork)
                FWork([this](int position, int max) {
                    // The maximum is set first because QProgressBar ignores a value outside its
                    // range. With 25 addresses the maximum is 24 and events are processed at 0, 10
                    // and 20.
                    FProgress->setMaximum(std::max(max, 0));
                    FProgress->setValue(std::clamp(position, 0, std::max(max, 0)));
                    // The window repaints every ten addresses; the user cannot act meanwhile.
                    if (position % 10 == 0)
                        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                });
        }
        done(1);
    });
}

void InstallSentMarkingBusyWindow(QWidget* parent)
{
    // The callback can outlive the widget; the guarded pointer then reads null and the window
    // opens without a parent.
    QPointer<QWidget> owner(parent);
    SetSentMarkingBusy([owner](const std::function<void(const TSentMarkingProgress&)>& work) {
        TValidateEdbForm window(owner, work);
        window.exec();
    });
}
