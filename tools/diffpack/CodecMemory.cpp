/*
 * Serves the compressors' work memory from the CodecMemory that the thread's innermost Use has
 * set, or straight from the heap when there is none. A pooled block moves between two lists: lent
 * while a codec holds it, kept once it comes back and fits the limits. Nothing locks the lists, so
 * one memory must not be in use on two threads at once.
 */
#include "tools/diffpack/CodecMemory.h"

#include <cstdlib>
#include <new>

namespace diffpack {
namespace {

constexpr size_t kKeptBlock = 1u << 20;
// What one thread keeps at most: the work areas of one bzip2 and one LZMA packing of a small part.
constexpr size_t kKeptTotal = 6u << 20;

thread_local CodecMemory* current = nullptr;

} // namespace

CodecMemory::~CodecMemory()
{
    for (const Block& b : kept_) std::free(b.data);
    for (const Block& b : lent_) std::free(b.data);
}

CodecMemory::Use::Use(CodecMemory& memory) : previous_(current)
{
    current = &memory;
}

CodecMemory::Use::~Use()
{
    current = previous_;
}

void* codecAlloc(size_t size)
{
    CodecMemory* m = current;
    if (!m) return std::malloc(size);
    for (size_t i = m->kept_.size(); i-- > 0;) {
        if (m->kept_[i].size != size) continue;
        const CodecMemory::Block b = m->kept_[i];
        try {
            // Listed as lent before it leaves the kept list: if push_back throws, the block still
            // has its owner there.
            m->lent_.push_back(b);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        m->kept_.erase(m->kept_.begin() + static_cast<ptrdiff_t>(i));
        m->keptBytes_ -= size;
        return b.data;
    }
    void* data = std::malloc(size);
    if (!data) return nullptr;
    try {
        m->lent_.push_back({data, size});
    } catch (const std::bad_alloc&) {
        std::free(data);
        return nullptr;
    }
    return data;
}

void codecFree(void* block)
{
    if (!block) return;
    CodecMemory* m = current;
    size_t i = m ? m->lent_.size() : 0;
    while (i > 0 && m->lent_[i - 1].data != block) --i;
    if (i == 0) {
        std::free(block); // not lent by this thread's memory
        return;
    }
    const CodecMemory::Block b = m->lent_[i - 1];
    m->lent_.erase(m->lent_.begin() + static_cast<ptrdiff_t>(i - 1));
    // With 5.5 MiB already kept, a 512 KiB block is still kept, while a 1 MiB block is freed.
    if (b.size <= kKeptBlock && m->keptBytes_ + b.size <= kKeptTotal) {
        try {
            m->kept_.push_back(b);
            m->keptBytes_ += b.size;
            return;
        } catch (const std::bad_alloc&) {}
    }
    std::free(b.data);
}

} // namespace diffpack
