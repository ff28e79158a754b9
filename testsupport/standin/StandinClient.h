// Test-side helpers for the stand-in client: put its modules and programs into a temporary
// install root under their real names, steer them, and read back what they recorded.
// See testsupport/standin/README.md for what each stand-in does.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace quelo::test::standin {

// File names of the build outputs in the bin folder.
constexpr const wchar_t* kVersionModule = L"standin_queloversion.dll";
constexpr const wchar_t* kMainFrameModule = L"standin_quelomainframe.dll";
constexpr const wchar_t* kEmptyModule = L"standin_empty.dll";
constexpr const wchar_t* kRecorderProgram = L"standin_recorder.exe";
constexpr const wchar_t* kProductProgram = L"standin_product.exe";

// Copies the stand-in "queloversion.dll" into `folder` (ending with a backslash) and writes
// its answers file "queloversion.txt" ("Key=Value" lines; may be empty for the defaults).
bool installVersionModule(const std::wstring& folder, const std::wstring& answers = L"");
// Copies the stand-in "quelomainframe.dll" into `folder` and writes its control file
// "quelomainframe.txt" (e.g. L"exit=7\n" or L"window=ignore\n").
bool installMainFrame(const std::wstring& folder, const std::wstring& control = L"");
// Copies the module without the expected exports to `path` (e.g. folder + L"quelomainframe.dll").
bool installEmptyModule(const std::wstring& path);
// Copies the recording program into `folder` as `name` (e.g. L"quelorun.exe"); `control`
// goes into "<name without .exe>.txt" beside it when not empty.
bool installRecorder(const std::wstring& folder, const std::wstring& name, const std::wstring& control = L"");
// The client's helpers that an uninstall starts: "installstat.exe" and "quelorun.exe" in
// root + "5.10.0.2\", both recording stand-ins that write their records into `recordFolder`
// (which outlives the root): "installstat.record.txt" and "quelorun.record.txt".
bool installUninstallHelpers(const std::wstring& root, const std::wstring& recordFolder);
// Copies the product-window program to `path`.
bool installProduct(const std::wstring& path);

// Writes `text` as UTF-8 to `path`.
bool writeUtf8(const std::wstring& path, const std::wstring& text);

// One record: the "key=value" lines in file order.
struct Record {
    std::vector<std::pair<std::wstring, std::wstring>> fields;
    bool has(const std::wstring& key) const;
    // The first value of `key`; empty when absent.
    std::wstring get(const std::wstring& key) const;
    int count(const std::wstring& key) const;
    // arg0..arg<argc-1>.
    std::vector<std::wstring> args() const;
};

// The record file of a program or module in `folder`: "<name without extension>.record.txt".
std::wstring recordPath(const std::wstring& folder, const std::wstring& fileName);
// The whole file as one record (the main-frame module and the product program).
Record readRecord(const std::wstring& path);
// The recording program's file: one record per start (each begins with "start=").
std::vector<Record> readRecords(const std::wstring& path);

} // namespace quelo::test::standin
