// Binary diff mode: the version's only package is a diff package. Prepare moves it from the
// download folder into an emptied staging folder; Apply lets the diff engine build the new
// version folder from the running version's folder, collecting the engine's messages and
// passing its percentages on as progress.
#pragma once
#include "diffengine/BsdWrapper.h"
#include "updater/install/PatchStep.h"
#include "updater/base/VersionInfo.h"
#include <string>
#include <vector>

namespace quelo {

class CInstaller;

// Status codes: staging the package failed (Prepare), applying it failed (Apply).
constexpr unsigned int kBinaryStageFailed = 309;
constexpr unsigned int kBinaryApplyFailed = 310;

// Collects the engine's error messages (level 2), joined by ";", and writes every message to
// the update log.
class BinaryLog : public bsdwrapper::IPatchLog {
public:
    void log(unsigned int uLevel, const wchar_t* strText) override;
    const std::wstring& collected() const { return m_text; }

private:
    std::wstring m_text;
};

// Passes the engine's percentages on as patch steps, each integer value once and only rising.
class PatchProgressAdapter : public bsdwrapper::IPatchProgress {
public:
    explicit PatchProgressAdapter(PatchProgressSink* sink) : m_sink(sink) {}
    void OnProgress(float percent, int reserved) override;

private:
    int m_last = -1;
    PatchProgressSink* m_sink;
};

class BinaryPatch : public PatchStep {
public:
    explicit BinaryPatch(std::wstring packageName = {}) : m_strPathFileName(std::move(packageName)) {}

    // Sets the installer's progress total and staged item count to 100, empties (or creates)
    // the staging folder, and moves the first pack's file from the download folder into it,
    // reporting (10, 100) and (20, 100). A failed move reports 309 and withdraws the
    // download's completion mark. False for an empty list or a failed move.
    static bool Prepare(CInstaller& installer, const std::vector<PackInfo>& packs, const std::wstring& stagingFolder);

    // Runs the engine's PatchDir(base, new, staging + package name). True with code 10 when the
    // new version folder was built; otherwise code 310 and a text that names the engine's
    // messages and result code.
    bool Apply() override;

    std::wstring m_strPathFileName;
};

} // namespace quelo
