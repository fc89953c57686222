// What a new user meets in the first minutes with the real window: a list
// whose columns fit their texts and can be widened with the mouse, and a
// save that says it happened.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/page_testing.h"
#include "app/shell/main_form.h"
#include "datalist/content_kinds.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/grid_table.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include <QApplication>
#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

class FirstHourTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program = test_env::NewFolder(QStringLiteral("program"));
        Campaign = PrepareWindowStart(Program, "us", QStringLiteral("Rentree"),
                                      "<html><body><p>Hello {Name}</p></body></html>");
        test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                            "Email\tName\r\n"
                            "eloise.martin-delacroix@entreprise-exemple.fr\tEloise\r\n"
                            "bob@x.fr\tBob\r\n");
    }
    void TearDown() override
    {
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
    TMainForm* StartForm()
    {
        auto* form = new TMainForm;
        form->show();
        form->SendFirstTrackingRequest();
        EXPECT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; }));
        return form;
    }
    static void Move(QWidget* w, QPoint p)
    {
        QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    QString Program, Campaign;
};

}  // namespace

TEST_F(FirstHourTest, ListColumnsFitTheirTextsAndFollowTheMouse)
{
    TMainForm* form = StartForm();
    TDataView* grid = form->RecipientGrid();
    grid->LayoutIfPending();
    TCol* email = grid->ColOfContent(TContentKey{ckEmail, 0});
    ASSERT_NE(email, nullptr);
    const int textWidth = QFontMetrics(grid->font()).horizontalAdvance(
        QStringLiteral("eloise.martin-delacroix@entreprise-exemple.fr"));
    EXPECT_GE(email->Width, textWidth) << "the longest address shows whole";
    EXPECT_LE(email->Width, 320);

    // The header border follows the mouse, both ways, and the width stays
    // with the column's field so that it is saved with the list.
    const int before = email->Width;
    const int border = email->Left + email->GetWidth();
    QTest::mousePress(grid->Table(), Qt::LeftButton, {}, QPoint(border - 1, 5));
    Move(grid->Table(), QPoint(border + 39, 5));
    EXPECT_EQ(email->Width, before + 40);
    Move(grid->Table(), QPoint(border - 61, 5));
    EXPECT_EQ(email->Width, before - 60);
    QTest::mouseRelease(grid->Table(), Qt::LeftButton, {}, QPoint(border - 61, 5));
    EXPECT_EQ(grid->DataList()->Fields().GetFieldDef(email->Field)->DisplayWidth, before - 60);
    form->close();
    delete form;
}

TEST_F(FirstHourTest, SaveSaysItSaved)
{
    TMainForm* form = StartForm();
    auto* status = form->findChild<QLabel*>(QStringLiteral("PanelstAction"));
    ASSERT_NE(status, nullptr);
    auto* save = form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"));
    ASSERT_NE(save, nullptr);
    status->clear();
    save->trigger();
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Campaign saved at "))) << status->text().toStdString();
    form->close();
    delete form;
}
