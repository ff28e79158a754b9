// Helpers of the writer's tests: a temporary folder that removes itself, applying a package
// through the engine's public face with its messages collected, and running a program.
#pragma once
#include "tools/diffpack/fixtures/VersionFixture.h"

#include <string>
#include <vector>

namespace diffpack::testing {

class TempDir {
public:
    explicit TempDir(const std::wstring& tag) : path_(fixtures::makeTempFolder(tag)) {}
    ~TempDir() { if (!path_.empty()) fixtures::removeTree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

struct ApplyResult {
    int code = -1;
    std::vector<std::wstring> messages;
    std::vector<float> progress;
};

// bsdwrapper: CreatePatch, PatchDir(base, out, package), Release, with a log sink at level 0.
ApplyResult applyPackage(const std::wstring& base, const std::wstring& out, const std::wstring& package);

struct ProcessResult {
    int exitCode = -1;
    std::string out; // standard output, UTF-8
    std::string err; // standard error, UTF-8
};

// Runs `program` with the arguments (each quoted) and waits for it to end.
ProcessResult runProgram(const std::wstring& program, const std::vector<std::wstring>& args);

// The Windows path of a program built into the build's bin folder.
std::wstring binPath(const std::wstring& name);

std::string narrow(const std::wstring& s);

} // namespace diffpack::testing
