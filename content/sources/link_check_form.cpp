/*
 * Shows links in a grid and writes the answers of a link check into it as they arrive. SetLinks
 * fills the rows, StartLinkCheck hands their addresses to the checker in row order, and the
 * checker's index then leads back to the row. The start button and the busy cursor follow the run
 * from a successful start to OnDone. HtmlLinks stands apart and extracts link addresses from HTML
 * text.
 */
#include "content/sources/link_check_form.h"

#include "foundation/translate.h"
#include "tracking/links_grid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

TLinkCheckForm::TLinkCheckForm(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("LinkCheckForm"));
    setWindowTitle(TranslateQ("qsLinkCheckCaption"));
    resize(640, 360);
    auto* layout = new QVBoxLayout(this);
    FGrid = new QTreeWidget(this);
    FGrid->setObjectName(QStringLiteral("DvLinks"));
    FGrid->setRootIsDecorated(false);
    FGrid->setHeaderLabels({TranslateQ("qsLinkCheckAnswer"), TranslateQ("qsLinkCheckAddress")});
    FGrid->header()->resizeSection(0, 200);
    layout->addWidget(FGrid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FStart = new QPushButton(TranslateQ("qsMenuCheckLinks"), this);
    FStart->setObjectName(QStringLiteral("TBXVerifLinks"));
    auto* close = new QPushButton(TranslateQ("qsLinkCheckClose"), this);
    close->setObjectName(QStringLiteral("BtnClose"));
    buttons->addWidget(FStart);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(FStart, &QPushButton::clicked, this, &TLinkCheckForm::StartLinkCheck);
    connect(close, &QPushButton::clicked, this, [this] {
        // Stop() only cuts the list short; OnDone comes later, from the checker's timer, and gives
        // back the button and the cursor.
        FCheck.Stop();
        accept();
    });
    FCheck.OnReport = [this](int index, const QString& answer) {
        // The row may be gone if SetLinks put in a shorter list during the check.
        if (QTreeWidgetItem* row = FGrid->topLevelItem(index)) {
            row->setText(0, AnswerText(answer));
            // The raw answer is kept beside the displayed text, which may be translated.
            row->setData(0, Qt::UserRole, answer);
            FGrid->setCurrentItem(row);
        }
    };
    FCheck.OnDone = [this] {
        FStart->setEnabled(true);
        QApplication::restoreOverrideCursor();
    };
}

QString TLinkCheckForm::AnswerText(const QString& answer)
{
    // An answer without a class is shown as it is; otherwise the translated class comes first,
    // with the raw answer in brackets, as in "text (404)".
    const std::string key = AnswerClassKey(answer.toStdString());
    if (key.empty())
        return answer;
    return TranslateQ(key) + QStringLiteral(" (") + answer + QLatin1Char(')');
}

void TLinkCheckForm::SetLinks(const QStringList& addresses)
{
    FGrid->clear();
    for (const QString& a : addresses)
        FGrid->addTopLevelItem(new QTreeWidgetItem(QStringList{QString(), a}));
}

bool TLinkCheckForm::StartLinkCheck()
{
    QStringList addresses;
    for (int i = 0; i < FGrid->topLevelItemCount(); ++i) {
        FGrid->topLevelItem(i)->setText(0, QString());
        FGrid->topLevelItem(i)->setData(0, Qt::UserRole, QVariant());
        addresses << FGrid->topLevelItem(i)->text(1);
    }
    // A refused start must not touch the cursor: override cursors stack, and OnDone takes off just
    // one for each run.
    if (!FCheck.Start(addresses))
        return false;
    FStart->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    return true;
}

QStringList HtmlLinks(const QString& html)
{
    static const QRegularExpression href(QStringLiteral("<(?:a|area)\\b[^>]*?\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList links;
    auto it = href.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        // Only one of the three groups (double-quoted, single-quoted, bare) takes part in a match
        // and the others are empty, so joining them yields the value.
        QString link = (m.captured(1) + m.captured(2) + m.captured(3)).trimmed();
        link.replace(QLatin1String("&amp;"), QLatin1String("&"));
        // Jumps within the page are left out. Addresses that differ only in case count as one, and
        // the first spelling is kept.
        if (!link.isEmpty() && !link.startsWith(QLatin1Char('#')) &&
            !links.contains(link, Qt::CaseInsensitive))
            links << link;
    }
    return links;
}
