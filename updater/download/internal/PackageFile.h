// A package on its way to disk: a temporary file of its own in the download folder receives
// the body piece by piece (each piece also goes through the package's check), and only
// commit() gives it the package's name. Destroyed without a commit, the temporary file is
// removed, so nothing that failed its check ever stands under the package's name.
#pragma once
#include <windows.h>
#include <string>
#include "common/Handle.h"
#include "updater/http/HttpSocket.h"
#include "updater/download/internal/PackageCheck.h"

namespace quelo {

class PackageFile : public HttpBodySink {
public:
    PackageFile(const std::wstring& folder, PackageCheck& check);
    ~PackageFile() override;
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    // Creates the temporary file (a fresh name in the folder). False with error() set.
    bool open();
    // Writes the piece and feeds the check; false (error() set, writeFailed()) when the write
    // fails.
    bool Accept(const void* bytes, DWORD count) override;
    // Closes the file and renames it to `path`, replacing what is there. False with error()
    // set; the temporary file is then removed.
    bool commit(const std::wstring& path);

    DWORD error() const { return error_; }
    bool writeFailed() const { return writeFailed_; }
    unsigned long long written() const { return written_; }
    const std::wstring& temporaryPath() const { return temp_; }

private:
    void discard();

    std::wstring folder_;
    PackageCheck& check_;
    std::wstring temp_;
    ScopedHandle file_;
    unsigned long long written_ = 0;
    DWORD error_ = 0;
    bool writeFailed_ = false;
};

} // namespace quelo
