#include "MemoryBuffer.h"
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quelo {

namespace {
size_t roundUp(size_t n)
{
    const size_t step = MemoryBuffer::kStep;
    if (n > std::numeric_limits<size_t>::max() - (step - 1)) return 0;
    return (n + step - 1) / step * step;
}
} // namespace

MemoryBuffer::~MemoryBuffer()
{
    clear();
}

void MemoryBuffer::clear()
{
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

bool MemoryBuffer::growTo(size_t capacity)
{
    void* p = std::realloc(data_, capacity);
    if (!p) return false;
    data_ = static_cast<unsigned char*>(p);
    capacity_ = capacity;
    return true;
}

bool MemoryBuffer::reserve(size_t total)
{
    if (total <= capacity_) return true;
    const size_t cap = roundUp(total);
    return cap != 0 && growTo(cap);
}

size_t MemoryBuffer::append(const void* data, size_t count)
{
    if (count == 0 || data == nullptr) return 0;
    if (count > std::numeric_limits<size_t>::max() - size_) return 0;
    const size_t needed = size_ + count;
    if (needed > capacity_) {
        size_t cap = roundUp(needed);
        if (cap == 0) return 0;
        // Doubling keeps the number of copies logarithmic; fall back to the exact need when
        // the doubled block cannot be had (a large body in a 32-bit address space).
        size_t doubled = capacity_ <= std::numeric_limits<size_t>::max() / 2 ? roundUp(capacity_ * 2) : 0;
        if (doubled > cap && growTo(doubled)) {
        } else if (!growTo(cap)) {
            return 0;
        }
    }
    std::memcpy(data_ + size_, data, count);
    size_ = needed;
    return count;
}

} // namespace quelo
