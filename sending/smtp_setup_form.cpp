#include "sending/smtp_setup_form.h"

#include "foundation/translate.h"
#include "platform/cp1252.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TUpDown::TUpDown(int min, int max, int position, QWidget* parent)
    : QWidget(parent), FMin(min), FMax(max), FPosition(std::clamp(position, min, max))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int delta : {1, -1}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setAutoRepeat(true);
        arrow->setFixedSize(16, 11);
        connect(arrow, &QToolButton::clicked, this, [this, delta] { Step(delta); });
        layout->addWidget(arrow);
    }
}

void TUpDown::SetPosition(int position)
{
    FPosition = std::clamp(position, FMin, FMax);
}

void TUpDown::Step(int delta)
{
    SetPosition(FPosition + delta);
    if (OnClick)
        OnClick(FPosition);
}

int HeldNumber(const QString& text, int min, int max, bool& invalid)
{
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    invalid = !ok;
    if (!ok)
        return 1;
    return int(std::clamp<qlonglong>(n, min, max));
}

TSmtpSetupForm::TSmtpSetupForm(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("TSmtpSetupForm"));
    setWindowTitle(QStringLiteral("Paramètres du serveur SMTP"));
    OnBeep = [] { QApplication::beep(); };

    FPortText = new QLineEdit(QStringLiteral("0"), this);
    FPortText->setObjectName(QStringLiteral("_PortEdit"));
    FPort = new TUpDown(0, 65535, 0, this);  // every TCP port
    FPort->setObjectName(QStringLiteral("PortEdit"));
    FTimeoutText = new QLineEdit(QStringLiteral("0"), this);
    FTimeoutText->setObjectName(QStringLiteral("_TimeoutEdit"));
    FTimeout = new TUpDown(0, 1000, 1, this);
    FTimeout->setObjectName(QStringLiteral("TimeoutEdit"));
    for (QLineEdit* e : {FPortText, FTimeoutText})
        e->setMaximumWidth(70);
    FAuth = new QCheckBox(QStringLiteral("Mon serveur requiert une authentification"), this);
    FAuth->setObjectName(QStringLiteral("AUthCb"));
    FUserLabel = new QLabel(QStringLiteral("Nom du compte : "), this);
    FUserLabel->setObjectName(QStringLiteral("lblAuthUsername"));
    FPasswordLabel = new QLabel(QStringLiteral("Mot de passe : "), this);
    FPasswordLabel->setObjectName(QStringLiteral("lblAuthPassword"));
    for (QLabel* l : {FUserLabel, FPasswordLabel})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FUser = new QLineEdit(this);
    FUser->setObjectName(QStringLiteral("AuthUsername"));
    FPassword = new QLineEdit(this);
    FPassword->setObjectName(QStringLiteral("AuthPassword"));
    FPassword->setEchoMode(QLineEdit::Password);
    FUserLabel->setBuddy(FUser);
    FPasswordLabel->setBuddy(FPassword);
    auto* securityLabel = new QLabel(QStringLiteral("Sécurité de la connexion : "), this);
    securityLabel->setObjectName(QStringLiteral("LblSecurity"));
    FSecurity = new QComboBox(this);
    FSecurity->setObjectName(QStringLiteral("SecurityCombo"));
    FSecurity->addItems({TranslateQ("qsSmtpSecurityAuto"), TranslateQ("qsSmtpSecurityStartTls"),
                         TranslateQ("qsSmtpSecurityTls")});
    securityLabel->setBuddy(FSecurity);

    auto* portLabel = new QLabel(QStringLiteral("Port : "), this);
    portLabel->setObjectName(QStringLiteral("LblPort"));
    auto* timeoutLabel = new QLabel(QStringLiteral("Temps maximum d'attente de la réponse du serveur  :"), this);
    timeoutLabel->setObjectName(QStringLiteral("LblTimeOut"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkBut"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("CancelBut"));
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });

    auto numberRow = [this](QLineEdit* edit, TUpDown* upDown) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(edit);
        row->addWidget(upDown);
        row->addStretch();
        connect(edit, &QLineEdit::textEdited, this, [this, edit, upDown] { EditTyped(edit, upDown); });
        upDown->OnClick = [edit](int position) { edit->setText(QString::number(position)); };
        return row;
    };
    auto* grid = new QGridLayout;
    grid->addWidget(portLabel, 0, 0);
    grid->addLayout(numberRow(FPortText, FPort), 0, 1);
    grid->addWidget(timeoutLabel, 1, 0);
    grid->addLayout(numberRow(FTimeoutText, FTimeout), 1, 1);
    grid->addWidget(securityLabel, 2, 0);
    grid->addWidget(FSecurity, 2, 1);
    grid->addWidget(FAuth, 3, 0, 1, 2);
    grid->addWidget(FUserLabel, 4, 0);
    grid->addWidget(FUser, 4, 1);
    grid->addWidget(FPasswordLabel, 5, 0);
    grid->addWidget(FPassword, 5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(FAuth, &QCheckBox::clicked, this, &TSmtpSetupForm::AuthClicked);
    AuthClicked();
    TranslateForm();
}

void TSmtpSetupForm::EditTyped(QLineEdit* edit, TUpDown* upDown)
{
    bool invalid = false;
    const int n = HeldNumber(edit->text(), upDown->Min(), upDown->Max(), invalid);
    if (invalid && OnBeep)
        OnBeep();
    edit->setText(QString::number(n));
    upDown->SetPosition(n);
}

void TSmtpSetupForm::AuthClicked()
{
    const bool on = FAuth->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(FUser), static_cast<QWidget*>(FUserLabel),
                       static_cast<QWidget*>(FPassword), static_cast<QWidget*>(FPasswordLabel)})
        w->setEnabled(on);
}

void TSmtpSetupForm::SmtpSettingsToForm(TSmtpSetup& record)
{
    if (record.Port == 0)
        record.Port = 25;
    if (record.TimeOut == 0)
        record.TimeOut = 60;
    FTimeout->SetPosition(record.TimeOut);
    FTimeoutText->setText(QString::number(FTimeout->Position()));
    FPort->SetPosition(record.Port);
    FPortText->setText(QString::number(FPort->Position()));
    FUser->setText(cp1252::ToQString(record.UserName));
    FPassword->setText(cp1252::ToQString(record.Password));
    FAuth->setChecked(record.Auth);
    FSecurity->setCurrentIndex(std::clamp(record.Security, int(ssAutomatic), int(ssImplicitTls)));
    AuthClicked();
}

void TSmtpSetupForm::SmtpSettingsFromForm(TSmtpSetup& record) const
{
    record.TimeOut = FTimeout->Position() == 0 ? 60 : FTimeout->Position();
    record.UserName = cp1252::FromQString(FUser->text());
    record.Password = cp1252::FromQString(FPassword->text());
    record.Auth = FAuth->isChecked();
    record.Port = FPort->Position() == 0 ? 25 : FPort->Position();
    record.Security = FSecurity->currentIndex();
}

bool SmtpSetupButClick(TSmtpSetup& record, QWidget* parent, const std::function<void()>& modified,
                       const std::function<void(TSmtpSetupForm&)>& prepare)
{
    TSmtpSetupForm form(parent);
    form.SmtpSettingsToForm(record);
    if (prepare)
        prepare(form);
    if (form.exec() != 1)
        return false;
    form.SmtpSettingsFromForm(record);
    if (modified)
        modified();
    return true;
}
