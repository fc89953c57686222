/*
 * Re-encodes text between Windows-1252 and a charset chosen at construction, through two iconv
 * handles, one for each direction. Text that is pure ASCII, or that has no handle for its
 * direction, comes back as a copy; the rest goes through RunIconv. The source wrapper at the end
 * asks the inner source first and converts the copies it gets back. The handles hold conversion
 * state and the table of lost bytes is filled inside a const method, so two threads must not use
 * one converter at the same time.
 */
#include "sending/msg_charset.h"

#include "foundation/util.h"

#include <iconv.h>

#include <cerrno>

struct TCharsetConverter::TImpl {
    iconv_t Handle = reinterpret_cast<iconv_t>(-1);
    iconv_t Back = reinterpret_cast<iconv_t>(-1);  // charset to Windows-1252
    // Bytes 0x80 to 0xFF the charset cannot hold as they are; made on first use.
    mutable bool LostKnown = false;
    // Indexed by the byte minus 0x80: 0xE9 is entry 105.
    mutable bool Lost[128] = {};
};

TCharsetConverter::TCharsetConverter(std::string_view charset) : FImpl(std::make_unique<TImpl>()) {
    const std::string name = LowerAscii(TrimText(charset));
    FCharset = name;
    // These names need no handle: FKnown stays true and both handles stay at -1, which Convert and
    // ToProgram take to mean "copy the text".
    if (name.empty() || name == "windows-1252" || name == "cp1252" || name == "x-cp1252") return;
    FImpl->Handle = iconv_open((UpperAscii(name) + "//TRANSLIT").c_str(), "CP1252");
    FKnown = FImpl->Handle != reinterpret_cast<iconv_t>(-1);
    if (FKnown) FImpl->Back = iconv_open("CP1252", UpperAscii(name).c_str());
}

TCharsetConverter::~TCharsetConverter() {
    if (FImpl->Handle != reinterpret_cast<iconv_t>(-1)) iconv_close(FImpl->Handle);
    if (FImpl->Back != reinterpret_cast<iconv_t>(-1)) iconv_close(FImpl->Back);
}

namespace {

// `text` through `handle`; a sequence it cannot convert becomes "?".
std::string RunIconv(iconv_t handle, std::string_view text) {
    // Puts the handle back in its initial state, since the call before may have ended in a shifted
    // mode.
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    // A first guess only: 10 bytes get 56, and the E2BIG branch doubles that when it runs out.
    out.resize(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(handle, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            // The resize may move the buffer, so the write position is kept as an offset. The
            // input pointer already stands after what was converted, so the loop just goes on.
            const std::size_t used = static_cast<std::size_t>(o - out.data());
            out.resize(out.size() * 2);
            o = out.data() + used;
            outLeft = out.size() - used;
        } else {  // a character the charset cannot hold, even approximately
            if (outLeft == 0) continue;
            *o++ = '?';
            --outLeft;
            ++in;
            --inLeft;
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

bool PlainAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string TCharsetConverter::Convert(std::string_view text) const {
    // Every charset we meet agrees on ASCII.
    if (FImpl->Handle == reinterpret_cast<iconv_t>(-1) || PlainAscii(text)) return std::string(text);
    return RunIconv(FImpl->Handle, text);
}

std::string TCharsetConverter::ToProgram(std::string_view text) const {
    if (FImpl->Back == reinterpret_cast<iconv_t>(-1) || PlainAscii(text)) return std::string(text);
    return RunIconv(FImpl->Back, text);
}

std::string TCharsetConverter::LostCharacters(std::string_view text) const {
    // Without a handle Convert changes nothing, so nothing is lost.
    if (FImpl->Handle == reinterpret_cast<iconv_t>(-1)) return {};
    if (!FImpl->LostKnown) {
        // Each byte converted alone, without approximations.
        iconv_t exact = iconv_open(UpperAscii(FCharset).c_str(), "CP1252");
        for (int b = 0x80; b <= 0xFF; ++b) {
            char in[1] = {static_cast<char>(b)};
            char out[16];
            char* inPtr = in;
            char* outPtr = out;
            std::size_t inLeft = 1, outLeft = sizeof out;
            iconv(exact, nullptr, nullptr, nullptr, nullptr);
            FImpl->Lost[b - 0x80] = exact == reinterpret_cast<iconv_t>(-1) ||
                                    iconv(exact, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1);
        }
        if (exact != reinterpret_cast<iconv_t>(-1)) iconv_close(exact);
        FImpl->LostKnown = true;
    }
    std::string lost;
    // Stops repeats: "€5 €" for ISO-8859-1 gives a single byte 0x80.
    bool seen[128] = {};
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80 || seen[b - 0x80] || !FImpl->Lost[b - 0x80]) continue;
        seen[b - 0x80] = true;
        lost += c;
    }
    return lost;
}

void TCharsetConverter::Convert(std::vector<std::string>& texts) const {
    for (std::string& text : texts) text = Convert(text);
}

// The converter is made once, from the charset the inner source names now; a later change there is
// not followed. The inner source is held by reference and must outlive this object.
TConvertedMsgSource::TConvertedMsgSource(TMsgSource& inner) : FInner(inner), FConverter(inner.Charset()) {}

std::vector<std::string> TConvertedMsgSource::HeaderLines() const {
    std::vector<std::string> lines = FInner.HeaderLines();
    FConverter.Convert(lines);
    return lines;
}

std::vector<std::string> TConvertedMsgSource::TextLines() const {
    std::vector<std::string> lines = FInner.TextLines();
    FConverter.Convert(lines);
    return lines;
}

std::vector<TRecipientColumn> TConvertedMsgSource::RecipientColumns() const {
    std::vector<TRecipientColumn> columns = FInner.RecipientColumns();
    for (TRecipientColumn& column : columns) {
        column.Name = FConverter.Convert(column.Name);
        column.Caption = FConverter.Convert(column.Caption);
    }
    return columns;
}

std::string TConvertedMsgSource::GetGlobalVar(std::string_view name) {
    return FConverter.Convert(FInner.GetGlobalVar(name));
}
