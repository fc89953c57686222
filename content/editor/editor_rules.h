#pragma once
// The editor's rules that need no browser engine: the "HTML Format"
// clipboard fragment, link types and prefixes, image sizes and their markup,
// the table attribute texts, number fields and cache references.
#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

namespace editor {

// ---- Clipboard ----------------------------------------------------------
// The fragment of "HTML Format" data between its start and end markers (each
// in any of its four spellings) and the "SourceURL:" address (up to the next
// CR; none without one). False when either marker is missing.
struct TClipboardFragment {
    QByteArray Fragment;
    QString SourceUrl;
};
bool ParseHtmlClipboard(const QByteArray& data, TClipboardFragment& out);

// ---- Links --------------------------------------------------------------
// Link types in the order of the link dialog: 0 other, 1 "file://", 2 "ftp://",
// 3 "gopher://", 4 "http://", 5 "https://", 6 "mailto:", 7 "news:",
// 8 "telnet:", 9 "wais:".
constexpr int LinkTypeCount = 10;
constexpr int LinkTypeHttp = 4;
QString LinkPrefix(int type);
// The type whose prefix starts `address` (case-insensitive), else 0.
int LinkTypeOf(const QString& address);
// Types 2, 4, 5 and 6 can be tracked.
bool LinkTypeTrackable(int type);
// `text` trimmed, without every known prefix at its start.
QString StripLinkPrefixes(const QString& text);
// The dialog's address: the type's prefix and the stripped text.
QString LinkDialogAddress(int type, const QString& text);
// Whether `address` names its own scheme ("https://...", "mailto:...",
// "file:...", "tel:..."): two or more letters, digits, "+" or "-", then a
// ":" that no digit follows ("C:\..." is a drive, "localhost:8080" a port).
bool HasOwnScheme(const QString& address);
// The address written on OK: a bare prefix counts as empty; an address that
// names its own scheme keeps it; any other non-empty address of a type other
// than 0 receives the type's prefix.
QString LinkOkAddress(int type, const QString& address);
// One trailing "/" removed.
QString WithoutTrailingSlash(const QString& address);

// ---- Images -------------------------------------------------------------
struct TImageDim {
    int Value = 0;
    bool Percent = false;
};
// The width= and height= attributes of an image's outer HTML (quoted or not,
// "%" marks percent).
void ReadImageSizeAttrs(const QString& outerHtml, TImageDim& width, TImageDim& height);
// What the image dialog shows: the attribute sizes when both are non-zero,
// else the natural size in pixels; `sized` tells whether it differs from the
// natural size.
struct TImageSize {
    TImageDim Width, Height;
    bool Sized = false;
    bool ProportionsShown = true;
};
TImageSize ImageSizeFromAttrs(const QString& outerHtml, int naturalWidth, int naturalHeight);
// The size attributes written on OK ("width="50%" " and such); pixels equal
// to the natural size write nothing.
QString ImageSizeMarkup(const TImageDim& width, const TImageDim& height, int naturalWidth, int naturalHeight);
// `markup` inserted after the first space of the element's outer HTML.
QString InsertAfterFirstSpace(const QString& outerHtml, const QString& markup);
// The dimension that follows the other while proportions are kept (integer
// division; 0 when the natural size is unknown).
int ProportionalHeight(int width, int naturalWidth, int naturalHeight);
int ProportionalWidth(int height, int naturalWidth, int naturalHeight);
// The image alignment values (index 0 writes nothing).
const QStringList& ImageAlignValues();
int ImageAlignIndex(const QString& align);

// ---- Tables -------------------------------------------------------------
struct TTableAttrs {
    int Width = 75;
    bool WidthInPercent = true;
    int Align = 0;  // 0 default, 1 left, 2 right, 3 centre
    int BorderSize = 1;
    QColor BorderColor;  // invalid: none
    QColor BgColor;
    QString Background;
    int CellSpacing = 1;
    int CellPadding = 1;
};
struct TTableCellAttrs {
    int Align = 0;
    int VAlign = 0;  // 0 default, 1 top, 2 middle, 3 bottom, 4 baseline
    bool NoWrap = false;
    QString Background;
    QColor BgColor;
    QColor BorderColor;
    int Width = 0;
    bool WidthInPercent = true;
    int Height = 0;
    bool HeightInPercent = true;
};
QString HtmlColorText(const QColor& color);  // "#RRGGBB", empty for none
QString TableAttributeText(const TTableAttrs& a);
QString CellAttributeText(const TTableCellAttrs& a);

// ---- Number fields ------------------------------------------------------
// A field's text read as an integer and clamped to [min, max]; text that is
// not a number gives 0 and sets `invalid` (the dialog beeps).
int ClampFieldText(const QString& text, int min, int max, bool* invalid = nullptr);

// ---- References ---------------------------------------------------------
// True when `ref`, with "/" turned into "\", contains the campaign folder
// followed by "Html\Cache\"; `ref` is then normalised in place.
bool IsCacheReference(const QString& campaignFolder, QString& ref);
// The address shown for a link in the status bar, before the tracked-link
// lookup: no trailing "/", nothing up to the first "file:///" (else
// "file://"), a cache reference reduced to its file name.
QString LinkHintAddress(const QString& campaignFolder, const QString& href);

}  // namespace editor

namespace editor {
// Relative src, href and background addresses of a pasted fragment resolved
// against the page it came from.
QString ResolveFragmentReferences(const QString& fragment, const QString& sourceUrl);
// The HTML of clipboard data that holds no fragment markers: what lies inside
// its body when it has one.
QString HtmlBodyContent(const QString& html);
}  // namespace editor
