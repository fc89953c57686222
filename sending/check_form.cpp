/*
 * Shows the check list page in an embedded browser and turns the user's answer into a dialog
 * result. The page asks back for sections and texts, which are answered from the facts held here.
 * Its links pass through BeforeNavigate, which lets a few load and turns the others into
 * callbacks, a reload or a cancelled dialog. RunCheckList wires those callbacks before the window
 * runs.
 */
#include "sending/check_form.h"

#include "foundation/page_host.h"
#include "foundation/translate.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TCheckForm::TCheckForm(const TCheckFacts& facts, bool readOnly, const std::string& language, QWidget* parent)
    : QDialog(parent), FFacts(facts), FLanguage(language)
{
    setObjectName(QStringLiteral("CheckForm"));
    setWindowTitle(TranslateQ("qsCheckListCaption"));
    resize(720, 600);
    FViewer = new TPageHost(this);
    FViewer->setObjectName(QStringLiteral("Viewer"));
    // The order matters: a name's place in this list is the method number switched on below, so 0
    // is ShowSection and 1 is ReplaceText.
    FViewer->SetExternalMethods({QStringLiteral("ShowSection"), QStringLiteral("ReplaceText"), QStringLiteral("SelectStart")});
    FViewer->SetKnownPages({QStringLiteral("Checklist")});
    // FFacts is read at each query, not copied into the handler, so a reload after the facts
    // change shows the new ones. A missing argument reads as an empty text or false.
    FViewer->OnExternalQuery = [this](int method, const QVariantList& args) -> QVariant {
        switch (method) {
        case 0: return CheckListSection(args.value(0).toString(), FFacts);
        case 1: return CheckListReplaceText(args.value(0).toString(), FFacts);
        default: return args.value(0).toBool();  // the page tells whether a text input has the focus
        }
    };
    FViewer->OnBeforeNavigate = [this](const QUrl& url) { return BeforeNavigate(url); };

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelNoMore"));
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    FHide = new QCheckBox(TranslateQ("qsCheckListHide"), panel);
    FHide->setObjectName(QStringLiteral("CheckListHideCb"));
    panelLayout->addWidget(FHide);

    FPrint = new QPushButton(TranslateQ("qsPrint"), this);
    FPrint->setObjectName(QStringLiteral("PrintBtn"));
    FOk = new QPushButton(TranslateQ("qsCheckListSend"), this);
    FOk->setObjectName(QStringLiteral("OkBut"));
    FOk->setDefault(true);
    FCancel = new QPushButton(TranslateQ("qsCancel"), this);
    FCancel->setObjectName(QStringLiteral("CancelBut"));
    connect(FOk, &QPushButton::clicked, this, &TCheckForm::OkButClick);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FPrint, &QPushButton::clicked, this, &TCheckForm::PrintBtnClick);

    // Read only: no confirmation and no "hide next time"; the print button
    // stands beside the last visible one.
    panel->setVisible(!readOnly);
    FOk->setVisible(!readOnly);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(panel);
    buttons->addStretch();
    buttons->addWidget(FPrint);
    if (!readOnly)
        buttons->addWidget(FOk);
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FViewer, 1);
    layout->addLayout(buttons);

    // Loaded last, so the query and navigation handlers are in place before the page can use them.
    FViewer->LoadPage(language, QStringLiteral("Checklist"));
}

void TCheckForm::OkButClick()
{
    if (FHide->isChecked()) {
        if (OnHideNextTime)
            OnHideNextTime();
        // Cleared so that a second confirmation does not run the callback again. Cancelling does
        // not come through here, so a ticked box then has no effect.
        FHide->setChecked(false);
    }
    accept();
}

void TCheckForm::PrintBtnClick()
{
    auto printer = std::make_unique<QPrinter>();
    if (!PrintFile.isEmpty()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(PrintFile);
    } else {
        QPrintDialog dialog(printer.get(), this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // The printer must live until the engine has finished with it.
    QEventLoop wait;
    // Connected before printing starts, so the finishing signal cannot be missed. print() returns
    // at once, and the local loop keeps this method, and with it the printer, alive until then.
    connect(FViewer, &QWebEngineView::printFinished, &wait, &QEventLoop::quit);
    FViewer->print(printer.get());
    wait.exec();
}

bool TCheckForm::BeforeNavigate(const QUrl& url)
{
    // Decoded first, so that a marker the browser has escaped is recognised: "%25utf8%25" becomes
    // "%utf8%".
    const QString text = QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8());
    // Tested before the percent markers, so a help topic may contain a percent sign. The topic is
    // what follows the four characters, cut at 256.
    const qsizetype chm = text.indexOf(QLatin1String("CHM?"), 0, Qt::CaseInsensitive);
    if (chm >= 0) {
        if (OnHelpTopic)
            OnHelpTopic(text.mid(chm + 4, 256).toStdString());
        return false;
    }
    // A link without a marker is an ordinary one and loads just from the res scheme.
    if (!text.contains(QLatin1Char('%')))
        return url.scheme() == QLatin1String("res");
    const QString place = CheckListLinkTarget(text);
    if (place == QLatin1String("%utf8%")) {
        // The list stays open on the campaign as it now is; the page loads
        // again once this navigation has been refused.
        if (OnUseUtf8)
            QTimer::singleShot(0, this, [this] {
                FFacts = OnUseUtf8();
                FViewer->LoadPage(FLanguage, QStringLiteral("Checklist"));
            });
        return false;
    }
    if (!place.isEmpty()) {
        if (OnShowPlace)
            OnShowPlace(place);
        // Leaves with Cancel, so RunCheckList returns 2. A marker with no known place skips this,
        // and the window stays open.
        reject();
    }
    return false;
}

int RunCheckList(const TCheckFacts& facts, bool readOnly, const std::string& language, QWidget* parent,
                 const std::function<void(TCheckForm&)>& prepare)
{
    TCheckForm form(facts, readOnly, language, parent);
    if (prepare)
        prepare(form);
    // Closing the window or pressing Escape counts as Cancel and gives 2.
    return form.exec() == QDialog::Accepted ? 1 : 2;
}
