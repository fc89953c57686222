#include "content/templates/thumbnail_renderer.h"

#include "content/templates/thumbnail.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {
// The body shrunk to its content (as wide as its widest line, at most the
// view), scroll bars off; the size with the margins.
const char* kMeasure = R"(
(function () {
  var b = document.body;
  if (!b) return null;
  document.documentElement.style.overflow = 'hidden';
  b.style.display = 'inline-block';
  var s = getComputedStyle(b);
  var w = b.offsetWidth + parseFloat(s.marginLeft) + parseFloat(s.marginRight);
  var h = Math.max(b.offsetHeight, b.scrollHeight) + parseFloat(s.marginTop) + parseFloat(s.marginBottom);
  return [Math.ceil(w), Math.ceil(h)];
})())";
// A page is laid out in a view of a mail reader's width before it is measured.
constexpr int kLayoutWidth = 1024;
// Pages are capped at this width; taller than three widths is cut anyway.
constexpr int kMaxWidth = 2400;
}  // namespace

TThumbnailRenderer::TThumbnailRenderer(QObject* parent) : QObject(parent)
{
    FView = new QWebEngineView;
    FView->setAttribute(Qt::WA_DontShowOnScreen);
    FView->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    FView->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    FView->resize(10, 10);
    FWait.setSingleShot(true);
    FGuard.setSingleShot(true);
    connect(&FWait, &QTimer::timeout, this, &TThumbnailRenderer::Grab);
    // A page that never finishes loading does not hold the queue.
    connect(&FGuard, &QTimer::timeout, this, [this] { Finish(false); });
    connect(FView, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (!FBusy || FCurrent.Page.isEmpty())
            return;
        if (!ok) {
            Finish(false);
            return;
        }
        const int generation = FGeneration;
        FView->page()->runJavaScript(QString::fromLatin1(kMeasure), [this, generation](const QVariant& v) {
            if (generation == FGeneration)
                Measured(v);
        });
    });
}

TThumbnailRenderer::~TThumbnailRenderer()
{
    // The view answers a script still running as it goes: the answer is stale.
    ++FGeneration;
    delete FView;
}

void TThumbnailRenderer::Start(std::vector<TJob> jobs)
{
    FJobs.insert(FJobs.end(), jobs.begin(), jobs.end());
    if (FBusy)
        return;
    FBusy = true;
    FView->show();
    QMetaObject::invokeMethod(this, &TThumbnailRenderer::Next, Qt::QueuedConnection);
}

void TThumbnailRenderer::Next()
{
    if (FJobs.empty()) {
        FBusy = false;
        FCurrent = {};
        FView->hide();
        if (OnDone)
            OnDone();
        return;
    }
    FCurrent = FJobs.front();
    FJobs.erase(FJobs.begin());
    ++FGeneration;
    if (OnPage)
        OnPage(FCurrent.Page);
    FView->resize(kLayoutWidth, 768);
    FGuard.start(30000);
    FView->load(QUrl::fromLocalFile(FCurrent.Page));
}

void TThumbnailRenderer::Measured(const QVariant& value)
{
    const QVariantList size = value.toList();
    if (size.size() != 2 || size[0].toInt() <= 0 || size[1].toInt() <= 0) {
        Finish(false);
        return;
    }
    FLastSize = QSize(size[0].toInt(), size[1].toInt());
    const int width = qMin(FLastSize.width(), kMaxWidth);
    FView->resize(width, qMin(FLastSize.height(), width * 3));
    // Time for the engine to lay out and paint at the new size.
    FWait.start(400);
}

void TThumbnailRenderer::Grab()
{
    const QImage shot = FView->grab().toImage();
    bool saved = false;
    if (!shot.isNull() && shot.width() > 1) {
        // The picture of the page at its measured size, cut to three widths.
        QImage page = shot;
        if (page.height() > page.width() * 3)
            page = page.copy(0, 0, page.width(), page.width() * 3);
        saved = thumbnail::SaveThumbnail(thumbnail::MakeThumbnail(page), FCurrent.Thumbnail);
    }
    Finish(saved);
}

void TThumbnailRenderer::Finish(bool saved)
{
    FGuard.stop();
    FWait.stop();
    ++FGeneration;
    const QString page = FCurrent.Page;
    FCurrent.Page.clear();
    if (OnRendered)
        OnRendered(page, saved);
    FView->resize(10, 10);
    QMetaObject::invokeMethod(this, &TThumbnailRenderer::Next, Qt::QueuedConnection);
}
