#include "splash/splash_form.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>

QString SplashPicturePath(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("splash.png"));
}

TfSplashKestrap::TfSplashKestrap(const QString& programFolder, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen)
{
    setObjectName(QStringLiteral("fSplashKestrap"));
    setWindowTitle(QStringLiteral("fSplashKestrap"));
    setFixedSize(467, 377);
    // The whole window is painted at once: no background flash before the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);

    const QString path = SplashPicturePath(programFolder);
    if (QFileInfo::exists(path)) {
        QImageReader reader(path, "png");
        FPicture = reader.read();
        if (FPicture.isNull())
            FError = reader.errorString();
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    FTimer.setSingleShot(true);
    // 30 000 ms, not a coarse timer's 5 % early.
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(30000);
    connect(&FTimer, &QTimer::timeout, this, &QWidget::close);
    FTimer.start();
}

QRect TfSplashKestrap::PictureRect() const
{
    if (FPicture.isNull())
        return {};
    QRect r(QPoint(0, 0), FPicture.size());
    r.moveCenter(rect().center());
    return r;
}

void TfSplashKestrap::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    if (!FPicture.isNull())
        p.drawImage(PictureRect().topLeft(), FPicture);
}

void TfSplashKestrap::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    emit Closed();
}

void TfSplashKestrap::mousePressEvent(QMouseEvent*)
{
    close();
}
