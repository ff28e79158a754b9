// Escaping of text placed into XML attribute values by code that composes XML text itself
// (state files written line by line rather than through the XML document).
#pragma once
#include <string>

namespace quelo {

// "&", "<", ">", "\"" and "'" become their entity references; everything else is kept.
// Text without these characters comes back unchanged, so ordinary values keep their bytes.
std::wstring EscapeXmlAttribute(const std::wstring& value);

} // namespace quelo
