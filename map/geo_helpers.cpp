#include "map/geo_helpers.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int64_t RoundEven(double value) { return int64_t(std::nearbyint(value)); }

bool GetField(std::string_view text, char delimiter, int index, std::string& field, bool skipEmpty) {
    int n = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        if (!(skipEmpty && piece.empty())) {
            if (n == index) {
                field.assign(piece);
                return true;
            }
            ++n;
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return false;
}

void SplitToList(std::string_view text, char delimiter, std::vector<std::string>& list, bool skipEmpty) {
    list.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        if (!(skipEmpty && piece.empty())) list.emplace_back(piece);
        start = end + 1;
    }
}

void ReplaceText(std::string& text, std::string_view find, std::string_view replacement) {
    if (find.empty()) return;
    std::string upperFind = UpperAZ(find);
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (i + find.size() <= text.size() && UpperAZ(std::string_view(text).substr(i, find.size())) == upperFind) {
            out += replacement;
            i += find.size();
        } else {
            out += text[i++];
        }
    }
    text = std::move(out);
}

std::string TrimLeftChar(char ch, std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ch) ++i;
    return std::string(text.substr(i, 255));
}

std::string TrimRightChar(char ch, std::string_view text) {
    size_t n = text.size();
    while (n > 0 && text[n - 1] == ch) --n;
    return std::string(text.substr(0, n));
}

std::string TrimChar(char ch, std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ch) ++i;
    while (n > i && text[n - 1] == ch) --n;
    return std::string(text.substr(i, n - i));
}

int64_t NumberAt(size_t position, std::string_view text) {
    if (position < 1 || position > text.size() + 1) throw EConvertError("''  is not a valid integer value");
    size_t i = position - 1, j = i;
    while (j < text.size() && IsDigit(text[j])) ++j;
    if (j < text.size()) ++j;  // the character after the digits is taken too
    std::string piece = TrimChar(' ', text.substr(i, j - i));
    if (piece.empty() || piece.size() > 18 || !AllDigits(piece))
        throw EConvertError("'" + piece + "' is not a valid integer value");
    return std::stoll(piece);
}

bool AllDigits(std::string_view text) {
    for (char c : text)
        if (!IsDigit(c)) return false;
    return true;
}

std::string WithTrailingBackslash(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != '\\') out += '\\';
    return out;
}

std::string UpperAZ(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

std::string NormaliseTownName(std::string_view text) {
    std::string s = UpperAZ(text);
    if (size_t p = s.find('\xA7'); p != std::string::npos) s.replace(p, 1, "OE");
    for (char& ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '-' || c == '\'') ch = ' ';
        else if (c == 0xC7 || c == 0xE7) ch = 'C';
        else if ((c >= 0xC0 && c <= 0xC5) || (c >= 0xE0 && c <= 0xE5)) ch = 'A';
        else if ((c >= 0xC8 && c <= 0xCB) || (c >= 0xE8 && c <= 0xEB)) ch = 'E';
        else if ((c >= 0xCC && c <= 0xCF) || (c >= 0xEC && c <= 0xEF)) ch = 'I';
        else if ((c >= 0xD2 && c <= 0xD6) || (c >= 0xF2 && c <= 0xF6)) ch = 'O';
        else if ((c >= 0xD9 && c <= 0xDC) || (c >= 0xF9 && c <= 0xFC)) ch = 'U';
    }
    if (size_t p = s.find(" LEZ "); p != std::string::npos) s.replace(p, 5, " LES ");
    if (size_t p = s.find("  "); p != std::string::npos) s.replace(p, 2, " ");
    return s;
}

int64_t Distance(TGeoPoint p, TGeoPoint q) {
    long double dx = (long double)q.X - p.X, dy = (long double)q.Y - p.Y;
    return int64_t(std::nearbyint((double)std::sqrt(dx * dx + dy * dy)));
}

bool PointInPolygon(const TGeoPolygon& polygon, int32_t x, int32_t y) {
    bool inside = false;
    const size_t n = polygon.size();
    for (size_t i = 0, j = n ? n - 1 : 0; i < n; j = i++) {
        const TGeoPoint& a = polygon[i];
        const TGeoPoint& b = polygon[j];
        if ((a.Y <= y && y < b.Y) || (b.Y <= y && y < a.Y)) {
            double cross = double(b.X - (double)a.X) * (double(y) - a.Y) / (double(b.Y) - a.Y) + a.X;
            if (x < cross) inside = !inside;
        }
    }
    return inside;
}

THLS ColorToHLS(uint32_t color) {
    double r = (color & 0xFF) / 255.0, g = ((color >> 8) & 0xFF) / 255.0, b = ((color >> 16) & 0xFF) / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double l = (mx + mn) / 2, h = 0, s = 0;
    if (mx != mn) {
        double d = mx - mn;
        s = l >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
        if (mx == r) h = (g - b) / d;
        else if (mx == g) h = (b - r) / d + 2;
        else h = (r - g) / d + 4;
        h /= 6;
        if (h < 0) h += 1;
    }
    return {int(RoundEven(h * 239)), int(RoundEven(l * 240)), int(RoundEven(s * 240))};
}

uint32_t HLSToColor(int hh, int ll, int ss) {
    double h = hh / 239.0, s = ss / 240.0, l = ll / 240.0;
    auto comp = [](double v) { return uint32_t(std::clamp<int64_t>(RoundEven(v * 255), 0, 255)); };
    if (s == 0) {
        uint32_t c = comp(l);
        return c | (c << 8) | (c << 16);
    }
    double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    double m1 = 2 * l - m2;
    auto v = [&](double x) {
        if (x < 0) x += 1;
        if (x > 1) x -= 1;
        if (6 * x < 1) return m1 + (m2 - m1) * 6 * x;
        if (2 * x < 1) return m2;
        if (3 * x < 2) return m1 + (m2 - m1) * (2.0 / 3 - x) * 6;
        return m1;
    };
    return comp(v(h + 1.0 / 3)) | (comp(v(h)) << 8) | (comp(v(h - 1.0 / 3)) << 16);
}

uint32_t LightenColor(uint32_t color, int percent, int target) {
    THLS c = ColorToHLS(color);
    int l = int(RoundEven((target - c.L) / 100.0 * percent)) + c.L;
    return HLSToColor(c.H, l, c.S);
}

uint32_t DarkenColor(uint32_t color, int percent, int target) {
    THLS c = ColorToHLS(color);
    int l = c.L - int(RoundEven((c.L - target) / 100.0 * percent));
    return HLSToColor(c.H, l, c.S);
}
