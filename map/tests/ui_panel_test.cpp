// The map control as a widget, shown offscreen and grabbed to a picture
// (map_panel*.png next to the test executables).
#include "control_fixture.h"
#include "map/france_panel.h"
#include "map/map_thumbnail.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "test_env.h"

namespace {

QString Shot(QWidget& w, const char* name) {
    QString path = QCoreApplication::applicationDirPath() + "/" + name;
    w.grab().save(path);
    return path;
}

}  // namespace

TEST(MapPanel, StandaloneWithThumbnail) {
    TFrancePanel panel;
    panel.Map.Options.Hints.Active = false;  // the fills are looked at, not the labels
    panel.resize(900, 720);
    panel.Map.Options.ThumbOptions = {MtpTopRight, 140, 140, vkRect, nullptr};
    QString error;
    ASSERT_TRUE(panel.SetDatasPath(QString::fromStdString(ShippedGeoFolder()), error)) << error.toStdString();
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    TMapThumbail* thumb = panel.Thumbnail();
    ASSERT_TRUE(thumb->isVisible());
    EXPECT_EQ(thumb->geometry(), QRect(900 - 140, 0, 140, 140));
    EXPECT_GT(thumb->State.Scale, 0);

    // Whole map: the frame is as large as the picture, so none is drawn.
    bool visible = true;
    ThumbFrame(panel.Map, thumb->State, vkRect, thumb->Picture.size(), visible);
    EXPECT_FALSE(visible);

    // Zoomed on a departement: a small frame around it.
    panel.Map.SetSelectionMode(smDepartement);
    const int ord = TGeoRegions::DepartementOrdinal("63");
    panel.Map.ToggleDepartement(ord, 0);
    panel.Map.ZoomToArea(ord);
    QRect frame = ThumbFrame(panel.Map, thumb->State, vkRect, thumb->Picture.size(), visible);
    EXPECT_TRUE(visible);
    EXPECT_LT(frame.width(), 40);
    ASSERT_TRUE(panel.Map.Data.Departements.ReadAt(panel.Map.Data.DptIndex[size_t(ord - 1)].Position));
    QPoint label = ThumbFromMap(thumb->State, {panel.Map.Data.Departements.Current.LabelX,
                                               panel.Map.Data.Departements.Current.LabelY});
    EXPECT_TRUE(frame.adjusted(-2, -2, 2, 2).contains(label));
    QImage shot(Shot(panel, "map_panel_departement.png"));
    EXPECT_EQ(shot.pixel(450, 360), TFranceMap::ToQColor(panel.Map.Options.MapColors.BrushSelected).rgb());

    // A press in the thumbnail moves the main view there, and the frame with it.
    const QPoint target(30, 40);
    QTest::mouseClick(thumb, Qt::LeftButton, {}, target);
    const TGeoPoint wanted = ThumbToMap(thumb->State, target);
    const TGeoPoint centre = panel.Map.ScreenToMap(450, 360);
    EXPECT_NEAR(centre.X, wanted.X, panel.Map.Scale);
    EXPECT_NEAR(centre.Y, wanted.Y, panel.Map.Scale);
    frame = ThumbFrame(panel.Map, thumb->State, vkRect, thumb->Picture.size(), visible);
    EXPECT_LE(std::abs(frame.center().x() - target.x()), 2);
    Shot(panel, "map_panel_moved.png");
}

TEST(MapPanel, ThumbnailCircleAndRenderKeepsSettings) {
    TFranceMap map;
    LoadShipped(map, 400, 300);
    TViewState s{map.Scale * 10, QPoint(0, 0), map.ScreenToMap(0, 0), {}};
    bool visible = false;
    QRect circle = ThumbFrame(map, s, vkCircle, QSize(100, 100), visible);
    EXPECT_EQ(circle.width() - 1, 2 * 17);  // radius 15 + 2
    EXPECT_TRUE(visible);

    map.Options.DrawOptions.MapMode = mmBoth;
    map.Options.DrawOptions.ShowBigTowns = true;
    map.Stats.Active = true;
    QImage picture(100, 100, QImage::Format_RGB32);
    TViewState used = RenderThumbnail(map, picture);
    EXPECT_GT(used.Scale, 0);
    EXPECT_EQ(map.Options.DrawOptions.MapMode, mmBoth);
    EXPECT_TRUE(map.Options.DrawOptions.ShowBigTowns);
    EXPECT_TRUE(map.Stats.Active);
    EXPECT_TRUE(map.DrawSelections);
    EXPECT_TRUE(map.Options.Hints.Active);
}

TEST(MapPanel, PopupMenuFollowsTheMenuItems) {
    TFrancePanel panel;
    panel.resize(500, 400);
    QString error;
    ASSERT_TRUE(panel.SetDatasPath(QString::fromStdString(ShippedGeoFolder()), error));
    panel.Map.SetMouseMode(mmMove);
    panel.Map.Menu = panel.Map.RebuildPopupMenu();
    std::unique_ptr<QMenu> menu(panel.BuildPopupMenu(nullptr));
    QStringList visible;
    for (QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator()) visible << a->text();
    // No current town: neither the widening items nor the framing of the selection.
    EXPECT_EQ(visible.size(), 8) << visible.join(" | ").toStdString();
    bool moveChecked = false;
    for (QAction* a : menu->actions())
        if (a->isChecked()) moveChecked = true;
    EXPECT_TRUE(moveChecked);
}

TEST(MapPanel, RefusedFolderKeepsTheMapEmpty) {
    TFrancePanel panel;
    panel.resize(200, 150);
    QString error;
    EXPECT_FALSE(panel.SetDatasPath(test_env::NewFolder("empty"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(panel.Map.IsLoaded());
    QImage shot = panel.grab().toImage();
    EXPECT_EQ(shot.pixel(100, 75), TFranceMap::ToQColor(panel.Map.Options.MapColors.Background).rgb());
}

TEST(MapPanel, ThumbnailHostedInAnotherWidget) {
    TFrancePanel panel;
    panel.resize(600, 480);
    panel.Map.Options.ThumbOptions = {MtpTopLeft, 100, 100, vkCircle, nullptr};
    QString error;
    ASSERT_TRUE(panel.SetDatasPath(QString::fromStdString(ShippedGeoFolder()), error)) << error.toStdString();
    auto host = std::make_unique<QWidget>();
    host->resize(160, 120);
    panel.Map.Options.ThumbOptions.Pos = MtpNone;
    panel.PlaceThumbnail();
    EXPECT_FALSE(panel.Thumbnail()->isVisibleTo(&panel));

    // A host shows it filling the host whatever the position says, and follows its size.
    panel.Map.Options.ThumbOptions.Parent = host.get();
    panel.PlaceThumbnail();
    EXPECT_EQ(panel.ThumbnailHost(), host.get());
    EXPECT_EQ(panel.Thumbnail()->parentWidget(), host.get());
    EXPECT_TRUE(panel.Thumbnail()->isVisibleTo(host.get()));
    EXPECT_EQ(panel.Thumbnail()->geometry(), QRect(0, 0, 160, 120));
    host->show();
    host->resize(200, 90);
    EXPECT_EQ(panel.Thumbnail()->geometry(), QRect(0, 0, 200, 90));

    // The map itself as host counts as none.
    panel.Map.Options.ThumbOptions.Parent = &panel;
    panel.Map.Options.ThumbOptions.Pos = MtpBottomRight;
    panel.PlaceThumbnail();
    EXPECT_EQ(panel.ThumbnailHost(), nullptr);
    EXPECT_EQ(panel.Thumbnail()->parentWidget(), &panel);
    EXPECT_EQ(panel.Thumbnail()->geometry(), QRect(500, 380, 100, 100));

    // A host that goes takes the thumbnail along; the map makes a new one on its own.
    panel.Map.Options.ThumbOptions.Parent = host.get();
    panel.PlaceThumbnail();
    host.reset();
    EXPECT_EQ(panel.Thumbnail(), nullptr);
    panel.PlaceThumbnail();
    ASSERT_NE(panel.Thumbnail(), nullptr);
    EXPECT_EQ(panel.Thumbnail()->parentWidget(), &panel);
    EXPECT_EQ(panel.Thumbnail()->geometry(), QRect(500, 380, 100, 100));
}

namespace {

// The map's help shortcut, held over the map in the active window, asks for
// help once per press; F1 alone is left to the window, which answers it.
TEST(MapPanel, HelpShortcutAsksForHelpOncePerPress) {
    QWidget window;
    window.resize(640, 520);
    auto* page = new QWidget(&window);
    page->setObjectName(QStringLiteral("tsFranceRes"));
    page->setGeometry(window.rect());
    auto* panel = new TFrancePanel(page);
    panel->setGeometry(page->rect());
    QString error;
    ASSERT_TRUE(panel->SetDatasPath(QString::fromStdString(ShippedGeoFolder()), error)) << error.toStdString();
    int asked = 0;
    panel->OnHelp = [&asked] { ++asked; };
    panel->Map.Options.Shortcuts.Active = true;
    panel->Map.Options.Shortcuts.Help = 0x71;  // F2
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QCursor::setPos(panel->mapToGlobal(panel->rect().center()));
    auto press = [&](Qt::Key key) {
        QTest::keyPress(panel, key);
        panel->IdleShortcuts();
        panel->IdleShortcuts();  // held: not asked again
        QTest::keyRelease(panel, key);
        panel->IdleShortcuts();
    };
    press(Qt::Key_F2);
    EXPECT_EQ(asked, 1);
    press(Qt::Key_F2);
    EXPECT_EQ(asked, 2);
    panel->Map.Options.Shortcuts.Help = 0x70;  // F1: the window's own help key
    press(Qt::Key_F1);
    EXPECT_EQ(asked, 2);
}

}  // namespace
