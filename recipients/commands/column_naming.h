#pragma once
// TFormColNaming: the column properties dialog of the recipient grid, an
// edit for the column's name and a box that makes it the e-mail column. The
// e-mail column shows both controls disabled (the role moves only to
// another column). OK gives 1, Cancel 2.
#include "foundation/trad_form.h"
#include "recipients/commands/recipient_commands.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

class TFormColNaming : public QDialog, public TTradForm {
public:
    explicit TFormColNaming(QWidget* parent = nullptr);

    QLineEdit* ColName() const { return FName; }
    QCheckBox* ColIsEmails() const { return FEmails; }
    void Show(const TColumnNaming& current);
    TColumnNaming Chosen() const;

private:
    QLineEdit* FName;
    QCheckBox* FEmails;
    bool FLocked = false;
};

// The dialog as the grid commands' column dialog: false when cancelled.
bool RunColumnNaming(QWidget* parent, const TColumnNaming& current, TColumnNaming& chosen);
