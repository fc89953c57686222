// The campaign store's long roads in the running window: each shows the
// hourglass from its start to its end and gives the default cursor back (the
// relay upload too); a new campaign gives the editor its focus back; a
// campaign whose folder is named in another alphabet exports its pictures
// with the page, whichever way its list of included files was written; and
// each copy of a campaign names its own files and holds no sent mark.
#include "app/shell/tests/window_start.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/sending/send_host.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "content/templates/template_folders.h"
#include "datalist/data_list.h"
#include "datalist/row.h"
#include "foundation/busy_cursor.h"
#include "foundation/data_folder.h"
#include "foundation/included_lists.h"
#include "foundation/testing/included_paths.h"
#include "foundation/testing/page_testing.h"
#include "foundation/testing/window_watch.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "platform/special_folders.h"
#include "recipients/recipient_list.h"
#include "sending/tests/smtp_test_server.h"
#include "test_env.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QUrl>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

// Answers the campaign windows as a user making the road's choices would:
// the campaign `other` in the campaign lists and as the model, the
// option `radio` of a choice, `name` in the name box, Yes or Ok in a box.
class TCampaignAnswers {
public:
    TCampaignAnswers() : FWatch([this](QWidget* w, int) { Answer(w); }) {}
    QString Other, Name;
    int Radio = 0;
    // The names of the modal windows that came up, in order.
    std::string Seen() const
    {
        QStringList names;
        for (const TWindowWatch::TSeen& seen : FWatch.Windows())
            if (seen.Modal)
                names << seen.Name;
        return names.join(u'|').toStdString();
    }

private:
    void Answer(QWidget* w)
    {
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            d->reject();
        } else if (w->objectName() == QLatin1String("TOpenCampaignForm")) {
            auto* list = w->findChild<QTreeWidget*>(QStringLiteral("CampaignList"));
            const QList<QTreeWidgetItem*> found = list->findItems(Other, Qt::MatchExactly);
            if (!found.isEmpty())
                list->setCurrentItem(found.first());
            Click(w, "BtnOk");
        } else if (w->objectName() == QLatin1String("TFormActionAfterDestroyActive")) {
            if (!Other.isEmpty()) {
                w->findChild<QRadioButton*>(QStringLiteral("rbExistingCampaign"))->setChecked(true);
                auto* list = w->findChild<QComboBox*>(QStringLiteral("cbExistsingCampaign"));
                list->setCurrentIndex(list->findText(Other));
            }
            Click(w, "BtnOk");
        } else if (w->objectName() == QLatin1String("radioform")) {
            w->findChild<QRadioButton*>(QStringLiteral("Radio%1").arg(Radio))->setChecked(true);
            Click(w, "BtnOk");
        } else if (w->objectName() == QLatin1String("editform")) {
            if (!Name.isEmpty())
                w->findChild<QLineEdit*>(QStringLiteral("EditValue"))->setText(Name);
            Click(w, "BtnOk");
        } else {
            // A box holds every button, the ones it does not offer hidden.
            auto* yes = w->findChild<QPushButton*>(QStringLiteral("BtnYes"));
            Click(w, yes && yes->isVisibleTo(w) ? "BtnYes" : "BtnOk");
        }
    }
    TWindowWatch FWatch;
};

// A program folder whose campaigns folder holds the campaign the command
// line opens ("Printemps", three recipients, an attachment) and a second
// one ("Autre").
struct TCampaignsProgram {
    explicit TCampaignsProgram(const char* language)
    {
        Program = test_env::NewFolder(QStringLiteral("program"));
        special_folders::SetProgramFolder(Program);
        SetPageLibraryRoot(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc"));
        SetLanguage(language);
        ProgramRun() = TProgramRun{};
        // The campaigns folder beside the program, where new campaigns go.
        Campaigns = Program + QStringLiteral("/Campaigns/");
        Campaign = Campaigns + QStringLiteral("Printemps/");
        Other = Campaigns + QStringLiteral("Autre/");
        Make(Campaign);
        Make(Other);
        ProgramRun().Params = {Campaign};
    }
    ~TCampaignsProgram()
    {
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
    static void Make(const QString& folder)
    {
        test_env::WriteFile(folder + QStringLiteral("Html/Content.html"), "<html><body><p>Bonjour {Name}</p></body></html>");
        test_env::WriteFile(folder + QStringLiteral("Text/Content.txt"), "Bonjour {Name}");
        test_env::WriteFile(folder + QStringLiteral("Attached/note.txt"), "Une note");
        test_env::WriteFile(folder + QStringLiteral("Recipients/Recipients.txt"),
                            "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\ncat@example.org\tCat\r\n");
    }
    QString Program, Campaigns, Campaign, Other;
};

// ---- The hourglass ----------------------------------------------------------------------

// One long road: what it needs before (`prepare`), how the user starts it
// (`run`), and whether its work is done on disk or in the window (`done`).
struct TBusyRoad {
    const char* Label;
    std::function<void(TMainForm*, TCampaignsProgram&, TCampaignAnswers&)> Prepare;
    std::function<void(TMainForm*, TCampaignsProgram&)> Run;
    std::function<bool(TMainForm*, TCampaignsProgram&)> Done;
    // Spans of hourglass the road shows: one, from its start to its end,
    // unless it is made of roads the user may see apart.
    int Spans;
};

// A relay on loopback: it greets as the relay service and answers its probe.
std::string RelayAnswer(const std::string& line)
{
    if (line.rfind("DATA", 0) == 0)
        return "354 go";
    if (line == "FLINDOR")
        return "250 relay";
    return "250 ok";
}

const TBusyRoad kBusyRoads[] = {
    {"Save",
     [](TMainForm* f, TCampaignsProgram&, TCampaignAnswers&) {
         f->EditorViews()->TextMemo()->selectAll();  // typed, as a user would
         f->EditorViews()->TextMemo()->insertPlainText(QStringLiteral("Bonjour {Name}, \u00e0 bient\u00f4t"));
     },
     [](TMainForm* f, TCampaignsProgram&) { Entry(f, "TBXSaveCampaign")->trigger(); },
     [](TMainForm*, TCampaignsProgram& p) { return QFileInfo::exists(p.Campaign + QStringLiteral("Header.ini")); }, 1},
    {"Open",
     [](TMainForm*, TCampaignsProgram&, TCampaignAnswers& a) { a.Other = QStringLiteral("Autre"); },
     [](TMainForm* f, TCampaignsProgram&) { Entry(f, "TBXOpenCampaign")->trigger(); },
     [](TMainForm* f, TCampaignsProgram& p) { return f->CampaignFolder() == p.Other; }, 1},
    {"NewFromModel",
     [](TMainForm*, TCampaignsProgram&, TCampaignAnswers& a) {
         a.Other = QStringLiteral("Autre");
         a.Name = QStringLiteral("Copie");
     },
     [](TMainForm* f, TCampaignsProgram&) { Entry(f, "TBXNewCampaign")->trigger(); },
     [](TMainForm* f, TCampaignsProgram& p) {
         return QFileInfo::exists(p.Campaigns + QStringLiteral("Copie/Attached/note.txt")) &&
                f->CampaignFolder() == p.Campaigns + QStringLiteral("Copie/");
     }, 1},
    {"SaveAs",
     [](TMainForm*, TCampaignsProgram&, TCampaignAnswers& a) { a.Name = QStringLiteral("Printemps (2)"); },
     [](TMainForm* f, TCampaignsProgram&) { Entry(f, "TBXSaveCampaignAs")->trigger(); },
     [](TMainForm* f, TCampaignsProgram& p) {
         return QFileInfo::exists(p.Campaigns + QStringLiteral("Printemps (2)/Header.ini")) &&
                f->CampaignFolder() == p.Campaigns + QStringLiteral("Printemps (2)/");
     }, 1},
    {"Destroy",
     [](TMainForm*, TCampaignsProgram&, TCampaignAnswers& a) { a.Other = QStringLiteral("Autre"); },
     [](TMainForm* f, TCampaignsProgram&) { Entry(f, "TBXDestroyCampaign")->trigger(); },
     [](TMainForm*, TCampaignsProgram& p) { return !QFileInfo::exists(p.Other); }, 1},
    // The shell's own deletion, which other parts of the program call.
    {"DeleteFolder", nullptr,
     [](TMainForm* f, TCampaignsProgram& p) { EXPECT_TRUE(f->DeleteCampaignFolder(p.Other)); },
     [](TMainForm*, TCampaignsProgram& p) { return !QFileInfo::exists(p.Other); }, 1},
    // A campaign of the tagged rows that keeps the message: the files are
    // copied, the rows become its list and it is saved, under one hourglass
    // (the list's own progress inside it).
    {"CopyFiles",
     [](TMainForm* f, TCampaignsProgram&, TCampaignAnswers& a) {
         a.Radio = 1;
         a.Name = QStringLiteral("Marques");
         f->RecipientsPage().List().List().GetRow(0)->SetFlag(rfTagged, true);
     },
     [](TMainForm* f, TCampaignsProgram&) { Entry(f, "TBXNewFromMarked")->trigger(); },
     [](TMainForm*, TCampaignsProgram& p) {
         return QFileInfo::exists(p.Campaigns + QStringLiteral("Marques/Attached/note.txt")) &&
                QFileInfo::exists(p.Campaigns + QStringLiteral("Marques/Header.ini"));
     }, 1},
};

void PrintTo(const TBusyRoad& road, std::ostream* os)
{
    *os << road.Label;
}

class CampaignWindowBusy : public ::testing::TestWithParam<TBusyRoad> {};

struct TCursorCall {
    int Cursor;
    bool Done;
    bool Override;  // the application shows the hourglass
};

std::string Calls(const std::vector<TCursorCall>& calls)
{
    std::string out;
    for (const TCursorCall& c : calls)
        out += std::to_string(c.Cursor) + (c.Done ? " done" : "") + (c.Override ? " wait" : "") + "; ";
    return out;
}

// Every call turns the hourglass on or off in turn and the last gives the
// default cursor back; nothing is left over.
void ExpectTurns(const std::vector<TCursorCall>& calls)
{
    ASSERT_FALSE(calls.empty());
    ASSERT_EQ(calls.size() % 2, 0u) << Calls(calls);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].Cursor, i % 2 == 0 ? -11 : 0) << Calls(calls);
        EXPECT_EQ(calls[i].Override, i % 2 == 0) << Calls(calls);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The same, in `spans` spans, the first begun before the road's work and the
// last ended after it.
void ExpectSpans(const std::vector<TCursorCall>& calls, int spans)
{
    ExpectTurns(calls);
    ASSERT_EQ(calls.size(), size_t(2 * spans)) << Calls(calls);
    EXPECT_FALSE(calls.front().Done) << Calls(calls);
    EXPECT_TRUE(calls.back().Done) << Calls(calls);
}

}  // namespace

// Each road shows the hourglass while it works and the default cursor once
// it is done.
TEST_P(CampaignWindowBusy, HourglassWhileTheRoadWorks)
{
    const TBusyRoad& road = GetParam();
    TCampaignsProgram program("fr");
    TMainForm* form = StartMainWindow();
    ASSERT_EQ(form->CampaignFolder(), program.Campaign);
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    TCampaignAnswers answers;
    if (road.Prepare)
        road.Prepare(form, program, answers);
    std::vector<TCursorCall> calls;
    SetAppCursorListener([&](int cursor) {
        const QCursor* shown = QApplication::overrideCursor();
        calls.push_back({cursor, road.Done(form, program), shown && shown->shape() == Qt::WaitCursor});
    });
    road.Run(form, program);
    SetAppCursorListener(nullptr);
    EXPECT_TRUE(road.Done(form, program)) << answers.Seen();
    ExpectSpans(calls, road.Spans);
    CloseMainWindowUnchanged(form);
}

INSTANTIATE_TEST_SUITE_P(EachRoad, CampaignWindowBusy, ::testing::ValuesIn(kBusyRoads),
                         [](const ::testing::TestParamInfo<TBusyRoad>& info) { return std::string(info.param.Label); });

// A session with the relay service: while the list is made and the job
// goes up, every command is off and the hourglass shows; the default cursor
// comes back once the relay has the job.
TEST(CampaignWindowBusyRelay, HourglassWhileTheJobGoesToTheRelay)
{
    TCampaignsProgram program("fr");
    TMainForm* form = StartMainWindow();
    TScriptServer server{{{"220 Flindor SMTP Relay ready"}}};
    server.Responder = RelayAnswer;
    TMainSendHost& host = form->SendHost();
    host.Settings().Smtp.Server = "127.0.0.1";
    host.Settings().Smtp.Port = server.Port();
    host.Settings().Smtp.Sender = "shop@example.org";
    host.Settings().CheckListBits = 0;
    host.SetCampaignModified();
    host.Refresh();
    TWindowWatch boxes(PressButton("BtnOk"));
    std::vector<TCursorCall> calls;
    SetAppCursorListener([&](int cursor) {
        const QCursor* shown = QApplication::overrideCursor();
        calls.push_back({cursor, !server.Bodies.empty(), shown && shown->shape() == Qt::WaitCursor});
    });
    host.PrepareAndSend(false);
    SetAppCursorListener(nullptr);
    ASSERT_EQ(server.Bodies.size(), 1u);
    EXPECT_TRUE(server.Bodies[0].contains("Recipients.txt"));
    EXPECT_EQ(host.SentRowCount(), 3);
    // The session saves the campaign too, each save under its own
    // hourglass; one span holds the whole upload.
    ExpectTurns(calls);
    bool covered = false;
    for (size_t i = 0; i + 1 < calls.size(); i += 2)
        covered = covered || (!calls[i].Done && calls[i + 1].Done);
    EXPECT_TRUE(covered) << Calls(calls);
    CloseMainWindowUnchanged(form);
}

// ---- The editor's focus after a new campaign ------------------------------------------------

namespace {

// The editor's bold button: on while the editor's page has the caret.
QAction* BoldButton(TMainForm* form)
{
    for (QAction* a : form->EditorViews()->ToolBar()->actions())
        if (a->property("lngKey").toByteArray() == "qsEdBold")
            return a;
    return nullptr;
}

// The editor holds the focus, its page the caret: the format bar is on and
// a key typed goes into the message. The page learns of the focus a moment
// after the widget takes it: the keys wait for that.
void ExpectEditorFocused(TMainForm* form, const QString& typed)
{
    THtmlEditor* editor = form->EditorViews()->Editor();
    QWidget* inEditor = editor->focusProxy() ? editor->focusProxy() : editor;
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == inEditor; }, 30000))
        << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_TRUE(WaitFor([&] { return BoldButton(form)->isEnabled(); }, 30000));
    EXPECT_TRUE(WaitFor([&] { return editor->Call(QStringLiteral("document.hasFocus()")).toBool(); }, 30000));
    for (const QChar c : typed)
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
            QApplication::sendEvent(inEditor, &key);
        }
    EXPECT_TRUE(WaitFor([&] { return editor->Html().contains(typed); }, 30000)) << editor->Html().toStdString();
}

}  // namespace

// Campaign > New with the caret in the editor: once the campaign is made,
// the editor has the focus again, its format bar on; so after a new
// campaign copied from another, an opened one and one saved under another
// name, which all end with the editor taking a document anew. No window
// manager makes the main window active again once the questions are gone
// (the offscreen platform has none): the program does it as it gives the
// focus back.
TEST(CampaignWindowFocus, TheEditorHasItsFocusBackAfterEachCampaignRoad)
{
    struct Road {
        const char* name;
        const char* command;
        QString other, name2, folder;  // the campaign chosen, the name typed, where it ends
    };
    const Road roads[] = {
        {"new", "TBXNewCampaign", {}, QStringLiteral("Nouvelle"), QStringLiteral("Nouvelle/")},
        {"new from a model", "TBXNewCampaign", QStringLiteral("Autre"), QStringLiteral("Copie"), QStringLiteral("Copie/")},
        {"open", "TBXOpenCampaign", QStringLiteral("Autre"), {}, QStringLiteral("Autre/")},
        {"save as", "TBXSaveCampaignAs", {}, QStringLiteral("Printemps (2)"), QStringLiteral("Printemps (2)/")},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        TCampaignsProgram program("fr");
        TMainForm* form = StartMainWindow();
        THtmlEditor* editor = form->EditorViews()->Editor();
        form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
        form->SubPages(TMainForm::mpMessages)->setCurrentIndex(0);
        ASSERT_TRUE(editor->WaitReady());
        QApplication::setActiveWindow(form);
        editor->setFocus();
        ExpectEditorFocused(form, QStringLiteral("avant"));
        ASSERT_EQ(QApplication::focusWidget(), editor->focusProxy() ? editor->focusProxy() : editor)
            << "the caret never reached the editor";

        {
            TCampaignAnswers answers;
            answers.Other = road.other;
            answers.Name = road.name2;
            Entry(form, road.command)->trigger();
            ASSERT_EQ(form->CampaignFolder(), program.Campaigns + road.folder) << answers.Seen();
        }
        ExpectEditorFocused(form, QStringLiteral("apres"));
        CloseMainWindowUnchanged(form);
    }
}

// ---- Exports from a campaign named in another alphabet --------------------------------------

namespace {

QByteArray Picture()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class CampaignWindowExport : public ::testing::TestWithParam<const char*> {};

}  // namespace

// A campaign named "Кампания тест" with a picture: both exports write the
// picture beside the page they write, from a list of included files as
// earlier versions wrote it (the folder's letters as "&#N;") and from the
// list a save writes now (the folder's letters as the file system names
// them); a send carries the picture either way.
TEST_P(CampaignWindowExport, PicturesGoWithThePage)
{
    TShippedDictionary dictionary;
    TCampaignsProgram program(GetParam());
    const QString folder = program.Campaigns + QStringLiteral("\u041a\u0430\u043c\u043f\u0430\u043d\u0438\u044f \u0442\u0435\u0441\u0442/");
    TCampaignsProgram::Make(folder);
    test_env::WriteFile(folder + QStringLiteral("Recipients/Recipients.txt"), "Email\tName\r\nann@example.org\tAnn\r\n");
    const QByteArray picture = Picture();
    const QString gift = folder + QStringLiteral("Html/Included/gift.png");
    test_env::WriteFile(gift, picture);
    // As the program keeps the path: the folder's letters as references.
    const std::string stored = cp1252::PathFromQString(gift);
    ASSERT_NE(stored.find("&#1050;"), std::string::npos);
    test_env::WriteFile(folder + QStringLiteral("Html/Content.html"),
                        QByteArray::fromStdString("<html><body><p>Un cadeau</p><img src=\"" + stored + "\"></body></html>"));
    test_env::WriteFile(folder + QStringLiteral("Html/Included.ini"),
                        QByteArray::fromStdString("[General]\r\nEmbedCount=1\r\nObjCount=1\r\nFileCount=0\r\nLinksCount=0\r\n"
                                                  "[EmbedEntries]\r\nN0=" + stored + "\r\n[ObjEntries]\r\nN0=" + stored + "\r\n"));
    ProgramRun().Params = {folder};
    TMainForm* form = StartMainWindow();
    ASSERT_EQ(form->CampaignFolder(), folder);
    ASSERT_EQ(form->Store().Data().Lists.Objects, std::vector<std::string>{stored});
    ASSERT_TRUE(form->EditorViews()->Editor()->WaitReady());

    const QString out = test_env::NewFolder(QStringLiteral("export"));
    const QString gallery = templates::UserFolder(IsPortableMode());
    QString page;
    int file = 0;
    QStringList told;
    TWindowWatch answer([&](QWidget* w, int) {
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            d->setDirectory(out);
            if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(page);
            else
                d->selectFile(page);
            static_cast<QDialog*>(d)->accept();
        } else if (w->objectName() == QLatin1String("editform")) {
            w->findChild<QLineEdit*>(QStringLiteral("EditValue"))->setText(QStringLiteral("Cadeau%1").arg(file));
            Click(w, "BtnOk");
        } else {
            if (HasWindowMessage(w))
                told << WindowMessage(w);
            auto* ok = w->findChild<QPushButton*>(QStringLiteral("BtnOk"));
            Click(w, ok && ok->isVisibleTo(w) ? "BtnOk" : "BtnYes");
        }
    });
    const QString filesOf = TranslateQ("qsFilesOf");
    // Both exports, each once: the page and the picture named as it names it.
    const auto exportBoth = [&] {
        ++file;
        page = out + QStringLiteral("/page%1.html").arg(file);
        Entry(form, "TBXExportHtml")->trigger();
        const QString beside = QStringLiteral("%1 page%2").arg(filesOf).arg(file);
        EXPECT_EQ(test_env::ReadFile(out + u'/' + beside + QStringLiteral("/gift.png")), picture) << file;
        EXPECT_TRUE(test_env::ReadFile(page).contains((beside + QStringLiteral("/gift.png")).toLatin1())) << file;
        Entry(form, "TBXExportTemplate")->trigger();
        const QString name = QStringLiteral("Cadeau%1").arg(file);
        EXPECT_EQ(test_env::ReadFile(gallery + name + QStringLiteral("/Files/gift.png")), picture) << file;
        EXPECT_TRUE(test_env::ReadFile(gallery + name + u'/' + name + QStringLiteral(".html")).contains("Files/gift.png"))
            << file;
    };
    // A send takes the picture along.
    TScriptServer server{{{"220 mail.example.org ESMTP"}, {"220 mail.example.org ESMTP"}}};
    server.Responder = [](const std::string& line) { return std::string(line.rfind("DATA", 0) == 0 ? "354 go" : "250 ok"); };
    TMainSendHost& host = form->SendHost();
    host.Settings().Smtp.Server = "127.0.0.1";
    host.Settings().Smtp.Port = server.Port();
    host.Settings().Smtp.Sender = "shop@example.org";
    host.Settings().CheckListBits = 0;
    host.SetCampaignModified();
    host.Refresh();
    const auto sendCarriesThePicture = [&] {
        const size_t before = server.Bodies.size();
        host.ClearSentFlags();
        host.PrepareAndSend(false);
        ASSERT_EQ(server.Bodies.size(), before + 1);
        const QByteArray& body = server.Bodies.back();
        EXPECT_TRUE(body.contains("gift.png"));
        EXPECT_TRUE(body.contains(picture.toBase64().left(40)));
    };

    exportBoth();
    sendCarriesThePicture();
    // The send saved the campaign: its list names the picture as the file
    // system does, and the campaign opened again finds it.
    const std::string entry = ProfileIni(folder + QStringLiteral("Html/Included.ini")).ReadString("ObjEntries", "N0", "");
    EXPECT_EQ(QByteArray::fromStdString(entry), gift.toUtf8());
    ASSERT_TRUE(form->Store().OpenCampaign(folder));
    EXPECT_EQ(form->Store().Data().Lists.Objects, std::vector<std::string>{stored});
    ASSERT_TRUE(form->EditorViews()->Editor()->WaitReady());
    exportBoth();
    sendCarriesThePicture();
    answer.Stop();
    // The closing messages name the page and the gallery in the interface's language.
    EXPECT_TRUE(told.contains(TranslateQ("qsTemplateExportFile").replace(QStringLiteral("%s"), out + QStringLiteral("/page1.html"))))
        << told.join(u'|').toStdString();
    CloseMainWindowUnchanged(form);
}

INSTANTIATE_TEST_SUITE_P(EachLanguage, CampaignWindowExport, ::testing::Values("fr", "us"));

// ---- Copies of a campaign ----------------------------------------------------------------

namespace {

const char kLatinName[] = "Sarah's Summer Offer \u2013 \u00c9t\u00e9 2026";
const char kCyrillicName[] = "\u041b\u0435\u0442\u043d\u0435\u0435 d'\u00e9t\u00e9 \u2013 \u0421\u0430\u0440\u0430";

// A road that copies the open campaign, in a language, for a campaign name.
struct TCopyCase {
    const char* Label;
    const char* Language;
    const char* Name;     // UTF-8
    const char* Command;  // the menu entry
    bool Named;           // a name is typed (else the proposal is taken)
    bool TagRows;         // the rows are tagged first, and the message kept
};

const TCopyCase kCopyCases[] = {
    {"SaveAsLatin", "fr", kLatinName, "TBXSaveCampaignAs", false, false},
    {"SaveAsCyrillic", "us", kCyrillicName, "TBXSaveCampaignAs", false, false},
    {"NewFromModel", "us", kLatinName, "TBXNewCampaign", true, false},
    {"NewFromTaggedRows", "fr", kCyrillicName, "TBXNewFromMarked", true, true},
};

void PrintTo(const TCopyCase& c, std::ostream* os)
{
    *os << c.Label;
}

class CampaignWindowCopies : public ::testing::TestWithParam<TCopyCase> {};

// `bytes` name a file of `folder`, in whatever form a file may hold a path:
// the program's text, UTF-8, a file URL.
bool NamesFilesOf(const QByteArray& bytes, const QString& folder)
{
    const QList<QByteArray> forms = {QByteArray::fromStdString(cp1252::PathFromQString(folder)), folder.toUtf8(),
                                     QUrl::fromLocalFile(folder).toEncoded()};
    for (const QByteArray& form : forms)
        for (const char* sub : {"Html/", "Attached/"})
            if (bytes.contains(form + sub))
                return true;
    return false;
}

std::string SentMarks(TRecipientList& recipients)
{
    std::string marks;
    for (int i = 0; i < recipients.List().GetRowCount(); ++i)
        marks += recipients.IsRowSent(i) ? '1' : '.';
    return marks;
}

}  // namespace

// A copy made by Save as, by New from another campaign or by New from the
// tagged rows keeping the message, of a campaign whose name holds an
// apostrophe, accents and another alphabet, with a picture, an attachment,
// a row mailed by an earlier session and the record of a session cut short:
// the copy's files name its own folder only, so it opens with nothing to
// save and closing it asks nothing; it holds no sent mark and no record of
// the source's, which stays with the source and marks its row at the
// source's next opening.
TEST_P(CampaignWindowCopies, ACopyNamesItsOwnFilesAndHoldsNoSentMark)
{
    const TCopyCase& c = GetParam();
    TCampaignsProgram program(c.Language);
    const QString name = QString::fromUtf8(c.Name);
    const QString source = program.Campaigns + name + u'/';
    TCampaignsProgram::Make(source);
    const QString picture = source + QStringLiteral("Html/Included/soleil-\u00e9t\u00e9.png");
    test_env::WriteFile(picture, Picture());
    // As the program keeps the paths: the letters Windows-1252 lacks as references.
    test_env::WriteFile(source + QStringLiteral("Html/Content.html"),
                        QByteArray::fromStdString("<html><body><p>Bonjour {Name}</p><img src=\"" +
                                                  cp1252::PathFromQString(picture) + "\"></body></html>"));
    test_env::WriteFile(source + QStringLiteral("Html/Included.ini"),
                        QByteArray::fromStdString("[General]\r\nFileCount=1\r\n[FileEntries]\r\nN0=" +
                                                  IncludedListEntry(cp1252::PathFromQString(source + QStringLiteral("Attached/note.txt"))) +
                                                  "\r\n"));
    test_env::WriteFile(source + QStringLiteral("Recipients/Recipients.txt"),
                        "Email\tName\tEnvoy\xE9\r\nann@example.org\tAnn\t1\r\nbob@example.org\tBob\t\r\n");
    ProgramRun().Params = {source};
    TMainForm* form = StartMainWindow();
    ASSERT_EQ(form->CampaignFolder(), source);
    ASSERT_TRUE(form->EditorViews()->Editor()->WaitReady());
    TRecipientList& recipients = form->RecipientsPage().List();
    ASSERT_EQ(SentMarks(recipients), "1.");
    // Saved as the program writes it, the editor's document included.
    form->SetCampaignModified(true);
    Entry(form, "TBXSaveCampaign")->trigger();
    ASSERT_FALSE(form->IsModified());
    ASSERT_EQ(ListedPaths(source + QStringLiteral("Html/Included.ini")).size(), 3u);  // embedded, object, attachment
    // The last session was cut short: its record waits for the source's next opening.
    const QString received = source + QStringLiteral("Recipients/Received.txt");
    test_env::WriteFile(received, "bob@example.org\r\n");
    if (c.TagRows)
        for (int i = 0; i < recipients.List().GetRowCount(); ++i)
            recipients.List().GetRow(i)->SetFlag(rfTagged, true);

    const QString copy = program.Campaigns + name + (c.Named ? QStringLiteral(" 2/") : QStringLiteral(" (1)/"));
    {
        TCampaignAnswers answers;
        answers.Other = name;
        answers.Radio = 1;
        if (c.Named)
            answers.Name = name + QStringLiteral(" 2");
        Entry(form, c.Command)->trigger();
        ASSERT_EQ(form->CampaignFolder(), copy) << answers.Seen();
    }
    const std::string own = cp1252::PathFromQString(copy);
    const auto expectOwn = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(form->IsModified());
        const std::vector<std::string> listed = ListedPaths(copy + QStringLiteral("Html/Included.ini"));
        EXPECT_EQ(listed.size(), 3u);
        for (const std::string& path : listed) {
            EXPECT_EQ(path.rfind(own, 0), 0u) << path;
            EXPECT_TRUE(QFileInfo(cp1252::PathToQString(path)).isFile()) << path;
        }
        for (const char* file : {"Html/Included.ini", "Html/Content.html"}) {
            const QByteArray bytes = test_env::ReadFile(copy + QLatin1String(file));
            EXPECT_FALSE(NamesFilesOf(bytes, source)) << file << ": " << bytes.toStdString();
            EXPECT_TRUE(NamesFilesOf(bytes, copy)) << file << ": " << bytes.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("Recipients/Received.txt")));
        EXPECT_EQ(SentMarks(recipients), "..");
        TRecipientList saved;
        ASSERT_TRUE(saved.Load(copy + QStringLiteral("Recipients/Recipients.txt")));
        EXPECT_EQ(SentMarks(saved), "..");
    };
    expectOwn("made");
    {
        TCampaignAnswers answers;
        // Opened again: the same files, nothing to save, nothing to tell.
        ASSERT_TRUE(form->Store().OpenCampaign(copy));
        ASSERT_TRUE(form->EditorViews()->Editor()->WaitReady());
        expectOwn("opened again");
        // The source keeps its record, applied once by its own opening; the
        // copy left asks nothing.
        EXPECT_EQ(test_env::ReadFile(received), QByteArray("bob@example.org\r\n"));
        ASSERT_TRUE(form->Store().OpenCampaign(source));
        EXPECT_EQ(answers.Seen(), "");
    }
    EXPECT_EQ(SentMarks(recipients), "11");
    EXPECT_FALSE(QFileInfo::exists(received));
    CloseMainWindowUnchanged(form);
}

INSTANTIATE_TEST_SUITE_P(EachRoad, CampaignWindowCopies, ::testing::ValuesIn(kCopyCases),
                         [](const ::testing::TestParamInfo<TCopyCase>& info) { return std::string(info.param.Label); });
