#pragma once
// The splash window: a borderless, always-on-top window of 467 x 377 pixels,
// centred, silver, showing "splash.png" from the program's own folder centred
// (a larger picture is cut by the window). A click or the 30-second timer
// closes it, and closing it ends the program (see main.cpp).
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

// "splash.png" in `programFolder`.
QString SplashPicturePath(const QString& programFolder);

class TfSplashKestrap : public QWidget {
    Q_OBJECT
public:
    explicit TfSplashKestrap(const QString& programFolder, QWidget* parent = nullptr);

    // Empty when the picture is missing or could not be read.
    const QImage& Picture() const { return FPicture; }
    // The error text when the file exists but is no readable PNG.
    const QString& PictureError() const { return FError; }
    // Where the picture lies in the window.
    QRect PictureRect() const;
    QTimer& Timer1() { return FTimer; }

signals:
    // The window was closed (a click, the timer or the window system).
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage FPicture;
    QString FError;
    QTimer FTimer;
};
