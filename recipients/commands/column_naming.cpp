/*
 * Builds the column dialog in code and runs it modally for one edit. RunColumnNaming fills the
 * controls through Show, waits in exec, then reads them back through Chosen if the dialog was
 * accepted. Names change between cp1252 bytes and Qt's Unicode text at those two points.
 */
#include "recipients/commands/column_naming.h"

#include "platform/cp1252.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormColNaming::TFormColNaming(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("TFormColNaming"));
    setWindowTitle(QStringLiteral("Column"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Name"), this);
    label->setObjectName(QStringLiteral("LabelColName"));
    layout->addWidget(label);
    FName = new QLineEdit(this);
    FName->setObjectName(QStringLiteral("ColName"));
    label->setBuddy(FName);
    layout->addWidget(FName);
    FEmails = new QCheckBox(QStringLiteral("E-mails"), this);
    FEmails->setObjectName(QStringLiteral("cbColIsEmails"));
    layout->addWidget(FEmails);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("BtnOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
}

void TFormColNaming::Show(const TColumnNaming& current)
{
    FName->setText(cp1252::ToQString(current.Name));
    FEmails->setChecked(current.Email);
    // Kept as a member because Chosen hands the flag back with the result; the dialog itself has
    // no control that changes it.
    FLocked = current.Locked;
    FName->setEnabled(!FLocked);
    FEmails->setEnabled(!FLocked);
    FName->selectAll();
}

TColumnNaming TFormColNaming::Chosen() const
{
    // Disabled controls still report their text and check state, so a locked column comes back
    // with the values Show put in.
    return {cp1252::FromQString(FName->text()), FEmails->isChecked(), FLocked};
}

bool RunColumnNaming(QWidget* parent, const TColumnNaming& current, TColumnNaming& chosen)
{
    TFormColNaming dialog(parent);
    dialog.Show(current);
    // Escape or the window's close button ends a QDialog with 0, and Cancel gives 2, so anything
    // but 1 counts as cancelled and leaves chosen untouched.
    if (dialog.exec() != 1)
        return false;
    chosen = dialog.Chosen();
    return true;
}
