// The open campaign's message, from the window to the wire: a picture put in
// the editor outlives every save, and the message a real SMTP server receives
// is the one the previews show, with its attachment, its pictures, the
// campaign's charset, the global variables and each recipient's values.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/page_testing.h"
#include "foundation/testing/window_watch.h"
#include "app/campaigns/campaign_files.h"
#include "app/shell/message/main_content.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/frame/program.h"
#include "app/shell/sending/send_host.h"
#include "content/content_header_view.h"
#include "content/editor/editor_dialogs.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "foundation/data_folder.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "recipients/recipient_list.h"
#include "sending/check_form.h"
#include "sending/send_session.h"
#include "test_env.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <gtest/gtest.h>

namespace {

// Answers the window's questions as a user who agrees: the picture dialog
// gets `Picture`, a question its "Yes" or "OK".
class TAnswers {
public:
    TAnswers() : FWatch([this](QWidget* modal, int) { Answer(modal); }) {}
    QString Picture;
    QStringList Messages;  // the texts of the message boxes answered

private:
    void Answer(QWidget* modal)
    {
        if (auto* image = qobject_cast<TImageDialog*>(modal)) {
            image->FSource->setText(Picture);
            image->accept();
            return;
        }
        if (auto* label = modal->findChild<QLabel*>(QStringLiteral("LabelMessage")))
            Messages << label->text();
        for (const char* name : {"BtnYes", "BtnOk"})
            if (auto* b = modal->findChild<QPushButton*>(QLatin1String(name)); b && b->isVisible()) {
                b->click();
                return;
            }
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            box->accept();  // no program here opens a preview file
    }
    TWindowWatch FWatch;
};

QString MakePicture(const QString& path, Qt::GlobalColor colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

class MessageRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program = test_env::NewFolder(QStringLiteral("program"));
        QFile dictionary(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/languages.bdd"));
        if (dictionary.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = dictionary.readAll();
            std::vector<TLangRow> rows;
            ParseLanguageFile(std::string_view(bytes.constData(), size_t(bytes.size())), rows);
            SetLanguageRows(std::move(rows));
        }
        Files = test_env::NewFolder(QStringLiteral("files"));
    }
    void TearDown() override
    {
        delete Form;
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
    TMainForm& Open(const QByteArray& html,
                    const QByteArray& recipients = "Email\tPrenom\r\nann@example.org\tAgathe\r\nbob@example.org\t"
                                                   "H\xE9l\xE8ne\r\ncat@example.org\tZo\xE9\r\n")
    {
        Campaign = PrepareWindowStart(Program, "fr", Name, html);
        test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"), recipients);
        Form = new TMainForm;
        Form->show();
        Form->SendFirstTrackingRequest();
        EXPECT_TRUE(WaitFor([&] { return Form->Startup().Phase() == 2; }));
        return *Form;
    }
    // The editor's picture command, as the user runs it, with `file` chosen.
    void InsertPicture(TAnswers& answers, const QString& file)
    {
        TEditorViews* views = Form->EditorViews();
        Form->SubPages(TMainForm::mpMessages)->setCurrentIndex(0);
        ASSERT_TRUE(views->Editor()->WaitReady());
        views->Editor()->setFocus();
        views->Editor()->CaretToStart();
        answers.Picture = file;
        views->InsertImage(false);
        ASSERT_TRUE(views->Editor()->Html().contains(QFileInfo(file).fileName()));
    }
    QString Program, Files, Campaign;
    QString Name = QStringLiteral("Printemps");  // the campaign's folder
    TMainForm* Form = nullptr;
};

// The message as the builder wrote it, with what changes from one build to
// the next (the Message-ID, the date, the boundaries) blanked.
QByteArray Stable(QByteArray message)
{
    QString text = QString::fromLatin1(message);
    text.replace(QRegularExpression(QStringLiteral("----=_Part_[0-9_.]+")), QStringLiteral("BOUNDARY"));
    // A parameter goes on a line of its own when its boundary is long.
    text.replace(QStringLiteral(";\r\n\t"), QStringLiteral("; "));
    text.replace(QRegularExpression(QStringLiteral("(?m)^Date: [^\r\n]*")), QStringLiteral("Date:"));
    text.replace(QRegularExpression(QStringLiteral("(?m)^Message-ID: [^\r\n]*")), QStringLiteral("Message-ID:"));
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text.toLatin1();
}

}  // namespace

// A picture inserted a moment before the save is kept by the save's clean-up
// of unused files: on Save, on a switch to another campaign (the save
// question answered yes) and on Save as; each time the reopened campaign
// still has the file and sends it as a related part.
TEST_F(MessageRoadTest, InsertedPictureOutlivesSaveSwitchAndSaveAs)
{
    TMainForm& form = Open("<html><body><p>Bonjour</p></body></html>");
    TAnswers answers;
    const QString other = test_env::NewFolder(QStringLiteral("Campaigns/Autre"));
    test_env::WriteFile(other + QStringLiteral("/Html/Content.html"), "<html><body>Autre</body></html>");
    auto sendsPicture = [&](const char* name) {
        std::string address;
        const std::string message = form.SendHost().PreviewMessage(true, address);
        return message.find(std::string("Content-ID: <") + name + ">") != std::string::npos &&
               message.find(std::string("cid:") + name) != std::string::npos;
    };

    // Saved at once (the editor's pushed state may not have come yet).
    InsertPicture(answers, MakePicture(Files + QStringLiteral("/photo.png"), Qt::red));
    form.findChild<QAction*>(QStringLiteral("TBXSaveCampaign"))->trigger();
    const QString photo = Campaign + QStringLiteral("/Html/Included/photo.png");
    EXPECT_TRUE(QFileInfo::exists(photo));
    EXPECT_TRUE(test_env::ReadFile(Campaign + QStringLiteral("/Html/Content.html")).contains("photo.png"));

    // Another picture, then another campaign: the question saves this one.
    InsertPicture(answers, MakePicture(Files + QStringLiteral("/fleur.png"), Qt::green));
    ASSERT_TRUE(form.OpenCampaign(other));
    const QString fleur = Campaign + QStringLiteral("/Html/Included/fleur.png");
    EXPECT_TRUE(QFileInfo::exists(photo));
    EXPECT_TRUE(QFileInfo::exists(fleur));
    ASSERT_TRUE(form.OpenCampaign(Campaign));
    EXPECT_TRUE(QFileInfo::exists(photo));
    EXPECT_TRUE(QFileInfo::exists(fleur));
    EXPECT_TRUE(sendsPicture("photo.png"));
    EXPECT_TRUE(sendsPicture("fleur.png"));

    // Save as, a moment after a third picture: the copy has all three, the
    // original keeps its own two.
    InsertPicture(answers, MakePicture(Files + QStringLiteral("/soleil.png"), Qt::yellow));
    form.findChild<QAction*>(QStringLiteral("TBXSaveCampaignAs"))->trigger();
    const QString copy = form.CampaignFolder();
    ASSERT_NE(QDir(copy), QDir(Campaign));
    for (const char* name : {"photo.png", "fleur.png", "soleil.png"}) {
        EXPECT_TRUE(QFileInfo::exists(copy + QStringLiteral("Html/Included/") + QLatin1String(name))) << name;
        EXPECT_TRUE(sendsPicture(name)) << name;
    }
    EXPECT_TRUE(QFileInfo::exists(photo));
    EXPECT_TRUE(QFileInfo::exists(fleur));
    form.SetCampaignModified(false);
}

namespace {

class SendRoadTest : public MessageRoadTest {
protected:
    static void SetUpTestSuite()
    {
        Out = new QTemporaryDir;
        Peer = new QProcess;
        const QString data = QStringLiteral(SMTP_TEST_DATA_DIR);
        Peer->start(QStringLiteral(SMTP_TEST_PYTHON), {QStringLiteral(SMTP_TEST_SCRIPT_DIR "/smtp_peer.py"), Out->path(),
                                                       data + "/server.pem", data + "/server.key", "user", "password"});
        QByteArray line;
        while (!line.contains('\n') && Peer->waitForReadyRead(15000))
            line += Peer->readAllStandardOutput();
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 4 && words[0] == "READY")
            Port = words[1].toInt();
    }
    static void TearDownTestSuite()
    {
        Peer->closeWriteChannel();
        if (!Peer->waitForFinished(5000))
            Peer->kill(), Peer->waitForFinished(2000);
        delete Peer;
        delete Out;
    }
    // The delivered messages by envelope recipient.
    static std::map<std::string, QString> Delivered()
    {
        std::map<std::string, QString> all;
        const QDir dir(Out->path());
        for (const QString& env : dir.entryList({"*.env"}, QDir::Files, QDir::Name)) {
            const QList<QByteArray> lines = test_env::ReadFile(dir.filePath(env)).split('\n');
            if (lines.size() >= 2)
                all[lines[1].toStdString()] = dir.filePath(env.chopped(4) + ".eml");
        }
        return all;
    }
    // The send goes to the loopback peer from the shop's address, with the
    // check list's sections `checks`.
    static void SendToPeer(TMainSendHost& host, uint8_t checks)
    {
        host.Settings().Smtp.Server = "127.0.0.1";
        host.Settings().Smtp.Port = Port;
        host.Settings().Smtp.Sender = "shop@example.org";
        host.Settings().Smtp.TimeOut = 10;
        host.Settings().CheckListBits = checks;
    }
    static inline QTemporaryDir* Out = nullptr;
    static inline QProcess* Peer = nullptr;
    static inline int Port = 0;
};

// Reads a delivered message with Python's email package and checks it part
// by part; prints "OK" or what is wrong.
const char* const kCheck = R"(
import email, sys
from email import policy
path, name, picture, attachment, charset = sys.argv[1:6]
m = email.message_from_binary_file(open(path, 'rb'), policy=policy.default)
errors = []
def want(cond, what):
    if not cond: errors.append(what)
want(m['Subject'] == "Offre d'\u00e9t\u00e9 pour " + name, 'subject %r' % m['Subject'])
want(str(m['To']).startswith(name), 'to %r' % m['To'])
html = text = None
pictures = {}
attached = None
for part in m.walk():
    if part.is_multipart(): continue
    kind = part.get_content_type()
    if kind == 'text/html': html = part
    elif kind == 'text/plain' and not part.get_filename(): text = part
    elif kind == 'image/png': pictures[part['Content-ID'].strip('<>')] = part.get_payload(decode=True)
    elif part.get_filename() == 'offre.pdf': attached = part.get_payload(decode=True)
want(html is not None and text is not None, 'parts')
if html is not None and text is not None:
    for part in (html, text):
        want(part.get_content_charset() == charset, 'charset %r' % part.get_content_charset())
        body = part.get_content()
        want('Bonjour ' + name + ',' in body, 'name in %r' % body)
        want('au printemps' in body, 'global in %r' % body)
    want(len(pictures) == 1, 'pictures %r' % list(pictures))
    for cid, data in pictures.items():
        want('cid:' + cid in html.get_content(), 'cid %s not referenced' % cid)
        want(data == open(picture, 'rb').read(), 'picture bytes')
want(attached == open(attachment, 'rb').read(), 'attachment bytes')
print('OK' if not errors else '; '.join(errors))
)";

}  // namespace

// The campaign as the user made it reaches a real SMTP server whole: the
// attachment, the local picture as a related part that the HTML names by
// its Content-ID, an accented subject and body in the campaign's charset,
// the global variable and each recipient's own value. The preview of a
// selected recipient is that recipient's sent message, and the check list
// reads the same message.
TEST_F(SendRoadTest, SentMessageIsTheCampaignWhole)
{
    ASSERT_NE(Port, 0) << "SMTP peer did not start";
    TMainForm& form = Open("<html><body><p>Bonjour</p></body></html>");
    TMainContent& content = form.Content();
    ASSERT_TRUE(WaitFor([&] { return content.HeaderView() && content.HeaderView()->Ready(); }));
    const QString logo = MakePicture(Campaign + QStringLiteral("/Html/Included/logo.png"), Qt::blue);
    static const char kPdf[] = "%PDF-1.4\n\x00\x01\xFE binary";
    const QString pdf = test_env::WriteFile(Campaign + QStringLiteral("/Attached/offre.pdf"),
                                            QByteArray(kPdf, sizeof kPdf - 1));
    TCampaignData& d = form.Store().Data();
    d.HeaderLines = {"From=Boutique <shop@example.org>", "To={Prenom} <{Email}>",
                     "Subject=Offre d'\xE9t\xE9 pour {Prenom}"};
    d.Header.Charset = "utf-8";
    d.Prefs.GlobalVars = {"saison=printemps"};
    d.Lists.Files = {cp1252::FromQString(pdf)};
    d.HtmlBody = cp1252::FromQString(QStringLiteral("<html><body><p>Bonjour {Prenom}, l'\u00e9t\u00e9 arrive au {*saison}.</p>"
                                                    "<img src=\"%1\"></body></html>").arg(logo));
    d.TextPart = "Bonjour {Prenom}, l'\xE9t\xE9 arrive au {*saison}.";
    content.AfterLoad(d);
    content.ParseHtmlObjects();

    TMainSendHost& host = form.SendHost();
    SendToPeer(host, 0);
    host.SetCampaignModified();
    host.Refresh();

    // The check list sees the picture's data and no tracked links.
    const TCheckFacts facts = host.CheckFacts(false);
    EXPECT_EQ(facts.ObjectCount, 1);
    EXPECT_EQ(facts.MissingDataCount, 0);
    EXPECT_FALSE(facts.HasTrackedLinks);

    // The previews of the second recipient, before the send.
    TDataView* grid = form.RecipientsPage().Grid();
    grid->SelectCell(grid->ColOfField(1), 1, true);
    std::string address;
    const std::string preview = host.PreviewMessage(true, address);
    EXPECT_EQ(address, "bob@example.org");

    host.PrepareAndSend(false);
    const auto delivered = Delivered();
    ASSERT_EQ(delivered.size(), 3u);
    const std::map<std::string, QString> names = {{"ann@example.org", QStringLiteral("Agathe")},
                                                  {"bob@example.org", QStringLiteral("H\u00e9l\u00e8ne")},
                                                  {"cat@example.org", QStringLiteral("Zo\u00e9")}};
    for (const auto& [to, file] : delivered) {
        ASSERT_TRUE(names.count(to)) << to;
        QProcess py;
        py.start(QStringLiteral(SMTP_TEST_PYTHON), {"-c", QString::fromUtf8(kCheck), file, names.at(to), logo, pdf, "utf-8"});
        ASSERT_TRUE(py.waitForFinished(30000));
        EXPECT_EQ(py.readAllStandardOutput().trimmed(), "OK") << to << ": " << py.readAllStandardError().constData();
    }
    // The preview is the message Bob received, and so is the file the
    // message menu's preview writes for him.
    const QByteArray bob = Stable(test_env::ReadFile(delivered.at("bob@example.org")));
    EXPECT_EQ(Stable(QByteArray::fromStdString(preview)), bob);
    TAnswers answers;
    const QString file = QDir(GetDataFolder()).filePath(QStringLiteral("preview.eml"));
    for (const char* command : {"TBXPreviewMail", "HtmlPreviewOEBut"}) {
        QFile::remove(file);
        form.findChild<QAction*>(QLatin1String(command))->trigger();
        EXPECT_EQ(Stable(test_env::ReadFile(file)), bob) << command;
    }
    form.SetCampaignModified(false);
}

// The check list counts clicks only for links that this send tracks, and
// the send refuses a tracked link whose address would pass 2048 characters.
TEST_F(SendRoadTest, TrackingChecksReadTheMessage)
{
    const std::string longLink = "http://shop.example.org/" + std::string(2100, 'a');
    TMainForm& form = Open(QByteArray("<html><body><a href=\"") + longLink.c_str() + "\">Promo</a></body></html>");
    TCampaignData& d = form.Store().Data();
    d.Prefs.Settings.TrackingActive = true;
    form.SendHost().Refresh();
    d.Lists.Tracked.TrackLink(longLink, false);
    // No service known: the links go plain, so no click is counted.
    EXPECT_FALSE(form.SendHost().CheckFacts(false).HasTrackedLinks);

    SetServiceAddressSource([] {
        return TServiceAddresses{"http://track.example.net/h?", "http://track.example.net/u?",
                                 "http://track.example.net/p/", "K"};
    });
    EXPECT_TRUE(form.SendHost().CheckFacts(false).HasTrackedLinks);
    TAnswers answers;
    TMainSendHost& host = form.SendHost();
    host.Settings().Smtp.Server = "simul";
    host.Settings().Smtp.Sender = "shop@example.org";
    host.Settings().CheckListBits = 0;
    host.SetCampaignModified();
    host.PrepareAndSend(false);
    EXPECT_EQ(host.SentRowCount(), 0);
    EXPECT_EQ(answers.Messages, QStringList{TranslateQ("qsLinkTooLong")});
    SetServiceAddressSource({});
    form.SetCampaignModified(false);
}

namespace {

// Reads a delivered message as a strict reader of the standards: Python's
// email package with its strict policy, every header line of the message
// and its parts within 78 characters, every encoded word within 75; then
// what the campaign put in it. Prints "OK" or what is wrong.
const char* const kStrictCheck = R"(
import email, sys
from email import policy
path, subject, name, words, mark, scripts = sys.argv[1:7]
sys.path.insert(0, scripts)
import mime_check
raw = open(path, 'rb').read()
# The builder tests' own reader: the strict policy, then header and encoded-word lengths.
errors = mime_check.check_strict(raw) + mime_check.check_lengths(raw)
def want(cond, what):
    if not cond: errors.append(what)
m = email.message_from_bytes(raw, policy=policy.default)
want(m['Subject'] == subject, 'subject %r' % m['Subject'])
want(str(m['To']).startswith(name + ' <'), 'to %r' % str(m['To']))
related = [p for p in m.walk() if p.get_content_type() == 'multipart/related']
want(related and related[0].get_param('type') == 'multipart/alternative', 'related type')
text = html = None
cids = []
for part in m.walk():
    if part.is_multipart(): continue
    kind = part.get_content_type()
    if kind == 'text/plain' and text is None: text = part.get_content()
    elif kind == 'text/html' and html is None: html = part.get_content()
    elif part['Content-ID']: cids.append(part['Content-ID'].strip('<>'))
want(text is not None and words % name in text, 'text part %r' % text)
want(text is not None and mark in text.strip().splitlines()[-1], 'mark in the text %r' % text)
want(html is not None and mark in html and 'cid:logo@kestrap2.mark' in html, 'mark in the HTML')
want('logo@kestrap2.mark' in cids and len(cids) == 2, 'related pictures %r' % cids)
print('OK' if not errors else '; '.join(errors))
)";

}  // namespace

// Every message that goes out is a correct message: a subject of 120
// characters with accents and a dash, recipients whose names hold "oe" tied
// and a dash, no text part, a picture and the program's mark. The check list
// names the characters the campaign's charset cannot hold and switches the
// campaign to UTF-8 at the user's word; then a strict reader finds every
// delivered message sound, its subject and names exact, its text part the
// words of the HTML, its related part typed and the mark in both parts.
TEST_F(SendRoadTest, EveryMessageReadsStrictlyAndWhole)
{
    ASSERT_NE(Port, 0) << "SMTP peer did not start";
    QDir().mkpath(Program + QStringLiteral("/Datas"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRAP_BIN_DIR "/Datas/logo.gif"), Program + QStringLiteral("/Datas/logo.gif")));
    TMainForm& form = Open("<html><body></body></html>",
                           "Email\tPrenom\r\nlea@example.net\tL\x9Cuvre \x96 L\xE9" "a\r\nmax@example.net\tDub\x9C" "uf\r\n"
                           "noe@example.net\tNo\xE9\r\n");
    TMainContent& content = form.Content();
    ASSERT_TRUE(WaitFor([&] { return content.HeaderView() && content.HeaderView()->Ready(); }));
    const QString picture = MakePicture(Campaign + QStringLiteral("/Html/Included/vitrine.png"), Qt::green);
    const QString subject = QStringLiteral("Les nouveaut\u00e9s de l'\u00e9t\u00e9 \u2013 cr\u00e8me br\u00fbl\u00e9e, "
                                           "caf\u00e9 gourmand et p\u00e2tisseries fra\u00eeches : \u00e0 d\u00e9couvrir "
                                           "d\u00e8s maintenant en boutique !");
    ASSERT_EQ(subject.size(), 120);
    TCampaignData& d = form.Store().Data();
    d.HeaderLines = {"From=Boutique <shop@example.org>", "To={Prenom} <{Email}>", "Subject=" + cp1252::FromQString(subject)};
    d.HtmlBody = cp1252::FromQString(QStringLiteral("<html><body><p>Bonjour <b>{Prenom}</b>, voici "
                                                    "<a href=\"http://shop.example.org/offre\">notre offre</a> du jour.</p>"
                                                    "<img src=\"%1\"></body></html>").arg(picture));
    d.TextPart.clear();
    content.AfterLoad(d);
    content.ParseHtmlObjects();
    EXPECT_EQ(content.Model().Charset, "ISO-8859-1");

    TMainSendHost& host = form.SendHost();
    SendToPeer(host, clContent);
    host.Settings().SetupFlags |= 2;  // the logo option
    host.SetCampaignModified();
    host.Refresh();

    // The check list before the send: what it names, then the switch to UTF-8.
    QString named, after;
    TWindowWatch checkList;
    checkList.OnNext<TCheckForm>([&](TCheckForm* check) {
        TPageHost& page = *check->Viewer();
        const QString text = QStringLiteral("document.body ? document.body.innerText : ''");
        WaitFor([&] { return Eval(page, text).contains(QStringLiteral("UTF-8")); });
        named = Eval(page, text);
        page.page()->runJavaScript(QStringLiteral("document.querySelector('a[href=\"%utf8%\"]').click();"));
        WaitFor([&] { return content.Model().Charset == "utf-8"; });
        WaitFor([&] {
            const QString now = Eval(page, text);
            return now.contains(QStringLiteral("HTML")) && !now.contains(QStringLiteral("UTF-8"));
        });
        after = Eval(page, text);
        check->findChild<QPushButton*>(QStringLiteral("OkBut"))->click();
    });
    host.PrepareAndSend(false);
    checkList.Stop();

    for (const QString& piece : {QStringLiteral("ISO-8859-1"), QStringLiteral("\u00ab \u2013 \u00bb : l'objet"),
                                 QStringLiteral("\u00ab \u0153 \u00bb, \u00ab \u2013 \u00bb : le champ \u00ab Prenom \u00bb "
                                                "de 2 destinataire(s)"),
                                 QStringLiteral("sera faite \u00e0 l'envoi \u00e0 partir du HTML")})
        EXPECT_TRUE(named.contains(piece)) << piece.toStdString() << "\n" << named.toStdString();
    EXPECT_FALSE(after.contains(QStringLiteral("\u0153"))) << after.toStdString();
    EXPECT_EQ(content.Model().Charset, "utf-8");

    const auto delivered = Delivered();
    const std::map<std::string, QString> names = {{"lea@example.net", QStringLiteral("L\u0153uvre \u2013 L\u00e9a")},
                                                  {"max@example.net", QStringLiteral("Dub\u0153uf")},
                                                  {"noe@example.net", QStringLiteral("No\u00e9")}};
    for (const auto& [to, name] : names) {
        ASSERT_TRUE(delivered.count(to)) << to;
        QProcess py;
        py.start(QStringLiteral(SMTP_TEST_PYTHON),
                 {"-c", QString::fromUtf8(kStrictCheck), delivered.at(to), subject, name,
                  QStringLiteral("Bonjour %s, voici notre offre du jour."), QStringLiteral("Envoy\u00e9 avec Kestrap 2"),
                  QStringLiteral(SMTP_TEST_SCRIPT_DIR)});
        ASSERT_TRUE(py.waitForFinished(30000));
        EXPECT_EQ(py.readAllStandardOutput().trimmed(), "OK") << to << ": " << py.readAllStandardError().constData();
    }
    form.SetCampaignModified(false);
}

namespace {

// Reads a delivered message: every picture of its HTML is a "cid:" naming a
// part that holds the picture's bytes, and no path of the sender's disk (the
// campaign's folder, the home folder) is anywhere in the HTML. Prints "OK"
// or what is wrong.
const char* const kCidCheck = R"py(
import email, os, re, sys
from email import policy
path, picture, folder, home = sys.argv[1:5]
m = email.message_from_binary_file(open(path, 'rb'), policy=policy.default)
errors = []
html = None
parts = {}
for part in m.walk():
    if part.is_multipart(): continue
    if part.get_content_type() == 'text/html': html = part.get_content()
    elif part['Content-ID']: parts[part['Content-ID'].strip().strip('<>')] = part.get_payload(decode=True)
if html is None:
    errors.append('no HTML part')
else:
    sources = re.findall(r'src="([^"]*)"', html, re.I)
    if not sources: errors.append('no picture in %r' % html)
    for src in sources:
        if not src.startswith('cid:'): errors.append('src %r' % src)
        elif src[4:] not in parts: errors.append('no part for %r among %r' % (src, list(parts)))
        elif parts[src[4:]] != open(picture, 'rb').read(): errors.append('bytes of %r' % src)
    for word in (folder, home, 'Campaigns', 'Included', 'file:'):
        if word in html: errors.append('%r in the HTML' % word)
print('OK' if not errors else '; '.join(errors))
)py";

// A campaign's folder name and charset: accents and blanks, or letters of
// another alphabet and a quote; Unicode or Latin-1.
struct TFolderCase {
    const char* folder;  // UTF-8
    const char* charset;
    const char* label;
};

const TFolderCase kFolderCases[] = {
    {"Offre \u00e9t\u00e9 2026", "utf-8", "AccentsUtf8"},
    {"Offre \u00e9t\u00e9 2026", "ISO-8859-1", "AccentsLatin1"},
    {"\u041b\u0435\u0442\u043e \"2026\"", "utf-8", "CyrillicQuoteUtf8"},
    {"\u041b\u0435\u0442\u043e \"2026\"", "ISO-8859-1", "CyrillicQuoteLatin1"},
};

// One start of the window to each folder case, so that each runs as a case
// of its own.
class SendRoadPictures : public SendRoadTest, public ::testing::WithParamInterface<TFolderCase> {};

void PrintTo(const TFolderCase& c, std::ostream* os)
{
    *os << c.folder << " " << c.charset;
}

}  // namespace

// A picture of the campaign goes as a related part that the HTML names by
// its Content-ID, whatever the campaign's folder is called (accents and
// blanks, letters of other alphabets, a quote) and whatever its charset; the
// message never carries a path of the sender's disk.
TEST_P(SendRoadPictures, PicturesGoAsContentIdsWhateverTheFolderIsCalled)
{
    ASSERT_NE(Port, 0) << "SMTP peer did not start";
    const QString folder = QString::fromUtf8(GetParam().folder);
    const char* const charset = GetParam().charset;
    // A recipient of its own: the peer keeps what earlier cases delivered.
    const std::string to = QString::fromLatin1(GetParam().label).toLower().toStdString() + "@example.org";
    Name = folder;
    TMainForm& form = Open("<html><body><p>Bonjour</p></body></html>",
                           QByteArray("Email\r\n") + to.c_str() + "\r\n");
    TMainContent& content = form.Content();
    ASSERT_TRUE(WaitFor([&] { return content.HeaderView() && content.HeaderView()->Ready(); }));
    // The picture as the user puts it in: the editor's picture command.
    TAnswers answers;
    const QString picture = MakePicture(Files + QStringLiteral("/logo \u00e9t\u00e9.png"), Qt::blue);
    InsertPicture(answers, picture);
    content.SetCampaignCharset(charset);
    TMainSendHost& host = form.SendHost();
    SendToPeer(host, 0);
    host.SetCampaignModified();
    host.Refresh();
    host.PrepareAndSend(false);
    const auto delivered = Delivered();
    ASSERT_TRUE(delivered.count(to)) << folder.toStdString() << " " << charset;
    QProcess py;
    py.start(QStringLiteral(SMTP_TEST_PYTHON), {"-c", QString::fromUtf8(kCidCheck), delivered.at(to), picture,
                                                folder, QDir::homePath()});
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.readAllStandardOutput().trimmed(), "OK")
        << folder.toStdString() << " " << charset << ": " << py.readAllStandardError().constData();
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
    delete Form;
    Form = nullptr;
}

INSTANTIATE_TEST_SUITE_P(EachFolder, SendRoadPictures, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<TFolderCase>& info) { return std::string(info.param.label); });

// With tracking on, the size the status bar shows is the size of the message
// that goes out: tracked links and the openings picture expanded for the
// current recipient, as the send expands them for each one. The boundaries
// are drawn again at each build, so two builds of one message differ by a
// few bytes; a size that leaves out the tracking is hundreds of bytes short.
TEST_F(SendRoadTest, TheSizeShownIsTheSizeOfTheTrackedMessageThatGoesOut)
{
    ASSERT_NE(Port, 0) << "SMTP peer did not start";
    const char* const links[] = {"http://shop.example.org/printemps", "http://shop.example.org/ete",
                                 "http://shop.example.org/automne"};
    QByteArray html = "<html><body><p>Bonjour {Prenom}</p>";
    for (const char* link : links)
        html += QByteArray("<p><a href=\"") + link + "\">" + link + "</a></p>";
    TMainForm& form = Open(html + "</body></html>", "Email\tPrenom\r\nann@example.org\tAgathe\r\n");
    ASSERT_TRUE(WaitFor([&] { return form.Content().HeaderView() && form.Content().HeaderView()->Ready(); }));
    SetServiceAddressSource([] {
        return TServiceAddresses{"http://track.example.net/h?", "http://track.example.net/u?",
                                 "http://track.example.net/p/", "K"};
    });
    TCampaignData& d = form.Store().Data();
    d.Prefs.Settings.TrackingActive = true;
    d.Prefs.Settings.TrackingOptions |= 1;
    TTrackedLinks& table = d.Lists.Tracked;
    for (const char* link : links)
        table.TrackLink(link, false);
    if (table.IndexOfId(-1) < 0)
        table.Insert(0, {"-1", true, false, -1, 0});
    table.At(table.IndexOfId(-1)).Tracked = true;
    TMainSendHost& host = form.SendHost();
    host.Refresh();  // the sending page shows the tracking choice
    SendToPeer(host, 0);
    host.SetCampaignModified();
    host.Refresh();
    form.Content().RebuildMessage();
    const int shown = form.MessageSize();

    host.PrepareAndSend(false);
    const auto delivered = Delivered();
    ASSERT_TRUE(delivered.count("ann@example.org"));
    const QByteArray sent = test_env::ReadFile(delivered.at("ann@example.org"));
    ASSERT_TRUE(sent.contains("track.example.net")) << "the links went out tracked";
    // Within what the random lengths of the boundaries' digits can change.
    EXPECT_NEAR(shown, sent.size(), 120);
    // After the send, the panel shows the campaign's message again.
    EXPECT_NEAR(form.MessageSize(), sent.size(), 120);
    auto* panel = form.findChild<QLabel*>(QStringLiteral("PanelMsgSize"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0x00));
    SetServiceAddressSource({});
    form.SetCampaignModified(false);
}
