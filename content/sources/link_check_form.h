#pragma once
// The link check window: the message's links, one row each, with the answer
// of the last check written into the row while the check goes on.
#include "content/sources/fetch_run.h"
#include "foundation/trad_form.h"

#include <QDialog>

class QPushButton;
class QTreeWidget;

class TLinkCheckForm : public QDialog, public TTradForm {
    Q_OBJECT
public:
    explicit TLinkCheckForm(QWidget* parent = nullptr);

    void SetLinks(const QStringList& addresses);
    // Clears the answers and checks every row; false while a check runs.
    bool StartLinkCheck();
    TLinkCheck& Check() { return FCheck; }
    QTreeWidget* Grid() const { return FGrid; }
    // The answer cell of a row as the window shows it.
    static QString AnswerText(const QString& answer);

private:
    TLinkCheck FCheck;
    QTreeWidget* FGrid;
    QPushButton* FStart;
};

// The distinct links (href) of an HTML text, in document order.
QStringList HtmlLinks(const QString& html);
