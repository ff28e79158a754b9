// The verify key a request carries so that the update server can tell the updater's requests
// apart: MD5 over "pid=%s&sv=%s&t=%s&k=%s" (in the system code page) with the request's
// product identifier, source version and time stamp and the key string shared with the server
// (a setting, never sent itself).
#pragma once
#include <string>

namespace quelo {

std::wstring MakeVerifyKey(const std::wstring& pid, const std::wstring& sv, const std::wstring& t);

} // namespace quelo
