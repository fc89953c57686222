#pragma once
// Printing the tracking statistics: each report page (and the list of
// tracked links) is loaded into a hidden browser page, made printable (help
// boxes, period selector and background pictures removed, the chosen period
// shown), rasterised with its footer page ("footer.htm": application and
// version, campaign, date, "3 / 4"), and printed one sheet per page, A4,
// through QPrinter (a PDF file when asked).
#include "tracking/tracked_links.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QPrinter;
class QWebEnginePage;

// One row of the printed list of tracked links.
struct TLinkListRow {
    QString Ordinal;  // "%.2d", empty for the openings and unsubscribe rows
    QString Text;
    int Hits = 0;
};
// The rows: tracked entries only, the openings entry only with open tracking;
// `openingText` and `unsubscribeText` caption those two.
std::vector<TLinkListRow> LinksListRows(const TTrackedLinks& links, bool openTracking, const QString& openingText,
                                        const QString& unsubscribeText);

// "Kestrap 2 - " and the program version "a.b.c.d".
QString FooterAppName();
inline QString FooterPageText(int page, int count) { return QStringLiteral("%1 / %2").arg(page).arg(count); }

struct TPrintPage {
    int Number = 0;  // 0 … 3 a report page, -1 the list of tracked links
    int Period = 0;  // for pages 1 and 2: the period to show
};

// One sheet of a print: the part of a page picture it shows.
struct TSheetPart {
    int Page = 0;    // index into the pictures
    int Top = 0;     // first row of the picture, in its pixels
    int Height = 0;  // rows shown
};
// Every page printed at one scale, the sheet's width (`areaWidth` device
// pixels for `pageWidth` picture pixels); a page taller than the room a
// sheet leaves above its footer goes on over the next sheets, cut where
// `quietRow` (page, row) says a row of the picture crosses nothing, when
// one lies in the last quarter of the sheet.
std::vector<TSheetPart> LayoutSheets(const std::vector<int>& pageHeights, int pageWidth, int areaWidth, int roomHeight,
                                     const std::function<bool(int page, int row)>& quietRow = {});

class TStatsPrinter : public QObject {
    Q_OBJECT
public:
    explicit TStatsPrinter(QObject* parent = nullptr);
    ~TStatsPrinter() override;

    QString TemplatePath;     // with "/"; the language's "linkslist.htm" and "footer.htm"
    QString LanguageCode = QStringLiteral("fr");
    std::function<QString(int page)> PageFile;   // the generated report pages
    std::function<QString(int page)> PageTitle;
    std::vector<TLinkListRow> LinkRows;
    QString CampaignName;
    QDateTime When = QDateTime::currentDateTime();
    int PageTimeoutMs = 30000;  // a page that never completes fails the print
    std::function<void(const QString& text)> OnLabel;
    // The page text of each footer as its sheet showed it ("3 / 4"), and
    // the part of a page each sheet printed.
    std::vector<QString> FooterTexts;
    std::vector<TSheetPart> Sheets;

    // Any number of pages; false with `error` when a page could not be
    // prepared (nothing is printed then).
    bool Print(const std::vector<TPrintPage>& pages, QPrinter& printer, QString* error = nullptr);
    // One page and its footer as pictures 800 pixels wide (for the tests and
    // the screen preview).
    bool Render(const TPrintPage& page, int index, int count, QImage& picture, QImage& footer, QString* error);

private:
    bool RenderPage(const TPrintPage& page, QImage& picture, QString* error);
    bool RenderFooter(int index, int count, QImage& footer, QString* error);
    bool Load(const QString& file, QString* error);
    QVariant Run(const QString& script, QString* error);
    bool Rasterise(int width, int height, QImage& image, QString* error);
    bool WaitFor(const std::function<bool()>& done);

    QWebEnginePage* FPage;
};
