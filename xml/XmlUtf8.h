// UTF-8 conversions of the document text when it is read from and written to files. They are
// this class's own: reading is deliberately lenient (see decodeUtf8) and must not change
// with the rules of the shared text helpers.
#pragma once
#include <cstddef>
#include <string>

namespace quelo {
namespace xmlimpl {

// Decodes `bytes` into `out` (replacing its content), counting first and then converting:
// an invalid sequence becomes "?", a sequence cut off by the end of the data is dropped,
// decoding stops at the first NUL code point, code points above 0xFFFF become a surrogate
// pair; overlong forms are accepted and values are not range-limited.
void decodeUtf8(const char* bytes, std::size_t length, std::wstring& out);

// Encodes `text` as UTF-8 (counting first): a high surrogate followed by a low one is one
// code point; any other surrogate becomes "?".
std::string encodeUtf8(const std::wstring& text);

} // namespace xmlimpl
} // namespace quelo
