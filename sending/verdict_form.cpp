#include "sending/verdict_form.h"

#include "foundation/translate.h"
#include "sending/spam_check.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPixmap Draw(int verdict)
{
    const int size = 64;
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = verdict == svNotSpam ? QColor(0x2E, 0x9E, 0x44) : verdict == svIsSpam ? QColor(0xD0, 0x30, 0x30)
                                                                                              : QColor(0x8A, 0x8F, 0x98);
    p.setPen(QPen(fill.darker(130), 2));
    p.setBrush(fill);
    p.drawEllipse(QRectF(3, 3, size - 6, size - 6));
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (verdict == svNotSpam) {
        QPainterPath tick;
        tick.moveTo(18, 33);
        tick.lineTo(28, 44);
        tick.lineTo(47, 21);
        p.drawPath(tick);
    } else if (verdict == svIsSpam) {
        p.drawLine(QPointF(21, 21), QPointF(43, 43));
        p.drawLine(QPointF(43, 21), QPointF(21, 43));
    } else {
        QFont font = p.font();
        font.setPixelSize(40);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("?"));
    }
    return pix;
}

// Paints its picture centred in itself.
class TPaintBox : public QWidget {
public:
    explicit TPaintBox(const QPixmap& picture, QWidget* parent) : QWidget(parent), FPicture(picture)
    {
        setFixedSize(72, 72);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawPixmap((width() - FPicture.width()) / 2, (height() - FPicture.height()) / 2, FPicture);
    }

private:
    const QPixmap& FPicture;
};

}  // namespace

QPixmap VerdictPicture(int verdict)
{
    static const QPixmap pictures[3] = {Draw(svNotSpam), Draw(svIsSpam), Draw(svUnavailable)};
    return pictures[verdict == svNotSpam ? 0 : verdict == svIsSpam ? 1 : 2];
}

TFormZuziDudo::TFormZuziDudo(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormZuziDudo"));
    FIcon = new TPaintBox(FPicture, this);
    FIcon->setObjectName(QStringLiteral("PaintBoxIcon"));
    FMessage = new QLabel(this);
    FMessage->setObjectName(QStringLiteral("LabelMessage"));
    FMessage->setWordWrap(true);
    auto* ok = new QPushButton(TranslateQ("qsOk"), this);
    ok->setObjectName(QStringLiteral("OkBut"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(FIcon);
    row->addWidget(FMessage, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(ok, 0, Qt::AlignRight);
    setMinimumWidth(360);
}

void TFormZuziDudo::SetVerdict(int verdict)
{
    setWindowTitle(TranslateQ("qsCheck47"));
    const char* key = verdict == svNotSpam ? "qsCheck49" : verdict == svIsSpam ? "qsCheck48" : "qsCheck50";
    FPicture = VerdictPicture(verdict);
    FMessage->setText(TranslateQ(key));
    FIcon->update();
}

int TFormZuziDudo::ShowVerdict(int verdict)
{
    SetVerdict(verdict);
    return exec();
}

QString TFormZuziDudo::MessageText() const
{
    return FMessage->text();
}
