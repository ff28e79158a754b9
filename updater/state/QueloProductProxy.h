// The running version's product information, read from its product module
// "queloversion.dll" through the export "getProductInfo". The module is held only while the
// core needs it: it is released before an install so that the version folder is not in use.
#pragma once
#include <string>
#include "common/Handle.h"

namespace quelo {

class QueloProductProxy {
public:
    // getProductInfo(key, buffer, capacity): writes the zero-terminated value of `key` into
    // `buffer`; the return value is not used.
    using GetProductInfoFn = int(__cdecl*)(const wchar_t* key, wchar_t* buffer, int capacity);

    QueloProductProxy() = default;
    ~QueloProductProxy() { release(); }
    QueloProductProxy(const QueloProductProxy&) = delete;
    QueloProductProxy& operator=(const QueloProductProxy&) = delete;

    // Loads folder + "queloversion.dll" and takes its export; true when ready (also when it
    // was ready before). A module without the export stays loaded and is not ready.
    bool init(const std::wstring& folder);
    // The value of `key` (at most 260 units); empty when not ready.
    std::wstring query(const std::wstring& key) const;
    // Forgets the export and frees the module.
    void release();
    bool ready() const { return module_ && getProductInfo_; }

    static constexpr int kValueCapacity = 260;

private:
    ScopedModule module_;
    GetProductInfoFn getProductInfo_ = nullptr;
};

} // namespace quelo
