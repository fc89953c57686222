/*
 * Runs the template export without windows and checks the files it leaves, then tests the folder
 * and name rules on their own. The fixture builds a message with three pictures: one included in
 * the campaign, one in its cache and one that has no local copy. Ui() replaces the dialogs with
 * functions that take prepared names and answers from queues and record which questions were
 * asked. A test therefore fills Names and Answers before it runs an export, in the order in which
 * the questions will come.
 */
#include "content/content_refs.h"
#include "content/templates/template_export.h"
#include "content/templates/template_folders.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

namespace {

// Gives empty bytes when the file cannot be opened, so comparing with a text that is not empty
// also proves that the file exists.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// The test framework builds a new fixture for each test, so the folders, queues and recorded
// questions start fresh.
struct ExportFixture : ::testing::Test {
    QTemporaryDir Dir;
    QString Campaign, Out;
    TTemplateMessage Message;
    std::deque<std::string> Names;
    std::deque<int> Answers;
    std::vector<std::string> Asked;
    std::string Told;

    void SetUp() override
    {
        special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR "/"));
        OpenLanguageFiles();
        SetLanguage("US");
        Campaign = Dir.path() + "/Campaign/";
        Out = Dir.path() + "/Out/";
        QDir().mkpath(Out);
        Write(Campaign + "Html/Included/logo.gif", "GIF89a-logo");
        // The cached copy is filed under a name derived from its address with SafeFileName.
        // never.png gets no such file, which makes it the picture that cannot be copied.
        Write(Campaign + "Html/Cache/" + QString::fromStdString(SafeFileName("http://pics.example/img/photo.png")), "PNG-photo");
        Message.CampaignFolder = Campaign;
        const std::string logo = (Campaign + "Html/Included/logo.gif").toStdString();
        Message.Objects = {logo, "http://pics.example/img/photo.png", "http://pics.example/img/never.png"};
        // The body uses the same strings as the objects list, a full path for the logo and
        // addresses for the others, so each reference can be matched with its object.
        Message.Body = "<html><body><img src=\"" + logo +
                       "\"><img src=\"http://pics.example/img/photo.png\">"
                       "<img src=\"http://pics.example/img/never.png\"></body></html>";
    }
    // The functions keep a pointer to the fixture, so the returned object must not outlive the
    // test.
    TTemplateExportUi Ui(const QString& pageFile = QString())
    {
        TTemplateExportUi ui;
        ui.AskName = [this](std::string& name) {
            // An empty queue acts as a cancelled name dialog, which ends an export that keeps
            // asking.
            if (Names.empty())
                return false;
            name = Names.front();
            Names.pop_front();
            return true;
        };
        ui.Ask = [this](const char* key, const std::string&, int) {
            Asked.push_back(key);
            // An unexpected question is answered with Cancel, so it cannot loop forever, and it
            // still shows up in Asked. The cast gives both returns the type int, as a lambda
            // without a declared return type needs.
            if (Answers.empty())
                return int(mrCancel);
            const int a = Answers.front();
            Answers.pop_front();
            return a;
        };
        // Held through a shared pointer so that copies of the function share one path. exchange
        // hands it out once; a second request gets an empty name, as if the dialog had been
        // cancelled.
        auto file = std::make_shared<QString>(pageFile);
        ui.AskPageFile = [file] { return std::exchange(*file, QString()); };
        ui.Tell = [this](const std::string& text) { Told = text; };
        return ui;
    }
};

}  // namespace

TEST_F(ExportFixture, ToFileWritesPageWithObjectsFolderBesideIt)
{
    TTemplateExport exporter(Message, Ui(Out + "news.html"));
    ASSERT_TRUE(exporter.ToFile());
    const QByteArray page = ReadAll(Out + "news.html");
    // The objects folder takes its name from the page: news.html gives "Files of news", and the
    // references are relative to the page.
    EXPECT_TRUE(page.contains("src=\"Files of news/logo.gif\"")) << page.toStdString();
    EXPECT_TRUE(page.contains("src=\"Files of news/photo.png\"")) << page.toStdString();
    // Never fetched: nothing to copy, the address stays.
    EXPECT_TRUE(page.contains("src=\"http://pics.example/img/never.png\"")) << page.toStdString();
    EXPECT_EQ(ReadAll(Out + "Files of news/logo.gif"), "GIF89a-logo");
    EXPECT_EQ(ReadAll(Out + "Files of news/photo.png"), "PNG-photo");
    EXPECT_FALSE(QFile::exists(Out + "Files of news/never.png"));
    EXPECT_NE(Told.find(page.isEmpty() ? "" : "news.html"), std::string::npos);
}

TEST_F(ExportFixture, ToFileAsksBeforeReplacingFileAndObjectsFolder)
{
    Write(Out + "news.html", "old");
    Write(Out + "Files of news/stale.gif", "stale");
    Answers = {mrYes, mrNo};  // replace the file, keep the objects folder
    TTemplateExport exporter(Message, Ui(Out + "news.html"));
    // The second answer refuses, and the page still holds "old" afterwards: agreeing to replace
    // the file is not enough to have it written while the question about the folder is open.
    EXPECT_FALSE(exporter.ToFile());
    EXPECT_EQ(Asked, (std::vector<std::string>{"qsFileAlreadyExists", "qsDatasExistsInFolder"}));
    EXPECT_EQ(ReadAll(Out + "news.html"), "old");
}

TEST_F(ExportFixture, ToGalleryRefusesBadNamesAndReplacesOnNo)
{
    const QString user = Dir.path() + "/My Templates/";
    // Three names are refused in turn, for being "..", for a leading blank and for a trailing dot.
    // Each refusal uses one mrOk, then the name is asked again until "Spring" passes.
    Names = {"..", " Spring", "Spring.", "Spring"};
    Answers = {mrOk, mrOk, mrOk};
    TTemplateExport first(Message, Ui());
    ASSERT_TRUE(first.ToGallery(user));
    EXPECT_EQ(Asked.size(), 3u);  // three refusals
    EXPECT_TRUE(QFile::exists(user + "Icon.png"));
    const QByteArray page = ReadAll(user + "Spring/Spring.html");
    // In the gallery the template has its own folder, so the objects folder is plain "Files", not
    // "Files of Spring".
    EXPECT_TRUE(page.contains("src=\"Files/logo.gif\"")) << page.toStdString();
    EXPECT_EQ(ReadAll(user + "Spring/Files/logo.gif"), "GIF89a-logo");

    // The same name again: No replaces it and drops its thumbnail.
    Write(user + "[ Thumbnails ]/Spring.png", "thumb");
    // A leftover of the old template: it would survive if the new files were merely written over
    // the old folder.
    Write(user + "Spring/Files/old.gif", "old");
    Asked.clear();
    Names = {"Spring"};
    // For this question No means replace, unlike the file export, where Yes replaces.
    Answers = {mrNo};
    TTemplateExport second(Message, Ui());
    ASSERT_TRUE(second.ToGallery(user));
    EXPECT_EQ(Asked, (std::vector<std::string>{"qsTemplateSameNameExists"}));
    // The old picture must go, because the gallery renders a user's template only when its
    // thumbnail is missing.
    EXPECT_FALSE(QFile::exists(user + "[ Thumbnails ]/Spring.png"));
    EXPECT_FALSE(QFile::exists(user + "Spring/Files/old.gif"));
    EXPECT_TRUE(QFile::exists(user + "Spring/Files/logo.gif"));
    // No side folder is left behind.
    for (const QString& d : QDir(user).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        EXPECT_FALSE(d.startsWith('.')) << d.toStdString();
}

// The new template is prepared in a side folder, so a failure there must leave the existing one as
// it was. A plain file with that folder's name forces the failure.
TEST_F(ExportFixture, FailedReplacementKeepsTheOldTemplate)
{
    const QString user = Dir.path() + "/My Templates/";
    Write(user + "Spring/Spring.html", "old page");
    // The side folder cannot be made: a file holds its name.
    Write(user + ".Spring.new", "in the way");
    Names = {"Spring"};
    Answers = {mrNo, mrNo};  // replace; then give up after the write error
    TTemplateExport exporter(Message, Ui());
    EXPECT_FALSE(exporter.ToGallery(user));
    EXPECT_EQ(Asked, (std::vector<std::string>{"qsTemplateSameNameExists", "qsWriteToDiskError"}));
    // The old page would be lost here if the export removed the template before its replacement
    // was ready.
    EXPECT_EQ(ReadAll(user + "Spring/Spring.html"), "old page");
}

TEST(TemplateFoldersTest, NamesAndThumbnails)
{
    using namespace templates;
    // The language code is put in lower case, "FR" to "fr_"; the user's own thumbnails get no
    // prefix.
    EXPECT_EQ(ThumbnailName("/t/Spring/Spring.html", "FR", false), "fr_Spring.png");
    EXPECT_EQ(ThumbnailName("/t/Spring/Spring.html", "fr", true), "Spring.png");
    // The third character of "us_Other" is "_", so three characters are cut. In "Mine" it is "n",
    // and the name stays whole.
    EXPECT_EQ(TemplateOfThumbnail("/x/us_Other.png"), "Other");
    EXPECT_EQ(TemplateOfThumbnail("/x/Mine.png"), "Mine");
    // Dots and blanks are refused at either end of a name, and the colon is refused along with
    // both slashes.
    for (const char* bad : {"", " ", ".", "..", ".x", "x.", " x", "x ", "a/b", "a\\b", "a:b"})
        EXPECT_FALSE(IsValidTemplateName(QString::fromUtf8(bad))) << bad;
    // Inside a name a dot or a blank is allowed, and so are accented letters.
    for (const char* good : {"Spring", "Été 2026", "a.b"})
        EXPECT_TRUE(IsValidTemplateName(QString::fromUtf8(good))) << good;
}

TEST(TemplateFoldersTest, LegacyFolderNamesAndDisplayNames)
{
    using namespace templates;
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR "/"));
    OpenLanguageFiles();
    SetLanguage("FR");
    QTemporaryDir dir;
    const QString parent = dir.path() + "/Datas/";
    // Writing these files creates a tree with the legacy names at each level: the root, the user's
    // folder inside it, and the icon and thumbnails folder of a theme.
    Write(parent + QString::fromUtf8("Modèles/Mes Modèles/Fête/Fête.html"), "<p>x</p>");
    Write(parent + QString::fromUtf8("Modèles/Spring/Icone.png"), "icon");
    Write(parent + QString::fromUtf8("Modèles/Spring/[ Vignettes ]/fr_A.png"), "thumb");
    ApplyRootRenames(parent);
    EXPECT_TRUE(QFile::exists(parent + "Templates/My Templates/" + QString::fromUtf8("Fête/Fête.html")));
    // The root renames do not reach into the themes, so each theme needs its own call, made on its
    // new path.
    ApplyThemeRenames(parent + "Templates/Spring");
    EXPECT_EQ(ReadAll(parent + "Templates/Spring/Icon.png"), "icon");
    EXPECT_TRUE(QFile::exists(parent + "Templates/Spring/[ Thumbnails ]/fr_A.png"));
    // A theme without its own icon gets the default one; one with an icon keeps it.
    EnsureThemeIcon(parent + "Templates/My Templates");
    // Loading the file as an image shows that a readable picture was written, not just an empty
    // file.
    EXPECT_FALSE(QImage(parent + "Templates/My Templates/Icon.png").isNull());
    EnsureThemeIcon(parent + "Templates/Spring");
    // The word "icon" is no valid picture, yet it is kept: the presence of Icon.png decides, not
    // its content.
    EXPECT_EQ(ReadAll(parent + "Templates/Spring/Icon.png"), "icon");

    EXPECT_EQ(ThemeDisplayName("My Templates"), TranslateQ("qsMyTemplates"));
    EXPECT_EQ(ThemeDisplayName("Newsletter"), QString::fromUtf8("Lettres d'information"));
    // No translation exists for this name, so the folder name itself is shown.
    EXPECT_EQ(ThemeDisplayName("Not Known"), "Not Known");
    // Looked up as "qsTplnl_Promotion_Offre"; the next check shows that an unknown template falls
    // back to its own name.
    EXPECT_EQ(TemplateDisplayName("Promotion", "Offre"), QString::fromUtf8("Offre spéciale (en français)"));
    EXPECT_EQ(TemplateDisplayName("Promotion", "Unknown one"), "Unknown one");
    EXPECT_EQ(TemplatePage(parent + "Templates/My Templates/" + QString::fromUtf8("Fête")),
              parent + "Templates/My Templates/" + QString::fromUtf8("Fête/Fête.html"));
}
