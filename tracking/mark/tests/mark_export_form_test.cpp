#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "foundation/translate.h"
#include "platform/profile_ini.h"
#include "platform/special_folders.h"
#include "tracking/mark/mark_export_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct TFixture {
    TDataList List;
    TDataList Results;
    TTrackedLinks Links;
    TMarkExportContext Context;
    TFixture()
    {
        special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
        OpenLanguageFiles();
        SetLanguage("fr");
        List.SetSplitChar(';');
        List.Fields().Add()->Name = "Email";
        List.Fields().Add()->Name = "MD5";
        for (const char* line : {"a@x.fr;AAA", "b@x.fr;BBB", "c@x.fr;CCC"})
            List.AddRow(line)->SetFlags(1);
        Results.SetSplitChar('\t');
        Results.SetLineFormat(kResultsLineFormat);
        for (const char* line : {"202607011000\tAAA\t-1\t0", "202607011001\tAAA\t0\t0", "202607011000\tCCC\t0\t0"})
            Results.AddRow(line);
        Links.Clear(false, 1);
        Links.TrackLink("http://exemple.fr/offre?x=<b>", false);
        Context.List = &List;
        Context.DigestColumn = 1;
        Context.Results = &Results;
        Context.Links = &Links;
        Context.ExportHeader = "Email";
    }
};

TEST(MarkExportForm, ExportWizardWritesTheRecipientsOfTheCriteria)
{
    TFixture f;
    QTemporaryDir dir;
    f.Context.CampaignFolder = dir.path();
    f.Context.SettingsFile = dir.filePath("Options.ini");
    TFormMarkExport form(mmExport, evCriteria, f.Context);
    EXPECT_EQ(form.Page(), 0);
    EXPECT_FALSE(form.Button(1)->isEnabled());  // no criterion yet
    form.SetCriterion(1, true, mcAtLeast, 0);     // clicked the link at least once
    EXPECT_TRUE(form.Button(1)->isEnabled());
    form.Button(1)->click();
    EXPECT_EQ(form.Page(), 1);
    form.FormatList()->setCurrentIndex(1);  // CSV
    form.Button(1)->click();
    EXPECT_EQ(form.Page(), 2);
    form.FileEdit()->setText(QStringLiteral("out.csv"));
    QTimer::singleShot(0, &form, [&] { form.Button(1)->click(); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    QFile out(dir.filePath("out.csv"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "Email\r\na@x.fr\r\nc@x.fr\r\n");
    EXPECT_EQ(form.DataBaseType(), "Fichier CSV");

    // The options chosen are kept in the settings file for the next window.
    EXPECT_EQ(ProfileIni(f.Context.SettingsFile).ReadString("Export_CSV", "TXT_FileName", ""), "out.csv");
    TFormMarkExport again(mmExport, evAll, f.Context);
    again.FormatList()->setCurrentIndex(1);
    EXPECT_TRUE(again.FileEdit()->text().endsWith(QStringLiteral("out.csv")));
}

TEST(MarkExportForm, DatabaseStartNeedsAnExistingFolder)
{
    TFixture f;
    TFormMarkExport form(mmExport, evAll, f.Context);
    EXPECT_EQ(form.Page(), 1);
    EXPECT_FALSE(form.Button(2)->isEnabled());  // started on the format page
    form.FormatList()->setCurrentIndex(2);      // SQLite
    form.BaseEdit()->setText(QStringLiteral("/nowhere/at/all/base.sqlite"));
    EXPECT_FALSE(form.Button(1)->isEnabled());
    QTemporaryDir dir;
    form.BaseEdit()->setText(dir.filePath("base.sqlite"));
    EXPECT_TRUE(form.Button(1)->isEnabled());
}

TEST(MarkExportForm, MarkModeAppliesAndRemembersOnlyOnOk)
{
    TFixture f;
    MarkMemory(mmMark) = {};
    int letGo = 0;
    f.Context.BeforeMarking = [&] { ++letGo; };
    {
        TFormMarkExport form(mmMark, 0, f.Context);
        form.SetCriterion(0, true, mcAtLeast, 0);  // opened
        form.Button(0)->click();                   // Apply keeps the window open
        EXPECT_EQ(letGo, 1);                       // an index on the marking was let go first
        EXPECT_TRUE(f.List.GetRow(0)->GetFlag(1));
        EXPECT_FALSE(f.List.GetRow(2)->GetFlag(1));
        form.reject();  // the close box: nothing remembered
    }
    EXPECT_TRUE(MarkMemory(mmMark).Criteria.empty());
    {
        TFormMarkExport form(mmMark, 0, f.Context);
        EXPECT_FALSE(form.CriterionCheck(0)->isChecked());
        form.SetCriterion(1, true, mcAtLeast, 0);
        form.accept();
    }
    ASSERT_EQ(MarkMemory(mmMark).Criteria.size(), 2u);
    TFormMarkExport again(mmMark, 0, f.Context);
    EXPECT_TRUE(again.CriterionCheck(1)->isChecked());
}

}  // namespace

namespace {

TEST(MarkExportForm, EveryModeFindsItsDictionaryRows)
{
    TFixture f;
    std::vector<std::string> missing;
    const TLocalizationSink previous = SetLocalizationSink([&](const std::string& key) { missing.push_back(key); });
    for (const char* language : {"fr", "us"}) {
        SetLanguage(language);
        for (int mode : {mmMark, mmExport, mmMap}) {
            TFormMarkExport form(mode, evAll, f.Context);
            form.TranslateForm();
        }
    }
    SetLocalizationSink(previous);
    EXPECT_TRUE(missing.empty()) << missing.front();
}

}  // namespace

namespace {

// The label that shows `text` whole, if any.
QLabel* LabelShowing(QWidget& form, const std::string& text)
{
    for (auto* label : form.findChildren<QLabel*>())
        if (label->text() == QString::fromStdString(text))
            return label;
    return nullptr;
}

// A link's address is read whole when the window leaves it the room, and cut
// with an ellipsis (the whole of it as a hint) only when it does not.
TEST(MarkExportForm, LinkAddressesUseTheRoomOfTheirRow)
{
    TFixture f;
    const std::string url = "https://www.exemple.fr/catalogue/printemps/offres-speciales?campagne=automne";
    f.Links.TrackLink(url, false);
    TFormMarkExport form(mmExport, evCriteria, f.Context);
    form.resize(1200, 600);
    form.show();
    QApplication::processEvents();
    QLabel* shown = LabelShowing(form, url);
    ASSERT_NE(shown, nullptr) << "the address is the label's text, not a cut copy";
    ASSERT_GE(shown->width(), shown->fontMetrics().horizontalAdvance(shown->text()));
    EXPECT_TRUE(shown->toolTip().isEmpty()) << "nothing cut, nothing to hint";
    form.resize(500, 600);
    QApplication::processEvents();
    EXPECT_EQ(shown->toolTip(), QString::fromStdString(url));
}

// Opened as it comes, the window takes the width its longest address needs
// when the screen has it: the address shows whole, with no hint.
TEST(MarkExportForm, TheWindowOpensWideEnoughForItsAddresses)
{
    TFixture f;
    // Longer than the room of a window of the size it had, shorter than a
    // window as wide as the test's screen leaves it.
    const std::string url = "https://www.exemple.fr/offres-ete";
    f.Links.TrackLink(url, false);
    TFormMarkExport form(mmExport, evCriteria, f.Context);
    form.show();
    QApplication::processEvents();
    QLabel* shown = LabelShowing(form, url);
    ASSERT_NE(shown, nullptr);
    ASSERT_LE(form.width(), form.screen()->availableGeometry().width());
    EXPECT_GE(shown->contentsRect().width(), shown->fontMetrics().horizontalAdvance(shown->text()))
        << "window " << form.width() << ", screen " << form.screen()->availableGeometry().width();
    EXPECT_TRUE(shown->toolTip().isEmpty());
}

// The digest's column is found when the criteria apply: a column that
// comes in front of it while the window is open (the link column of a
// message just replaced) takes no recipient out of the run.
TEST(MarkExportForm, TheDigestIsFoundWhenTheCriteriaApply)
{
    TFixture f;
    MarkMemory(mmMark) = {};
    f.List.Fields().GetFieldDef(1)->ContentKey = TContentKey{ckAddressDigest, 0};
    TFormMarkExport form(mmMark, 0, f.Context);
    form.SetCriterion(1, true, mcAtLeast, 0);  // clicked the link at least once
    f.List.InsertField(1, ftBool, ckLinkHits, 0, "7", {});
    form.Button(0)->click();
    EXPECT_TRUE(f.List.GetRow(0)->GetFlag(1));
    EXPECT_FALSE(f.List.GetRow(1)->GetFlag(1));
    EXPECT_TRUE(f.List.GetRow(2)->GetFlag(1));
    form.reject();
}

}  // namespace
