#include "tools/diffpack/SimilarFiles.h"

#include "tools/diffpack/FileContent.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace diffpack {
namespace {

constexpr size_t kWindow = 32;
constexpr uint32_t kBase = 0x01000193u; // odd multiplier of the rolling hash
// Samples wanted over all old files at most: about 8 bytes each in the index.
constexpr uint64_t kMostSamples = 1u << 20;
// A window found in more old files than this says little about which one a file came from.
constexpr size_t kCommonWindow = 8;
// Files smaller than this are left to their own path: a delta of them gains little either way.
constexpr uint64_t kSmallestFile = 4096;

uint32_t power(uint32_t base, size_t n)
{
    uint32_t r = 1;
    while (n--) r *= base;
    return r;
}

// Reads and samples each file on a few threads.
bool sampleAll(const std::vector<SimilarityInput>& files, uint32_t mask, unsigned workers,
               std::vector<std::vector<uint32_t>>& samples, std::wstring& error)
{
    samples.assign(files.size(), {});
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::wstring firstError;
    std::atomic_flag errorTaken = ATOMIC_FLAG_INIT;
    auto work = [&] {
        for (;;) {
            const size_t i = next++;
            if (i >= files.size() || failed) return;
            if (files[i].size < kSmallestFile) continue;
            FileContent content;
            std::wstring e;
            if (!content.load(files[i].path, files[i].size, e)) {
                if (!errorTaken.test_and_set()) firstError = e;
                failed = true;
                return;
            }
            sampleWindows(content.data(), content.size(), mask, samples[i]);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (...) {
            break;
        }
    }
    work();
    for (std::thread& t : threads) t.join();
    if (failed) error = firstError;
    return !failed;
}

} // namespace

void sampleWindows(const uint8_t* data, size_t size, uint32_t mask, std::vector<uint32_t>& out)
{
    out.clear();
    if (size < kWindow) return;
    const uint32_t drop = power(kBase, kWindow); // weight of the byte leaving the window
    uint32_t h = 0;
    for (size_t i = 0; i < kWindow; ++i) h = h * kBase + data[i] + 1;
    for (size_t i = kWindow;; ++i) {
        // Mixed so that the low bits depend on every byte of the window.
        uint32_t m = h ^ (h >> 15);
        m *= 0x2C1B3C6Du;
        m ^= m >> 12;
        if ((m & mask) == 0) out.push_back(m);
        if (i == size) break;
        h = h * kBase + data[i] + 1 - drop * (data[i - kWindow] + 1u);
    }
}

bool findSimilarSources(const std::vector<SimilarityInput>& oldFiles, const std::vector<SimilarityInput>& newFiles,
                        const std::vector<int>& samePath, unsigned workers, std::vector<int>& best, std::wstring& error)
{
    best.assign(newFiles.size(), -1);
    uint64_t oldBytes = 0;
    for (const SimilarityInput& f : oldFiles) oldBytes += f.size;
    // One window in 64 sampled, fewer for large versions so that the index stays bounded.
    uint32_t mask = 63;
    while (oldBytes / (uint64_t(mask) + 1) > kMostSamples && mask < 0x7FFFFFFFu) mask = mask * 2 + 1;
    if (workers == 0) workers = 1;

    std::vector<std::vector<uint32_t>> oldSamples, newSamples;
    if (!sampleAll(oldFiles, mask, workers, oldSamples, error) ||
        !sampleAll(newFiles, mask, workers, newSamples, error))
        return false;

    // Every sampled window of the old files with the file it is in, each file once per window.
    std::vector<std::pair<uint32_t, int>> index;
    size_t total = 0;
    for (const auto& s : oldSamples) total += s.size();
    index.reserve(total);
    for (size_t f = 0; f < oldSamples.size(); ++f) {
        std::vector<uint32_t>& s = oldSamples[f];
        std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
        for (uint32_t w : s) index.emplace_back(w, static_cast<int>(f));
        std::vector<uint32_t>().swap(s);
    }
    std::sort(index.begin(), index.end());

    std::vector<uint32_t> hits(oldFiles.size(), 0);
    std::vector<int> touched;
    for (size_t n = 0; n < newFiles.size(); ++n) {
        const std::vector<uint32_t>& s = newSamples[n];
        if (s.empty()) continue;
        touched.clear();
        for (uint32_t w : s) {
            auto range = std::equal_range(
                index.begin(), index.end(), std::make_pair(w, -1),
                [](const std::pair<uint32_t, int>& a, const std::pair<uint32_t, int>& b) { return a.first < b.first; });
            if (static_cast<size_t>(range.second - range.first) > kCommonWindow) continue;
            for (auto it = range.first; it != range.second; ++it) {
                if (hits[static_cast<size_t>(it->second)]++ == 0) touched.push_back(it->second);
            }
        }
        const int own = samePath[n];
        const uint32_t ownHits = own >= 0 ? hits[static_cast<size_t>(own)] : 0;
        int pick = -1;
        uint32_t pickHits = 0;
        for (int f : touched) {
            const uint32_t h = hits[static_cast<size_t>(f)];
            if (f != own && (h > pickHits || (h == pickHits && f < pick))) {
                pick = f;
                pickHits = h;
            }
        }
        // More of the file than its own path's old file holds (a sixteenth more) and at least a
        // tenth of its samples: worth a trial, which the smaller delta then decides.
        if (pick >= 0 && pickHits >= ownHits + ownHits / 16 + 1 && uint64_t(pickHits) * 10 >= s.size()) best[n] = pick;
        for (int f : touched) hits[static_cast<size_t>(f)] = 0;
    }
    return true;
}

} // namespace diffpack
