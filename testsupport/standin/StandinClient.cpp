#include "StandinClient.h"
#include "testsupport/TestSupport.h"
#include <windows.h>

namespace quelo::test::standin {
namespace {

std::string utf8(const std::wstring& text)
{
    // The conversion call rejects a length of zero, so empty text is answered here.
    if (text.empty()) return {};
    // The first call only measures. With an explicit length no terminating null is counted, so n
    // is exactly the size of the result.
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text)
{
    if (text.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::wstring stem(const std::wstring& fileName)
{
    size_t dot = fileName.find_last_of(L'.');
    return dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
}

// Returns pairs rather than a map because a record may repeat a key, such as one "message" line
// per quit message, and the order matters.
std::vector<std::pair<std::wstring, std::wstring>> parse(const std::wstring& path)
{
    std::vector<std::pair<std::wstring, std::wstring>> out;
    const std::wstring text = wide(readFileOrEmpty(path));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) break; // a line still being written
        std::wstring line = text.substr(start, end - start);
        // Splits at the first '=', so a value may hold more of them: "arg1=--record=x" gives
        // "arg1" and "--record=x". Lines without one are dropped.
        size_t eq = line.find(L'=');
        if (eq != std::wstring::npos) out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

} // namespace

bool writeUtf8(const std::wstring& path, const std::wstring& text)
{
    return writeFile(path, utf8(text));
}

bool installVersionModule(const std::wstring& folder, const std::wstring& answers)
{
    return copyFileTo(binPath(kVersionModule), folder + L"queloversion.dll") &&
           writeUtf8(folder + L"queloversion.txt", answers);
}

bool installMainFrame(const std::wstring& folder, const std::wstring& control)
{
    return copyFileTo(binPath(kMainFrameModule), folder + L"quelomainframe.dll") &&
           writeUtf8(folder + L"quelomainframe.txt", control);
}

bool installEmptyModule(const std::wstring& path)
{
    return copyFileTo(binPath(kEmptyModule), path);
}

bool installRecorder(const std::wstring& folder, const std::wstring& name, const std::wstring& control)
{
    if (!copyFileTo(binPath(kRecorderProgram), folder + name)) return false;
    // An empty control text writes nothing, so a control file already beside the program stays in
    // force.
    return control.empty() || writeUtf8(folder + stem(name) + L".txt", control);
}

bool installUninstallHelpers(const std::wstring& root, const std::wstring& recordFolder)
{
    const std::wstring version = root + L"5.10.0.2\\";
    for (const wchar_t* name : {L"installstat", L"quelorun"}) {
        // With recordFolder "D:\rec\" the first helper gets
        // "record=D:\rec\installstat.record.txt", which sends its record out of the install root.
        const std::wstring control = L"record=" + recordFolder + name + L".record.txt\n";
        if (!installRecorder(version, std::wstring(name) + L".exe", control)) return false;
    }
    return true;
}

bool installProduct(const std::wstring& path)
{
    return copyFileTo(binPath(kProductProgram), path);
}

bool Record::has(const std::wstring& key) const
{
    return count(key) > 0;
}

std::wstring Record::get(const std::wstring& key) const
{
    for (const auto& f : fields)
        if (f.first == key) return f.second;
    return {};
}

int Record::count(const std::wstring& key) const
{
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& f : fields) n += f.first == key;
    return n;
}

std::vector<std::wstring> Record::args() const
{
    std::vector<std::wstring> out;
    // Without an argc field the text is empty and converts to 0, so the list is empty. A missing
    // arg<n> still takes its place as an empty string, which keeps the positions right.
    const int argc = static_cast<int>(wcstol(get(L"argc").c_str(), nullptr, 10));
    for (int i = 0; i < argc; ++i) out.push_back(get(L"arg" + std::to_wstring(i)));
    return out;
}

std::wstring recordPath(const std::wstring& folder, const std::wstring& fileName)
{
    // "quelorun.exe" becomes "quelorun.record.txt", the name the recording program derives from
    // its own file name.
    return folder + stem(fileName) + L".record.txt";
}

Record readRecord(const std::wstring& path)
{
    return Record{parse(path)};
}

std::vector<Record> readRecords(const std::wstring& path)
{
    std::vector<Record> out;
    for (auto& f : parse(path)) {
        // A "start" line opens a new record and the lines after it belong to that one. Lines ahead
        // of the first start get a record of their own, so back() is never called on an empty
        // list.
        if (f.first == L"start" || out.empty()) out.emplace_back();
        out.back().fields.push_back(std::move(f));
    }
    return out;
}

} // namespace quelo::test::standin
