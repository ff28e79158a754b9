// The machine identifier of the reports: the MD5 of the sorted adapter addresses ("%x-" with
// their count in front when there is more than one), or "g-" and the MD5 of a new GUID on a
// machine without adapters. Computed once per process and kept in memory only.
#pragma once
#include <string>
#include <vector>

namespace quelo {

class GlobalUID {
public:
    // The process's identifier (computed on the first call).
    static std::wstring Fetch();
    // The identifier of a list of adapter address texts (twelve upper-case hexadecimal digits
    // each, duplicates kept); empty for an empty list.
    static std::wstring FromAddresses(std::vector<std::wstring> addresses);
    // The adapters' address texts: every adapter whose 8 address bytes are not all zero.
    static std::vector<std::wstring> AdapterAddresses();
    // "g-" + the MD5 of a new GUID's 16 bytes; empty when no GUID can be made.
    static std::wstring RandomId();
};

} // namespace quelo
