#pragma once
// The pre-send check list window: the "Checklist" page of the page library
// in a browser, asking the program which sections apply (CheckListSection)
// and which texts to show (CheckListReplaceText). The user confirms the send,
// gives it up, prints the page, or follows a link to the place of the main
// window where something must be put right (the window then closes with
// Cancel, so nothing is sent).
#include "sending/check_list.h"

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QPushButton;
class QWidget;
class TPageHost;

class TCheckForm : public QDialog {
    Q_OBJECT
public:
    TCheckForm(const TCheckFacts& facts, bool readOnly, const std::string& language, QWidget* parent = nullptr);

    TPageHost* Viewer() const { return FViewer; }
    QCheckBox* HideBox() const { return FHide; }
    // OkBut: with "hide next time" checked, OnHideNextTime runs (the caller
    // clears the check-list bits).
    void OkButClick();
    void PrintBtnClick();
    // A link of the page; false when it must not be followed.
    bool BeforeNavigate(const QUrl& url);

    std::function<void()> OnHideNextTime;
    // Shows the place a link names ("%dest%", "%header%", ...).
    std::function<void(const QString& place)> OnShowPlace;
    std::function<void(const std::string& key)> OnHelpTopic;
    // The page's offer to switch the campaign to UTF-8: the campaign's facts
    // once switched, which the page then shows.
    std::function<TCheckFacts()> OnUseUtf8;
    const TCheckFacts& Facts() const { return FFacts; }
    // Where PrintBtn prints; empty: the printer dialog.
    QString PrintFile;

private:
    TCheckFacts FFacts;
    std::string FLanguage;
    TPageHost* FViewer;
    QCheckBox* FHide;
    QPushButton* FPrint;
    QPushButton* FOk;
    QPushButton* FCancel;
};

// Runs the window modally; 1 when the user confirmed the send.
int RunCheckList(const TCheckFacts& facts, bool readOnly, const std::string& language, QWidget* parent,
                 const std::function<void(TCheckForm&)>& prepare = {});
