// The public face of the diff package engine: a patch object that applies diff packages and
// reports its progress in percent. The log registry is in PatchLog.h.
//
// Typical use: EnableLog(1); SetLogLevel(2); AddLogger(&sink); CreatePatch(&patch, 0);
// patch->m_pProgress = &progress; rc = patch->PatchDir(base, new, package); patch->Release();
// RemoveLogger(&sink).
#pragma once
#include "diffengine/DiffFormat.h"
#include "diffengine/PatchLog.h"

namespace bsdwrapper {

// Receiver of progress in percent; `reserved` is always 0.
class IProgressNotify {
public:
    virtual void OnProgress(float percent, int reserved) = 0;

protected:
    ~IProgressNotify() = default;
};

// A patch object. Operations return 0 or a diffengine::PatchCode. Paths are UTF-16 texts.
class IPatch : public IProgressNotify {
public:
    // Destroys the object.
    virtual void Release() = 0;
    // Builds newFile from baseFile with a package of exactly one block.
    virtual int PatchFile(const wchar_t* baseFile, const wchar_t* newFile, const wchar_t* packagePath) = 0;
    // Builds the complete folder newDir from baseDir; on failure newDir is removed again.
    virtual int PatchDir(const wchar_t* baseDir, const wchar_t* newDir, const wchar_t* packagePath) = 0;
    // Reserved operations that this engine does not provide: both return kPatchNotSupported.
    virtual int PatchFileEx(const wchar_t* baseFile, const wchar_t* newFile, const wchar_t* packagePath,
                            unsigned int flags) = 0;
    virtual int PatchDirEx(const wchar_t* baseDir, const wchar_t* newDir, const wchar_t* packagePath,
                           const wchar_t* workDir, unsigned int flags, void* reserved) = 0;

protected:
    ~IPatch() = default;
};

// The caller's progress object, set directly on CPatch::m_pProgress.
class IPatchProgress {
public:
    virtual ~IPatchProgress() = default;
    virtual void OnProgress(float percent, int reserved) = 0;
};

class CPatch final : public IPatch {
public:
    // The caller's progress sink; null after creation.
    IPatchProgress* m_pProgress = nullptr;

    // Forwards to m_pProgress when set.
    void OnProgress(float percent, int reserved) override;
    void Release() override;
    int PatchFile(const wchar_t* baseFile, const wchar_t* newFile, const wchar_t* packagePath) override;
    int PatchDir(const wchar_t* baseDir, const wchar_t* newDir, const wchar_t* packagePath) override;
    int PatchFileEx(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int) override;
    int PatchDirEx(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, void*) override;

private:
    friend bool CreatePatch(IPatch** ppPatch, int flag);
    friend bool CreatePatch(CPatch** ppPatch, int flag);
    CPatch() = default;
    ~CPatch() = default;
};

// Creates a patch object with no progress sink. A flag other than 0 gives false and leaves the
// out pointer untouched; running out of memory gives false and a null pointer.
bool CreatePatch(IPatch** ppPatch, int flag);
bool CreatePatch(CPatch** ppPatch, int flag);

} // namespace bsdwrapper
