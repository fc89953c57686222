#pragma once
// TValidateEdbForm: the small busy window of the sent marking. It is modal,
// stays above the other windows and does its work as soon as it is visible,
// its bar following the addresses marked, then closes itself with the result 1.
#include "foundation/trad_form.h"
#include "recipients/sent_marking.h"

#include <QDialog>
#include <functional>

class QProgressBar;

class TValidateEdbForm : public QDialog, public TTradForm {
public:
    TValidateEdbForm(QWidget* parent, std::function<void(const TSentMarkingProgress&)> work);
    QProgressBar* Progress() const { return FProgress; }
    // Whether the window was on screen while the work ran.
    bool ShownDuringWork() const { return FShownDuringWork; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void(const TSentMarkingProgress&)> FWork;
    QProgressBar* FProgress;
    bool FStarted = false;
    bool FShownDuringWork = false;
};

// Registers the window as the sent marking's busy window, parented to `parent`.
void InstallSentMarkingBusyWindow(QWidget* parent);
