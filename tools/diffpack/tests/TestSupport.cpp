/*
 * Applies a package through the engine's bsdwrapper interface and returns its result code with the
 * messages and progress gathered on the way. One sink registers itself as a logger for its
 * lifetime, the other is set on the patch object, and both append straight to the vectors of the
 * result.
 */
#include "tools/diffpack/tests/TestSupport.h"

#include "diffengine/BsdWrapper.h"

namespace diffpack::testing {
namespace {

class CollectLog final : public bsdwrapper::IPatchLog {
public:
    explicit CollectLog(std::vector<std::wstring>& out) : out_(out)
    {
        bsdwrapper::EnableLog(1);
        bsdwrapper::SetLogLevel(0);
        bsdwrapper::AddLogger(this);
    }
    ~CollectLog() override { bsdwrapper::RemoveLogger(this); }
    // A null text is kept as an empty message, because a std::wstring must not be built from a
    // null pointer.
    void log(unsigned int, const wchar_t* text) override { out_.push_back(text ? text : L""); }

private:
    std::vector<std::wstring>& out_;
};

class CollectProgress final : public bsdwrapper::IPatchProgress {
public:
    explicit CollectProgress(std::vector<float>& out) : out_(out) {}
    void OnProgress(float percent, int) override { out_.push_back(percent); }

private:
    std::vector<float>& out_;
};

} // namespace

ApplyResult applyPackage(const std::wstring& base, const std::wstring& out, const std::wstring& package)
{
    ApplyResult r;
    // Both sinks are made before the patch object and destroyed after its release.
    CollectLog log(r.messages);
    CollectProgress progress(r.progress);
    bsdwrapper::CPatch* patch = nullptr;
    // Without a patch object the code keeps its initial -1, which a test expecting 0 reports as a
    // failure.
    if (!bsdwrapper::CreatePatch(&patch, 0) || !patch) return r;
    patch->m_pProgress = &progress;
    r.code = patch->PatchDir(base.c_str(), out.c_str(), package.c_str());
    patch->Release();
    return r;
}

} // namespace diffpack::testing
