/*
 * Finds resource bytes by the scheme in front of ":///" and leaves the lookup to the mapping
 * registered for it. Each mapping receives the full path, scheme included. Embedded data is handed
 * out as a view without a copy, while a file is read whole into a buffer that the result keeps
 * alive.
 */
#include "uitoolkit/resources/LuResourceLib.h"

#include <windows.h>

#include "common/Handle.h"

const LuEmbeddedTable& luDefaultThemeTable();

void LuResourceMappingDLL::add(const std::wstring& name, const uint8_t* data, size_t size)
{
    // Only the pointer is stored, so the data must outlive the mapping. Adding a name again
    // replaces its entry.
    entries_[L"dll:///" + name] = Entry{data, size};
}

bool LuResourceMappingDLL::load(const std::wstring& path, LuBytes& out) const
{
    auto it = entries_.find(path);
    if (it == entries_.end()) return false;
    out = LuBytes{it->second.data, it->second.size, nullptr};
    return !out.empty();
}

bool LuResourceMappingFile::load(const std::wstring& path, LuBytes& out) const
{
    static const std::wstring kScheme = L"file:///";
    if (path.compare(0, kScheme.size(), kScheme) != 0) return false;
    quelo::ScopedHandle file(::CreateFileW(path.c_str() + kScheme.size(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    HANDLE h = file.get();
    LARGE_INTEGER size{};
    // Empty files and those above 1 GiB count as not loadable.
    if (!::GetFileSizeEx(h, &size) || size.QuadPart <= 0 || size.QuadPart > (1LL << 30)) return false;
    auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes->size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes->size() - done, 1u << 20));
        // Zero bytes before the expected size means that the file ended early; out is then left
        // untouched.
        if (!::ReadFile(h, bytes->data() + done, want, &got, nullptr) || got == 0) return false;
        done += got;
    }
    // The shared pointer goes along as the owner, so the data pointer stays valid while the result
    // or a copy of it exists.
    out = LuBytes{bytes->data(), bytes->size(), bytes};
    return true;
}

LuResourceLib::LuResourceLib()
{
    mappings_[L"file"] = std::make_unique<LuResourceMappingFile>();
}

LuResourceLib& LuResourceLib::instance()
{
    static LuResourceLib lib;
    return lib;
}

void LuResourceLib::registerEmbedded(unsigned count, const wchar_t* const* names, const unsigned char* blob,
                                     const unsigned int* sizes)
{
    auto& slot = mappings_[L"dll"];
    if (!slot) slot = std::make_unique<LuResourceMappingDLL>();
    // The cast holds because the "dll" slot is filled only here, with this type.
    auto* dll = static_cast<LuResourceMappingDLL*>(slot.get());
    size_t offset = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (sizes[i] != 0 && names[i] != nullptr) dll->add(names[i], blob + offset, sizes[i]);
        // The blob holds the entries back to back, so skipped ones must advance the offset too:
        // sizes 10, 0 and 5 put the third entry at 10.
        offset += sizes[i];
    }
}

const LuResourceMapping* LuResourceLib::mapping(const std::wstring& scheme) const
{
    auto it = mappings_.find(scheme);
    return it == mappings_.end() ? nullptr : it->second.get();
}

bool LuResourceLib::load(const std::wstring& schemePath, LuBytes& out) const
{
    const size_t sep = schemePath.find(L":///");
    if (sep == std::wstring::npos) return false;
    const LuResourceMapping* m = mapping(schemePath.substr(0, sep));
    return m != nullptr && m->load(schemePath, out);
}

void luRegisterDefaultTheme()
{
    static bool done = false;
    if (done) return;
    done = true;
    LuResourceLib::instance().registerEmbedded(luDefaultThemeTable());
}
