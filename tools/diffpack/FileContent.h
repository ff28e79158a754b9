// The content of one input file of the writer: mapped when large, read into memory when small.
// Under Wine every handle, mapping and view is a request to the server; a small file read whole
// takes a third of the requests of a mapped one, which adds up over a folder of small files.
#pragma once
#include "common/Handle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace diffpack {

class FileContent {
public:
    // Loads the file at `path` (listed at `listedSize` bytes); an empty file has no data. False
    // with a message in `error` when the file cannot be read.
    bool load(const std::wstring& path, uint64_t listedSize, std::wstring& error);
    const uint8_t* data() const { return view_.valid() ? view_.data() : bytes_.data(); }
    size_t size() const { return view_.valid() ? view_.size() : bytes_.size(); }

    // Files up to this size are read rather than mapped.
    static constexpr uint64_t kReadLimit = 256 * 1024;

private:
    quelo::ReadOnlyFileView view_;
    std::vector<uint8_t> bytes_;
};

} // namespace diffpack
