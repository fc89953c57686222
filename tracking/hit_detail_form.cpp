/*
 * Builds and runs the modal window that lists one recipient's hits on one tracked link. The
 * constructor fills the head lines, loads the hit lines into the grid's data list, then measures
 * texts to fix the leading columns. Their total width is kept in FFixedWidth, and
 * ResizePlaceColumn gives the last column what remains. It runs at the end of construction, then
 * again when the grid is resized or reports a column change.
 */
#include "tracking/hit_detail_form.h"

#include "datalist/grid/data_view.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"

#include <QEvent>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <QVBoxLayout>

// The Ignored policy keeps a long text from widening the window: the layout gives the label what
// is left, and the text is cut to that.
TElidedLine::TElidedLine(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // An address is read whole, on one line of the hint window.
    setProperty("hintMaxWidth", 1024);
}

bool TElidedLine::Elided() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }

// Replaces QLabel's own drawing. It cuts to the same contentsRect that Elided measures, so the
// ellipsis and the hint go together.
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

THitDetailForm::THitDetailForm(const TTrackedLinks& links, const TTrackedLink& link, const QString& email,
                               const QStringList& lines, const QString& language, const QString& unsubscribeText,
                               QWidget* parent)
    : QDialog(parent) {
    setObjectName("HitDetailForm");
    setWindowTitle(TranslateQ("qsHitDetailCaption"));
    auto* layout = new QVBoxLayout(this);
    QString linkText = UiText(links.TrackedLinkUrl(link.Id));
    // The entry with Id -1 takes the opening caption before the unsubscribe test is made. An
    // unsubscribe link without unsubscribeText keeps its plain address.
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
    FGrid = new TDataView(this);
    FGrid->setObjectName("HitsDateTimeList");
    FGrid->SetOptions(goRowSelect | goCellSelect | goColSize | goColSort | goHorzLine | goVertLine);
    TDataList& list = *FGrid->DataList();
    list.ParseOptions = 0;
    list.SetLineFormat(fr ? "Date\tTime\tPlace" : "Date\tTime");
    list.SetSplitChar('\t');
    list.BeginUpdate();
    for (const QString& line : lines) list.AddRow(cp1252::FromQString(line));
    list.EndUpdate();
    // The columns come from the line format, so they are rebuilt before GetCol fetches them for
    // their captions.
    FGrid->RebuildCols();
    const char* keys[3] = {"qsDate", "qsTime", "qsGeoLocalisation"};
    for (int c = 0; c < columns; ++c) {
        TCol* col = FGrid->GetCol(c);
        col->Caption = Translate(keys[c]);
        col->ReadOnly = true;
    }
    FGrid->RefreshRows();
    // The date and time columns as wide as the larger of their caption and
    // their longest text, fixed; the last column takes the rest of the grid.
    const QFontMetrics metrics(FGrid->font());
    // The runs of 7 are only measured, never shown: they stand for digits and padding. If the
    // padded caption measures 60 pixels and the longest text 80, the column is 88 wide. Equal
    // minimum and maximum hold it there.
    auto fixed = [&](int column, const QString& longest) {
        TCol* col = FGrid->GetCol(column);
        const int w = std::max(metrics.horizontalAdvance("77" + UiText(col->Caption) + "77"), metrics.horizontalAdvance(longest)) + 8;
        col->SetMinWidth(w);
        col->SetMaxWidth(w);
        col->SetWidth(w);
        col->Flags &= uint16_t(~cfSizable);
        return w;
    };
    FFixedWidth = fixed(0, "77/77/777777");
    int lastWidth = 0;
    if (fr) {
        // In French the time is a fixed column too, so only the place stretches; otherwise the
        // time is the last column and stays out of FFixedWidth.
        FFixedWidth += fixed(1, "77:777");
        // The window opens wide enough for the places it shows (within reason).
        for (int r = 0; r < list.GetRowCount(); ++r)
            lastWidth = std::max(lastWidth, metrics.horizontalAdvance(UiText(list.GetRow(r)->GetField(2))));
        // A longest text of 300 pixels gives 312; one of 500 is held at 420, and a list without
        // rows still gets at least 120.
        lastWidth = std::clamp(
            std::max(lastWidth, metrics.horizontalAdvance("77" + UiText(FGrid->GetCol(2)->Caption) + "77")) + 12, 120, 420);
    } else {
        lastWidth = std::max(metrics.horizontalAdvance("77" + UiText(FGrid->GetCol(1)->Caption) + "77"),
                             metrics.horizontalAdvance("77:777 am")) + 8;
    }
    // The 18 is the same allowance that ResizePlaceColumn takes off, so at this minimum the last
    // column still gets lastWidth.
    FGrid->setMinimumWidth(FFixedWidth + lastWidth + 18 + 2 * FGrid->frameWidth());
    FGrid->setMinimumHeight(FGrid->HeaderHeight() + 6 * FGrid->RowHeight() + 2 * FGrid->frameWidth());
    FGrid->OnColsChange = [this](TCustomGrille*) { ResizePlaceColumn(); };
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
    layout->addWidget(FGrid, 1);
    layout->addWidget(buttons);
    FGrid->installEventFilter(this);
    ResizePlaceColumn();
    FGrid->setFocus();
}

bool THitDetailForm::eventFilter(QObject* watched, QEvent* event) {
    // The grid already has its new size when this event arrives; passing the event on lets the
    // grid handle it too.
    if (watched == FGrid && event->type() == QEvent::Resize) ResizePlaceColumn();
    return QDialog::eventFilter(watched, event);
}

void THitDetailForm::ResizePlaceColumn() {
    // The last column (the place, or the time where no place is named)
    // takes the grid's width less 18, and 17 more when every row fits
    // without a scroll bar.
    TCol* place = FGrid->GetCol(FGrid->GetColCount() - 1);
    // Setting the width below can bring a call back here through OnColsChange; FResizing turns
    // that nested call away.
    if (!place || FResizing) return;
    FResizing = true;
    // With 500 pixels inside the frame and 200 fixed, the column gets 282, or 299 when no scroll
    // bar is needed.
    int width = FGrid->contentsRect().width() - FFixedWidth - 18;
    if (FGrid->TotalHeight() <= FGrid->contentsRect().height()) width += 17;
    width = std::max(width, 40);
    if (place->Width != width) place->SetWidth(width);
    FResizing = false;
}

QString THitDetailForm::LinkText() const { return FUrl->text(); }
QString THitDetailForm::CountText() const { return FCount->text(); }

void ShowHitDetail(const TTrackedLinks& links, const TTrackedLink& link, const QString& email, const QStringList& lines,
                   const QString& language, const QString& unsubscribeText, QWidget* parent) {
    // exec returns only once the window is closed, so the form can live on the stack.
    THitDetailForm form(links, link, email, lines, language, unsubscribeText, parent);
    form.exec();
}
