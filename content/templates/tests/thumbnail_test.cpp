#include "content/templates/thumbnail.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace thumbnail;

TEST(ThumbnailTest, SizesCutTallPagesToThreeWidths)
{
    const struct {
        QSize Page, Thumb;
    } rows[] = {
        {{300, 1500}, {450, 1350}},  // cut to 900 high first
        {{900, 600}, {450, 300}},
        {{1000, 333}, {450, 149}},   // integer division
        {{0, 100}, {}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ThumbnailSize(r.Page), r.Thumb) << r.Page.width() << "x" << r.Page.height();
    QImage page(300, 1500, QImage::Format_RGB32);
    page.fill(Qt::white);
    const QImage thumb = MakeThumbnail(page);
    EXPECT_EQ(thumb.size(), QSize(450, 1350));
    EXPECT_EQ(thumb.format(), QImage::Format_Indexed8);
}

TEST(ThumbnailTest, LanczosKeepsFlatAreasAndRingsAtEdges)
{
    QImage flat(40, 30, QImage::Format_RGB32);
    flat.fill(qRgb(10, 200, 90));
    const QImage down = ResampleLanczos3(flat, 13, 7);
    ASSERT_EQ(down.size(), QSize(13, 7));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(down.pixel(x, y), qRgb(10, 200, 90));
    // A step from black to white, enlarged: ends keep their values, the middle
    // is grey, and the lobes of the filter overshoot beside the edge (clamped),
    // which a bilinear or box filter never does.
    QImage step(8, 1, QImage::Format_RGB32);
    for (int x = 0; x < 8; ++x)
        step.setPixel(x, 0, x < 4 ? qRgb(0, 0, 0) : qRgb(200, 200, 200));
    const QImage up = ResampleLanczos3(step, 32, 1);
    EXPECT_EQ(qRed(up.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(up.pixel(31, 0)), 200);
    EXPECT_GT(qRed(up.pixel(16, 0)), 60);
    EXPECT_LT(qRed(up.pixel(15, 0)), 140);
    int maxRight = 0;
    for (int x = 16; x < 24; ++x)
        maxRight = std::max(maxRight, qRed(up.pixel(x, 0)));
    EXPECT_GT(maxRight, 200);
    // Halving a one-pixel checkerboard gives a flat grey.
    QImage checks(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            checks.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage half = ResampleLanczos3(checks, 8, 8);
    EXPECT_NEAR(qRed(half.pixel(4, 4)), 128, 6);
}

TEST(ThumbnailTest, BurkesKeepsExactPaletteAndDithersMeanColour)
{
    // Two colours only: the palette holds them and nothing is dithered.
    QImage two(10, 10, QImage::Format_RGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            two.setPixel(x, y, x < 5 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    const QImage q = QuantizeBurkes(two);
    ASSERT_EQ(q.format(), QImage::Format_Indexed8);
    EXPECT_EQ(q.colorCount(), 2);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(q.pixel(x, y), two.pixel(x, y));
    // A gradient on a two-colour palette: the error diffusion mixes black and
    // white so that each column keeps its mean grey.
    QImage ramp(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ramp.setPixel(x, y, (x < 2 || x > 61) ? (x < 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) : qGray(x * 4, x * 4, x * 4) * 0x010101 | 0xFF000000);
    const QImage d = QuantizeBurkes(ramp, 2);
    EXPECT_EQ(d.colorCount(), 2);
    for (int x : {16, 32, 48}) {
        double sum = 0;
        for (int y = 0; y < 64; ++y)
            sum += qRed(d.pixel(x, y));
        const double expected = qRed(ramp.pixel(x, 32));
        EXPECT_NEAR(sum / 64, expected, 40) << x;
    }
    int whites = 0;
    for (int y = 0; y < 64; ++y)
        whites += qRed(d.pixel(32, y)) > 128;
    EXPECT_GT(whites, 10);
    EXPECT_LT(whites, 54);
}

TEST(ThumbnailTest, SavedAsIndexedPngOfAtMost256Colours)
{
    QImage rich(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            rich.setPixel(x, y, qRgb(x, y * 2, (x * y) % 256));
    const QImage thumb = MakeThumbnail(rich);
    EXPECT_LE(thumb.colorCount(), 256);
    QTemporaryDir dir;
    const QString path = dir.path() + "/[ Thumbnails ]/fr_Page.png";
    ASSERT_TRUE(SaveThumbnail(thumb, path));
    QImageReader reader(path);
    const QImage back = reader.read();
    EXPECT_EQ(back.format(), QImage::Format_Indexed8);
    EXPECT_EQ(back.size(), QSize(450, 225));
}
