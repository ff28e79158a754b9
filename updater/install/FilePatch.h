// Cabinet mode: moves every staged file into the new version folder, keeping the staging
// folder's sub-folder structure, and removes the emptied staging folders. A pass that leaves
// something behind (a folder still held open elsewhere) is repeated, up to 8 passes.
#pragma once
#include "updater/install/PatchStep.h"

namespace quelo {

// Status code of a failed move.
constexpr unsigned int kFilePatchFailed = 306;

class FilePatch : public PatchStep {
public:
    static constexpr int kMaxPasses = 8;

    // True when every staged file was moved and the staging folder is gone: code 10, with an
    // empty text, or, when more than one pass was needed, the percent-encoded text
    // {"patch_count":N}. Otherwise code 306 and the text of the failing step.
    bool Apply() override;
    // The passes themselves, without the result bookkeeping.
    bool ApplyUpdatedFile();
    // Moves everything under `source` below `dest` (created when missing), replacing existing
    // files, then removes `source` when it is empty. True when every file was moved. A link
    // (reparse point) inside the source is never entered: it fails the move.
    bool MoveFolder(const std::wstring& source, const std::wstring& dest);

    int tryCount() const { return m_tryCount; }

private:
    int m_movedCount = 0;
    int m_tryCount = 0;
};

// UTF-8 bytes of `text` with letters, digits, "-", "_" and "." kept and every other byte
// written as "%" and two upper-case hexadecimal digits.
std::wstring PercentEncodeUtf8(const std::wstring& text);

} // namespace quelo
