/*
 * Shows a label with a small picture to the left of its text. Show sets the text and passes the
 * number to SetImage, which looks up the picture, reserves the left margin and asks for a repaint;
 * paintEvent then draws into that margin.
 */
#include "app/shell/frame/status_panel.h"
#include "app/shell/frame/main_icons.h"

#include <QPainter>

namespace {
constexpr int kPictureSize = 16;
constexpr int kGap = 4;
}  // namespace

QPixmap StatusPanelPicture(int image)
{
    const char* name = nullptr;
    switch (image) {
    case siMarked: name = "mark"; break;
    case siTrackedLink: name = "link"; break;
    case siUnsubscribeLink: name = "unsubscribe"; break;
    case siLegend: name = "legend"; break;
    default: return {};
    }
    return ProgramIcon(name).pixmap(kPictureSize, kPictureSize);
}

TStatusImagePanel::TStatusImagePanel(QWidget* parent) : QLabel(parent)
{
    // Set here because FImage already starts at siNone, so SetImage(siNone) would return before
    // writing the property.
    setProperty("panelImage", siNone);
}

void TStatusImagePanel::SetImage(int image)
{
    if (image == FImage)
        return;
    FImage = image;
    FPicture = StatusPanelPicture(image);
    setProperty("panelImage", image);
    // The text moves right of the picture; without one it takes the whole panel.
    setContentsMargins(FPicture.isNull() ? 0 : kPictureSize + kGap, 0, 0, 0);
    update();
}

void TStatusImagePanel::Show(const QString& text, int image)
{
    setText(text);
    SetImage(image);
}

void TStatusImagePanel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (FPicture.isNull())
        return;
    QPainter p(this);
    // Logical pixels, not the pixmap's own: on a dense screen 32 x 32 pixels may cover 16 x 16. In
    // a panel 22 high the picture then starts at (22 - 16) / 2 = 3.
    const QSize size = FPicture.deviceIndependentSize().toSize();
    p.drawPixmap(QPoint(0, (height() - size.height()) / 2), FPicture);
}
