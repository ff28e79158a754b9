/*
 * Converts document text between UTF-8 bytes and UTF-16 wide strings. Both directions share one
 * scheme: a walker template reads the input and hands each output unit with its index to a
 * callback. It runs first with a callback that does nothing, to get the size, then again over the
 * same input to store into a buffer of that size. The two passes must emit the same units, or the
 * second would write outside the buffer.
 */
#include "xml/XmlUtf8.h"

#include <cstdint>

namespace quelo {
namespace xmlimpl {

namespace {

// Walks the bytes and hands every UTF-16 unit to `emit`; returns the number of units.
template <typename Emit>
std::size_t walkUtf8(const unsigned char* b, std::size_t n, Emit emit)
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < n) {
        unsigned lead = b[i];
        std::uint32_t cp;
        if (lead < 0x80) {
            cp = lead;
            ++i;
        } else {
            int follow;
            // Only bits 0x20, 0x10 and 0x08 pick the length, so 0x80 also counts as a two-byte
            // lead; in 0x80 'A' the 'A' then fails the check below and the result is "?A".
            if (!(lead & 0x20)) {
                follow = 1;
                cp = lead & 0x1F;
            } else if (!(lead & 0x10)) {
                follow = 2;
                cp = lead & 0x0F;
            } else if (!(lead & 0x08)) {
                follow = 3;
                cp = lead & 0x07;
            } else {
                emit(units++, L'?');
                ++i;
                continue;
            }
            ++i;
            bool invalid = false;
            for (int k = 0; k < follow; ++k) {
                if (i == n) return units; // cut off by the end of the data: dropped
                unsigned c = b[i];
                // The byte is left unread, so 0xE4 0xB8 'A' yields one "?" for the first two bytes
                // and then 'A'.
                if (!(c & 0x80)) {
                    invalid = true; // this byte starts the next character
                    break;
                }
                cp = (cp << 6) | (c & 0x3F);
                ++i;
            }
            if (invalid) {
                emit(units++, L'?');
                continue;
            }
        }
        if (cp == 0) return units;
        if (cp > 0xFFFF) {
            // 0xF0 0x9F 0x98 0x80 gives cp 0x1F600, v 0xF600 and the pair 0xD83D 0xDE00.
            std::uint32_t v = cp - 0x10000;
            emit(units++, wchar_t(0xD800 + (v >> 10)));
            emit(units++, wchar_t(0xDC00 + (v & 0x3FF)));
        } else {
            emit(units++, wchar_t(cp));
        }
    }
    return units;
}

bool isHigh(wchar_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(wchar_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

template <typename Emit>
std::size_t walkUtf16(const std::wstring& s, Emit emit)
{
    std::size_t bytes = 0;
    std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t u = static_cast<std::uint16_t>(s[i]);
        if (u < 0x80) {
            emit(bytes++, char(u));
        } else if (u < 0x800) {
            emit(bytes++, char(0xC0 | (u >> 6)));
            emit(bytes++, char(0x80 | (u & 0x3F)));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (isHigh(wchar_t(u)) && i + 1 < n && isLow(s[i + 1])) {
                std::uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint16_t>(s[i + 1]) - 0xDC00);
                // Steps over the low half, which would otherwise come round again as a lone
                // surrogate and add a "?".
                ++i;
                emit(bytes++, char(0xF0 | (cp >> 18)));
                emit(bytes++, char(0x80 | ((cp >> 12) & 0x3F)));
                emit(bytes++, char(0x80 | ((cp >> 6) & 0x3F)));
                emit(bytes++, char(0x80 | (cp & 0x3F)));
            } else {
                emit(bytes++, '?');
            }
        } else {
            emit(bytes++, char(0xE0 | (u >> 12)));
            emit(bytes++, char(0x80 | ((u >> 6) & 0x3F)));
            emit(bytes++, char(0x80 | (u & 0x3F)));
        }
    }
    return bytes;
}

} // namespace

void decodeUtf8(const char* bytes, std::size_t length, std::wstring& out)
{
    // Unsigned bytes keep a lead such as 0xC3 from being sign-extended when it is widened.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t units = walkUtf8(b, length, [](std::size_t, wchar_t) {});
    out.clear();
    out.resize(units);
    // Taken after the resize, which may move the buffer.
    wchar_t* dst = &out[0];
    walkUtf8(b, length, [dst](std::size_t at, wchar_t u) { dst[at] = u; });
}

std::string encodeUtf8(const std::wstring& text)
{
    std::size_t count = walkUtf16(text, [](std::size_t, char) {});
    std::string out(count, '\0');
    char* dst = &out[0];
    walkUtf16(text, [dst](std::size_t at, char c) { dst[at] = c; });
    return out;
}

} // namespace xmlimpl
} // namespace quelo
