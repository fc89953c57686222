#pragma once
// TFormSelectTemplate: the template gallery. Themes on the left, the
// thumbnails of the selected theme, a large preview, previous and next, and
// for the user's own templates rename and delete. Missing thumbnails are
// rendered first, on a progress page. Created for one use.
#include "content/templates/template_gallery.h"
#include "content/templates/thumbnail_renderer.h"
#include "foundation/busy_cursor.h"
#include "foundation/trad_form.h"

#include <QDialog>
#include <QImage>
#include <optional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWidget;

class TFormSelectTemplate : public QDialog, public TTradForm {
    Q_OBJECT
public:
    explicit TFormSelectTemplate(QWidget* parent = nullptr);

    // Runs the gallery; the page of the chosen template, or empty (nothing
    // chosen, or the buy page was opened instead).
    static QString SelectTemplate(QWidget* parent);

    // Rebuilds the themes from `root` (empty: the program's) and renders the
    // missing thumbnails; regeneration renders every one.
    void FillThemes(const QString& root = QString(), bool regenerate = false);
    // The language used for thumbnails and names (the interface's by default).
    void SetLanguage(const QString& language) { FLanguage = language.toLower(); }

    QListWidget* Themes() const { return FThemes; }
    QListWidget* Thumbnails() const { return FThumbs; }
    QWidget* RenameBar() const { return FRenameBar; }
    bool Rendering() const { return FRenderer.Busy(); }
    QString SelectedThumbnail() const;
    void SelectTheme(int row);
    void MoveSelection(int step);
    bool RenameSelected(const QString& newName);
    bool DeleteSelected();
    void ShowRenameDialog();
    void ShowDeleteDialog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowWorkPage();
    void FillThumbnails(const QString& select = QString());
    void ThumbnailChanged();
    QString CurrentThemePath() const;

    QStackedWidget* FBook;
    QLabel* FProgressName;
    QProgressBar* FProgress;
    QListWidget* FThemes;
    QListWidget* FThumbs;
    QWidget* FPreview;
    QWidget* FRenameBar;
    QImage FPicture;
    QString FRoot, FLanguage;
    std::vector<TGalleryTheme> FThemeData;
    TThumbnailRenderer FRenderer;
    std::optional<TBusyCursor> FRenderBusy;  // while the thumbnails are made
};
