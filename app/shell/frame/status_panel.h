#pragma once
// TStatusImagePanel: a panel of the main window's status bar that shows a
// picture before its text (the last panel: the marked count, the link under
// the mouse). The picture is drawn in the panel's left margin, so the text
// stays the label's own and reads as before.
#include <QLabel>
#include <QPixmap>

// The pictures of the last panel, by their image numbers.
enum : int {
    siNone = -1,
    siMarked = 2,           // tagged rows
    siTrackedLink = 3,      // a tracked link
    siUnsubscribeLink = 4,  // the unsubscribe link
    siLegend = 5,           // the results grid's legend
};

// The picture of an image number; null for siNone and unknown numbers.
QPixmap StatusPanelPicture(int image);

class TStatusImagePanel : public QLabel {
    Q_OBJECT
public:
    explicit TStatusImagePanel(QWidget* parent = nullptr);
    void SetImage(int image);
    int Image() const { return FImage; }
    // Text and picture together, as the panel is one thing to its callers.
    void Show(const QString& text, int image);
    void ClearPanel() { Show(QString(), siNone); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FImage = siNone;
    QPixmap FPicture;
};
