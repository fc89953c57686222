#pragma once
// The two small dialogs that start the import of a message content: the
// content-source chooser (modal results 101 local page, 102 web page, 103
// gallery, 2 cancel) and the page-address dialog (1 OK, 2 Cancel). Both are
// created for one use.
#include "foundation/trad_form.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class TContentSrcForm : public QDialog, public TTradForm {
    Q_OBJECT
public:
    enum : int { srcLocalPage = 101, srcWebPage = 102, srcGallery = 103, srcCancel = 2 };
    explicit TContentSrcForm(QWidget* parent = nullptr);
    // The entry of a tag (tests click it).
    QPushButton* Entry(int tag) const;
};

class TImportForm : public QDialog, public TTradForm {
    Q_OBJECT
public:
    explicit TImportForm(QWidget* parent = nullptr);
    QLineEdit* Address() const { return FAddress; }
    // The browser-page button: no running browser can be asked for its page
    // on this system, and the button says so; the field keeps its text.
    QPushButton* BrowserButton() const { return FBrowser; }
    // A current page given by a browser goes into the field as a local path
    // when it is a "file:" address.
    void TakeBrowserAddress(const QString& address);

private:
    void AskBrowser();
    void ChooseLocalFile();
    QLineEdit* FAddress;
    QPushButton* FBrowser;
};
