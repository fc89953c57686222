#include "app/campaigns/campaign_forms.h"
#include "campaign_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <utime.h>

using namespace campaign_test;

namespace {

// A campaign folder written at a given time.
void Folder(const QString& path, const QDateTime& written)
{
    QDir().mkpath(path);
    utimbuf t;
    t.actime = t.modtime = written.toSecsSinceEpoch();
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &t), 0);
}

QStringList Names(const TOpenCampaignList& l)
{
    QStringList n;
    for (const auto& r : l.Rows())
        n.append(r.Name);
    return n;
}

class CampaignFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseShippedDictionary();
        MissingKeys().clear();
        FRoot = test_env::NewFolder("forms") + "/Campaigns/";
        Folder(FRoot + "beta", QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        Folder(FRoot + "Alpha", QDateTime(QDate(2026, 1, 15), QTime(9, 0)));
        Folder(FRoot + "gamma", QDateTime(QDate(2025, 12, 31), QTime(23, 59)));
    }
    void TearDown() override { EXPECT_TRUE(MissingKeys().empty()) << *MissingKeys().begin(); }
    QString FRoot;
};

}  // namespace

TEST_F(CampaignFormsTest, CampaignListSorts)
{
    TOpenCampaignList l;
    l.Fill(FRoot, FRoot + "beta/", true);
    EXPECT_EQ(Names(l), (QStringList{"Alpha", "beta", "gamma"}));  // listing order: by name
    EXPECT_FALSE(l.DirectionEnabled());
    EXPECT_EQ(l.Rows()[1].DateText, "3/01/2026 10:00 AM");
    l.SetSort(2, false);  // by date, most recent first
    EXPECT_EQ(Names(l), (QStringList{"beta", "Alpha", "gamma"}));
    EXPECT_TRUE(l.DirectionEnabled());
    l.SetSort(1, false);
    EXPECT_EQ(Names(l), (QStringList{"gamma", "beta", "Alpha"}));
    l.SortByColumn(1);
    EXPECT_EQ(Names(l), (QStringList{"gamma", "Alpha", "beta"}));
    l.SortByColumn(1);
    EXPECT_FALSE(l.Ascending());
    EXPECT_EQ(l.ResultFolder(0), FRoot + "beta/");
    EXPECT_TRUE(l.ResultFolder(7).isEmpty());

    l.Fill(FRoot, FRoot + "beta/", false);
    EXPECT_FALSE(Names(l).contains("beta"));
    TOpenCampaignList empty;
    empty.Fill(test_env::NewFolder("none"), QString(), true);
    EXPECT_FALSE(empty.OkEnabled());

    // French dates compare as dates too.
    SetLanguage("FR");
    TOpenCampaignList fr;
    fr.Fill(FRoot, QString(), true);
    fr.SetSort(2, true);
    EXPECT_EQ(Names(fr), (QStringList{"gamma", "Alpha", "beta"}));
    EXPECT_EQ(fr.Rows()[0].DateText, "31/12/2025 23:59");
    SetLanguage("US");
}

TEST_F(CampaignFormsTest, TwoChoiceLogic)
{
    const QStringList given{"Alpha", "beta", "gamma"};
    TTwoChoiceLogic after(FRoot, FRoot + "beta/", "", "", "", "", &given, false);
    EXPECT_EQ(after.Entries, (QStringList{"Alpha", "gamma"}));  // never the deleted campaign
    EXPECT_EQ(after.Caption, TranslateQ("qsDeleteActiveProjectCaption"));
    EXPECT_FALSE(after.GivenText);
    EXPECT_FALSE(after.ListEnabled());
    EXPECT_TRUE(after.ResultFolder(true).isEmpty());  // the first button: a new campaign
    after.UseModel = true;
    after.Selected = 1;
    EXPECT_TRUE(after.ListEnabled());
    EXPECT_EQ(after.ResultFolder(true), FRoot + "gamma/");
    EXPECT_TRUE(after.ResultFolder(false).isEmpty());

    TTwoChoiceLogic fresh(FRoot, FRoot + "beta/", "qsNewProjectName", "qsNewCMP_Msg1", "qsNewCMP_Empty1", "qsNewCMP_Initialized1",
                          nullptr, true);
    QStringList all = fresh.Entries;
    all.sort(Qt::CaseInsensitive);
    EXPECT_EQ(all, given);
    EXPECT_TRUE(fresh.GivenText);
    EXPECT_EQ(fresh.ModelCaption, TranslateQ("qsNewCMP_Initialized1"));
}

TEST_F(CampaignFormsTest, CampaignListWindow)
{
    const QString options = FRoot + "../Options.Ini";
    Write(options, "[Options]\r\nOpenSort=2\r\nOpenAscendingSort=0\r\n");
    TOpenCampaignForm form;
    form.Prepare(FRoot, QString(), "Open", "Choose", false, true, QPixmap(), options);
    ASSERT_EQ(form.Grid()->topLevelItemCount(), 3);
    EXPECT_EQ(form.Grid()->topLevelItem(0)->text(0), "beta");
    EXPECT_EQ(form.SortType()->currentIndex(), 2);
    EXPECT_FALSE(form.SortWay()->isChecked());
    EXPECT_TRUE(form.SortWay()->isEnabled());
    EXPECT_TRUE(form.CancelButton()->isHidden());
    EXPECT_EQ(form.SortType()->itemText(1), "By name");
    // Escape is refused while Cancel is hidden.
    form.show();
    form.reject();
    EXPECT_TRUE(form.isVisible());
    // Shown, the names take the width the dates leave.
    QTreeWidget* grid = form.Grid();
    EXPECT_EQ(grid->columnWidth(0) + grid->columnWidth(1), grid->viewport()->width());
    EXPECT_GT(grid->columnWidth(0), grid->columnWidth(1));
    form.SortType()->setCurrentIndex(0);
    EXPECT_FALSE(form.SortWay()->isEnabled());
    EXPECT_EQ(form.Grid()->topLevelItem(0)->text(0), "Alpha");
    form.Grid()->setCurrentItem(form.Grid()->topLevelItem(2));
    form.OkButton()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.ChosenFolder(), FRoot + "gamma/");
    EXPECT_EQ(TOpenSortOptions::Load(options).SortType, 0);

    TOpenCampaignForm none;
    none.Prepare(test_env::NewFolder("empty"), QString(), "Open", "", true, true, QPixmap(), options);
    EXPECT_FALSE(none.OkButton()->isEnabled());
}

TEST_F(CampaignFormsTest, TwoChoiceWindow)
{
    const QStringList given{"Alpha", "gamma"};
    TFormActionAfterDestroyActive form(
        std::make_unique<TTwoChoiceLogic>(FRoot, QString(), "", "", "", "", &given, false));
    EXPECT_TRUE(form.NewButton()->isChecked());
    EXPECT_FALSE(form.Campaigns()->isEnabled());
    form.ExistingButton()->setChecked(true);
    EXPECT_TRUE(form.Campaigns()->isEnabled());
    form.Campaigns()->setCurrentIndex(1);
    EXPECT_EQ(form.Logic().ResultFolder(true), FRoot + "gamma/");
    form.NewButton()->setChecked(true);
    EXPECT_FALSE(form.Campaigns()->isEnabled());
    EXPECT_TRUE(form.Logic().ResultFolder(true).isEmpty());
}

TEST_F(CampaignFormsTest, RecentMenuOpensTheCampaign)
{
    ScriptedQuestions ask;
    ListContent content;
    TCampaignStore store(Environment(test_env::NewFolder("menu")), ask, content);
    QMenu menu;
    TRecentMenu recent(&menu, store);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(recent.Item(i)->isVisible());
    ask.Names = {"One"};
    ASSERT_TRUE(store.CreateCampaign(QString(), true, false));
    const QString one = store.Folder();
    ask.Names = {"Two"};
    ASSERT_TRUE(store.CreateCampaign(QString(), true, false));
    EXPECT_EQ(recent.Item(0)->text(), "Two");
    EXPECT_EQ(recent.Item(1)->text(), "One");
    EXPECT_EQ(recent.Item(1)->objectName(), "TBXMru2");
    EXPECT_FALSE(recent.Item(2)->isVisible());
    recent.Item(1)->trigger();
    EXPECT_EQ(store.Folder(), one);
    EXPECT_EQ(recent.Item(0)->text(), "One");
}
