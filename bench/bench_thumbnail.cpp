// The picture steps of a template thumbnail on a page of 620 x 1860 pixels
// (the largest a thumbnail keeps): Lanczos-3 to 450 wide, then the palette
// and Burkes dithering, then both with the PNG encoding.
#include "content/templates/thumbnail.h"

#include <QBuffer>
#include <benchmark/benchmark.h>

namespace {
QImage Page()
{
    QImage page(620, 1860, QImage::Format_RGB32);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            page.setPixel(x, y, (y / 40) % 3 == 0 ? qRgb(x % 256, (y * 3) % 256, 160) : qRgb(250, 250, 245 - (x / 31) % 8));
    return page;
}
}  // namespace

static void BM_Lanczos3(benchmark::State& state)
{
    const QImage page = Page();
    for (auto _ : state)
        benchmark::DoNotOptimize(thumbnail::ResampleLanczos3(page, 450, 1350));
}
BENCHMARK(BM_Lanczos3)->Unit(benchmark::kMillisecond);

static void BM_Burkes256(benchmark::State& state)
{
    const QImage small = thumbnail::ResampleLanczos3(Page(), 450, 1350);
    for (auto _ : state)
        benchmark::DoNotOptimize(thumbnail::QuantizeBurkes(small));
}
BENCHMARK(BM_Burkes256)->Unit(benchmark::kMillisecond);

static void BM_ThumbnailToPng(benchmark::State& state)
{
    const QImage page = Page();
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        thumbnail::MakeThumbnail(page).save(&buffer, "PNG");
        state.counters["png_bytes"] = double(bytes.size());
    }
}
BENCHMARK(BM_ThumbnailToPng)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
