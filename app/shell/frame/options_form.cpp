/*
 * Builds and drives four dialogs: the options with a connection test, the about box with its typed
 * passphrase, a small developer form and the update download window. The options constructor
 * builds the pages and then fills them from the system proxy, the stored credentials and the ini
 * file; Accept checks the service address first and then writes language, proxy and ini values.
 * The connection test is a chain of steps counted in FStep, moved on by zero-delay timers and by
 * the tracking client's OnComplete, and the dialog refuses to close while it runs. The update
 * window follows the signals of the TUpdateClient it is given, and a close during a download waits
 * for that client's last report.
 */
#include "app/shell/frame/options_form.h"
#include <QUrl>
#include <QMessageBox>

#include "app/shell/core/main_frame.h"
#include "app/shell/core/update_client.h"
#include "app/shell/frame/program.h"
#include "foundation/data_folder.h"
#include "foundation/msg_dialog.h"
#include "foundation/page_host.h"
#include "foundation/program_version.h"
#include "foundation/proxy_settings.h"
#include "foundation/translate.h"
#include "foundation/small_controls.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/safe_file.h"
#include "platform/profile_ini.h"
#include "platform/special_folders.h"
#include "platform/registry_store.h"
#include "tracking/tracking_actions.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QShortcut>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStandardPaths>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSlider>
#include <QSpinBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A write of the dialog's choices: a failure keeps the old file and asks
// whether to try again; false when the user gave up.
bool WriteOrAsk(const QString& file, const std::function<void()>& write)
{
    // Leaves the loop when write() returns normally or AskWriteRetry answers no. Exceptions of
    // other types pass through to the caller.
    for (;;) {
        try {
            write();
            return true;
        } catch (const EKestrapError&) {
            if (!AskWriteRetry(file))
                return false;
        }
    }
}

}  // namespace

namespace {
// The position is the row number used throughout: FHosts[i], FPorts[i] and grid row i belong to
// kProtocols[i]. Row 0, http, is the one copied to the others when one proxy serves all. The names
// also become keys in the "name=host:port" list, so a change here changes what is written to the
// system.
const char* const kProtocols[5] = {"http", "https", "ftp", "gopher", "socks"};

std::string S(const QString& q)
{
    return cp1252::FromQString(q);
}

// The label is made without a parent; the layout that takes it in hands it to the right widget.
QLabel* NamedLabel(const char* name, const QString& text)
{
    auto* l = new QLabel(text);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}
}  // namespace

// A function static outlives the dialog, so a dialog opened again in the same run shows the
// language picked before, although the interface still speaks the old one. It is empty until
// ApplyLanguage stores a code.
std::string& TFormOptionsAffichage::ChosenLanguage()
{
    static std::string code;
    return code;
}

TFormOptionsAffichage::TFormOptionsAffichage(const QString& optionsIni, const QUrl& service, QWidget* parent)
    : QDialog(parent), TTradForm(this), FOptionsIni(optionsIni), FService(service)
{
    setObjectName(QStringLiteral("FormOptionsAffichage"));
    setWindowTitle(TranslateQ("qsOptionsTitle"));
    // The test goes the tracking client's road: its time-out ("TimeOut_Track")
    // and the proxy's credentials.
    FClient = new TTrackingActions(this);
    FClient->setObjectName(QStringLiteral("TestTrackingClient"));
    FClient->Language = QString::fromStdString(UILanguage()).toLower();
    FClient->LoadSettings();
    // The time-out the client already has is passed as the default, so an ini file without this
    // key changes nothing.
    FClient->TimeoutMs = int(ProfileIni(FOptionsIni).ReadInteger("HOT", "TimeOut_Track", FClient->TimeoutMs));
    // Needs FClient to exist, and comes after LoadSettings so that the address given to this
    // dialog is the last one set.
    PointClientAtService();
    FTabs = new QTabWidget;

    // Display and language.
    auto* display = new QWidget;
    display->setObjectName(QStringLiteral("tsAffichage"));
    auto* dl = new QVBoxLayout(display);
    FShowIcon = new QCheckBox(TranslateQ("qsOptShowIcons"));
    FShowIcon->setObjectName(QStringLiteral("SkinCheckBoxIconMenu"));
    auto* styleBox = new QGroupBox(TranslateQ("qsOptMenuStyle"));
    auto* sl = new QHBoxLayout(styleBox);
    FNormal = new QRadioButton(TranslateQ("qsOptStyleNormal"));
    FNormal->setObjectName(QStringLiteral("RbNormal"));
    FOffice = new QRadioButton(TranslateQ("qsOptStyleOffice"));
    FOffice->setObjectName(QStringLiteral("rbOfficeXP"));
    sl->addWidget(FNormal);
    sl->addWidget(FOffice);
    auto* hintBox = new QGroupBox(TranslateQ("qsOptHintPause"));
    auto* hl = new QHBoxLayout(hintBox);
    FHintPause = new QSlider(Qt::Horizontal);
    FHintPause->setObjectName(QStringLiteral("TrackBarHintHidePause"));
    // The slider holds any ini value within 25 to 100, because QSlider clamps what setValue gets:
    // a stored 10 shows as 25.
    FHintPause->setRange(25, 100);
    FHintPause->setTickInterval(5);
    FHintPause->setTickPosition(QSlider::TicksBelow);
    FHintLabel = NamedLabel("LabelHintHidePause", QString());
    FHintLabel->setMinimumWidth(110);
    hl->addWidget(FHintPause, 1);
    hl->addWidget(FHintLabel);
    connect(FHintPause, &QSlider::valueChanged, this,
            [this](int v) { FHintLabel->setText(::HintPauseLabel(v, TranslateQ("qsSecondes"))); });
    auto* langBox = new QGroupBox(TranslateQ("qsOptLanguage"));
    auto* ll = new QGridLayout(langBox);
    FFrench = new QRadioButton;
    FFrench->setObjectName(QStringLiteral("rbFR"));
    FEnglish = new QRadioButton;
    FEnglish->setObjectName(QStringLiteral("rbUs"));
    FFrenchLabel = NamedLabel("lblFR", TranslateQ("qsFrench"));
    FEnglishLabel = NamedLabel("lblUS", TranslateQ("qsEnglish"));
    FFrenchLabel->setBuddy(FFrench);
    FEnglishLabel->setBuddy(FEnglish);
    ll->addWidget(FFrench, 0, 0);
    ll->addWidget(FFrenchLabel, 0, 1);
    ll->addWidget(FEnglish, 1, 0);
    ll->addWidget(FEnglishLabel, 1, 1);
    ll->setColumnStretch(1, 1);
    // Both labels get the French label's font with a different weight, so the checked language
    // stands out in bold.
    auto bold = [this] {
        QFont f = FFrenchLabel->font();
        f.setBold(FFrench->isChecked());
        FFrenchLabel->setFont(f);
        f.setBold(FEnglish->isChecked());
        FEnglishLabel->setFont(f);
    };
    connect(FFrench, &QRadioButton::toggled, this, bold);
    connect(FEnglish, &QRadioButton::toggled, this, bold);
    dl->addWidget(FShowIcon);
    dl->addWidget(styleBox);
    dl->addWidget(hintBox);
    dl->addWidget(langBox);
    dl->addStretch(1);

    // Proxy.
    auto* proxy = new QWidget;
    proxy->setObjectName(QStringLiteral("tsProxy"));
    auto* pl = new QVBoxLayout(proxy);
    FUseProxy = new QCheckBox(TranslateQ("qsOptUseProxy"));
    FUseProxy->setObjectName(QStringLiteral("cbUseProxy"));
    FOnlyOne = new QCheckBox(TranslateQ("qsOptOnlyOneProxy"));
    FOnlyOne->setObjectName(QStringLiteral("cbOnlyOneProxy"));
    auto* grid = new QGridLayout;
    for (int i = 0; i < 5; ++i) {
        // The same loop index ties the edits to their protocol, and the object names follow from
        // it: row 0 gives "EdithttpHost" and "EdithttpPort".
        FHosts[size_t(i)] = new QLineEdit;
        FHosts[size_t(i)]->setObjectName(QStringLiteral("Edit%1Host").arg(QLatin1String(kProtocols[i])));
        FPorts[size_t(i)] = new QLineEdit;
        FPorts[size_t(i)]->setObjectName(QStringLiteral("Edit%1Port").arg(QLatin1String(kProtocols[i])));
        FPorts[size_t(i)]->setMaximumWidth(70);
        grid->addWidget(new QLabel(QString::fromLatin1(kProtocols[i]).toUpper()), i, 0);
        grid->addWidget(FHosts[size_t(i)], i, 1);
        grid->addWidget(new QLabel(TranslateQ("qsOptPort")), i, 2);
        grid->addWidget(FPorts[size_t(i)], i, 3);
    }
    FAuth = new QCheckBox(TranslateQ("qsOptProxyAuthenticate"));
    FAuth->setObjectName(QStringLiteral("cbProxyAuthenticate"));
    FLogin = new QLineEdit;
    FLogin->setObjectName(QStringLiteral("AuthUsername"));
    FPassword = new QLineEdit;
    FPassword->setObjectName(QStringLiteral("AuthPassword"));
    FPassword->setEchoMode(QLineEdit::Password);
    auto* auth = new QFormLayout;
    auth->addRow(TranslateQ("qsProxyUser"), FLogin);
    auth->addRow(TranslateQ("qsProxyPassword"), FPassword);
    pl->addWidget(FUseProxy);
    pl->addWidget(FOnlyOne);
    pl->addLayout(grid);
    pl->addWidget(FAuth);
    pl->addLayout(auth);
    pl->addStretch(1);

    // Connection test.
    auto* test = new QWidget;
    test->setObjectName(QStringLiteral("tsNetTest"));
    auto* tl = new QVBoxLayout(test);
    FServiceEdit = new QLineEdit(FService.toString());
    FServiceEdit->setObjectName(QStringLiteral("EditTrackingService"));
    FServiceEdit->setPlaceholderText(QStringLiteral("https://"));
    auto* serviceRow = new QFormLayout;
    serviceRow->addRow(TranslateQ("qsOptTrackingService"), FServiceEdit);
    tl->addLayout(serviceRow);
    auto* row = new QHBoxLayout;
    FPicture = NamedLabel("pbserver", QString());
    FPicture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    FTest = new QPushButton(TranslateQ("qsOptTestConnection"));
    FTest->setObjectName(QStringLiteral("btnCheckNet"));
    FClipboard = new QPushButton(TranslateQ("qsOptCopyResult"));
    FClipboard->setObjectName(QStringLiteral("btnClipboard"));
    row->addWidget(FPicture);
    row->addWidget(FTest);
    row->addStretch(1);
    row->addWidget(FClipboard);
    FResult = new QPlainTextEdit;
    FResult->setObjectName(QStringLiteral("memoResult"));
    FResult->setReadOnly(true);
    tl->addLayout(row);
    tl->addWidget(FResult, 1);

    FTabs->addTab(display, TranslateQ("qsOptTabDisplay"));
    FTabs->addTab(proxy, TranslateQ("qsOptTabProxy"));
    FTabs->addTab(test, TranslateQ("qsOptTabTest"));

    FOk = new QPushButton(TranslateQ("qsOk"));
    FOk->setObjectName(QStringLiteral("SkinButtonOk"));
    FOk->setDefault(true);
    FCancel = new QPushButton(TranslateQ("qsCancel"));
    FCancel->setObjectName(QStringLiteral("SkinButtonAnnuler"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(FTabs);
    main->addLayout(buttons);
    resize(520, 460);

    // The proxy rules.
    for (int i = 0; i < 5; ++i)
        for (QLineEdit* e : {FHosts[size_t(i)], FPorts[size_t(i)]})
            connect(e, &QLineEdit::textEdited, this, [this, i, e] {
                // textEdited comes from typing and not from setText, so filling the page or
                // copying the http row does not count as a change by the user.
                FProxyModified = true;
                // Rows 1 to 4 have two slots each in FRemembered, host first: the host of row i is
                // at (i - 1) * 2 and its port one further. The ftp port (i = 2) therefore goes to
                // slot 3. Row 0 needs no slot, since it is never overwritten by a copy.
                if (i > 0 && !FCopying)
                    FRemembered[size_t((i - 1) * 2 + (e == FPorts[size_t(i)]))] = e->text();
            });
    for (QLineEdit* e : {FLogin, FPassword})
        connect(e, &QLineEdit::textEdited, this, [this] { FProxyModified = true; });
    // toggled also fires when the code sets the box, so FillProxyPage can raise FProxyModified
    // through here. The constructor clears the flag after filling for that reason.
    connect(FAuth, &QCheckBox::toggled, this, [this](bool on) {
        FLogin->setEnabled(on && FUseProxy->isChecked());
        FPassword->setEnabled(on && FUseProxy->isChecked());
        FProxyModified = true;
    });
    // clicked fires for the user's click and not for setChecked, which is why FillProxyPage calls
    // both rules itself.
    connect(FOnlyOne, &QCheckBox::clicked, this, [this] {
        OnlyOneRule();
        FProxyModified = true;
    });
    connect(FUseProxy, &QCheckBox::clicked, this, [this] {
        UseProxyRule();
        FProxyModified = true;
    });
    // With one proxy for all, every edit of the http host is copied to the other four rows at
    // once; the port has the same connection below.
    connect(FHosts[0], &QLineEdit::textEdited, this, [this] {
        if (FOnlyOne->isChecked())
            OnlyOneRule();
    });
    connect(FPorts[0], &QLineEdit::textEdited, this, [this] {
        if (FOnlyOne->isChecked())
            OnlyOneRule();
    });
    connect(FTest, &QPushButton::clicked, this, &TFormOptionsAffichage::StartConnectionTest);
    connect(FClipboard, &QPushButton::clicked, this, [this] {
        // The selection shows the user what was copied; the clipboard text itself is the whole
        // report.
        FResult->selectAll();
        QApplication::clipboard()->setText(FResult->toPlainText());
    });
    connect(FOk, &QPushButton::clicked, this, &TFormOptionsAffichage::Accept);
    connect(FCancel, &QPushButton::clicked, this, &TFormOptionsAffichage::Cancel);
    // No tab change while a test runs.
    connect(FTabs->tabBar(), &QTabBar::tabBarClicked, this, [this](int) {
        // Gives the sound only. The tab is turned back by the currentChanged handler below, which
        // also catches a change made from the keyboard.
        if (Testing())
            QApplication::beep();
    });
    connect(FTabs, &QTabWidget::currentChanged, this, [this](int) {
        if (Testing()) {
            // Blocks the tab widget's signals so that turning back does not raise currentChanged
            // again. Index 2 is the test page, the third tab added; a new order of the tabs must
            // change this number here and in TakeServiceAddress.
            const QSignalBlocker block(FTabs);
            FTabs->setCurrentIndex(2);
        }
    });

    // The language radios: this run's choice, else the interface language.
    const std::string code = ChosenLanguage().empty() ? UILanguage() : ChosenLanguage();
    // A code other than "fr" or "us" leaves both radios off.
    FFrench->setChecked(SameTextAscii(code, "fr"));
    FEnglish->setChecked(SameTextAscii(code, "us"));
    // toggled stays silent for a radio that keeps its state, so the weights are set once by hand.
    bold();
    FillProxyPage();
    // Has to come after FillProxyPage: its setChecked on the authentication box may have raised
    // the flag, and StartConnectionTest would then ask about changes nobody made.
    FProxyModified = false;
    ReadDisplayValues();
}

TFormOptionsAffichage::~TFormOptionsAffichage() = default;

// Serves the constructor and Cancel alike, so giving up puts the stored display values back into
// the widgets.
void TFormOptionsAffichage::ReadDisplayValues()
{
    const ProfileIni ini(FOptionsIni);
    FShowIcon->setChecked(ini.ReadBool("Menu Options", "Show Icon", true));
    // The number is kept as read. A value other than 0 or 1 checks neither radio, and Accept then
    // writes the same number back unless the user picks a style.
    FStyle = int(ini.ReadInteger("Menu Options", "Xp Style", 0));
    FNormal->setChecked(FStyle == 0);
    FOffice->setChecked(FStyle == 1);
    const int pause = int(ini.ReadInteger("Menu Options", "Hint Hide Pause", 50));
    FHintPause->setValue(pause);
    // valueChanged does not fire when the stored value equals the current one, so the label is
    // written here in any case, from the slider's clamped value rather than from the ini number.
    FHintLabel->setText(::HintPauseLabel(FHintPause->value(), TranslateQ("qsSecondes")));
}

// Derives both addresses of the test client from FService. It runs at construction and each time
// TakeServiceAddress accepts a text, so the test uses what is in the field even before OK.
void TFormOptionsAffichage::PointClientAtService()
{
    // Without a host the client keeps the addresses it had. The test steps look at FService
    // themselves before they send anything.
    if (!FService.isValid() || FService.host().isEmpty())
        return;
    // Query and fragment go, and so does a last path segment: /stats/run?x=1 becomes /stats/.
    QString address = FService.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!address.endsWith(u'/'))
        address = address.left(address.lastIndexOf(u'/') + 1);
    FClient->ServiceAddress = address;
    // Without a web root from the set-up, the plain request goes to the service's own root.
    FClient->MakerAddress = FService.resolved(QUrl(QStringLiteral("/"))).toString();
}

// Turns the typed text into FService, or shows the test page with a message and returns false.
// Accept and StartConnectionTest both pass through here before doing anything else. Nothing is
// saved at this point: only Accept writes the address to the ini file.
bool TFormOptionsAffichage::TakeServiceAddress()
{
    const QString text = FServiceEdit->text().trimmed();
    // Strict mode refuses a malformed address instead of repairing it, so the user sees the
    // mistake.
    const QUrl url(text, QUrl::StrictMode);
    const bool web = url.isValid() && !url.host().isEmpty()
                     && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    // An empty field is allowed and means that no service is set; other text must be a valid http
    // or https address with a host.
    if (!text.isEmpty() && !web) {
        // The page is brought to the front first, because the field cannot show its focus while
        // its tab is hidden.
        FTabs->setCurrentIndex(2);
        FServiceEdit->setFocus();
        MsgDialog(Translate("qsOptTrackingServiceInvalid"), Translate("qsDialogCaptionAttention"), mbOk, 0);
        return false;
    }
    FService = text.isEmpty() ? QUrl() : url;
    PointClientAtService();
    return true;
}

// The address check comes first because it is the one step that can refuse: when it does, nothing
// has been written and the dialog stays open.
void TFormOptionsAffichage::Accept()
{
    if (Testing() || !TakeServiceAddress())
        return;
    // The answer is only kept here. Proxy and display values are still saved before done() reports
    // the restart to the caller.
    const bool restart = ApplyLanguage();
    ApplyProxy();
    // Starts from the number read earlier, so a style without a radio of its own survives an OK.
    int style = FStyle;
    if (FNormal->isChecked())
        style = 0;
    else if (FOffice->isChecked())
        style = 1;
    ProfileIni ini(FOptionsIni);
    // The values below are gathered first and reach the file in the single UpdateFile call, which
    // is the part WriteOrAsk can repeat.
    ini.SetAutoSave(false);
    ini.WriteBool("Menu Options", "Show Icon", FShowIcon->isChecked());
    ini.WriteInteger("Menu Options", "Xp Style", style);
    ini.WriteInteger("Menu Options", "Hint Hide Pause", RoundHintPause(FHintPause->value()));
    ini.WriteString("Tracking", "Service", cp1252::FromQString(FService.toString()));
    WriteOrAsk(FOptionsIni, [&] { ini.UpdateFile(); });
    // The caller learns from mrRestart that the user agreed to start the program again; the
    // restart itself is not done here.
    done(restart ? mrRestart : QDialog::Accepted);
}

void TFormOptionsAffichage::Cancel()
{
    if (Testing())
        return;
    // The widgets go back to the stored values before the dialog closes, so it does not keep
    // rejected choices if it is shown again.
    ReadDisplayValues();
    // Must be done() and not reject(), which is overridden to call this method and would recurse.
    done(QDialog::Rejected);
}

// QDialog calls this for Escape, and its closeEvent does so for the window's close button, so both
// follow the same path as the Cancel button and are refused during a test.
void TFormOptionsAffichage::reject()
{
    Cancel();
}

void TFormOptionsAffichage::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open: the pending request still has to report its result
    // to it.
    if (Testing())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// Returns true only if the new language was written and the user agreed to restart. After a No the
// language stays written, but the dialog closes with the ordinary accepted result.
bool TFormOptionsAffichage::ApplyLanguage()
{
    const std::string& ui = UILanguage();
    const bool changed = (SameTextAscii(ui, "fr") && !FFrench->isChecked()) || (SameTextAscii(ui, "us") && !FEnglish->isChecked());
    if (!changed)
        return false;
    // The choice is stored before the write, because the function handed to WriteOrAsk reads it
    // from ChosenLanguage().
    if (FEnglish->isChecked())
        ChosenLanguage() = "us";
    else if (FFrench->isChecked())
        ChosenLanguage() = "fr";
    else
        return false;
    // The choice is the user's own: written in the user's key.
    if (!WriteOrAsk(RegistryStore::HiveFile(RegRoot::CurrentUser), [] { WriteInterfaceLanguage(ChosenLanguage()); }))
        return false;
    return MsgDialog(Translate("qsConfirmStartAgainApp"), Translate("qsDialogCaptionAttention"), mbYes | mbNo, 8) == mrYes;
}

// ---- Proxy ---------------------------------------------------------------------------

void TFormOptionsAffichage::FillProxyPage()
{
    std::string host, list, bypass;
    int port = 0;
    GetSystemProxy(host, list, bypass, port);
    // A list such as "proxy:8080" names no protocol and holds for all of them, while
    // "http=proxy:8080;ftp=other:80" sets them apart. Finding one "name=" is enough to clear the
    // flag. An empty list leaves it true, so the one-proxy box is ticked by default.
    bool oneForAll = true;
    for (const char* p : kProtocols)
        if (list.find(std::string(p) + "=") != std::string::npos)
            oneForAll = false;
    FCopying = true;
    if (!list.empty()) {
        for (int i = 0; i < 5; ++i) {
            std::string entry = GetProxyEntry(list, kProtocols[i]);
            // A list without protocol names is shown in the first four rows; i < 4 leaves socks
            // out. OnlyOneRule, called at the end, then copies row 0 into the socks row too, since
            // the box is ticked in this case.
            if (entry.empty() && oneForAll && i < 4)
                entry = list;
            std::string h, portText;
            try {
                SplitHostPort(entry, h, portText);
            } catch (const EKestrapError&) {
                // When the split fails, the text is still shown so that the user can correct it:
                // "proxy:80a" gives the host "proxy" and the port text "80a". Without a colon the
                // whole entry is the host and the port stays empty.
                h = entry.substr(0, entry.find(':'));
                portText = entry.find(':') == std::string::npos ? std::string() : entry.substr(entry.find(':') + 1);
            }
            FHosts[size_t(i)]->setText(cp1252::ToQString(h));
            FPorts[size_t(i)]->setText(cp1252::ToQString(portText));
        }
    }
    FCopying = false;
    // Has to run before the record is read, since ProxyAuthenticate() is the shared copy it loads.
    LoadProxyAuthentication();
    const TProxyAuthenticate& a = ProxyAuthenticate();
    FAuth->setChecked(a.Active);
    FLogin->setText(cp1252::ToQString(a.Login));
    FPassword->setText(cp1252::ToQString(a.Password));
    FOnlyOne->setChecked(oneForAll);
    FUseProxy->setChecked(!list.empty());
    // The rules read the boxes, so they come after the setChecked calls above; those raise no
    // clicked signal that would run them.
    OnlyOneRule();
    UseProxyRule();
}

// Brings rows 1 to 4 in line with the two boxes: greyed copies of the http row when one proxy
// serves all, fields of their own otherwise. It is called for a click, for each edit of the http
// row and from UseProxyRule.
void TFormOptionsAffichage::OnlyOneRule()
{
    const bool one = FOnlyOne->isChecked();
    FCopying = true;
    for (int i = 1; i < 5; ++i) {
        // A row can be typed in only if a proxy is used at all and the protocols are set apart.
        FHosts[size_t(i)]->setEnabled(!one && FUseProxy->isChecked());
        FPorts[size_t(i)]->setEnabled(!one && FUseProxy->isChecked());
        if (one) {
            // setText raises no textEdited, so these copies do not reach FRemembered. That is what
            // lets a typed host come back once the box is cleared.
            FHosts[size_t(i)]->setText(FHosts[0]->text());
            FPorts[size_t(i)]->setText(FPorts[0]->text());
        } else if (!FRemembered[size_t((i - 1) * 2)].isNull()) {
            FHosts[size_t(i)]->setText(FRemembered[size_t((i - 1) * 2)]);
            FPorts[size_t(i)]->setText(FRemembered[size_t((i - 1) * 2 + 1)]);
        }
    }
    FCopying = false;
}

// Enables or greys the whole page by the main box. No text is cleared here, so switching the proxy
// off and on again keeps the typed login.
void TFormOptionsAffichage::UseProxyRule()
{
    const bool on = FUseProxy->isChecked();
    FOnlyOne->setEnabled(on);
    FAuth->setEnabled(on);
    FHosts[0]->setEnabled(on);
    FPorts[0]->setEnabled(on);
    // Rows 1 to 4 depend on both boxes, and OnlyOneRule reads the main one itself, so they are
    // left to it.
    OnlyOneRule();
    // The login fields need the main box and the authentication box together; the toggled handler
    // of the latter applies the same condition.
    FLogin->setEnabled(on && FAuth->isChecked());
    FPassword->setEnabled(on && FAuth->isChecked());
}

void TFormOptionsAffichage::ApplyProxy()
{
    // A reference to the shared record. It must be filled before SaveProxyAuthentication, which
    // takes no argument and saves what the record holds.
    TProxyAuthenticate& a = ProxyAuthenticate();
    a.Login = S(FLogin->text());
    a.Password = S(FPassword->text());
    a.Active = FAuth->isChecked();
    // Credentials and system proxy are two separate writes: giving up on the first does not stop
    // the second.
    WriteOrAsk(OptionsIniPath(), [] { SaveProxyAuthentication(); });
    WriteOrAsk(RegistryStore::HiveFile(RegRoot::CurrentUser), [this] { ApplySystemProxyChoice(); });
    FProxyModified = false;
}

// Writes one of three states: one host and port for all, a list by protocol, or no proxy. It runs
// inside WriteOrAsk and may be called again after a failure, so it reads the widgets afresh each
// time.
void TFormOptionsAffichage::ApplySystemProxyChoice()
{
    if (FUseProxy->isChecked() && FOnlyOne->isChecked()) {
        bool ok = false;
        int port = FPorts[0]->text().trimmed().toInt(&ok);
        // An empty port or one that is no number becomes 80; toInt accepts the whole text or
        // nothing, so "80a" is not read as a number.
        if (!ok)
            port = 80;
        SetSystemProxy(S(FHosts[0]->text().trimmed()), port, 0);
    } else if (FUseProxy->isChecked()) {
        QStringList entries;
        for (int i = 0; i < 5; ++i) {
            const QString host = FHosts[size_t(i)]->text().trimmed();
            // A protocol without a host is left out of the list. With "proxy" and 8080 for http,
            // "other" and no port for ftp, and the rest empty, the list becomes
            // "http=proxy:8080;ftp=other:80".
            if (host.isEmpty())
                continue;
            QString port = FPorts[size_t(i)]->text().trimmed();
            if (port.isEmpty())
                port = QStringLiteral("80");
            entries << QStringLiteral("%1=%2:%3").arg(QLatin1String(kProtocols[i]), host, port);
        }
        SetSystemProxyList(S(entries.join(QLatin1Char(';'))));
    } else {
        SetSystemProxy("", 0, 0);
    }
}

// Reads the settings back from the system instead of from the fields, so changes the user has not
// applied do not appear in the report.
QString TFormOptionsAffichage::ProxySummary() const
{
    std::string host, list, bypass;
    int port = 0;
    GetSystemProxy(host, list, bypass, port);
    if (list.empty())
        return QStringLiteral("- ") + TranslateQ("qsNoProxySet") + QLatin1Char('\n');
    QString s = QStringLiteral("- ") + TranslateQ("qsAProxyIsSet") + QLatin1Char('\n');
    bool oneForAll = true;
    for (const char* p : kProtocols)
        if (list.find(std::string(p) + "=") != std::string::npos)
            oneForAll = false;
    if (oneForAll) {
        s += TranslateQ("qsOneProxyForAll") + QLatin1Char('\n') + QStringLiteral("   ") + cp1252::ToQString(list) + QLatin1Char('\n');
    } else {
        s += TranslateQ("qsOneProxyByProtocol") + QLatin1Char('\n');
        // All five protocols get a line, in the order of kProtocols.
        for (const char* p : kProtocols)
            s += QStringLiteral("   %1 = %2\n").arg(QLatin1String(p), cp1252::ToQString(GetProxyEntry(list, p)));
    }
    LoadProxyAuthentication();
    const TProxyAuthenticate& a = ProxyAuthenticate();
    // The login is shown, but the password is a fixed row of five stars, which does not give away
    // its length. The report can be copied to the clipboard, so the real text must stay out of it.
    if (a.Active)
        s += TranslateQ("qsProxyAuthenticateSet") + QStringLiteral("\n   ") + TranslateQ("qsProxyUser") + cp1252::ToQString(a.Login)
             + QStringLiteral("\n   ") + TranslateQ("qsProxyPassword") + QStringLiteral("*****\n");
    else
        s += TranslateQ("qsProxyAuthenticateNone") + QLatin1Char('\n');
    return s;
}

// ---- Connection test -------------------------------------------------------------------

void TFormOptionsAffichage::AddLine(const QString& line)
{
    FResult->appendPlainText(line);
}

// Checks what the test needs and starts the chain of steps; it returns long before the result is
// there. RunStep and RequestDone carry on from the event loop.
void TFormOptionsAffichage::StartConnectionTest()
{
    if (Testing() || !TakeServiceAddress())
        return;
    // TakeServiceAddress lets an empty field pass, which is right for OK, but there is nothing to
    // test without an address.
    if (FService.isEmpty()) {
        FServiceEdit->setFocus();
        MsgDialog(Translate("qsTrackingServiceNotSet"), Translate("qsDialogCaptionInformation"), mbOk, 1);
        return;
    }
    // On a No the typed values stay in the fields and FProxyModified stays set, so the next test
    // asks again.
    if (FProxyModified && MsgDialog(Translate("qsProxyModifiedWannaSet"), Translate("qsDialogCaptionAttention"),
                                    mbYes | mbNo, 8) == mrYes)
        ApplyProxy();
    // Both counters still hold the values of the last run, where FStep ended at 4.
    FErrors = 0;
    FStep = 0;
    RunStep();
}

// Step 0 locks the dialog and writes the heading, steps 1 and 2 each send one request, step 3
// reports and unlocks, and 4 is the resting state. A request step does not move FStep itself:
// RequestDone does so when the answer is in.
void TFormOptionsAffichage::RunStep()
{
    switch (FStep) {
    case 0: {
        for (QWidget* w : std::initializer_list<QWidget*>{FTest, FClipboard, FOk, FCancel})
            w->setEnabled(false);
        // Stays set until step 3 resets it, over the same stretch in which the four buttons are
        // disabled. A new way out of the test has to undo both.
        FTestBusy.emplace();
        FPicture->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
        FResult->clear();
        const QString dashes(42, QLatin1Char('-'));
        unsigned high = 0, low = 0;
        GetExeVersion(high, low);
        AddLine(dashes);
        AddLine(TranslateQ("qsKXConnectionTest"));
        AddLine(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
        // The version numbers are the 16-bit halves of two words, printed in base 16: a high word
        // of 0x00020010 reads as 2.10, not 2.16.
        AddLine(TranslateQ("qsVersion") + QStringLiteral(" %1.%2.%3.%4")
                                              .arg(high >> 16, 0, 16).arg(high & 0xFFFF, 0, 16)
                                              .arg(low >> 16, 0, 16).arg(low & 0xFFFF, 0, 16));
        AddLine(dashes);
        AddLine(QString());
        FStep = 1;
        // Going through the event loop lets the window paint the heading before the first request.
        // With this as context, the timer does not fire once the dialog is gone.
        QTimer::singleShot(0, this, [this] { RunStep(); });
        break;
    }
    case 1:
    case 2: {
        AddLine(QStringLiteral("- ") + TranslateQ(FStep == 1 ? "qstest2" : "qstest3"));
        if (!FService.isValid() || FService.host().isEmpty()) {
            // No service configured: the step fails as an unreachable one would.
            ++FErrors;
            AddLine(TranslateQ("qsTestError") + QStringLiteral(" [status=0]"));
            AddLine(QStringLiteral("[0] ") + TranslateQ("qsServiceUnreachable"));
            // Does by hand what RequestDone would do, so the chain still runs through to the
            // report and FErrors counts each failed step.
            ++FStep;
            QTimer::singleShot(0, this, [this] { RunStep(); });
            return;
        }
        // Set before the request goes out, since the client may answer from within the call.
        FClient->OnComplete = [this](int code) {
            // Answered from inside the client: the next step starts at the next turn.
            QTimer::singleShot(0, this, [this, code] { RequestDone(code); });
        };
        if (FStep == 1)
            FClient->RegisterCampaign(std::string(), 0);
        else
            FClient->GetUrl(QString());
        break;
    }
    case 3: {
        AddLine(QStringLiteral("- ") + TranslateQ("qstestFinished"));
        AddLine(QString());
        AddLine(QString());
        AddLine(TranslateQ("qsInternetProperties"));
        FResult->appendPlainText(ProxySummary());
        // Appending has scrolled to the end; this shows the report from its top.
        FResult->moveCursor(QTextCursor::Start);
        for (QWidget* w : std::initializer_list<QWidget*>{FTest, FClipboard, FOk, FCancel})
            w->setEnabled(true);
        // Ends the locked state before the message box opens, so the dialog can be used again as
        // soon as the box is closed.
        FTestBusy.reset();
        const bool ok = FErrors == 0;
        FPicture->setPixmap(style()->standardIcon(ok ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxCritical).pixmap(32, 32));
        // With 4 a stray call of RunStep falls to the default branch and does nothing.
        FStep = 4;
        // Success is information, not a warning.
        MsgDialog(Translate(ok ? "qsNetTestCheckOK" : "qsNetTestCheckError"),
                  Translate(ok ? "qsDialogCaptionInformation" : "qsDialogCaptionAttention"), mbOk, 9);
        break;
    }
    default:
        break;
    }
}

// Writes the outcome of one request and moves on to the next step. A failure is counted but does
// not end the test, so the second request is sent even when the first one failed.
void TFormOptionsAffichage::RequestDone(int code)
{
    // Cleared so that a late second answer cannot move the test on twice. This is possible here
    // because the timer has let the callback itself return first.
    FClient->OnComplete = nullptr;
    const int status = FClient->HttpStatus;
    if (code != TTrackingActions::tcOk) {
        ++FErrors;
        AddLine(TranslateQ("qsTestError") + QStringLiteral(" [status=%1]").arg(status));
        if (!FClient->ErrorText.isEmpty())
            AddLine(QStringLiteral("[%1] %2").arg(FClient->ErrorCode).arg(FClient->ErrorText));
    } else {
        AddLine(TranslateQ("qsTestOK") + QStringLiteral(" [status=%1]").arg(status));
    }
    // The fetched text belongs to the second request only. It is cut to 8192 characters, so a
    // large answer cannot flood the report.
    if (FStep == 2 && !FClient->FetchText.trimmed().isEmpty())
        AddLine(FClient->FetchText.left(8192));
    ++FStep;
    RunStep();
}

// ---- About -----------------------------------------------------------------------------

namespace {
QString DeveloperHotlineFile()
{
    return special_folders::FindNoCase(special_folders::ProgramFolder(), QStringLiteral("pwhotline.txt"));
}
}  // namespace

void DeleteDeveloperHotline()
{
    // If the file does not exist, remove() returns false, and the result is ignored.
    QFile::remove(DeveloperHotlineFile());
}

TAboutForm::TAboutForm(const QString& passphrase, bool showKeys, QWidget* parent)
    : QDialog(parent), TTradForm(this), FPassphrase(passphrase), FShowKeys(showKeys)
{
    setObjectName(QStringLiteral("AboutForm"));
    auto* l = new QVBoxLayout(this);
    auto* title = new QLabel(QString::fromLatin1(fixed_names::ProductTitle));
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 8);
    f.setBold(true);
    title->setFont(f);
    std::string version = Translate("qsAboutVersion");
    // Each part replaces the first "%s" still in the text: the title, then the version, then the
    // build. If the translation has fewer marks, the remaining parts are dropped.
    for (const std::string& part : {std::string(fixed_names::ProductTitle), GetProgramVersionText(), GetProgramBuildText()})
        if (const size_t at = version.find("%s"); at != std::string::npos)
            version.replace(at, 2, part);
    FVersion = NamedLabel("Labelversion", UiText(version) + QStringLiteral(" - ") + TranslateQ("qsFullVersion"));
    FWeb = NamedLabel("LabelWebBrenlow", QString());
    const QString site = cp1252::ToQString(TranslateRefs("~G"));
    // The text lands both in the href attribute and in the link's body, so it is escaped for HTML.
    FWeb->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(site.toHtmlEscaped()));
    // The address opens unless the developer panel shows.
    FWeb->setOpenExternalLinks(false);
    connect(FWeb, &QLabel::linkActivated, this, [this](const QString& link) {
        if (!FPanel->isVisible())
            ShellOpen(link);
    });
    // Lets eventFilter see the mouse presses before the label does, which is how the modified
    // clicks are told from a plain one.
    FWeb->installEventFilter(this);
    auto* text = new QLabel(TranslateQ("qsAboutText"));
    text->setWordWrap(true);
    FPanel = new QWidget;
    FPanel->setObjectName(QStringLiteral("pnlHelp"));
    auto* pl = new QVBoxLayout(FPanel);
    pl->addWidget(new QLabel(TranslateQ("qsDevPanelMenu")));
    pl->addWidget(new QLabel(TranslateQ("qsDevPanelUnmarkSent")));
    pl->addWidget(new QLabel(TranslateQ("qsDevPanelMarkSent")));
    auto* scan = new QPushButton(TranslateQ("qsDevPanelScan"));
    scan->setObjectName(QStringLiteral("qzScanMessageBtn"));
    connect(scan, &QPushButton::clicked, this, [this] {
        // Only while the panel shows the typed passphrase.
        if (!FPanel->isVisible() || FPassphrase.isEmpty() || FTyped != FPassphrase || !OnScanMessage)
            return;
        const QString text = OnScanMessage();
        // The passphrase is forgotten and the panel hidden before the box opens, so another scan
        // needs the passphrase typed again.
        FTyped.clear();
        FPanel->hide();
        UpdateCaption();
        QMessageBox::information(this, windowTitle(), text);
    });
    pl->addWidget(scan);
    FPanel->hide();
    auto* ok = new QPushButton(TranslateQ("qsClose"));
    ok->setObjectName(QStringLiteral("_NewClearBut"));
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    l->addWidget(title);
    l->addWidget(FVersion);
    l->addWidget(text);
    l->addWidget(FWeb);
    l->addWidget(FPanel);
    l->addWidget(ok, 0, Qt::AlignRight);
    FReset = new QTimer(this);
    FReset->setObjectName(QStringLiteral("RazPassphraseTimer"));
    FReset->setSingleShot(true);
    // Each printable key starts the five seconds anew in keyPressEvent. After a pause of that
    // length the typed keys are dropped and the panel closes.
    FReset->setInterval(5000);
    connect(FReset, &QTimer::timeout, this, [this] {
        FTyped.clear();
        FPanel->hide();
        UpdateCaption();
    });
    UpdateCaption();
    resize(440, 240);
}

// Has to be called after each change of FTyped, as the number of stars follows its length: three
// typed keys show as [***].
void TAboutForm::UpdateCaption()
{
    QString caption = cp1252::ToQString(StringReplaceAll(Translate("qsAbout"), "%s", fixed_names::ProductTitle));
    // The typed keys show as marks only: the passphrase never appears.
    if (FShowKeys && !FTyped.isEmpty())
        caption += QStringLiteral(" [") + QString(FTyped.size(), QLatin1Char('*')) + QLatin1Char(']');
    setWindowTitle(caption);
}

void TAboutForm::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Keys without printable text, such as Escape and Enter, keep their usual meaning in a dialog
    // and are not added to the typed text.
    if (text.isEmpty() || !text.at(0).isPrint()) {
        QDialog::keyPressEvent(event);
        return;
    }
    FTyped += text;
    // The whole typed text must match. With the passphrase "ab", the panel opens at "ab" and
    // closes again at "abc". Backspace takes nothing away, so after a slip the user waits for the
    // timer. An empty passphrase never opens the panel.
    FPanel->setVisible(!FPassphrase.isEmpty() && FTyped == FPassphrase);
    FReset->start();
    UpdateCaption();
    if (FShowKeys && !FPassphrase.isEmpty()) {
        // Only a file the developer put there is written; errors are ignored.
        const QString hotline = DeveloperHotlineFile();
        if (QFileInfo(hotline).isFile())
            safe_file::WriteAll(hotline, cp1252::FromQString(FPassphrase) + "\r\n");
    }
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FWeb && event->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::RightButton && (m->modifiers() & Qt::ShiftModifier)) {
            if (OnToggleDeveloperMenu)
                OnToggleDeveloperMenu();
            // Swallows a right click with Shift even if no handler is set, so the label does not
            // act on it as well.
            return true;
        }
        // This click is not swallowed, so the label still gets it. Ctrl is tested first and passes
        // false, Shift passes true; with both held Ctrl wins, and without either nothing is
        // called.
        if (m->button() == Qt::LeftButton && OnMarkAllSent) {
            if (m->modifiers() & Qt::ControlModifier)
                OnMarkAllSent(false);
            else if (m->modifiers() & Qt::ShiftModifier)
                OnMarkAllSent(true);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Developer tool ----------------------------------------------------------------------

TFormDevTools::TFormDevTools(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("FormDevTools"));
    setWindowTitle(TranslateQ("qsDevToolsTitle"));
    auto* tabs = new QTabWidget;
    auto* gen = new QWidget;
    gen->setObjectName(QStringLiteral("tsGenStats"));
    auto* form = new QFormLayout(gen);
    // Makes one number field that starts at 0 and ends at max.
    auto spin = [](const char* name, int max, int value) {
        auto* s = new QSpinBox;
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(0, max);
        s->setValue(value);
        return s;
    };
    FMaxDays = spin("SpinMaxDays", 186, 30);
    FMaxInHour = spin("SpinMaxInHour", 500, 10);
    FMinInHour = spin("SpinMinInHour", 500, 0);
    form->addRow(TranslateQ("qsDevDays"), FMaxDays);
    form->addRow(TranslateQ("qsDevMaxInHour"), FMaxInHour);
    form->addRow(TranslateQ("qsDevMinInHour"), FMinInHour);
    tabs->addTab(gen, TranslateQ("qsDevGenerate"));
    // The minimum never exceeds the maximum: the other one follows.
    connect(FMaxInHour, &QSpinBox::valueChanged, this, [this](int v) {
        // Lowering the maximum from 10 to 5 with a minimum of 8 sets the minimum to 5. Its own
        // handler then finds 5 > 5 false, so the two handlers do not call each other without end.
        if (v < FMinInHour->value())
            FMinInHour->setValue(v);
    });
    connect(FMinInHour, &QSpinBox::valueChanged, this, [this](int v) {
        if (v > FMaxInHour->value())
            FMaxInHour->setValue(v);
    });
    auto* ok = new QPushButton(TranslateQ("qsOk"));
    ok->setObjectName(QStringLiteral("BtnOk"));
    auto* cancel = new QPushButton(TranslateQ("qsCancel"));
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, [this, tabs] {
        // OK has a meaning on the generating page only; on another tab it closes the form as
        // Cancel would.
        if (tabs->currentWidget()->objectName() != QLatin1String("tsGenStats")) {
            reject();
            return;
        }
        // The form closes only if a handler is set and returns true; otherwise it stays open with
        // its values.
        if (OnGenerate && OnGenerate())
            accept();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* l = new QVBoxLayout(this);
    l->addWidget(tabs);
    l->addLayout(buttons);
}

// ---- Update window -----------------------------------------------------------------------

TfShowDownload::TfShowDownload(TUpdateClient& client, int kind, QWidget* parent)
    : QDialog(parent), TTradForm(this), FClient(client), FKind(kind)
{
    setObjectName(QStringLiteral("fShowDownload"));
    setWindowTitle(QApplication::applicationDisplayName().isEmpty() ? QString::fromLatin1(fixed_names::ProductTitle)
                                                                       : QApplication::applicationDisplayName());
    FBrowser = new TPageHost(this);
    FBrowser->setObjectName(QStringLiteral("Browser"));
    FBrowser->setMinimumHeight(260);
    // jsObject: the page reads the service's answer through it.
    FBrowser->SetExternalMethods({QStringLiteral("Property"), QStringLiteral("OpenPage")});
    FBrowser->SetKnownPages({QStringLiteral("Update")});
    FBrowser->OnExternalQuery = [this](int method, const QVariantList& args) { return ExternalCall(method, args); };
    // The page's own links lead nowhere: the release notes open in the user's browser.
    FBrowser->OnBeforeNavigate = [](const QUrl& url) { return url.scheme() == QLatin1String("res"); };
    FBrowser->setUrl(QUrl(QStringLiteral("about:blank")));
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("pnlBrowser"));
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->addWidget(FBrowser);
    // The browser's own shortcuts (new window, print, find) do nothing here.
    for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::CTRL | Qt::Key_P),
                                   QKeySequence(Qt::CTRL | Qt::Key_F)})
        new QShortcut(key, this, [] {});

    auto* l = new QVBoxLayout(this);
    l->addWidget(frame, 1);
    FProgress = new QProgressBar;
    FProgress->setObjectName(QStringLiteral("ProgressBar1"));
    // The bar, the download button and its role as default button all depend on UpdateState()
    // being 1. In other states the window shows the page and can just be closed.
    FProgress->setVisible(client.UpdateState() == 1);
    FProgress->setValue(0);
    l->addWidget(FProgress);
    FDownload = new QPushButton(TranslateQ("qsUpdateDownload"));
    FDownload->setObjectName(QStringLiteral("btnDownload"));
    FDownload->setEnabled(client.UpdateState() == 1);
    FDownload->setDefault(client.UpdateState() == 1);
    FCancel = new QPushButton(TranslateQ("qsClose"));
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FDownload);
    buttons->addWidget(FCancel);
    l->addLayout(buttons);
    resize(680, 600);

    FFrontSecurity = new QTimer(this);
    FFrontSecurity->setObjectName(QStringLiteral("FrontSecurity"));
    FFrontSecurity->setInterval(1000);
    // Brings the window to the front once a second, from the first showing until the download
    // fails or completes.
    connect(FFrontSecurity, &QTimer::timeout, this, [this] { raise(); });

    connect(FDownload, &QPushButton::clicked, this, &TfShowDownload::StartDownload);
    connect(FCancel, &QPushButton::clicked, this, &TfShowDownload::reject);
    connect(&client, &TUpdateClient::Progress, this, [this](qint64 total, qint64 done) {
        // Without a known total there is no scale, so the bar stays as it is.
        if (total <= 0)
            return;
        // QProgressBar counts in int, so both numbers are capped at INT_MAX. Past that many bytes
        // the bar simply stands full.
        FProgress->setMaximum(int(std::min<qint64>(total, INT_MAX)));
        FProgress->setValue(int(std::min<qint64>(done, INT_MAX)));
    });
    connect(&client, &TUpdateClient::Failed, this, [this](const QString& reason) {
        // Stopped before the message box opens, so that this window does not keep rising over it.
        FFrontSecurity->stop();
        // A digest mismatch is reported in any case. Other failures stay silent when FTag is 1000,
        // because the user's own cancel caused them. The buttons and FRunning are put back in
        // DownloadCompleted.
        if (reason == QLatin1String("digest"))
            MsgDialog(Translate("qsUpdateDigestMismatch"), fixed_names::ProductTitle, mbOk, 4, true);
        else if (FTag != 1000)
            MsgDialog(Translate("qsGTR_8"), fixed_names::ProductTitle, mbOk, 4, true);
    });
    connect(&client, &TUpdateClient::Completed, this, &TfShowDownload::DownloadCompleted);
}

// The browser is a child widget and is deleted only in QWidget's destructor, when the members of
// this class are already gone. Its callbacks into ExternalCall must therefore be cut here.
TfShowDownload::~TfShowDownload()
{
    // Whatever the page still answers reaches nobody.
    FBrowser->Unhook();
}

QString TfShowDownload::DownloadFolder()
{
    return QDir(GetDataFolder()).filePath(QStringLiteral("Updates"));
}

void TfShowDownload::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window is shown again after being hidden or minimised; the page is loaded the first time
    // only.
    if (FShown)
        return;
    FShown = true;
    FBrowser->LoadPage(UILanguage(), QStringLiteral("Update"));
    FFrontSecurity->start();
}

// Answers the page's calls by number, in the order given to SetExternalMethods: 0 is Property,
// anything else is treated as OpenPage.
QVariant TfShowDownload::ExternalCall(int method, const QVariantList& args)
{
    switch (method) {
    case 0: {
        // value(0) gives an empty name when the page passes no argument, where at(0) would be out
        // of range.
        const QString name = args.value(0).toString();
        // Kind and Downloading are known to this window alone; other names are passed on to the
        // client.
        if (name == QLatin1String("Kind"))
            return FKind;
        if (name == QLatin1String("Downloading"))
            return FRunning;
        return FClient.PageProperty(name);
    }
    default:
        // Opens the address from the service's answer and ignores the arguments, so the page
        // cannot choose what is opened.
        if (FClient.Answer().Page.isValid())
            return ShellOpen(FClient.Answer().Page.toString());
        return false;
    }
}

void TfShowDownload::DownloadCompleted(const QString& file, bool success)
{
    FFrontSecurity->stop();
    FRunning = false;
    // After a failure the button is enabled again for another try. A tag of 1000 means that
    // reject() is waiting for this report, so the window closes now.
    if (!success) {
        FDownload->setEnabled(true);
        FCancel->setText(TranslateQ("qsClose"));
        if (FTag == 1000)
            done(QDialog::Rejected);
        return;
    }
    // Kept for the caller, which gets mrInstallerReady if the user agrees.
    FInstaller = file;
    FCancel->setText(TranslateQ("qsClose"));
    // Checked against the announced digest; still nothing runs without the user's say.
    std::string text = Translate("qsUpdateReady");
    const auto put = [&text](const char* mark, const QString& value) {
        text = StringReplaceAll(text, mark, cp1252::FromQString(value));
    };
    // The mark includes the blank before it and the value brings its own: "App %version% is"
    // becomes "App 2.1 is", or "App is" when no version is known.
    put(" %version%", FClient.Answer().Version.isEmpty() ? QString() : QLatin1Char(' ') + FClient.Answer().Version);
    put("%host%", FClient.Answer().Installer.host());
    put("%file%", QDir::toNativeSeparators(file));
    // In groups of sixteen, so that a narrow box wraps it rather than cut it.
    QString digest = QString::fromLatin1(FClient.Answer().Sha256);
    // Goes from the end to the front, so an inserted blank does not shift the places still to
    // come. For 64 digits the blanks go in at 48, 32 and 16, which gives four groups. The index is
    // signed: an empty digest starts at -16 and the loop does not run.
    for (qsizetype at = digest.size() - 16; at > 0; at -= 16)
        digest.insert(at, QLatin1Char(' '));
    put("%sha%", digest);
    // The installer is not started here: the result code leaves that to the caller.
    if (MsgDialog(text, fixed_names::ProductTitle, mbYes | mbNo, 8, true) == mrYes) {
        done(mrInstallerReady);
        return;
    }
    MsgDialog(StringReplaceAll(Translate("qsUpdateKept"), "%file%", cp1252::FromQString(QDir::toNativeSeparators(file))),
              fixed_names::ProductTitle, mbOk, 1, true);
    done(QDialog::Rejected);
}

void TfShowDownload::StartDownload()
{
    FDownload->setEnabled(false);
    FCancel->setText(TranslateQ("qsCancel"));
    // Credentials are loaded at each start, so a change made in the options since the last try is
    // taken up.
    if (LoadProxyAuthentication())
        FClient.SetProxyCredentials(cp1252::ToQString(ProxyAuthenticate().Login), cp1252::ToQString(ProxyAuthenticate().Password));
    // Set before Download, which may report a failure before it returns: DownloadCompleted would
    // clear the flag, and setting it afterwards would leave the window believing a download still
    // runs.
    FRunning = true;
    // Started again here because a failed attempt has stopped the timer.
    FFrontSecurity->start();
    // mkpath creates missing parent folders too and does no harm when the folder is already there.
    QDir().mkpath(DownloadFolder());
    FClient.Download(DownloadFolder());
}

// During a download this asks the client to stop and returns with the window still open;
// DownloadCompleted closes it. Otherwise it closes at once.
void TfShowDownload::reject()
{
    if (FRunning) {
        // The window closes once the aborted download has reported.
        FCancel->setText(TranslateQ("qsClose"));
        // The tag must be set before Abort, which may report at once: the handlers read it to stay
        // silent and to close the window.
        FTag = 1000;
        FClient.Abort();
        return;
    }
    QDialog::reject();
}

void TfShowDownload::closeEvent(QCloseEvent* event)
{
    if (FRunning) {
        // The close is put off, not refused: reject() aborts the download, and the report that
        // follows closes the window.
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}
