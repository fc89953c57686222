/*
 * Holds the editor's text rules as free functions over strings and small value types, so nothing
 * here touches a window or the page. Apart from a few constant tables and compiled patterns, no
 * state is kept between calls, and the functions can be called in any order. A paste runs through
 * ParseHtmlClipboard, or HtmlBodyContent when the markers are missing, and then
 * ResolveFragmentReferences. The link dialog's text goes through the prefix functions, and image
 * and table values travel both ways between attribute text and plain numbers.
 */
#include "content/editor/editor_rules.h"

#include <QRegularExpression>
#include <QUrl>

namespace editor {

// ---- Clipboard ----------------------------------------------------------
namespace {
// The order of the spellings decides, not their place in the data: a later spelling is tried only
// when the earlier ones are absent. The length of the spelling found is handed back because the
// four differ, and the caller must skip exactly that many bytes. On -1 the length is left
// untouched.
int FindFirst(const QByteArray& data, std::initializer_list<const char*> spellings, int* length)
{
    for (const char* s : spellings)
    {
        const int at = data.indexOf(s);
        if (at >= 0)
        {
            *length = int(qstrlen(s));
            return at;
        }
    }
    return -1;
}
}  // namespace

bool ParseHtmlClipboard(const QByteArray& raw, TClipboardFragment& out)
{
    out = {};
    // The data is a zero-terminated text.
    const int nul = raw.indexOf('\0');
    // Cutting at the first zero byte comes first, so leftover bytes behind the terminator cannot
    // supply a marker or an address.
    const QByteArray data = nul >= 0 ? raw.left(nul) : raw;
    int startLen = 0, endLen = 0;
    const int start = FindFirst(data,
        {"<!--StartFragment-->", "<!-- StartFragment-->", "<!-- StartFragment -->", "<!--StartFragment -->"}, &startLen);
    const int end = FindFirst(data,
        {"<!--EndFragment-->", "<!-- EndFragment-->", "<!-- EndFragment -->", "<!--EndFragment -->"}, &endLen);
    if (start < 0 || end < 0)
        return false;
    const int src = data.indexOf("SourceURL:");
    if (src >= 0)
    {
        // 10 is the length of "SourceURL:", so the address begins right after the colon.
        const int from = src + 10;
        const int cr = data.indexOf('\r', from);
        if (cr >= 0)
            out.SourceUrl = QString::fromUtf8(data.mid(from, cr - from)).trimmed();
    }
    const int from = start + startLen;
    // Two markers in the wrong order or touching each other leave the fragment empty, yet the
    // result is still true: it tells that both markers exist, not that there is something between
    // them.
    if (end > from)
        out.Fragment = data.mid(from, end - from);
    return true;
}

// ---- Links --------------------------------------------------------------
namespace {
const char* const kPrefixes[LinkTypeCount] = {
    "", "file://", "ftp://", "gopher://", "http://", "https://", "mailto:", "news:", "telnet:", "wais:"};
}

QString LinkPrefix(int type)
{
    return type >= 0 && type < LinkTypeCount ? QString::fromLatin1(kPrefixes[type]) : QString();
}

int LinkTypeOf(const QString& address)
{
    const QString a = address.trimmed();
    // The loop starts at 1 because the prefix of type 0 is empty and would match any address. The
    // same holds in StripLinkPrefixes.
    for (int t = 1; t < LinkTypeCount; ++t)
        if (a.startsWith(QLatin1String(kPrefixes[t]), Qt::CaseInsensitive))
            return t;
    return 0;
}

bool LinkTypeTrackable(int type)
{
    return type == 2 || type == 4 || type == 5 || type == 6;
}

QString StripLinkPrefixes(const QString& text)
{
    QString a = text.trimmed();
    for (bool again = true; again;)
    {
        again = false;
        for (int t = 1; t < LinkTypeCount; ++t)
            if (a.startsWith(QLatin1String(kPrefixes[t]), Qt::CaseInsensitive))
            {
                a = a.mid(int(qstrlen(kPrefixes[t])));
                again = true;
            }
    }
    return a;
}

QString LinkDialogAddress(int type, const QString& text)
{
    return LinkPrefix(type) + StripLinkPrefixes(text);
}

bool HasOwnScheme(const QString& address)
{
    // The name needs at least two characters, which leaves a drive letter out, and the lookahead
    // refuses a digit after the colon, which leaves a port out.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+-]+:(?![0-9])"));
    return scheme.match(address.trimmed()).hasMatch();
}

QString LinkOkAddress(int type, const QString& address)
{
    QString a = address.trimmed();
    if (type > 0 && a.compare(LinkPrefix(type), Qt::CaseInsensitive) == 0)
        return QString();
    // A pasted "https://..." under the type "http://" stays secure.
    if (HasOwnScheme(a))
        return a;
    if (!a.isEmpty() && type > 0 && !a.startsWith(LinkPrefix(type), Qt::CaseInsensitive))
        a = LinkPrefix(type) + a;
    return a;
}

QString WithoutTrailingSlash(const QString& address)
{
    return address.endsWith(QLatin1Char('/')) ? address.chopped(1) : address;
}

// ---- Images -------------------------------------------------------------
namespace {
// Expects text already in lower case, because the search for the name is case-sensitive. The text
// width="50%" gives Value 50 with Percent set. A missing attribute gives 0, and so does a value
// that is no plain integer, such as "50px".
TImageDim ReadDim(const QString& lower, const QString& name)
{
    TImageDim d;
    int at = lower.indexOf(name);
    if (at < 0)
        return d;
    at += name.size();
    int end;
    if (at < lower.size() && lower[at] == QLatin1Char('"'))
    {
        ++at;
        end = lower.indexOf(QLatin1Char('"'), at);
    }
    else
    {
        end = at;
        while (end < lower.size() && lower[end] != QLatin1Char(' ') && lower[end] != QLatin1Char('>'))
            ++end;
    }
    // An opening quote without its partner lets the value run to the end of the text.
    if (end < 0)
        end = lower.size();
    QString v = lower.mid(at, end - at);
    if (v.contains(QLatin1Char('%')))
    {
        d.Percent = true;
        v.remove(QLatin1Char('%'));
    }
    d.Value = v.trimmed().toInt();
    return d;
}
}  // namespace

void ReadImageSizeAttrs(const QString& outerHtml, TImageDim& width, TImageDim& height)
{
    const QString lower = outerHtml.toLower();
    width = ReadDim(lower, QStringLiteral("width="));
    height = ReadDim(lower, QStringLiteral("height="));
}

TImageSize ImageSizeFromAttrs(const QString& outerHtml, int naturalWidth, int naturalHeight)
{
    TImageSize s;
    ReadImageSizeAttrs(outerHtml, s.Width, s.Height);
    // One missing or zero side discards both: width=200 without a height shows the natural size,
    // not 200 by something guessed.
    if (s.Width.Value == 0 || s.Height.Value == 0)
    {
        s.Width = {naturalWidth, false};
        s.Height = {naturalHeight, false};
    }
    s.ProportionsShown = !s.Width.Percent && !s.Height.Percent;
    s.Sized = s.Width.Percent || s.Height.Percent || s.Width.Value != naturalWidth || s.Height.Value != naturalHeight;
    return s;
}

// A percent size is written even when its number equals the natural size in pixels. Each attribute
// ends with a space, so the result can go straight in front of the next attribute in
// InsertAfterFirstSpace. A natural size of -1 makes any pixel size count as different, which
// ReplaceImage relies on.
QString ImageSizeMarkup(const TImageDim& width, const TImageDim& height, int naturalWidth, int naturalHeight)
{
    QString out;
    auto one = [&](const char* name, const TImageDim& d, int natural) {
        if (d.Percent)
            out += QStringLiteral("%1=\"%2%\" ").arg(QLatin1String(name)).arg(d.Value);
        else if (d.Value != natural)
            out += QStringLiteral("%1=\"%2\" ").arg(QLatin1String(name)).arg(d.Value);
    };
    one("width", width, naturalWidth);
    one("height", height, naturalHeight);
    return out;
}

QString InsertAfterFirstSpace(const QString& outerHtml, const QString& markup)
{
    const int sp = outerHtml.indexOf(QLatin1Char(' '));
    if (markup.isEmpty())
        return outerHtml;
    if (sp < 0)
    {
        // "<img>" without attributes: put it before the tag's end.
        const int gt = outerHtml.indexOf(QLatin1Char('>'));
        return gt < 0 ? outerHtml : outerHtml.left(gt) + QLatin1Char(' ') + markup.trimmed() + outerHtml.mid(gt);
    }
    return outerHtml.left(sp + 1) + markup + outerHtml.mid(sp + 1);
}

// The product is taken in 64 bits, since two large sizes can exceed an int before the division
// brings them down. The result is cut, not rounded: width 100 for a picture of 300 by 200 gives
// 20000 / 300 = 66.
int ProportionalHeight(int width, int naturalWidth, int naturalHeight)
{
    return naturalWidth > 0 ? int(qint64(width) * naturalHeight / naturalWidth) : 0;
}

int ProportionalWidth(int height, int naturalWidth, int naturalHeight)
{
    return naturalHeight > 0 ? int(qint64(height) * naturalWidth / naturalHeight) : 0;
}

// The image dialog's list is read and set by index against these values, so their order has to
// stay in step with that list.
const QStringList& ImageAlignValues()
{
    static const QStringList values = {QString(), QStringLiteral("absbottom"), QStringLiteral("absmiddle"),
        QStringLiteral("baseline"), QStringLiteral("bottom"), QStringLiteral("left"), QStringLiteral("middle"),
        QStringLiteral("right"), QStringLiteral("texttop"), QStringLiteral("top"), QStringLiteral("center")};
    return values;
}

// The search starts at 1, so an empty or unknown value ends at 0, the entry that writes nothing.
int ImageAlignIndex(const QString& align)
{
    const QStringList& v = ImageAlignValues();
    for (int i = 1; i < v.size(); ++i)
        if (v[i].compare(align.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

// ---- Tables -------------------------------------------------------------
QString HtmlColorText(const QColor& c)
{
    if (!c.isValid())
        return QString();
    // Each part takes two hex digits padded with zero: red 255, green 0, blue 10 gives "#FF000A".
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

namespace {
QString ColorAttr(const char* name, const QColor& c)
{
    const QString t = HtmlColorText(c);
    return t.isEmpty() ? QString() : QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), t);
}
QString AlignAttr(int align)
{
    // Entry 0 is a null pointer, so the range test has to stay in front of the lookup; any value
    // outside 1 to 3 writes no attribute.
    static const char* const names[] = {nullptr, "left", "right", "center"};
    return align >= 1 && align <= 3 ? QStringLiteral(" Align=\"%1\"").arg(QLatin1String(names[align])) : QString();
}
QString VAlignAttr(int valign)
{
    static const char* const names[] = {nullptr, "top", "middle", "bottom", "baseline"};
    return valign >= 1 && valign <= 4 ? QStringLiteral(" VAlign=\"%1\"").arg(QLatin1String(names[valign])) : QString();
}
QString Quoted(const QString& s)
{
    QString q = s;
    // The ampersand is replaced first. The other way round, the one in "&quot;" would itself be
    // escaped.
    q.replace(QLatin1Char('&'), QStringLiteral("&amp;")).replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return q;
}
}  // namespace

// Starts from the text of a default table and swaps the parts that differ, so the four base
// attributes are always present. A border of 0 and a width of 400 pixels give "border=0
// cellPadding=1 cellSpacing=1 width=400". The literals searched for must match the starting text
// exactly, or the replacement silently does nothing.
QString TableAttributeText(const TTableAttrs& a)
{
    QString t = QStringLiteral("border=1 cellPadding=1 cellSpacing=1 width=75%");
    if (a.BorderSize != 1)
        t.replace(QStringLiteral("border=1"), QStringLiteral("border=%1").arg(a.BorderSize));
    if (a.CellSpacing != 1)
        t.replace(QStringLiteral("cellSpacing=1"), QStringLiteral("cellSpacing=%1").arg(a.CellSpacing));
    if (a.CellPadding != 1)
        t.replace(QStringLiteral("cellPadding=1"), QStringLiteral("cellPadding=%1").arg(a.CellPadding));
    if (!a.WidthInPercent)
        t.replace(QStringLiteral("width=75%"), QStringLiteral("width=%1").arg(a.Width));
    else if (a.Width != 75)
        t.replace(QStringLiteral("width=75%"), QStringLiteral("width=%1%").arg(a.Width));
    t += ColorAttr("bgcolor", a.BgColor);
    t += ColorAttr("bordercolor", a.BorderColor);
    t += AlignAttr(a.Align);
    if (!a.Background.isEmpty())
        t += QStringLiteral(" BACKGROUND=\"%1\"").arg(Quoted(a.Background));
    return t;
}

// Unlike a table, a cell has no base text: default values give an empty string. Each attribute
// brings its own leading space, and a width or height of 0 means none is written.
QString CellAttributeText(const TTableCellAttrs& a)
{
    QString t;
    t += ColorAttr("bgcolor", a.BgColor);
    t += ColorAttr("bordercolor", a.BorderColor);
    if (a.NoWrap)
        t += QStringLiteral(" nowrap");
    t += AlignAttr(a.Align);
    t += VAlignAttr(a.VAlign);
    if (!a.Background.isEmpty())
        t += QStringLiteral(" BACKGROUND=\"%1\"").arg(Quoted(a.Background));
    if (a.Width != 0)
        t += QStringLiteral(" width=%1%2").arg(a.Width).arg(a.WidthInPercent ? QStringLiteral("%") : QString());
    if (a.Height != 0)
        t += QStringLiteral(" height=%1%2").arg(a.Height).arg(a.HeightInPercent ? QStringLiteral("%") : QString());
    return t;
}

// ---- Number fields ------------------------------------------------------
int ClampFieldText(const QString& text, int min, int max, bool* invalid)
{
    bool ok = false;
    // Read in 64 bits, so a number too large for an int is still clamped: "5000000000" with a
    // maximum of 100 gives 100. A number beyond 64 bits fails to parse and counts as invalid.
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (invalid)
        *invalid = !ok;
    // The 0 for unreadable text is clamped as well, so a field of 1 to 10 gives 1.
    if (!ok)
        return qBound(min, 0, max);
    return int(qBound(qlonglong(min), v, qlonglong(max)));
}

// ---- References ---------------------------------------------------------
bool IsCacheReference(const QString& campaignFolder, QString& ref)
{
    if (ref.isEmpty() || campaignFolder.isEmpty())
        return false;
    // The comparison is made on copies with forward slashes, and the folder gets a closing slash
    // so the name has to match to its end. With "D:\Camp", a reference holding
    // "D:/Camp/Html/Cache/a.gif" matches and one under "D:/Camp2" does not. The match is
    // case-sensitive, and ref stays as it was when it fails.
    QString folder = campaignFolder;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString norm = ref;
    norm.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!norm.contains(folder + QStringLiteral("Html/Cache/")))
        return false;
    ref = norm;
    return true;
}

QString LinkHintAddress(const QString& campaignFolder, const QString& href)
{
    if (href.isEmpty())
        return QString();
    QString a = WithoutTrailingSlash(href);
    int at = a.indexOf(QLatin1String("file:///"));
    if (at >= 0)
        a = a.mid(at + 8, 2048);
    else if ((at = a.indexOf(QLatin1String("file://"))) >= 0)
        a = a.mid(at + 7, 2048);
    // Our file addresses are absolute paths: put back the root the prefix took.
    if (at >= 0 && !a.startsWith(QLatin1Char('/')) && !(a.size() > 1 && a[1] == QLatin1Char(':')))
        a.prepend(QLatin1Char('/'));
    // Tested on a copy, because a match rewrites its argument.
    QString ref = a;
    if (IsCacheReference(campaignFolder, ref))
        a = ref.mid(ref.lastIndexOf(QLatin1Char('/')) + 1);
    return a;
}

}  // namespace editor

namespace editor {

QString ResolveFragmentReferences(const QString& fragment, const QString& sourceUrl)
{
    const QUrl base(sourceUrl);
    // Without an absolute page address there is nothing to resolve against, so the fragment goes
    // back unchanged.
    if (!base.isValid() || base.isRelative())
        return fragment;
    // Group 1 keeps the attribute name with its spacing and equals sign; groups 3, 4 and 5 hold
    // the value in double quotes, in single quotes or bare. The white space required before the
    // name keeps "data-src" from matching as "src".
    static const QRegularExpression attr(
        QStringLiteral("(\\s(?:src|href|background)\\s*=\\s*)(\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    int last = 0;
    auto it = attr.globalMatch(fragment);
    while (it.hasNext())
    {
        const QRegularExpressionMatch m = it.next();
        QString value = m.captured(3);
        if (value.isEmpty())
            value = m.captured(4);
        if (value.isEmpty())
            value = m.captured(5);
        const QString v = value.trimmed();
        // Empty values, anchors within the page, values starting with a brace and addresses with a
        // scheme of their own are copied through untouched.
        const bool keep = v.isEmpty() || v.startsWith(QLatin1Char('#')) || v.startsWith(QLatin1Char('{'))
                          || !QUrl(v).isRelative();
        out += fragment.mid(last, m.capturedStart() - last);
        if (keep)
            out += m.captured(0);
        else
        {
            QString resolved = base.resolved(QUrl(v)).toString(QUrl::FullyEncoded);
            // The value is written back in double quotes whatever quotes it had, so a quote inside
            // it must not end it early.
            resolved.replace(QLatin1Char('"'), QStringLiteral("%22"));
            out += m.captured(1) + QLatin1Char('"') + resolved + QLatin1Char('"');
        }
        last = m.capturedEnd();
    }
    out += fragment.mid(last);
    return out;
}

// Without a body tag the whole text is used, less one meta tag at its very start. A body that is
// never closed runs to the end of the text.
QString HtmlBodyContent(const QString& html)
{
    static const QRegularExpression open(QStringLiteral("<body[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression meta(QStringLiteral("^\\s*<meta[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = open.match(html);
    if (!m.hasMatch())
    {
        QString h = html;
        return h.remove(meta);
    }
    const int from = m.capturedEnd();
    int to = html.indexOf(QLatin1String("</body"), from, Qt::CaseInsensitive);
    if (to < 0)
        to = html.size();
    return html.mid(from, to - from);
}

}  // namespace editor
