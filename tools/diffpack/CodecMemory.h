// Work memory of the compressors, kept for reuse by a thread that packs many parts one after
// another. libbz2 and liblzma take some hundred kilobytes to a megabyte for every part, however
// small; under Wine each such block is mapped fresh, its pages are faulted in and cleared, and
// unmapping it stops every other thread of the process for a moment. Kept and reused, a block
// costs none of that. Only blocks up to 1 MiB are kept (the work areas of small parts); larger
// ones come and go as before, since a fresh large block is cleared lazily and mostly touched
// only in part.
#pragma once
#include <cstddef>
#include <vector>

namespace diffpack {

class CodecMemory {
public:
    CodecMemory() = default;
    ~CodecMemory(); // frees what it keeps
    CodecMemory(const CodecMemory&) = delete;
    CodecMemory& operator=(const CodecMemory&) = delete;

    // For the life of a Use on a thread, that thread's compressors take their memory from here.
    class Use {
    public:
        explicit Use(CodecMemory& memory);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        CodecMemory* previous_;
    };

private:
    friend void* codecAlloc(size_t size);
    friend void codecFree(void* block);
    struct Block {
        void* data;
        size_t size;
    };
    std::vector<Block> kept_; // free for reuse
    std::vector<Block> lent_; // handed out
    size_t keptBytes_ = 0;
};

// A block of `size` bytes (not cleared), or null. From the thread's CodecMemory in use, if any.
void* codecAlloc(size_t size);
// Gives back a block of codecAlloc (null is ignored), on the thread that took it and within the
// same Use: a block taken under one memory and given back under another is freed at once, and
// the memory that lent it would free it again.
void codecFree(void* block);

} // namespace diffpack
