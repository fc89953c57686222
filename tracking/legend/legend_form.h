#pragma once
// TFormLegende: the small tool window that explains the tracking columns and
// pictures of the recipient grid on the results page. Closing only hides it
// (and tells the owner, which unchecks its "Légende" toggle).
#include "foundation/trad_form.h"

#include <QDialog>
#include <functional>

class TFormLegende : public QDialog, public TTradForm {
    Q_OBJECT
public:
    explicit TFormLegende(QWidget* parent = nullptr);
    // Shows the window above the others, centred on its owner the first time.
    void ShowLegend();
    std::function<void()> OnHidden;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool FPlaced = false;
};
