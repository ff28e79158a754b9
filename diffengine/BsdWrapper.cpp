/*
 * Adapts the patch object to the engine's free functions: PatchFile and PatchDir pass the object
 * itself along, so that progress can come back through OnProgress and go on to the caller's sink.
 * Objects come from CreatePatch and end with Release.
 */
#include "diffengine/BsdWrapper.h"
#include "diffengine/PatchApplier.h"
#include <new>

namespace bsdwrapper {

void CPatch::OnProgress(float percent, int reserved)
{
    if (m_pProgress) m_pProgress->OnProgress(percent, reserved);
}

void CPatch::Release()
{
    delete this;
}

int CPatch::PatchFile(const wchar_t* baseFile, const wchar_t* newFile, const wchar_t* packagePath)
{
    return diffengine::PatchFile(baseFile, newFile, packagePath, this);
}

int CPatch::PatchDir(const wchar_t* baseDir, const wchar_t* newDir, const wchar_t* packagePath)
{
    return diffengine::PatchDir(baseDir, newDir, packagePath, this);
}

int CPatch::PatchFileEx(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int)
{
    return diffengine::kPatchNotSupported;
}

int CPatch::PatchDirEx(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, void*)
{
    return diffengine::kPatchNotSupported;
}

bool CreatePatch(CPatch** ppPatch, int flag)
{
    if (flag != 0 || !ppPatch) return false;
    *ppPatch = new (std::nothrow) CPatch();
    return *ppPatch != nullptr;
}

bool CreatePatch(IPatch** ppPatch, int flag)
{
    if (flag != 0 || !ppPatch) return false;
    // A CPatch** does not convert to an IPatch**, so a local pointer takes the object; when
    // creation fails it is null, and so is the caller's.
    CPatch* p = nullptr;
    bool ok = CreatePatch(&p, flag);
    *ppPatch = p;
    return ok;
}

} // namespace bsdwrapper
