/*
 * Turns the updater's argument text into the fields of one UpdateCommandLine. Parse tries the
 * install syntax first and falls back to the check syntax when ParseInstallArgs returns false,
 * which can happen after some fields have been filled. TakeBetween does the cutting: a successful
 * call shortens the text to what follows the value, so the calls must come in the order of the
 * parts. StartProc records the outcome.
 */
#include "UpdateCommandLine.h"
#include "common/DecimalText.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include <windows.h>
#include <cwchar>

namespace quelo {
bool TakeBetween(const std::wstring& startMarker, const std::wstring& endMarker, std::wstring& source,
                 std::wstring& out)
{
    if (source.empty()) return false;
    size_t valueStart = 0;
    if (!startMarker.empty()) {
        size_t pos = source.find(startMarker);
        if (pos == std::wstring::npos) return false;
        valueStart = pos + startMarker.size();
    }
    // A missing end marker takes the rest of the text and empties `source`, which makes the next
    // call fail. Two adjoining markers give an empty value and still succeed: on "||x" with "|"
    // for both, `out` is empty and "|x" remains.
    size_t end = endMarker.empty() ? std::wstring::npos : source.find(endMarker, valueStart);
    if (end != std::wstring::npos) {
        out = source.substr(valueStart, end - valueStart);
        source = source.substr(end); // the end marker stays at the front
    } else {
        out = source.substr(valueStart);
        source.clear();
    }
    return true;
}

void UpdateCommandLine::ParseCheckArgs(const std::wstring& text)
{
    strArgs = text;
    bForce = false;
    StartProc = 3;
    if (text.empty()) {
        StartProc = 1;
        return;
    }
    std::wstring copy = AsciiLower(text);
    if (copy.find(L"-iconic") != std::wstring::npos) {
        bIconic = true;
        StartProc = 2;
    } else {
        bIconic = false;
        StartProc = 1;
    }
    if (copy.find(L"-integrated") != std::wstring::npos) bIntegrated = true;

    if (copy.compare(0, 13, L"-forcevantalk") == 0) {
        bForce = true;
        return;
    }
    if (copy.compare(0, 6, L"-check") == 0) {
        bManual = true;
        bCheck = true;
        if (copy.find(L"-timer") != std::wstring::npos) bTimer = true;
        std::wstring value;
        // "-sid" is looked for in what the "-uid" take left, so it only counts after that value.
        if (TakeBetween(L"-uid", L" ", copy, value)) uid = leadingDecimal(value);
        // On "-check -uid15 -sid3" the take above gave 15 and left " -sid3", so this one gives 3.
        // Without "-uid" the copy is still whole and "-sid" is found too.
        if (TakeBetween(L"-sid", L" ", copy, value)) sid = leadingDecimal(value);
        return;
    }
    bManual = false;
    bTimer = false;
}

bool UpdateCommandLine::ParseInstallArgs(const std::wstring& text)
{
    std::wstring rest = text;
    std::wstring mode;
    if (!TakeBetween(L"", L"|", rest, mode)) return false;
    if (StartsWithNoCaseAscii(mode, L"-forceupdate"))
        bForce = true;
    else if (StartsWithNoCaseAscii(mode, L"-normalupdate"))
        bForce = false;
    else
        return false;

    if (!TakeBetween(L"|", L"|", rest, strBaseVersionPath)) return false;
    strNewVersionPath.clear();
    if (!TakeBetween(L"|", L"|", rest, strDataPath)) return false;
    if (!TakeBetween(L"|-reqid", L"|-serialid", rest, strRequestId)) return false;
    if (!TakeBetween(L"|-serialid", L"|", rest, strSerialId)) return false;

    struct Flag {
        const wchar_t* marker;
        bool* field;
    };
    const Flag flags[] = {{L"|-manual", &bManual}, {L"|-timer", &bTimer}, {L"|-first", &bFirst}};
    for (const Flag& f : flags) {
        const std::wstring marker = f.marker;
        size_t pos = rest.find(marker);
        *f.field = pos != std::wstring::npos;
        // The marker goes together with its leading bar, so "|-manual|-first|-iconic" shrinks to
        // "|-iconic" whatever order the flags came in.
        if (pos != std::wstring::npos) rest.erase(pos, marker.size());
    }

    std::wstring tail;
    if (TakeBetween(L"|", L"", rest, tail)) {
        StartProc = 2;
        strTail = tail;
        // The switch is passed as the text and the tail as the prefix, so a shortened "-icon"
        // counts as well.
        bIconic = !tail.empty() && tail.size() <= 7 && StartsWithNoCaseAscii(L"-iconic", tail);
    }

    if (!folderExists(strBaseVersionPath) || !folderExists(strDataPath)) return false;
    strArgs = text;
    // Replaces the 2 that a tail may have set; isInstallRun() turns true after both folders are
    // known to exist.
    StartProc = 0;
    return true;
}

void UpdateCommandLine::Parse(const std::wstring& argumentText)
{
    if (argumentText.empty()) {
        const wchar_t* whole = ::GetCommandLineW();
        ParseCheckArgs(whole ? whole : L"");
        return;
    }
    if (!ParseInstallArgs(argumentText)) ParseCheckArgs(argumentText);
}

} // namespace quelo
