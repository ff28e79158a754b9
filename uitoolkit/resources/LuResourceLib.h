// Where resource bytes come from: one mapping per scheme. "dll:///" + name reaches data
// compiled into the program (registered tables), "file:///" + path reads a file from disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uitoolkit/resources/LuEmbeddedTable.h"

// A read-only view of resource bytes; `keep` holds whatever owns them (nothing for data in
// the program image, which lives as long as the process).
struct LuBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::shared_ptr<const void> keep;
    bool empty() const { return data == nullptr || size == 0; }
};

class LuResourceMapping {
public:
    virtual ~LuResourceMapping() = default;
    // The bytes for a full scheme path; false when there are none.
    virtual bool load(const std::wstring& path, LuBytes& out) const = 0;
};

// Embedded data: a map from "dll:///" + name to the file's bytes in the program image.
class LuResourceMappingDLL : public LuResourceMapping {
public:
    void add(const std::wstring& name, const uint8_t* data, size_t size);
    bool load(const std::wstring& path, LuBytes& out) const override;
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        const uint8_t* data;
        size_t size;
    };
    std::map<std::wstring, Entry> entries_;
};

// Files on disk: the whole file named by the path after "file:///".
class LuResourceMappingFile : public LuResourceMapping {
public:
    bool load(const std::wstring& path, LuBytes& out) const override;
};

class LuResourceLib {
public:
    static LuResourceLib& instance();

    // Registers an embedded table under "dll:///" + each name (creating the "dll" mapping
    // when missing); entries of size 0 are skipped.
    void registerEmbedded(unsigned count, const wchar_t* const* names, const unsigned char* blob,
                          const unsigned int* sizes);
    void registerEmbedded(const LuEmbeddedTable& table)
    {
        registerEmbedded(table.count, table.names, table.blob, table.sizes);
    }

    // The bytes for a resolved scheme path ("dll:///...", "file:///..."); false for a scheme
    // without a mapping or a missing entry.
    bool load(const std::wstring& schemePath, LuBytes& out) const;

    // The mapping of a scheme ("dll", "file"), or null.
    const LuResourceMapping* mapping(const std::wstring& scheme) const;

private:
    LuResourceLib();
    std::map<std::wstring, std::unique_ptr<LuResourceMapping>> mappings_;
};

// Registers the toolkit's default theme ("dll:///theme/gui/*.png") once per process.
void luRegisterDefaultTheme();
