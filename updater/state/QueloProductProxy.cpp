#include "QueloProductProxy.h"
#include "common/Path.h"
#include "updater/base/UpdateLog.h"

namespace quelo {

bool QueloProductProxy::init(const std::wstring& folder)
{
    if (ready()) return true;
    // Always a full path: a bare module name would be looked up along the search path, so
    // no folder means no module.
    if (folder.empty()) return false;
    const std::wstring path = withTrailingBackslash(folder) + L"queloversion.dll";
    getProductInfo_ = nullptr;
    module_.reset(::LoadLibraryW(path.c_str()));
    if (module_) {
        getProductInfo_ = reinterpret_cast<GetProductInfoFn>(
            reinterpret_cast<void*>(::GetProcAddress(module_.get(), "getProductInfo")));
    } else {
        WriteLog(L"QueloProductProxy::init, LoadLibrary failed, strFilePath=%s, nErrorCode=%d", path.c_str(),
                 static_cast<int>(::GetLastError()));
    }
    return ready();
}

std::wstring QueloProductProxy::query(const std::wstring& key) const
{
    if (!ready()) return {};
    wchar_t buffer[kValueCapacity + 1] = {};
    getProductInfo_(key.c_str(), buffer, kValueCapacity);
    buffer[kValueCapacity] = L'\0'; // a module that fills the whole buffer is still cut here
    return buffer;
}

void QueloProductProxy::release()
{
    getProductInfo_ = nullptr;
    module_.reset();
}

} // namespace quelo
