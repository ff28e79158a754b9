// Shared pieces of the engine's tests: a log sink that records messages, a progress recorder,
// and a listing of a folder tree with names spelled as on disk.
#pragma once
#include "diffengine/BsdWrapper.h"
#include "PackageBuilder.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace difftest {

struct LogEntry {
    unsigned int level;
    std::wstring text;
};

// Registers itself with the engine's log (enabled, minimum level 0) for its lifetime.
class LogCapture : public bsdwrapper::IPatchLog {
public:
    LogCapture();
    ~LogCapture() override;
    void log(unsigned int uLevel, const wchar_t* strText) override;
    // Texts of the given level, in order.
    std::vector<std::wstring> texts(unsigned int level = bsdwrapper::kLogError) const;
    bool contains(const std::wstring& text, unsigned int level = bsdwrapper::kLogError) const;
    std::vector<LogEntry> entries;
};

class ProgressRecorder : public bsdwrapper::IPatchProgress {
public:
    void OnProgress(float percent, int reserved) override;
    std::vector<float> percents;
    std::vector<int> reserved;
};

// Relative path ("\"-joined, as spelled on disk) -> content; folders end with "\" and map to
// the one-character text "\x01", links (never entered) end with "\" and map to "\x02".
using Tree = std::map<std::wstring, std::string>;
Tree readTree(const std::wstring& folder);

// Files as bytes and the existence check, from the shared test support.
using quelo::test::exists;
using quelo::test::readFile;
using quelo::test::writeFile;

// Runs PatchDir / PatchFile through a fresh patch object.
int patchDir(const std::wstring& base, const std::wstring& newDir, const std::wstring& package,
             bsdwrapper::IPatchProgress* progress = nullptr);
int patchFile(const std::wstring& base, const std::wstring& newFile, const std::wstring& package,
              bsdwrapper::IPatchProgress* progress = nullptr);

std::wstring hexOf(const diffengine::Sha1Digest& d);

// n pseudo-random bytes, the same for the same seed.
Bytes randomBytes(size_t n, uint32_t seed);
// Bytes as a string, for comparisons that print readably.
std::string str(const Bytes& b);

} // namespace difftest
