// The compressed item format: blocks of stored bytes, or of literals, copies
// from earlier in the block and runs of one byte under 16-bit control words.
#include "foundation/qdb_format.h"

#include <vector>

namespace qdb {

// Appends the expansion of every block to out and leaves what out already held in place. maxOutput
// limits the whole of out, earlier contents included. After any status but Ok, out still holds the
// bytes written before the bad block or element. Empty input is Ok and adds nothing.
ExpandStatus Expand(std::string_view stored, std::string& out, size_t maxOutput)
{
    size_t pos = 0;
    const size_t n = stored.size();
    while (pos < n) {
        if (n - pos < 2)
            return ExpandStatus::Invalid;
        // The block length is stored low byte first and does not count its own two bytes, whereas
        // the control words inside a block are high byte first.
        const size_t blockLength = U8(stored[pos]) | size_t(U8(stored[pos + 1])) << 8;
        pos += 2;
        if (blockLength == 0 || blockLength > kMaxBlockLength || blockLength > n - pos)
            return ExpandStatus::Invalid;
        const std::string_view block = stored.substr(pos, blockLength);
        pos += blockLength;

        if (U8(block[0]) == 0x80) {
            if (out.size() + (blockLength - 1) > maxOutput)
                return ExpandStatus::TooLarge;
            out.append(block.data() + 1, blockLength - 1);
            continue;
        }
        // A coded block needs at least its flag byte and one control word.
        if (blockLength < 3)
            return ExpandStatus::Invalid;
        const size_t start = out.size();
        unsigned control = U8(block[1]) << 8 | U8(block[2]);
        int bitsLeft = 16;
        size_t i = 3;
        // Only checks that count more bytes fit, first in this block and then in the caller's
        // limit. It appends nothing, so it must run before each write.
        auto produce = [&](size_t count) {
            if (out.size() - start + count > kMaxBlockLength)
                return ExpandStatus::Invalid;
            if (out.size() + count > maxOutput)
                return ExpandStatus::TooLarge;
            return ExpandStatus::Ok;
        };
        while (i < blockLength) {
            // The next control word sits right after the sixteenth element. The loop test runs
            // again after loading it, so a block may end on a control word with no elements.
            if (bitsLeft == 0) {
                if (blockLength - i < 2)
                    return ExpandStatus::Invalid;
                control = U8(block[i]) << 8 | U8(block[i + 1]);
                i += 2;
                bitsLeft = 16;
                continue;
            }
            const bool coded = control & 0x8000;
            control = (control << 1) & 0xFFFF;
            --bitsLeft;
            if (!coded) {
                if (auto s = produce(1); s != ExpandStatus::Ok)
                    return s;
                out += block[i++];
                continue;
            }
            if (blockLength - i < 2)
                return ExpandStatus::Invalid;
            const uint8_t b0 = U8(block[i]), b1 = U8(block[i + 1]);
            i += 2;
            // Twelve bits of distance, then four of count: bytes 0x01 0x23 give distance 1 * 16 +
            // 2 = 18 and count 3 + 3 = 6. Distance 0 cannot be a copy, so it marks a run.
            const size_t distance = size_t(b0) * 16 + (b1 >> 4);
            if (distance != 0) {
                const size_t count = (b1 & 15) + 3;
                // A copy may reach back only to the start of this block's own output, never into
                // an earlier block.
                if (distance > out.size() - start)
                    return ExpandStatus::Invalid;
                if (auto s = produce(count); s != ExpandStatus::Ok)
                    return s;
                // Byte by byte: a copy may overlap the bytes it writes.
                for (size_t k = 0; k < count; ++k)
                    out += out[out.size() - distance];
            } else {
                if (blockLength - i < 2)
                    return ExpandStatus::Invalid;
                // The low four bits of b1 are the high part of the run count: b1 = 0x01 followed
                // by 0x02 gives 256 + 2 + 16 = 274 bytes.
                const size_t count = (size_t(b1 & 15) * 256 + U8(block[i])) + 16;
                const char value = block[i + 1];
                i += 2;
                if (auto s = produce(count); s != ExpandStatus::Ok)
                    return s;
                out.append(count, value);
            }
        }
    }
    return ExpandStatus::Ok;
}

namespace {

// These limits follow from the field widths Expand reads: 12 bits of distance, 4 bits of copy
// length above 3, 12 bits of run length above 16. Raising one would overflow its field.
constexpr size_t kMaxDistance = 4095;
constexpr size_t kMinCopy = 3, kMaxCopy = 18;
constexpr size_t kMinRun = 16, kMaxRun = 4095 + 16;

// One compressed block body (flag byte, control words, elements) for `in`.
std::string CompressBlock(std::string_view in)
{
    std::string out(1, '\0');  // flag byte; readers ignore its value (it only must not be 0x80)
    // Latest position seen for each hash of three bytes, or -1. Different triples may share a
    // slot, so a candidate is always compared byte by byte before use.
    std::vector<int32_t> head(1 << 12, -1);
    auto hash = [&](size_t p) {
        return ((U8(in[p]) << 8) ^ (U8(in[p + 1]) << 4) ^ U8(in[p + 2])) & 0xFFF;
    };
    size_t controlAt = 0;
    // Starting at 16 makes the first element reserve a control word, right after the flag byte
    // where Expand looks for it.
    int elements = 16;
    // Must be called before the element's own bytes are appended, because the control word has to
    // precede them. controlAt is an index since out may reallocate as it grows.
    auto beginElement = [&](bool coded) {
        if (elements == 16) {
            controlAt = out.size();
            out.append(2, '\0');
            elements = 0;
        }
        if (coded) {
            // The first element takes the top bit, which is the one Expand tests first.
            const unsigned bit = 0x8000u >> elements;
            out[controlAt] = char(U8(out[controlAt]) | (bit >> 8));
            out[controlAt + 1] = char(U8(out[controlAt + 1]) | (bit & 0xFF));
        }
        ++elements;
    };
    size_t p = 0;
    while (p < in.size()) {
        size_t run = 1;
        while (p + run < in.size() && run < kMaxRun && in[p + run] == in[p])
            ++run;
        if (run >= kMinRun) {
            beginElement(true);
            // A run of 300 has c = 284 = 0x11C and is written as 00 01 1C and the byte. Expand
            // gets back 256 + 28 + 16 = 300.
            const size_t c = run - kMinRun;
            out += '\0';
            out += char((c >> 8) & 15);
            out += char(c & 0xFF);
            out += in[p];
            p += run;
            continue;
        }
        size_t bestLength = 0, bestDistance = 0;
        if (p + kMinCopy <= in.size()) {
            const size_t h = hash(p);
            const int32_t candidate = head[h];
            // The slot is updated after the old candidate is taken, so a candidate lies before p
            // and the distance is at least 1. A zero would be read as a run.
            head[h] = static_cast<int32_t>(p);
            if (candidate >= 0 && p - size_t(candidate) <= kMaxDistance) {
                size_t len = 0;
                // The match may run past p into the bytes being coded, which Expand reproduces by
                // copying one byte at a time.
                while (len < kMaxCopy && p + len < in.size() && in[candidate + len] == in[p + len])
                    ++len;
                if (len >= kMinCopy) {
                    bestLength = len;
                    bestDistance = p - size_t(candidate);
                }
            }
        }
        if (bestLength) {
            beginElement(true);
            out += char(bestDistance >> 4);
            out += char(((bestDistance & 15) << 4) | (bestLength - kMinCopy));
            // Positions inside the copy are entered too, so that later data can match them; p
            // itself is already in the table.
            for (size_t k = 1; k < bestLength && p + k + kMinCopy <= in.size(); ++k)
                head[hash(p + k)] = static_cast<int32_t>(p + k);
            p += bestLength;
        } else {
            beginElement(false);
            out += in[p++];
        }
    }
    return out;
}

}  // namespace

// Each slice is coded on its own with a fresh table, so no copy crosses a block boundary. Empty
// input gives an empty string.
std::string Compress(std::string_view plain)
{
    std::string out;
    for (size_t at = 0; at < plain.size(); at += kMaxBlockInput) {
        const std::string_view slice = plain.substr(at, kMaxBlockInput);
        std::string body = CompressBlock(slice);
        // When coding saves nothing, the slice is stored raw behind 0x80, so a body is never
        // longer than its slice plus one byte.
        if (body.size() >= slice.size() + 1) {
            body.assign(1, '\x80');
            body += slice;
        }
        out += char(body.size() & 0xFF);
        out += char(body.size() >> 8);
        out += body;
    }
    return out;
}

}  // namespace qdb
