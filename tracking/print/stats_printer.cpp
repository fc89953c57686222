/*
 * Renders web pages off screen into pictures and draws them on A4 sheets, each with its own
 * footer. A page passes through Load, then scripts sent by Run that fit, clean and measure it,
 * then Rasterise, which goes by way of a PDF to an image. Print makes the pictures of all pages
 * first, lets LayoutSheets cut them into sheets, makes the footers once the number of sheets is
 * known, and opens the painter last. Pages and footers share one web page object, so a picture
 * must be taken before the next load replaces the content. The browser answers asynchronously;
 * WaitFor turns that into plain sequential calls.
 */
#include "tracking/print/stats_printer.h"

#include "foundation/program_version.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// In browser pixels. It is also the width of every picture, so LayoutSheets and Print use it as
// the base of the scale between picture rows and printer pixels.
constexpr int kPageWidth = 800;
constexpr int kFooterHeight = 94;

// Turns a text into a quoted JavaScript literal. A JSON document holds an array or an object at
// its top, so the text travels in an array of one and the brackets are cut off: say "hi" becomes
// ["say \"hi\""], then "say \"hi\"" with its quotes and escapes kept.
QString JsString(const QString& s)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The frames lay themselves out again after the width changes, if they offer reportLayOut. A frame
// that refuses access throws, and the catch lets the others go on.
const char* const kPrintWidth = R"(
(function (width) {
  document.documentElement.style.width = width + "px";
  var frames = document.getElementsByTagName("iframe");
  for (var i = 0; i < frames.length; ++i) {
    try {
      var w = frames[i].contentWindow;
      if (w && typeof w.reportLayOut === "function") w.reportLayOut();
    } catch (e) {}
  }
})(%1)
)";

// Hides what is for the screen only and clears the background pictures,
// in the page and in its frames.
const char* const kCleanup = R"(
(function () {
  function clean(doc) {
    ["tableHelp", "LinkMoreInfos", "selectform"].forEach(function (id) {
      var e = doc.getElementById(id); if (e) e.style.display = "none";
    });
    var b = doc.getElementById("BottomPhrase");
    if (b) { b.style.backgroundImage = "none"; b.style.display = ""; }
    doc.querySelectorAll("nav").forEach(function (n) { n.style.display = "none"; });
    for (var s = 0; s < doc.styleSheets.length; ++s) {
      var rules; try { rules = doc.styleSheets[s].cssRules; } catch (e) { continue; }
      for (var r = 0; r < rules.length; ++r)
        if (rules[r].selectorText && rules[r].selectorText.toUpperCase() === "BODY")
          rules[r].style.backgroundImage = "none";
    }
    if (doc.body) { doc.body.style.backgroundImage = "none"; doc.body.style.background = "#FFFFFF"; }
  }
  clean(document);
  var frames = document.getElementsByTagName("iframe");
  for (var i = 0; i < frames.length; ++i) {
    try {
      var d = frames[i].contentDocument; clean(d);
      frames[i].style.height = (d.body.scrollHeight + 16) + "px";
    } catch (e) {}
  }
  var h = Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0);
  return [document.documentElement.scrollWidth, h];
})()
)";

}  // namespace

std::vector<TLinkListRow> LinksListRows(const TTrackedLinks& links, bool openTracking, const QString& openingText,
                                        const QString& unsubscribeText)
{
    std::vector<TLinkListRow> rows;
    for (const TTrackedLink& l : links.Items()) {
        if (!HasResultsPlace(l))
            continue;
        const bool opening = l.Id == -1;
        // Without open tracking the opening row is left out, unless openings were counted all the
        // same.
        if (opening && !openTracking && l.Hits == 0)
            continue;
        TLinkListRow row;
        // Only ordinary links carry a number, padded to two digits: 3 gives "03", 12 gives "12".
        // The opening and unsubscribe rows keep an empty ordinal.
        if (!opening && !l.Unsubscribe)
            row.Ordinal = QString::asprintf("%.2d", links.LinkNumber(l.Id));
        // Without a hosted unsubscribe page the unsubscribe link is shown as it is.
        row.Text = opening                                   ? openingText
                   : l.Unsubscribe && !unsubscribeText.isEmpty() ? unsubscribeText
                                                                 : cp1252::ToQString(l.Url);
        row.Hits = l.Hits;
        rows.push_back(row);
    }
    return rows;
}

// Each version word packs two numbers of 16 bits: high 0x00020001 and low 0x0003000A read as
// 2.1.3.10.
QString FooterAppName()
{
    unsigned high = 0, low = 0;
    GetExeVersion(high, low);
    return QStringLiteral("Kestrap 2 - %1.%2.%3.%4").arg(high >> 16).arg(high & 0xFFFF).arg(low >> 16).arg(low & 0xFFFF);
}

TStatsPrinter::TStatsPrinter(QObject* parent) : QObject(parent), FPage(new QWebEnginePage(this))
{
    // Pages are loaded from disk and their scripts reach into frames that are local files too.
    // Remote addresses stay closed to them, and scroll bars would take width from the layout and
    // show in the picture.
    FPage->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    FPage->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    FPage->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
}

TStatsPrinter::~TStatsPrinter() = default;

// Polls a condition while events keep running, since the browser's signals and callbacks arrive
// through the event loop. The condition is tested before the clock, so one already met returns at
// once. Other events of the program are handled during the wait as well, so callers must expect
// code to run in between.
bool TStatsPrinter::WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > PageTimeoutMs)
            return false;
        QEventLoop loop;
        // The timer wakes the loop even when no event comes, so the condition and the time limit
        // are looked at about every 20 ms.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool TStatsPrinter::Load(const QString& file, QString* error)
{
    bool finished = false, ok = false;
    auto c = connect(FPage, &QWebEnginePage::loadFinished, this, [&](bool success) {
        finished = true;
        ok = success;
    });
    FPage->load(QUrl::fromLocalFile(file));
    const bool inTime = WaitFor([&] { return finished; });
    // The handler writes to locals of this call. It must be gone before the return, or a load that
    // finishes after the time limit would write to variables that no longer exist.
    disconnect(c);
    if (!inTime || !ok) {
        if (error)
            *error = QFileInfo(file).fileName();
        return false;
    }
    return true;
}

// Runs a script in the loaded page and waits for its value. An invalid QVariant comes back when
// the time runs out, so callers that need an answer check its shape.
QVariant TStatsPrinter::Run(const QString& script, QString* error)
{
    // The answer is kept apart from this call: one that comes after the
    // wait gave up finds only the shared state.
    struct TAnswer {
        bool Done = false;
        QVariant Result;
    };
    auto answer = std::make_shared<TAnswer>();
    FPage->runJavaScript(script, [answer](const QVariant& v) {
        answer->Result = v;
        answer->Done = true;
    });
    if (!WaitFor([&] { return answer->Done; })) {
        if (error)
            *error = QStringLiteral("script");
        return {};
    }
    return answer->Result;
}

// Prints the loaded page on a PDF page of exactly the picture's proportions, then renders that PDF
// page at the wanted pixel size. A footer of 800 by 94 pixels gets a page of 600 by 70.5 points.
// Only the first PDF page is rendered, so the height asked for must hold the whole content.
bool TStatsPrinter::Rasterise(int width, int height, QImage& image, QString* error)
{
    // Pixels to points: 96 pixels an inch, 72 points an inch.
    const QPageLayout layout(QPageSize(QSizeF(width * 0.75, height * 0.75), QPageSize::Point), QPageLayout::Portrait,
                             QMarginsF(0, 0, 0, 0));
    struct TAnswer {
        bool Done = false;
        QByteArray Pdf;
    };
    // Shared with the callback as in Run: a PDF that arrives after the wait ended still finds a
    // live object.
    auto answer = std::make_shared<TAnswer>();
    FPage->printToPdf(
        [answer](const QByteArray& bytes) {
            answer->Pdf = bytes;
            answer->Done = true;
        },
        layout);
    const bool inTime = WaitFor([&] { return answer->Done; });
    const QByteArray pdf = inTime ? answer->Pdf : QByteArray();
    if (pdf.isEmpty()) {
        if (error)
            *error = QStringLiteral("pdf");
        return false;
    }
    // Declared before the file and the document, so it is destroyed after them: both have let go
    // of the PDF when the folder is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.pdf"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
        return false;
    // Closing writes out what is still buffered, so the document reads a complete file.
    f.close();
    QPdfDocument doc;
    if (doc.load(path) != QPdfDocument::Error::None || doc.pageCount() < 1)
        return false;
    image = doc.render(0, QSize(width, height));
    return !image.isNull();
}

// Cuts the page pictures into sheets at one common scale. With a page width of 800, an area 4000
// wide and a room of 5000, a sheet holds 1000 rows; a page of 2300 rows without quiet rows gives
// parts of 1000, 1000 and 300. Each page starts on a new sheet.
std::vector<TSheetPart> LayoutSheets(const std::vector<int>& pageHeights, int pageWidth, int areaWidth, int roomHeight,
                                     const std::function<bool(int page, int row)>& quietRow)
{
    std::vector<TSheetPart> sheets;
    // The rows of a picture one sheet holds at the common scale.
    const int rows = std::max(1, int(std::floor(double(roomHeight) * pageWidth / std::max(1, areaWidth))));
    for (int p = 0; p < int(pageHeights.size()); ++p) {
        const int height = std::max(1, pageHeights[size_t(p)]);
        for (int top = 0; top < height;) {
            int take = std::min(rows, height - top);
            // Only a cut inside the page looks for a quiet row, going upwards through the last
            // quarter of the sheet. From top 0 with 1000 rows it tries 1000 down to 751; a quiet
            // row at 960 makes this part 960 high and becomes the first row of the next. If none
            // is found, the sheet is filled whole. The part is never empty, so the loop always
            // moves on.
            if (top + take < height && quietRow)
                for (int r = top + take; r > top + take * 3 / 4; --r)
                    if (quietRow(p, r)) {
                        take = r - top;
                        break;
                    }
            sheets.push_back({p, top, take});
            top += take;
        }
    }
    return sheets;
}

bool TStatsPrinter::Render(const TPrintPage& page, int index, int count, QImage& picture, QImage& footer, QString* error)
{
    return RenderPage(page, picture, error) && RenderFooter(index, count, footer, error);
}

// A negative number stands for the links list, built from a template and LinkRows; other numbers
// are files named by PageFile. Both then share the same fitting, cleaning and measuring.
bool TStatsPrinter::RenderPage(const TPrintPage& page, QImage& picture, QString* error)
{
    const QString lang = LanguageCode;
    if (page.Number < 0) {
        if (OnLabel)
            OnLabel(UiText(Translate("qsPreparePrintof")).replace(QStringLiteral("%s"), TranslateQ("qsTrackedLinksList")));
        if (!Load(special_folders::FindNoCase(TemplatePath, lang + QStringLiteral("linkslist.htm")), error))
            return false;
        // The rows reach the script as JSON, which escapes them, and are set with textContent, so
        // markup characters in an address show as text.
        QJsonArray rows;
        for (const TLinkListRow& r : LinkRows)
            rows.append(QJsonArray{r.Ordinal, r.Text, r.Hits});
        const QString fill = QStringLiteral(R"((function (rows) {
  var t = document.getElementById("Table5"); if (!t) return;
  var body = t.tBodies.length ? t.tBodies[0] : t;
  rows.forEach(function (r, i) {
    var tr = document.createElement("tr");
    r.forEach(function (v, k) {
      var td = document.createElement("td"); td.className = i % 2 ? "TD_data_color2" : "TD_data_color1";
      if (k !== 1) td.style.textAlign = "right";
      td.textContent = String(v); tr.appendChild(td);
    });
    body.appendChild(tr);
  });
})(%1))")
                                 .arg(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
        Run(fill, error);
    } else {
        if (OnLabel && PageTitle)
            OnLabel(UiText(Translate("qsPreparePrintof")).replace(QStringLiteral("%s"), PageTitle(page.Number)));
        if (!PageFile || !Load(PageFile(page.Number), error))
            return false;
        // Choosing a period loads another document into the frame, so the code waits until that
        // document is complete and its address ends with the selected value. A page without the
        // frame or the list passes at once. When the wait runs out, the page is printed with what
        // the frame holds.
        if ((page.Number == 1 || page.Number == 2) && page.Period > 0) {
            Run(QStringLiteral("typeof selectPeriod === 'function' && selectPeriod(%1)").arg(page.Period), error);
            const QString check = QStringLiteral(
                "(function(){var f=document.getElementById('frame'); var s=document.getElementById('select');"
                "if(!f||!s) return true; var d=f.contentDocument;"
                "return !!d && d.readyState==='complete' && f.contentWindow.location.href.endsWith(s.value);})()");
            WaitFor([&] { return Run(check, nullptr).toBool(); });
        }
    }
    // The page has no view of its own: it is laid out at the width it is
    // printed, and the time tables of its frames are fitted to that width.
    Run(QString::fromLatin1(kPrintWidth).arg(kPageWidth), error);
    // Comes after the width is set, as the height depends on it. The script hides elements and
    // stretches the frames before it measures, so the height is that of what prints. Anything but
    // a list of two values means no measurement came back.
    const QVariantList size = Run(QString::fromLatin1(kCleanup), error).toList();
    if (size.size() != 2) {
        if (error && error->isEmpty())
            *error = QStringLiteral("layout");
        return false;
    }
    const int height = std::max(200, size[1].toInt());
    if (!Rasterise(kPageWidth, height, picture, error))
        return false;
    // The page measured in the browser may run longer than its printed
    // content: the blank rows at its foot go, so no sheet prints empty.
    const QRgb blank = picture.pixel(picture.width() - 1, picture.height() - 1);
    // The bottom right pixel gives the blank colour. The loop steps once more after finding
    // content: in a picture 1000 high whose last used row is 899, it ends at 898, and the copy
    // keeps 922 rows, 22 of them blank. A picture all of one colour shrinks to 24 rows.
    int last = picture.height() - 1;
    for (bool empty = true; last > 0 && empty; --last)
        for (int x = 0; x < picture.width() && empty; ++x)
            empty = picture.pixel(x, last) == blank;
    picture = picture.copy(0, 0, picture.width(), std::min(picture.height(), last + 24));
    return true;
}

bool TStatsPrinter::RenderFooter(int index, int count, QImage& footer, QString* error)
{
    const QString lang = LanguageCode;
    if (!Load(special_folders::FindNoCase(TemplatePath, lang + QStringLiteral("footer.htm")), error))
        return false;
    // The four texts are put in by a single arg call, so a campaign name that itself contains "%1"
    // is not replaced again.
    Run(QStringLiteral("typeof setFooter === 'function' && setFooter(%1, %2, %3, %4)")
            .arg(JsString(FooterAppName()), JsString(CampaignName),
                 JsString(QLocale().toString(When, QLocale::ShortFormat)), JsString(FooterPageText(index, count))),
        error);
    // Reads back the page text the footer really shows, one entry for each footer rendered, in
    // order.
    FooterTexts.push_back(Run(QStringLiteral("(function(){var e=document.getElementById('Page');return e?e.textContent:'';})()"),
                              nullptr).toString());
    return Rasterise(kPageWidth, kFooterHeight, footer, error);
}

// Everything is rendered before the painter begins, so a page or footer that fails ends the call
// with no print started.
bool TStatsPrinter::Print(const std::vector<TPrintPage>& pages, QPrinter& printer, QString* error)
{
    // no fixed limit on the pages of one print
    std::vector<QImage> pictures(pages.size());
    FooterTexts.clear();
    for (size_t i = 0; i < pages.size(); ++i)
        if (!RenderPage(pages[i], pictures[i], error))
            return false;
    printer.setDocName(QStringLiteral("Impression Kestrap 2"));
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.94, 5.38),
                                      QPageLayout::Millimeter));
    const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    // The painter's origin is the corner of the printable area, not of the paper, so the rectangle
    // is moved to 0,0; the margins would count twice otherwise.
    const QRect area = paint.translated(-paint.topLeft());
    // Every page at the sheet's width: a tall page goes on over more sheets
    // rather than shrinking beside the others.
    const int footerH = kFooterHeight * area.width() / kPageWidth;
    std::vector<int> heights;
    for (const QImage& picture : pictures)
        heights.push_back(picture.height());
    // A sheet ends on a row of one colour: between two blocks, never through a line of text.
    const auto quiet = [&pictures](int page, int row) {
        const QImage& picture = pictures[size_t(page)];
        // Row 0 is refused because a cut there would leave an empty part.
        if (row <= 0 || row >= picture.height())
            return false;
        const QRgb first = picture.pixel(0, row);
        for (int x = 1; x < picture.width(); ++x)
            if (picture.pixel(x, row) != first)
                return false;
        return true;
    };
    // The room for the page is what the footer leaves, less a gap of 10 printer pixels.
    const std::vector<TSheetPart> sheets =
        LayoutSheets(heights, kPageWidth, area.width(), area.height() - footerH - 10, quiet);
    Sheets = sheets;
    std::vector<QImage> footers(sheets.size());
    // The footers had to wait for the layout: each one shows its number and the total, which
    // counts sheets, not pages.
    for (size_t i = 0; i < sheets.size(); ++i)
        if (!RenderFooter(int(i) + 1, int(sheets.size()), footers[i], error))
            return false;
    if (OnLabel)
        OnLabel(TranslateQ("qsPrinting"));
    QPainter p;
    if (!p.begin(&printer)) {
        if (error)
            *error = QStringLiteral("printer");
        return false;
    }
    for (size_t i = 0; i < sheets.size(); ++i) {
        // The painter starts on the first sheet by itself.
        if (i)
            printer.newPage();
        const TSheetPart& part = sheets[i];
        const QImage& footer = footers[i];
        if (!footer.isNull())
            p.drawImage(QRect(area.left(), area.bottom() - footerH, area.width(), footerH), footer);
        const QImage& page = pictures[size_t(part.Page)];
        if (!page.isNull()) {
            // The inverse of the scale in LayoutSheets: with an area 4000 wide, 960 rows become
            // 4800 printer pixels. The row count was rounded down there, so a part stays clear of
            // the footer.
            const int shown = part.Height * area.width() / kPageWidth;
            p.drawImage(QRect(area.left(), area.top(), area.width(), shown),
                        page, QRect(0, part.Top, page.width(), part.Height));
        }
    }
    p.end();
    return true;
}
