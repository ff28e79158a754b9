#include "GlobalUID.h"
#include <winsock2.h>
#include <iphlpapi.h>
#include <objbase.h>
#include <algorithm>
#include <mutex>
#include "common/Format.h"
#include "common/Handle.h"
#include "common/Md5.h"
#include "common/TextConvert.h"
#include "updater/base/UpdateLog.h"

namespace quelo {

std::vector<std::wstring> GlobalUID::AdapterAddresses()
{
    std::vector<std::wstring> out;
    ULONG size = 0;
    if (::GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return out;
    ScopedGlobalMemory mem(::GlobalAlloc(GPTR, size));
    if (!mem) return out;
    auto* info = static_cast<IP_ADAPTER_INFO*>(mem.get());
    if (::GetAdaptersInfo(info, &size) == NO_ERROR) {
        for (IP_ADAPTER_INFO* a = info; a; a = a->Next) {
            bool any = false;
            for (int i = 0; i < 8; ++i) any = any || a->Address[i] != 0;
            if (!any) continue;
            out.push_back(FormatWide(32, L"%02X%02X%02X%02X%02X%02X", a->Address[0], a->Address[1], a->Address[2],
                                     a->Address[3], a->Address[4], a->Address[5]));
        }
    }
    return out;
}

std::wstring GlobalUID::FromAddresses(std::vector<std::wstring> addresses)
{
    if (addresses.empty()) return std::wstring();
    // Makes the hash independent of the order in which the system lists the adapters.
    std::sort(addresses.begin(), addresses.end());
    std::wstring joined;
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i) joined += L"|";
        joined += addresses[i];
    }
    const std::wstring md5 = Md5Hex(WideToAnsi(joined));
    // The count is hexadecimal: 17 addresses give "11-".
    if (addresses.size() > 1) return FormatWide(32, L"%x-", static_cast<unsigned>(addresses.size())) + md5;
    return md5;
}

std::wstring GlobalUID::RandomId()
{
    GUID g;
    if (::CoCreateGuid(&g) != S_OK) return std::wstring();
    const std::wstring md5 = Md5Hex(&g, sizeof g);
    return md5.empty() ? std::wstring() : L"g-" + md5;
}

std::wstring GlobalUID::Fetch()
{
    static std::mutex lock;
    static std::wstring text;
    std::lock_guard<std::mutex> hold(lock);
    // An empty text counts as not computed, so the next call tries again.
    if (text.empty()) {
        text = FromAddresses(AdapterAddresses());
        if (text.empty()) text = RandomId();
    }
    WriteLog(L"GlobalUID::Fetch, strText=%s", text.c_str());
    return text;
}

} // namespace quelo
