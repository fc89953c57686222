/*
 * Extends the file dialog with a preview panel that follows the current file. The constructor
 * builds the two labels, adds them as an extra grid column and connects currentChanged; from then
 * on ShowPreview runs at each change and refills both labels from the file.
 */
#include "app/shell/frame/picture_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kPreviewSide = 160;
}

TOpenPictureDialog::TOpenPictureDialog(QWidget* parent, const QString& start, const QString& filter)
    : QFileDialog(parent, QString(), start, filter)
{
    setObjectName(QStringLiteral("OpenPictureDialog"));
    // The preview needs the dialog's own widgets.
    setOption(QFileDialog::DontUseNativeDialog, true);
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("PicturePanel"));
    auto* box = new QVBoxLayout(side);
    box->setContentsMargins(6, 0, 0, 0);
    FPreview = new QLabel(side);
    FPreview->setObjectName(QStringLiteral("PicturePreview"));
    FPreview->setFixedSize(kPreviewSide, kPreviewSide);
    FPreview->setAlignment(Qt::AlignCenter);
    FPreview->setFrameShape(QFrame::StyledPanel);
    FSize = new QLabel(side);
    FSize->setObjectName(QStringLiteral("PictureSize"));
    FSize->setAlignment(Qt::AlignCenter);
    box->addWidget(FPreview);
    box->addWidget(FSize);
    box->addStretch(1);
    // The non-native dialog lays itself out in a grid: the preview takes a
    // column of its own on the right, over the rows of the list.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(side, 0, grid->columnCount(), grid->rowCount(), 1);
    else
        side->hide();
    connect(this, &QFileDialog::currentChanged, this, &TOpenPictureDialog::ShowPreview);
}

void TOpenPictureDialog::ShowPreview(const QString& file)
{
    // Emptied before the early returns below, so a folder, an empty path or a file that does not
    // decode cannot leave the previous picture standing.
    FPreview->clear();
    FSize->clear();
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    QImage image = reader.read();
    if (image.isNull())
        return;
    // Taken before the scaling below replaces the image, so the label tells the file's pixels and
    // not the preview's. Some formats report no size ahead of decoding; the decoded image supplies
    // it then.
    const QSize full = natural.isValid() ? natural : image.size();
    // The limit is 160 - 4 = 156: a 1560 x 780 picture becomes 156 x 78, while a 32 x 32 one is
    // not enlarged.
    if (image.width() > kPreviewSide - 4 || image.height() > kPreviewSide - 4)
        image = image.scaled(kPreviewSide - 4, kPreviewSide - 4, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    FPreview->setPixmap(QPixmap::fromImage(image));
    FSize->setText(QStringLiteral("%1 x %2").arg(full.width()).arg(full.height()));
}
