#include "tracking/hit_detail_form.h"

#include "foundation/translate.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

THitDetailForm::THitDetailForm(const TTrackedLink& link, const QString& email, const QStringList& lines,
                               const QString& language, const QString& unsubscribeText, QWidget* parent)
    : QDialog(parent) {
    setObjectName("HitDetailForm");
    setWindowTitle(QString::fromUtf8("Détail des évènements..."));
    auto* layout = new QVBoxLayout(this);
    QString linkText = QString::fromStdString(link.Url);
    if (link.Id == -1) linkText = TranslateQ("qsTrackingLinkOpenning");
    else if (link.Unsubscribe && !unsubscribeText.isEmpty())
        linkText = TranslateQ("qsHitUnsubscribe") + " (" + unsubscribeText + ")";
    FUrl = new QLabel(linkText, this);
    FUrl->setObjectName("pbUrl");
    auto* mail = new QLabel(email, this);
    mail->setObjectName("PbEmail");
    auto* count = new QLabel(QString::number(lines.size()), this);
    count->setObjectName("pbNbHits");
    const bool fr = language.compare("fr", Qt::CaseInsensitive) == 0;
    FGrid = new QTableWidget(int(lines.size()), 3, this);
    FGrid->setObjectName("HitsDateTimeList");
    FGrid->setHorizontalHeaderLabels(
        {TranslateQ("qsDate"), TranslateQ("qsTime"), fr ? TranslateQ("qsGeoLocalisation") : QString()});
    FGrid->verticalHeader()->hide();
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < lines.size(); ++r) {
        const QStringList f = lines[r].split('\t');
        for (int c = 0; c < 3 && c < f.size(); ++c) FGrid->setItem(r, c, new QTableWidgetItem(f[c]));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText("O&K");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    for (QWidget* w : {static_cast<QWidget*>(FUrl), static_cast<QWidget*>(mail), static_cast<QWidget*>(count),
                       static_cast<QWidget*>(FGrid), static_cast<QWidget*>(buttons)})
        layout->addWidget(w);
    FGrid->setFocus();
}

QString THitDetailForm::LinkText() const { return FUrl->text(); }

void ShowHitDetail(const TTrackedLink& link, const QString& email, const QStringList& lines, const QString& language,
                   const QString& unsubscribeText, QWidget* parent) {
    THitDetailForm form(link, email, lines, language, unsubscribeText, parent);
    form.exec();
}
