/*
 * Builds the key text from three request values and the key setting, converts it to the system
 * code page and returns its MD5.
 */
#include "VerifyKey.h"
#include "common/Format.h"
#include "common/Md5.h"
#include "common/TextConvert.h"
#include "updater/base/ServerSettings.h"

namespace quelo {

std::wstring MakeVerifyKey(const std::wstring& pid, const std::wstring& sv, const std::wstring& t)
{
    const std::wstring key = verifyKeyString();
    // Names, order and separators are part of the hashed text, so changing one of them changes
    // every key.
    const std::wstring text = L"pid=" + pid + L"&sv=" + sv + L"&t=" + t + L"&k=" + key;
    return Md5Hex(WideToAnsi(text));
}

} // namespace quelo
