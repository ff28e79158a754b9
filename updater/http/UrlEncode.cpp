#include "UrlEncode.h"
#include "common/TextConvert.h"

namespace quelo {

std::wstring UrlEncode(const std::wstring& text)
{
    static const char digits[] = "0123456789ABCDEF";
    const std::string bytes = WideToUtf8(text);
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return Utf8ToWide(out);
}

} // namespace quelo
