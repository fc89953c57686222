#pragma once
// The open dialog of the picture file kind: the file dialog with a preview
// beside the list, showing the picture under the cursor and its size in
// pixels, so that a picture is chosen by what it shows, not by its name.
#include <QFileDialog>

class QLabel;

class TOpenPictureDialog : public QFileDialog {
    Q_OBJECT
public:
    TOpenPictureDialog(QWidget* parent, const QString& start, const QString& filter);
    // The preview of a file: the picture scaled into the preview box and
    // its size; a file that is no picture (or none) empties both.
    void ShowPreview(const QString& file);
    QLabel* Preview() const { return FPreview; }
    QLabel* SizeLabel() const { return FSize; }

private:
    QLabel* FPreview = nullptr;
    QLabel* FSize = nullptr;
};
