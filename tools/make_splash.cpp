// Draws the splash picture "splash/splash.png" (467 x 377): the product's name
// over a paper plane leaving a trail of envelopes. Build and run by hand:
//   cmake --build build --target make_splash && QT_QPA_PLATFORM=offscreen build/bin/make_splash splash/splash.png
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {
void Envelope(QPainter& p, QPointF centre, double w, double angle, double alpha)
{
    p.save();
    p.translate(centre);
    p.rotate(angle);
    const double h = w * 0.64;
    const QRectF r(-w / 2, -h / 2, w, h);
    p.setPen(QPen(QColor(255, 255, 255, int(220 * alpha)), 1.4));
    p.setBrush(QColor(255, 255, 255, int(60 * alpha)));
    p.drawRoundedRect(r, 2, 2);
    QPainterPath flap;
    flap.moveTo(r.topLeft());
    flap.lineTo(0, h * 0.08);
    flap.lineTo(r.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
    p.restore();
}
}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("splash.png");
    QImage image(467, 377, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, 467, 377);
    sky.setColorAt(0.0, QColor(16, 42, 84));
    sky.setColorAt(0.55, QColor(22, 92, 125));
    sky.setColorAt(1.0, QColor(33, 150, 140));
    p.fillRect(image.rect(), sky);
    QRadialGradient glow(QPointF(350, 90), 220);
    glow.setColorAt(0, QColor(255, 255, 255, 60));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(image.rect(), glow);

    // The trail: a dotted curve from the lower left to the plane.
    QPainterPath trail;
    trail.moveTo(10, 196);
    trail.cubicTo(110, 206, 200, 130, 330, 118);
    p.setPen(QPen(QColor(255, 255, 255, 110), 2, Qt::DashLine, Qt::RoundCap));
    p.drawPath(trail);
    Envelope(p, {62, 196}, 28, -4, 0.55);
    Envelope(p, {146, 180}, 34, -12, 0.75);
    Envelope(p, {236, 146}, 40, -20, 0.95);

    // The paper plane.
    p.save();
    p.translate(360, 105);
    p.rotate(-16);
    QPainterPath wing;
    wing.moveTo(-46, 8);
    wing.lineTo(52, -24);
    wing.lineTo(-10, 30);
    wing.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(wing);
    QPainterPath fold;
    fold.moveTo(-10, 30);
    fold.lineTo(52, -24);
    fold.lineTo(2, 44);
    fold.closeSubpath();
    p.setBrush(QColor(206, 226, 238));
    p.drawPath(fold);
    p.restore();

    // The name and the line under it.
    QFont title(QStringLiteral("DejaVu Sans"), 40, QFont::Bold);
    p.setFont(title);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRectF(34, 220, 400, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kestrap 2"));
    QFont sub(QStringLiteral("DejaVu Sans"), 13);
    p.setFont(sub);
    p.setPen(QColor(220, 238, 240));
    p.drawText(QRectF(38, 278, 400, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("E-mailing  \u00b7  campaigns  \u00b7  tracking"));
    p.setPen(QPen(QColor(255, 255, 255, 140), 1));
    p.drawLine(QPointF(38, 308), QPointF(250, 308));
    QFont small(QStringLiteral("DejaVu Sans"), 9);
    p.setFont(small);
    p.setPen(QColor(210, 230, 235));
    p.drawText(QRectF(38, 340, 400, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Brenlow Software"));
    p.end();
    return image.save(out, "PNG") ? 0 : 1;
}
