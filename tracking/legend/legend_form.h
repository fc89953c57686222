#pragma once
// TFormLegende: the small tool window that explains the tracking columns and
// pictures of the recipient grid on the results page. Closing only hides it
// (and tells the owner, which unchecks its "Légende" toggle).
#include "foundation/trad_form.h"

#include <QDialog>
#include <QPixmap>
#include <array>
#include <functional>

class QLabel;

// The pictures the legend explains, as the recipient grid draws them.
enum TLegendPicture : int {
    lpSentColumn, lpOpenColumn, lpUnsubscribeColumn, lpLinkColumn, lpSent, lpHit, lpUnsubscribed, lpCount
};

class TFormLegende : public QDialog, public TTradForm {
    Q_OBJECT
public:
    explicit TFormLegende(QWidget* parent = nullptr);
    ~TFormLegende() override;
    // The grid's own pictures (the owner draws them).
    void SetPictures(const std::function<QPixmap(TLegendPicture)>& picture);
    QPixmap Picture(TLegendPicture which) const;
    // Shows the window above its owner, centred on it the first time.
    void ShowLegend();
    // Wanted (its toggle on and the grid it explains in view): shown, except
    // while a modal box is up, which it never covers.
    void SetWanted(bool wanted);
    bool Wanted() const { return FWanted; }
    // Closed by the user (not hidden because the page or a modal box asked).
    std::function<void()> OnHidden;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply();
    bool FPlaced = false;
    bool FWanted = false;
    bool FQuietHide = false;
    std::array<QLabel*, lpCount> FPictures{};
};
