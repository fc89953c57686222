// Personalisation of body parts piece by piece (see TMsgBuilder::TBodyPiece).
#include "foundation/digests.h"
#include "foundation/text_kernel.h"
#include "foundation/util.h"
#include "sending/msg_builder.h"
#include "sending/msg_links.h"
#include "recipients/recipient_fields.h"

#include <algorithm>

namespace {

TMsgBuilder::TBodyPiece FixedPiece(std::string_view text) {
    TMsgBuilder::TBodyPiece piece;
    piece.Text = std::string(text);
    return piece;
}

// The general path takes over for a value or URL holding one of these bytes, because once inserted
// it could read as a brace token or as part of a tracking marker.
bool HasSpecialByte(std::string_view value) { return value.find_first_of("{}\xA4") != std::string_view::npos; }

// True when "¤TRK¤" or "¤/TRK¤" would appear across the join of `left` and
// `right` (an empty value between two fixed texts).
bool MarkerAcrossJoin(std::string_view left, std::string_view right) {
    // Five bytes from each side are enough to show any marker of up to six bytes that straddles
    // the join.
    const std::string_view l = left.substr(left.size() - std::min<std::size_t>(left.size(), 5));
    const std::string_view r = right.substr(0, 5);
    const std::string joined = std::string(l) + std::string(r);
    // A hit counts only if it starts in the left part and ends in the right one. For "a¤TR" and
    // "K¤b", with ¤ as one byte, the open marker starts at 1 and would end at 6, past the left
    // part's length of 4, so the result is true.
    for (std::string_view marker : {kTrkOpen, kTrkClose})
        for (std::size_t at = joined.find(marker); at != std::string::npos; at = joined.find(marker, at + 1))
            if (at < l.size() && at + marker.size() > l.size()) return true;
    return false;
}

}  // namespace

// Cuts a template into pieces, groups the tracked links, then encodes what fixed text it can.
// Usable stays false on every early return, and FastBodyTo then declines the body.
TMsgBuilder::TCompiledBody TMsgBuilder::CompileBody(std::string_view text) {
    TCompiledBody body;
    std::vector<TBodyPiece>& pieces = body.Pieces;
    // Adjoining fixed text is merged into one piece, so a marker is not split merely because an
    // unknown token stands next to it.
    const auto fixed = [&pieces](std::string_view t) {
        if (t.empty()) return;
        if (pieces.empty() || pieces.back().Kind != TBodyPiece::Fixed) pieces.push_back({});
        pieces.back().Text.append(t);
    };
    // The same cut as ExpandFieldsTo with recipient fields.
    std::size_t i = 0;
    for (;;) {
        const std::size_t open = text.find('{', i);
        if (open == std::string_view::npos) {
            fixed(text.substr(i));
            break;
        }
        fixed(text.substr(i, open - i));
        const std::size_t close = text.find('}', open + 1);
        // A brace that is never closed is plain text, along with everything after it.
        if (close == std::string_view::npos) {
            fixed(text.substr(open));
            break;
        }
        const std::string_view inner = text.substr(open + 1, close - open - 1);
        i = close + 1;
        TBodyPiece piece;
        // "{$}" and "{*}" hold one character and so have no name; they are looked up as captions
        // instead.
        if (inner.size() >= 2 && (inner[0] == '$' || inner[0] == '*')) {
            piece.Kind = inner[0] == '$' ? TBodyPiece::Keyword : TBodyPiece::Global;
            piece.Text = TrimText(inner.substr(1));
        } else {
            // The column's place, found once: each recipient's value is then
            // the field at that place (GetFieldValue, made ahead).
            piece.Column = FieldIndexOfCaption(FCaptions, inner);
            // An unknown caption stays in the text as written, braces included.
            if (piece.Column < 0) {
                fixed(text.substr(open, close - open + 1));
                continue;
            }
            piece.Kind = TBodyPiece::Field;
        }
        pieces.push_back(std::move(piece));
    }
    // In "¤TR{x}K¤" an empty x would complete a marker that neither fixed piece holds by itself,
    // so such a template is left unusable.
    for (std::size_t k = 0; k + 2 < pieces.size(); ++k)
        if (pieces[k].Kind == TBodyPiece::Fixed && pieces[k + 2].Kind == TBodyPiece::Fixed &&
            MarkerAcrossJoin(pieces[k].Text, pieces[k + 2].Text))
            return body;
    if (HasSpecialByte(FTracking.HitURL) || HasSpecialByte(FTracking.UsbURL) || !CompileMarkers(pieces)) return body;
    // This must follow CompileMarkers, which cuts the fixed pieces again: the ranges and the split
    // computed here are offsets into the final text.
    for (TBodyPiece& piece : pieces)
        if (piece.Kind == TBodyPiece::Fixed) CompileFixed(piece);
    body.Usable = true;
    return body;
}

// Gathers each marker with the pieces between its two markers into one
// Marker piece, in the order the expansion replaces them. False when a
// marker touches a brace token.
bool TMsgBuilder::CompileMarkers(std::vector<TBodyPiece>& pieces) {
    std::size_t k = 0, from = 0;
    while (k < pieces.size()) {
        if (pieces[k].Kind != TBodyPiece::Fixed) {
            ++k;
            from = 0;
            continue;
        }
        const std::string& text = pieces[k].Text;
        const std::size_t start = text.find(kTrkOpen, from);
        if (start == std::string::npos) {
            ++k;
            from = 0;
            continue;
        }
        // Inside a brace token the marker's fate depends on the whole token.
        const std::size_t brace = text.find_last_of("{}", start);
        // In "{foo ¤TRK¤ bar}" the nearest brace before the marker is an opening one, so the
        // template is refused. In "{foo} ¤TRK¤" it is a closing one, and the marker is accepted.
        if (brace != std::string::npos && text[brace] == '{') return false;
        // The end marker, in this fixed text or a later one.
        std::size_t endPiece = k, end = text.find(kTrkClose, start + kTrkOpen.size());
        while (end == std::string::npos && ++endPiece < pieces.size())
            if (pieces[endPiece].Kind == TBodyPiece::Fixed) end = pieces[endPiece].Text.find(kTrkClose);
        if (end == std::string::npos) return true;  // left as written, and no marker after it expands
        TBodyPiece marker;
        marker.Kind = TBodyPiece::Marker;
        // Braces inside a tracked link refuse the whole template; empty text is accepted but adds
        // no piece.
        const auto innerFixed = [&marker](std::string_view t) {
            if (t.find_first_of("{}") != std::string_view::npos) return false;
            if (!t.empty()) marker.Inner.push_back(FixedPiece(t));
            return true;
        };
        bool ok;
        if (endPiece == k) {
            ok = innerFixed(std::string_view(text).substr(start + kTrkOpen.size(), end - start - kTrkOpen.size()));
        } else {
            ok = innerFixed(std::string_view(text).substr(start + kTrkOpen.size()));
            // Fields, keywords and variables between the markers are kept in template order, which
            // the order of the collected values relies on.
            for (std::size_t m = k + 1; m < endPiece; ++m) {
                if (pieces[m].Kind == TBodyPiece::Fixed)
                    ok = ok && innerFixed(pieces[m].Text);
                else
                    marker.Inner.push_back(pieces[m]);
            }
            ok = ok && innerFixed(std::string_view(pieces[endPiece].Text).substr(0, end));
        }
        if (!ok) return false;
        // Both remainders are copied before the erase below, since `text` refers into the vector
        // being changed.
        TBodyPiece before = FixedPiece(std::string_view(text).substr(0, start));
        TBodyPiece after = FixedPiece(std::string_view(pieces[endPiece].Text).substr(end + kTrkClose.size()));
        std::vector<TBodyPiece> replaced;
        if (!before.Text.empty()) replaced.push_back(std::move(before));
        replaced.push_back(std::move(marker));
        // The step below depends on this. With text before and after the marker, k rises by 2 and
        // lands on the text after, where another marker may start; with none after, k passes all
        // the replaced pieces.
        const bool keepAfter = !after.Text.empty();
        if (keepAfter) replaced.push_back(std::move(after));
        pieces.erase(pieces.begin() + std::ptrdiff_t(k), pieces.begin() + std::ptrdiff_t(endPiece) + 1);
        pieces.insert(pieces.begin() + std::ptrdiff_t(k), replaced.begin(), replaced.end());
        // Go on in the text after the marker.
        k += replaced.size() - (keepAfter ? 1 : 0);
        from = 0;
    }
    return true;
}

// Finds the known fields and, for quoted-printable, encodes ahead everything after the first line
// break. That part starts at column 0 whatever the recipient's values before it were, while the
// head's starting column varies and is left to PieceTo.
void TMsgBuilder::CompileFixed(TBodyPiece& piece) {
    FKnown.Ranges(piece.Text, piece.Ranges);
    // Eight-bit text is sent unencoded, so there is nothing to prepare.
    if (FEightBit) return;
    const std::size_t lf = piece.Text.find('\n');
    if (lf == std::string::npos) return;
    for (const auto& range : piece.Ranges)
        if (range.first <= lf && lf < range.second) return;  // a field across the break: encode whole
    piece.Split = true;
    piece.Head = piece.Text.substr(0, lf + 1);
    TRanges tail;
    // Ranges are rebased to the start of the tail: with the break at 9, the range 12 to 20 becomes
    // 2 to 10.
    for (const auto& range : piece.Ranges)
        if (range.first > lf) tail.emplace_back(range.first - lf - 1, range.second - lf - 1);
    piece.Ranges.erase(std::remove_if(piece.Ranges.begin(), piece.Ranges.end(),
                                      [lf](const auto& range) { return range.first > lf; }),
                       piece.Ranges.end());
    std::size_t column = 0;
    EncodeQuotedPrintableFrom(std::string_view(piece.Text).substr(lf + 1), column, tail, piece.Tail);
    piece.TailColumn = column;
}

// Appends the values to FValues in template order, going into markers, so that PieceTo can take
// them back by a running index. For "{a}¤TRK¤x{b}¤/TRK¤{c}" the order is a, b, c. On false,
// FValues is left partly filled.
bool TMsgBuilder::CollectValues(const std::vector<TBodyPiece>& pieces, const TRecipientFields& fields) {
    for (const TBodyPiece& piece : pieces) {
        switch (piece.Kind) {
        case TBodyPiece::Fixed:
            continue;
        case TBodyPiece::Field:
            // A recipient with fewer fields than columns gives an empty value.
            FValues.push_back(static_cast<std::size_t>(piece.Column) < fields.size()
                                  ? fields[static_cast<std::size_t>(piece.Column)]
                                  : std::string());
            break;
        case TBodyPiece::Keyword:
            FValues.push_back(ExpandKeyword(piece.Text));
            break;
        case TBodyPiece::Global:
            FValues.push_back(FSource.GetGlobalVar(piece.Text));
            break;
        case TBodyPiece::Marker:
            if (!CollectValues(piece.Inner, fields)) return false;
            // Like fixed text, a marker skips the check below: it may have added no value, and the
            // values inside it were checked in the recursive call.
            continue;
        }
        if (HasSpecialByte(FValues.back())) return false;
    }
    return true;
}

// Writes one piece. `value` must advance exactly as CollectValues appended, and `column` carries
// the encoded line's length from piece to piece so that line folding continues across the joins.
void TMsgBuilder::PieceTo(const TBodyPiece& piece, std::size_t& value, std::size_t& column, std::string& out) {
    static const TRanges none;
    if (piece.Kind == TBodyPiece::Fixed) {
        if (FEightBit) {
            out += piece.Text;
        } else if (!piece.Split) {
            EncodeQuotedPrintableFrom(piece.Text, column, piece.Ranges, out);
        } else {
            EncodeQuotedPrintableFrom(piece.Head, column, piece.Ranges, out);
            out += piece.Tail;
            // The encoder did not run over the tail here, so the column where it ended at build
            // time is restored for the next piece.
            column = piece.TailColumn;
        }
        return;
    }
    if (piece.Kind != TBodyPiece::Marker) {
        const std::string& text = FValues[value++];
        if (FEightBit)
            out += text;
        else
            EncodeQuotedPrintableFrom(text, column, none, out);
        return;
    }
    std::string inner;
    // The link is assembled unencoded and encoded only after expansion, because ExpandTrackedLink
    // needs the plain text.
    for (const TBodyPiece& p : piece.Inner) inner += p.Kind == TBodyPiece::Fixed ? p.Text : FValues[value++];
    // The last two values are the address and its digest, which FastBodyTo appends before any
    // piece is written.
    FLink = ExpandTrackedLink(inner, FValues[FValues.size() - 2], FValues.back(), FTracking);
    if (FEightBit)
        out += FLink;
    else
        EncodeQuotedPrintableFrom(FLink, column, none, out);
}

bool TMsgBuilder::FastBodyTo(const TCompiledBody& body, const TRecipientFields& fields, std::string& out) {
    FValues.clear();
    // Both refusals come before anything is added to `out`, so the caller can still take the
    // general path with the same buffer.
    if (!body.Usable || !CollectValues(body.Pieces, fields)) return false;
    // The address and digest of the recipient's tracked links, last.
    if (std::any_of(body.Pieces.begin(), body.Pieces.end(),
                    [](const TBodyPiece& p) { return p.Kind == TBodyPiece::Marker; })) {
        // The order matters: PieceTo reads the address as the last value but one and the digest as
        // the last. With three template values they sit at indexes 3 and 4.
        FValues.push_back(FieldByKind(fields, ckEmail));
        FValues.push_back(FieldByKind(fields, ckAddressDigest));
        // A recipient with no digest field value gets one computed from the address just added.
        if (FValues.back().empty()) FValues.back() = MD5Base64(FValues[FValues.size() - 2]);
    }
    std::size_t value = 0, column = 0;
    for (const TBodyPiece& piece : body.Pieces) PieceTo(piece, value, column, out);
    return true;
}
