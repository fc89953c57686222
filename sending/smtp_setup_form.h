#pragma once
// The SMTP settings dialog: the part of a campaign's SMTP record that the
// sending page does not show (port, time-out, connection security and the
// authentication). The server and the sender are edited on the page.
#include "foundation/trad_form.h"
#include "sending/smtp_client.h"

#include <QDialog>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The up-down beside a number edit: a position held within its range.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(int min, int max, int position, QWidget* parent = nullptr);
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    int Position() const { return FPosition; }
    void SetPosition(int position);
    // A click on an arrow: the new position, to be written into the edit.
    std::function<void(int position)> OnClick;
    void Step(int delta);

private:
    int FMin, FMax, FPosition;
};

// A number typed into an up-down's edit: held within the range; text that is
// no number gives 1, with `invalid` set (the caller beeps).
int HeldNumber(const QString& text, int min, int max, bool& invalid);

class TSmtpSetupForm : public QDialog, public TTradForm {
    Q_OBJECT
public:
    explicit TSmtpSetupForm(QWidget* parent = nullptr);

    QLineEdit* PortText() const { return FPortText; }
    QLineEdit* TimeoutText() const { return FTimeoutText; }
    TUpDown* PortEdit() const { return FPort; }
    TUpDown* TimeoutEdit() const { return FTimeout; }
    QCheckBox* AuthBox() const { return FAuth; }
    QLineEdit* AuthUsername() const { return FUser; }
    QLineEdit* AuthPassword() const { return FPassword; }
    QComboBox* Security() const { return FSecurity; }

    // The record into the dialog; a port of 0 becomes 25 and a time-out of 0
    // becomes 60 in the record itself.
    void SmtpSettingsToForm(TSmtpSetup& record);
    // The dialog into the record (0 stored as 25 and 60). Server and sender
    // are left as they are.
    void SmtpSettingsFromForm(TSmtpSetup& record) const;
    void AuthClicked();

    std::function<void()> OnBeep;

private:
    void EditTyped(QLineEdit* edit, TUpDown* upDown);
    QLineEdit* FPortText;
    QLineEdit* FTimeoutText;
    TUpDown* FPort;
    TUpDown* FTimeout;
    QCheckBox* FAuth;
    QLabel* FUserLabel;
    QLabel* FPasswordLabel;
    QLineEdit* FUser;
    QLineEdit* FPassword;
    QComboBox* FSecurity;
};

// Runs the dialog on the record; true (record changed, `modified` called)
// when the user confirmed.
bool SmtpSetupButClick(TSmtpSetup& record, QWidget* parent, const std::function<void()>& modified,
                       const std::function<void(TSmtpSetupForm&)>& prepare = {});
