// Stand-in of the product-information module "queloversion.dll".
//
// getProductInfo answers each key from "queloversion.txt" beside the module ("Key=Value"
// lines, UTF-8); keys the file does not name get the defaults below. Control keys in the
// same file:
//   fail=load     the module refuses to load (DllMain fails)
//   fail=answer   getProductInfo leaves the buffer untouched
//   record=1      every asked key is appended to "queloversion.record.txt" as "key=<name>"
#include "StandinFiles.h"
#include <cwchar>

using namespace quelo::standin;

namespace {

std::wstring dataPath()
{
    return folderPart(modulePathOf(reinterpret_cast<const void*>(&dataPath))) + L"queloversion.txt";
}

const wchar_t* defaultAnswer(const std::wstring& key)
{
    if (key == L"ProductName") return L"Quelo";
    if (key == L"UniqueVersion") return L"04000100";
    if (key == L"FullProductVersion") return L"4.0.1.0";
    if (key == L"ProductVersionForStat") return L"4.0.1";
    return L"";
}

} // namespace

extern "C" __declspec(dllexport) int __cdecl getProductInfo(const wchar_t* key, wchar_t* buffer, int capacity)
{
    if (!key || !buffer || capacity <= 0) return 0;
    auto values = readKeyValues(dataPath());
    if (values[L"record"] == L"1") appendRecord(folderPart(dataPath()) + L"queloversion.record.txt", L"key", key);
    if (values[L"fail"] == L"answer") return 0;
    auto it = values.find(key);
    std::wstring answer = it != values.end() ? it->second : std::wstring(defaultAnswer(key));
    size_t n = answer.size() < static_cast<size_t>(capacity - 1) ? answer.size() : static_cast<size_t>(capacity - 1);
    wmemcpy(buffer, answer.data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        auto values = readKeyValues(dataPath());
        if (values[L"fail"] == L"load") return FALSE;
    }
    return TRUE;
}
