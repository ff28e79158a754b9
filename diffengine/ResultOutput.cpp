#include "diffengine/ResultOutput.h"
#include "diffengine/DiffFormat.h"
#include <new>

namespace diffengine {

ResultOutput::~ResultOutput()
{
    int ignored = 0;
    finish(ignored);
}

bool ResultOutput::start(HANDLE file, int createCode, bool hashIt, size_t pieces)
{
    file_.reset(file);
    code_ = file == INVALID_HANDLE_VALUE ? createCode : 0;
    hashIt_ = hashIt;
    pieces_.resize(pieces);
    for (size_t i = 0; i < pieces; ++i) {
        pieces_[i].data.reset(new (std::nothrow) uint8_t[kPiece]);
        if (!pieces_[i].data) return false;
        if (i > 0) free_.push_back(i);
    }
    currentIndex_ = 0;
    current_ = pieces ? pieces_[0].data.get() : nullptr;
    threaded_ = pieces > 1;
    if (threaded_) {
        try {
            worker_ = std::thread([this] { work(); });
        } catch (...) {
            threaded_ = false;
        }
    }
    return true;
}

void ResultOutput::consume(const uint8_t* data, size_t n)
{
    if (hashIt_) hash_.update(data, n);
    if (code_ != 0 || !file_) return;
    size_t done = 0;
    while (done < n) {
        DWORD wrote = 0;
        if (!::WriteFile(file_.get(), data + done, static_cast<DWORD>(n - done), &wrote, nullptr) || wrote == 0) {
            code_ = kPatchWriteFailed;
            return;
        }
        done += wrote;
    }
}

void ResultOutput::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !full_.empty(); });
        if (full_.empty()) return; // stopped with nothing left
        const size_t i = full_.front();
        full_.erase(full_.begin());
        // Unlocked during the slow work, so submit() can go on. Index i is in neither list now, so
        // the piece can't be refilled meanwhile.
        lock.unlock();
        consume(pieces_[i].data.get(), pieces_[i].length);
        lock.lock();
        free_.push_back(i);
        changed_.notify_all();
    }
}

void ResultOutput::submit(size_t n)
{
    if (!current_) return;
    if (!threaded_) {
        consume(current_, n);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    pieces_[currentIndex_].length = n;
    full_.push_back(currentIndex_);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !free_.empty(); });
    currentIndex_ = free_.back();
    free_.pop_back();
    current_ = pieces_[currentIndex_].data.get();
}

void ResultOutput::finish(int& code)
{
    if (threaded_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable()) worker_.join();
        threaded_ = false;
    }
    if (file_ && !file_.close() && code_ == 0) code_ = kPatchWriteFailed;
    code = code_;
}

} // namespace diffengine
