#pragma once
// The spam verdict window: a picture (not spam, spam, unavailable), the
// verdict's text and an OK button.
#include <QDialog>
#include <QPixmap>

class QLabel;

// The three verdict pictures, drawn once.
QPixmap VerdictPicture(int verdict);

class TFormZuziDudo : public QDialog {
    Q_OBJECT
public:
    explicit TFormZuziDudo(QWidget* parent = nullptr);
    // Sets the caption, picture and text of the verdict (0, 1 or 255).
    void SetVerdict(int verdict);
    // Computes nothing itself: shows `verdict` modally.
    int ShowVerdict(int verdict);
    QString MessageText() const;
    const QPixmap& Picture() const { return FPicture; }

private:
    QWidget* FIcon;
    QLabel* FMessage;
    QPixmap FPicture;
};
