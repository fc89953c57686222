/*
 * Checks the gallery on small folder trees made in temporary folders, and in the last test on the
 * templates in the build folder. Rendering finishes through callbacks and form state, so the tests
 * that render run the event loop in WaitFor until a condition holds. Tests that compare translated
 * names call UseDictionary first; the program folder and language it sets are not put back
 * afterwards, so a test that depends on them must set its own.
 */
#include "content/templates/gallery_form.h"
#include "content/templates/template_folders.h"
#include "content/templates/template_gallery.h"
#include "content/content_fetch.h"
#include "content/content_model.h"
#include "platform/cp1252.h"
#include "content/templates/thumbnail_renderer.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates the parent folders as needed and replaces the content of an existing file, so one call
// can set up a whole theme path.
void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}
// Gives up silently after ms, so the caller has to check the result itself. Events are handled in
// slices of up to 20 ms, and the condition is tested again after each slice.
void WaitFor(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}
// Reduces the entries to file names, which keeps the temporary folder's changing path out of the
// comparisons.
QStringList Texts(const std::vector<TGalleryThumb>& thumbs)
{
    QStringList out;
    for (const auto& t : thumbs)
        out << QFileInfo(t.File).fileName();
    return out;
}
QString ShippedRoot()
{
    return QStringLiteral(KESTRAP_BIN_DIR "/Datas/Templates/");
}
// The program folder is set before the language files are opened, and the language is chosen last.
void UseDictionary(const char* language)
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR "/"));
    OpenLanguageFiles();
    SetLanguage(language);
}

}  // namespace

TEST(ThumbnailRendererTest, TallPageGivesThumbnailOfThreeWidthsAndBrokenPageNone)
{
    QTemporaryDir dir;
    Write(dir.path() + "/tall.html",
          "<html><body style='margin:0'><div style='width:300px;height:1500px;"
          "background:linear-gradient(#c33,#33c)'></div></body></html>");
    TThumbnailRenderer renderer;
    std::vector<std::pair<QString, bool>> done;
    bool finished = false;
    renderer.OnRendered = [&](const QString& page, bool saved) { done.push_back({page, saved}); };
    renderer.OnDone = [&] { finished = true; };
    // The missing page stands first in the queue, so the test also shows that a failed page does
    // not stop the next one.
    renderer.Start({{dir.path() + "/missing.html", dir.path() + "/t/missing.png"},
                    {dir.path() + "/tall.html", dir.path() + "/t/tall.png"}});
    WaitFor([&] { return finished; });
    // A timeout shows up here, and the assertion protects the access to done[1] below.
    ASSERT_EQ(done.size(), 2u);
    EXPECT_FALSE(QFile::exists(dir.path() + "/t/missing.png"));
    EXPECT_TRUE(done[1].second);
    EXPECT_EQ(renderer.LastPageSize(), QSize(300, 1500));
    QImageReader reader(dir.path() + "/t/tall.png");
    const QImage thumb = reader.read();
    // The page is cut to three times its width, 300 x 900, then enlarged by 450 / 300 = 1.5 to 450
    // x 1350.
    EXPECT_EQ(thumb.size(), QSize(450, 1350));
    EXPECT_EQ(thumb.format(), QImage::Format_Indexed8);
    // The top is red, the cut bottom (at 900 of 1500) still purple-ish, not blue.
    EXPECT_GT(qRed(thumb.pixel(225, 5)), 150);
    // Row 1340 comes from page row 893 of 1500, where the gradient's red has fallen from 204 to
    // about 113. Had the full page been squeezed in instead, this row would be almost at the end
    // of the gradient, with red near 52, and the check would fail.
    EXPECT_GT(qRed(thumb.pixel(225, 1340)), 60);
}

TEST(GalleryTest, LanguageFilterAndOrder)
{
    UseDictionary("FR");
    QTemporaryDir dir;
    const QString theme = dir.path() + "/Spring/";
    // The content is no real picture: the listing goes by the file extension and does not decode
    // anything.
    for (const char* f : {"fr_Name.png", "us_Name.png", "us_Other.png", "de_Other.png", "notes.txt", "us_Alpha.gif"})
        Write(theme + "[ Thumbnails ]/" + f, "x");
    // fr_Name.png hides us_Name.png. Other has no French thumbnail, so de_Other.png stands in,
    // being before us_Other.png by name. notes.txt is no picture, and the result is ordered by the
    // text shown: Alpha, Name, Other.
    EXPECT_EQ(Texts(ListThumbnails(theme, "fr")), (QStringList{"us_Alpha.gif", "fr_Name.png", "de_Other.png"}));
    // With "us" the English Name and Other come first, and the French and German files find their
    // names already taken.
    EXPECT_EQ(Texts(ListThumbnails(theme, "us")), (QStringList{"us_Alpha.gif", "us_Name.png", "us_Other.png"}));
    // The user's own: every picture, in listing order, by file name.
    const QString mine = dir.path() + "/My Templates/";
    for (const char* f : {"b.png", "A.png"})
        Write(mine + "[ Thumbnails ]/" + f, "x");
    EXPECT_EQ(Texts(ListThumbnails(mine, "fr")), (QStringList{"A.png", "b.png"}));
}

TEST(GalleryTest, UserTemplatesRenderedOnceAndOrphansDropped)
{
    UseDictionary("US");
    QTemporaryDir dir;
    const QString root = dir.path() + "/Templates/";
    const QString mine = root + "My Templates/";
    Write(mine + "Party/Party.html", "<html><body><h1>Party</h1></body></html>");
    Write(mine + "[ Thumbnails ]/Gone.png", "x");
    // The Docs folder need not exist: the root has its own "My Templates", so the documents are
    // not scanned. This call queues Party but renders nothing, which leaves the work for the form
    // below.
    TGalleryScan scan = ScanThemes(root, dir.path() + "/Docs/", QString(), "us", false);
    ASSERT_EQ(scan.Themes.size(), 1u);
    EXPECT_EQ(scan.Themes[0].Name, TranslateQ("qsMyTemplates"));
    EXPECT_FALSE(QFile::exists(mine + "[ Thumbnails ]/Gone.png"));
    ASSERT_EQ(scan.Queue.size(), 1u);
    EXPECT_EQ(QFileInfo(scan.Queue[0].Thumbnail).fileName(), "Party.png");

    TFormSelectTemplate form;
    form.FillThemes(root);
    EXPECT_TRUE(form.Rendering());
    WaitFor([&] { return !form.Rendering(); });
    EXPECT_TRUE(QFile::exists(mine + "[ Thumbnails ]/Party.png"));
    // A second scan queues nothing once Party.png exists; otherwise the page would be rendered
    // again each time the gallery opens.
    EXPECT_TRUE(ScanThemes(root, dir.path() + "/Docs/", QString(), "us", false).Queue.empty());
    ASSERT_EQ(form.Thumbnails()->count(), 1);
    EXPECT_FALSE(form.RenameBar()->isHidden());

    // Folder, page and thumbnail must change their names together. A thumbnail left under the old
    // name would count as an orphan at the next scan, and the template would be queued again.
    ASSERT_TRUE(form.RenameSelected("Evening"));
    EXPECT_TRUE(QFile::exists(mine + "Evening/Evening.html"));
    EXPECT_TRUE(QFile::exists(mine + "[ Thumbnails ]/Evening.png"));
    EXPECT_EQ(form.Thumbnails()->currentItem()->text(), "Evening");
    ASSERT_TRUE(form.DeleteSelected());
    EXPECT_FALSE(QFile::exists(mine + "Evening"));
    EXPECT_EQ(form.Thumbnails()->count(), 0);
    EXPECT_TRUE(form.RenameBar()->isHidden());
}

TEST(GalleryTest, MissingShippedTemplateLeadsToBuyPage)
{
    QTemporaryDir dir;
    Write(dir.path() + "/Spring Set/[ Thumbnails ]/fr_Big Sale.png", "x");
    // No "Big Sale" folder exists, so the choice falls through to the buy address. The "fr_"
    // prefix is dropped from the name, and blanks are sent as "%20".
    const TGalleryChoice choice = ChooseThumbnail(dir.path() + "/Spring Set/[ Thumbnails ]/fr_Big Sale.png",
                                                  "https://shop.example/templates/", "fr");
    EXPECT_TRUE(choice.Page.isEmpty());
    EXPECT_EQ(choice.BuyUrl, "https://shop.example/templates/?set=Spring%20Set&name=Big%20Sale&lng=fr");
    Write(dir.path() + "/My Templates/[ Thumbnails ]/Lost.png", "x");
    // A buy address is given here too, but a user's own template is not for sale, so the result
    // stays empty.
    EXPECT_TRUE(ChooseThumbnail(dir.path() + "/My Templates/[ Thumbnails ]/Lost.png", "https://shop.example/", "fr").BuyUrl.isEmpty());
}

TEST(GalleryTest, ShippedTemplatesInBothLanguagesImportWithTheirPictures)
{
    for (const char* lang : {"FR", "US"}) {
        UseDictionary(lang);
        TFormSelectTemplate form;
        form.FillThemes(ShippedRoot());
        // Without regeneration, templates outside "My Templates" are not queued even when a
        // thumbnail is missing, so the form has nothing to render here.
        ASSERT_FALSE(form.Rendering());
        ASSERT_GE(form.Themes()->count(), 3) << lang;
        for (int row = 0; row < form.Themes()->count(); ++row) {
            form.Themes()->setCurrentRow(row);
            ASSERT_GE(form.Thumbnails()->count(), 1) << lang << row;
            const QString thumb = form.SelectedThumbnail();
            EXPECT_TRUE(QFileInfo(thumb).fileName().startsWith(QString(lang).toLower() + "_")) << thumb.toStdString();
            // The buy address is empty, so a missing page leaves the choice empty and fails the
            // next assertion.
            const TGalleryChoice choice = ChooseThumbnail(thumb, QString(), QString(lang).toLower());
            ASSERT_FALSE(choice.Page.isEmpty()) << thumb.toStdString();

            // Brought into a campaign as the gallery's choice is: its pictures
            // copied into the campaign and the page referring to the copies.
            QTemporaryDir campaign;
            TContentServices services;
            TNetFetcher fetcher;
            TContentModel model(services, fetcher);
            // QTemporaryDir gives its path without a trailing slash, and the campaign folder is
            // passed with one.
            model.SetCampaignFolder(cp1252::FromQString(campaign.path() + "/"));
            ASSERT_TRUE(model.LoadContentFrom(cp1252::FromQString(choice.Page))) << choice.Page.toStdString();
            // Without this check a page that brought in no objects would pass, since the loop
            // below would have nothing to test.
            ASSERT_FALSE(model.Objects().empty()) << choice.Page.toStdString();
            const std::string body = model.GetHtmlBody();
            for (const TObjectEntry& o : model.Objects()) {
                EXPECT_TRUE(QFileInfo(QString::fromStdString(o.Ref)).isFile()) << o.Ref;
                EXPECT_TRUE(QString::fromStdString(o.Ref).startsWith(campaign.path())) << o.Ref;
                EXPECT_NE(body.find(o.Ref), std::string::npos) << o.Ref;
            }
        }
    }
}
