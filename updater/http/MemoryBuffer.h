// An owned, growable byte array that collects a response body.
#pragma once
#include <cstddef>

namespace quelo {

class MemoryBuffer {
public:
    // Capacities are always multiples of this step.
    static constexpr size_t kStep = 1024;

    MemoryBuffer() = default;
    ~MemoryBuffer();
    MemoryBuffer(const MemoryBuffer&) = delete;
    MemoryBuffer& operator=(const MemoryBuffer&) = delete;

    // Appends `count` bytes; 0 (nothing changed) when count is 0, data is null or memory runs
    // out, else count. Growth doubles the capacity (rounded up to a multiple of kStep) so that
    // a body of unknown length is copied a logarithmic number of times, not once per chunk.
    size_t append(const void* data, size_t count);
    // Makes room for `total` bytes in one allocation (a body whose length is announced).
    // False when memory runs out; the contents are kept either way.
    bool reserve(size_t total);
    void clear();

    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }

private:
    bool growTo(size_t capacity);
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace quelo
