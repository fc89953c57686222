#include "tracking/hit_detail_form.h"

#include "foundation/translate.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <QTableWidget>
#include <QVBoxLayout>

TElidedLine::TElidedLine(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // An address is read whole, on one line of the hint window.
    setProperty("hintMaxWidth", 1024);
}

bool TElidedLine::Elided() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }

void TElidedLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = contentsRect();
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

void TElidedLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // The whole text as a hint only when it does not fit.
    setToolTip(Elided() ? text() : QString());
}

THitDetailForm::THitDetailForm(const TTrackedLinks& links, int32_t linkId, const QString& email, const QStringList& lines,
                               const QString& language, const QString& unsubscribeText, QWidget* parent)
    : QDialog(parent) {
    setObjectName("HitDetailForm");
    setWindowTitle(TranslateQ("qsHitDetailCaption"));
    const int at = links.IndexOfId(linkId);
    const TTrackedLink link = at >= 0 ? links.Items()[size_t(at)] : TTrackedLink{std::string(), false, false, linkId, 0};
    auto* layout = new QVBoxLayout(this);
    QString linkText = UiText(links.TrackedLinkUrl(linkId));
    if (link.Id == -1) linkText = TranslateQ("qsTrackingLinkOpenning");
    else if (link.Unsubscribe && !unsubscribeText.isEmpty())
        linkText = TranslateQ("qsHitUnsubscribe") + " (" + unsubscribeText + ")";
    FUrl = new TElidedLine(linkText, this);
    FUrl->setObjectName("pbUrl");
    auto* mail = new TElidedLine(email, this);
    mail->setObjectName("PbEmail");
    // The count says what it counts.
    FCount = new TElidedLine(UiText(FormatTexts("qsHitDetailCount", {std::to_string(lines.size())})), this);
    FCount->setObjectName("pbNbHits");
    FIcon = new QLabel(this);
    FIcon->setObjectName(link.Unsubscribe ? "ImgUnsubscribeHit" : "ImgLinkHit");
    FIcon->setPixmap(style()
                         ->standardIcon(link.Unsubscribe ? QStyle::SP_DialogCancelButton : QStyle::SP_CommandLink)
                         .pixmap(32, 32));
    const bool fr = language.compare("fr", Qt::CaseInsensitive) == 0;
    // Places are named in French only: elsewhere the grid has no place column.
    const int columns = fr ? 3 : 2;
    FGrid = new QTableWidget(int(lines.size()), columns, this);
    FGrid->setObjectName("HitsDateTimeList");
    QStringList headers{TranslateQ("qsDate"), TranslateQ("qsTime")};
    if (fr) headers << TranslateQ("qsGeoLocalisation");
    FGrid->setHorizontalHeaderLabels(headers);
    FGrid->verticalHeader()->hide();
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->horizontalHeader()->setStretchLastSection(true);
    int placeWidth = 0;
    const QFontMetrics metrics(font());
    for (int r = 0; r < lines.size(); ++r) {
        const QStringList f = lines[r].split('\t');
        for (int c = 0; c < columns && c < f.size(); ++c) FGrid->setItem(r, c, new QTableWidgetItem(f[c]));
        if (fr && f.size() > 2) placeWidth = std::max(placeWidth, metrics.horizontalAdvance(f[2]));
    }
    // The date and time columns as wide as their longest text or caption,
    // fixed; the place takes the rest, and the window opens wide enough for
    // the places it shows (within reason) with their caption.
    auto fixed = [&](int column, const QString& longest) {
        const QString caption = FGrid->horizontalHeaderItem(column)->text();
        const int w = std::max(metrics.horizontalAdvance("77" + caption + "77"), metrics.horizontalAdvance(longest)) + 8;
        FGrid->setColumnWidth(column, w);
        FGrid->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        return w;
    };
    const int fixedWidth = fixed(0, "77/77/777777") + fixed(1, fr ? "77:777" : "77:777 am");
    if (fr)
        placeWidth = std::clamp(
            std::max(placeWidth, metrics.horizontalAdvance("77" + FGrid->horizontalHeaderItem(2)->text() + "77")) + 12, 120, 420);
    else
        FGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch), placeWidth = 0;
    FGrid->setMinimumWidth(fixedWidth + placeWidth + FGrid->verticalScrollBar()->sizeHint().width() + 2 * FGrid->frameWidth());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText("O&K");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* head = new QHBoxLayout;
    auto* lines3 = new QVBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(FUrl), static_cast<QWidget*>(mail), static_cast<QWidget*>(FCount)})
        lines3->addWidget(w);
    head->addWidget(FIcon, 0, Qt::AlignTop);
    head->addLayout(lines3, 1);
    layout->addLayout(head);
    layout->addWidget(FGrid);
    layout->addWidget(buttons);
    FGrid->setFocus();
}

QString THitDetailForm::LinkText() const { return FUrl->text(); }
QString THitDetailForm::CountText() const { return FCount->text(); }

void ShowHitDetail(const TTrackedLinks& links, int32_t linkId, const QString& email, const QStringList& lines,
                   const QString& language, const QString& unsubscribeText, QWidget* parent) {
    THitDetailForm form(links, linkId, email, lines, language, unsubscribeText, parent);
    form.exec();
}
