#include "recipients/recipient_grid.h"
#include "recipients/recipient_list.h"

#include "datalist/grid/data_view.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(RecipientGrid, SpecialColumnsFollowThePage)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Recipients.txt";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Nom\tEmail\nMartin\tanne@exemple.fr\nPetit\tpaul@exemple.fr\n");
    f.close();
    TDataView view;
    TRecipientList recipients(*view.DataList());
    recipients.LinkIds = {-1, 2, 3};
    ASSERT_TRUE(recipients.Load(file));
    view.RebuildCols();
    auto colOf = [&](uint16_t kind, int nth = 0) -> TCol* {
        for (int i = 0; i < view.GetColCount(); ++i)
            if (TCol* c = view.GetCol(i); view.DataList()->Fields().GetFieldDef(c->Field)->ContentKey.Id == kind)
                if (nth-- == 0) return c;
        return nullptr;
    };
    TRecipientGridState state;
    state.TrackingOn = true;
    state.TrackedLinkIds = {-1, 2};
    StyleRecipientColumns(view, state);
    ASSERT_TRUE(colOf(4096) && colOf(4098) && colOf(4097, 2));
    EXPECT_FALSE(colOf(4096)->GetVisible());  // recipients page
    EXPECT_FALSE(colOf(4098)->GetVisible());
    EXPECT_EQ(colOf(4096)->Width, 39);
    EXPECT_TRUE(colOf(4096)->ReadOnly);
    EXPECT_FALSE(colOf(4097)->GetVisible());

    state.ResultsPage = true;
    StyleRecipientColumns(view, state);
    EXPECT_TRUE(colOf(4096)->GetVisible());
    EXPECT_FALSE(colOf(4098)->GetVisible());
    EXPECT_FALSE(colOf(4097, 0)->GetVisible());  // openings need their own option
    EXPECT_TRUE(colOf(4097, 1)->GetVisible());   // link 2 is tracked
    EXPECT_FALSE(colOf(4097, 2)->GetVisible());  // link 3 is not
    EXPECT_EQ(colOf(4097, 1)->TrueImage, 10);
}

}  // namespace
