// The common base of the two ways a new version folder is built from the staging folder:
// moving extracted files (FilePatch) or applying a diff package (BinaryPatch).
#pragma once
#include "updater/install/InstallObserver.h"
#include <string>

namespace quelo {

// The folders a patch step works on, each with a trailing backslash.
struct PatchContext {
    std::wstring baseVersionFolder; // the running version
    std::wstring newVersionFolder;
    std::wstring stagingFolder;
};

// Status codes of a patch step.
constexpr unsigned int kPatchStepOk = 10;

struct PatchResult {
    unsigned int code = 0;
    std::wstring text;
};

class PatchStep {
public:
    PatchStep() = default;
    virtual ~PatchStep() = default;
    PatchStep(const PatchStep&) = delete;
    PatchStep& operator=(const PatchStep&) = delete;

    // Runs the step; true on success (result code 10).
    virtual bool Apply() = 0;

    // Stores the context and the progress sink and clears the result; true when the context
    // is not null.
    bool SetContext(const PatchContext* context, PatchProgressSink* sink);
    PatchResult GetResult() const { return m_result; }

protected:
    void setResult(unsigned int code, const std::wstring& text)
    {
        m_result.code = code;
        m_result.text = text;
    }
    void reportStep(int n)
    {
        if (m_pSink) m_pSink->OnPatchStep(n);
    }

    PatchResult m_result;
    const PatchContext* m_pContext = nullptr;
    PatchProgressSink* m_pSink = nullptr;
};

} // namespace quelo
