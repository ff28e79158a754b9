// Where a delta's output goes while it is built: pieces of a fixed size are handed over as they
// fill, then hashed (unless the caller knows the digest already) and written to the result file
// by a helper thread, while the next piece is being filled. A failure to create or write the file
// is kept as a code, so that the caller can still finish the digest and let the faults that a
// whole-file apply would find first take precedence.
#pragma once
#include "common/Handle.h"
#include "diffengine/Sha1.h"
#include <windows.h>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace diffengine {

class ResultOutput {
public:
    static constexpr size_t kPiece = 256 * 1024;

    ResultOutput() = default;
    ~ResultOutput();
    ResultOutput(const ResultOutput&) = delete;
    ResultOutput& operator=(const ResultOutput&) = delete;

    // Takes over an open file handle (or an invalid one with the code that its creation gave),
    // sets up `pieces` buffers (2 or more for the helper thread; 0 for an output given with put()
    // alone). `hashIt` false skips the digest. False when memory runs out.
    bool start(HANDLE file, int createCode, bool hashIt, size_t pieces);
    // Without pieces: hashes and writes bytes that the caller keeps, at once on its thread (an
    // output that is already in memory elsewhere needs no copy and no helper).
    void put(const uint8_t* data, size_t n)
    {
        if (!current_) consume(data, n);
    }
    // The piece being filled and its room.
    uint8_t* piece() { return current_; }
    // Hands the first `n` bytes of the piece over; another piece becomes current.
    void submit(size_t n);
    // Waits until everything is hashed and written and closes the file. `code`: 0 or the first
    // write failure (kPatchOpenForWriteFailed, kPatchWriteFailed).
    void finish(int& code);
    // After finish(): the digest of everything submitted (false with a level-0 message when it
    // could not be computed).
    bool digest(Sha1Digest& out) { return hash_.finish(out); }

private:
    struct Piece {
        std::unique_ptr<uint8_t[]> data;
        size_t length = 0;
    };
    void work();
    void consume(const uint8_t* data, size_t n);

    quelo::ScopedHandle file_;
    int code_ = 0;
    bool hashIt_ = true;
    Sha1Stream hash_;
    std::vector<Piece> pieces_;
    std::vector<size_t> free_, full_; // indexes of pieces
    size_t currentIndex_ = 0;
    uint8_t* current_ = nullptr;
    bool threaded_ = false;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
};

} // namespace diffengine
