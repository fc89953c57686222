// What a new user meets in the first minutes with the real window: a list
// whose columns fit their texts and can be widened with the mouse, and a
// save that says it happened.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/page_testing.h"
#include "app/shell/frame/main_form.h"
#include "content/editor/html_editor.h"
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
#include <gtest/gtest.h>

// Two tests drive a real main window over a small campaign written to disk for each of them. The
// fixture lays down the dictionary, the campaign and its recipients first, since the window is
// only started inside the test body. One test then measures and drags the Email column with
// synthetic mouse events, the other triggers the save action and reads the status label. Each
// deletes its window at its end, before TearDown closes the dictionary and clears the folders that
// the whole process shares.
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
        // The shipped dictionary, as the program opens it at start.
        special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
        OpenLanguageFiles();
        Campaign = PrepareWindowStart(Program, "US", QStringLiteral("Rentree"),
                                      "<html><body><p>Hello {Name}</p></body></html>");
        // Written before the window starts, so the list opens with these rows. The first address
        // is the longest text of its column and is repeated in the column test: change both
        // together.
        test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                            "Email\tName\r\n"
                            "eloise.martin-delacroix@entreprise-exemple.fr\tEloise\r\n"
                            "bob@x.fr\tBob\r\n");
    }
    void TearDown() override
    {
        CloseLanguageFiles();
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
    TMainForm* StartForm() { return StartMainWindow(); }
    static void Mouse(QEvent::Type type, QWidget* w, QPoint p)
    {
        // Qt tells the button that caused an event from those held during it: a move has no cause
        // but the left button held, a release has the left button as cause and none held.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, w->mapToGlobal(p), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    QString Program, Campaign;
};

}  // namespace

TEST_F(FirstHourTest, ListColumnsFitTheirTextsAndFollowTheMouse)
{
    TMainForm* form = StartForm();
    TDataView* grid = form->RecipientsPage().Grid();
    // Settles a layout still waiting, so that the widths and positions read below are final.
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
    // The press lands one pixel inside the right edge, and widths count from there: border + 39 is
    // 40 to the right, border - 61 is 60 to the left, whatever the move before.
    Mouse(QEvent::MouseButtonPress, grid->Table(), QPoint(border - 1, 5));
    Mouse(QEvent::MouseMove, grid->Table(), QPoint(border + 39, 5));
    EXPECT_EQ(email->Width, before + 40);
    Mouse(QEvent::MouseMove, grid->Table(), QPoint(border - 61, 5));
    EXPECT_EQ(email->Width, before - 60);
    Mouse(QEvent::MouseButtonRelease, grid->Table(), QPoint(border - 61, 5));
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
    // Emptied first, so that only a text set by the save can pass.
    status->clear();
    save->trigger();
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Campaign saved at "))) << status->text().toStdString();
    form->close();
    delete form;
}
