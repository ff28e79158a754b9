// Finds, for each new file, the old file that holds most of its content, by windows sampled at
// content-defined places (the same bytes give the same samples wherever they stand, so code that
// moved from one file to another is found). Used to give a new file another old file as its
// delta base when its own path's old file holds less of it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace diffpack {

struct SimilarityInput {
    std::wstring path; // Win32 path
    uint64_t size = 0; // as listed
};

// For each new file the index of the old file that holds clearly more of its sampled windows than
// old file `samePath[i]` (its own path's, or -1 when none), or -1 when there is none. Files are
// read on up to `workers` threads. False with a message when a file cannot be read.
bool findSimilarSources(const std::vector<SimilarityInput>& oldFiles, const std::vector<SimilarityInput>& newFiles,
                        const std::vector<int>& samePath, unsigned workers, std::vector<int>& best,
                        std::wstring& error);

// The sampled windows of `data`: a hash of each 32-byte window whose hash has its low bits
// (`mask`) all zero, in order. Exposed for the tests.
void sampleWindows(const uint8_t* data, size_t size, uint32_t mask, std::vector<uint32_t>& out);

} // namespace diffpack
