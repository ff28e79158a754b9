// The compressors' kept work memory: small blocks come back for reuse on the thread that keeps
// them, and only while it is in use there.
#include "tools/diffpack/CodecMemory.h"
#include "tools/diffpack/Compressor.h"
#include "tools/diffpack/fixtures/ContentGen.h"

#include "diffengine/DiffFormat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace diffpack {
namespace {

TEST(CodecMemory, SmallBlocksAreReusedWhileInUse)
{
    CodecMemory memory;
    void* first = nullptr;
    {
        CodecMemory::Use use(memory);
        first = codecAlloc(400000);
        ASSERT_NE(first, nullptr);
        std::memset(first, 0x5A, 400000);
        codecFree(first);
        void* again = codecAlloc(400000);
        EXPECT_EQ(again, first) << "a kept block of the same size is handed out again";
        void* other = codecAlloc(300000);
        EXPECT_NE(other, first);
        codecFree(other);
        codecFree(again);
    }
    // Outside its Use the memory hands nothing out; blocks taken there are freed as usual.
    void* plain = codecAlloc(400000);
    ASSERT_NE(plain, nullptr);
    codecFree(plain);
    codecFree(nullptr);
}

TEST(CodecMemory, UsesNestAndRestore)
{
    CodecMemory outer, inner;
    CodecMemory::Use useOuter(outer);
    void* a = codecAlloc(200000);
    codecFree(a); // kept by outer
    {
        CodecMemory::Use useInner(inner);
        void* b = codecAlloc(200000);
        EXPECT_NE(b, a) << "inner must not hand out outer's block";
        codecFree(b);
    }
    void* c = codecAlloc(200000);
    EXPECT_EQ(c, a);
    codecFree(c);
}

// Packing many small parts one after another through kept memory gives the same bytes as
// packing them without it, also where the kept blocks still hold another input's work areas.
TEST(CodecMemory, PackingThroughKeptMemoryGivesTheSameBytes)
{
    fixtures::Rng rng(12);
    std::vector<fixtures::Bytes> inputs, others;
    for (size_t size : {size_t(12), size_t(1000), size_t(70000), size_t(250000)}) {
        inputs.push_back(fixtures::makeContent(rng, fixtures::ContentKind::Code, size));
        others.push_back(fixtures::makeContent(rng, fixtures::ContentKind::Random, size));
    }
    for (uint8_t method : {uint8_t(diffengine::kMethodBzip2), uint8_t(diffengine::kMethodLzma)}) {
        std::vector<std::vector<uint8_t>> plain;
        for (const fixtures::Bytes& in : inputs) {
            plain.emplace_back();
            ASSERT_EQ(packData(method, in.data(), in.size(), SIZE_MAX, plain.back()), PackResult::Ok);
        }
        CodecMemory memory;
        CodecMemory::Use use(memory);
        for (size_t i = 0; i < inputs.size(); ++i) {
            // The same sizes take the same blocks: first dirtied by other content, then reused.
            std::vector<uint8_t> other, kept;
            ASSERT_EQ(packData(method, others[i].data(), others[i].size(), SIZE_MAX, other), PackResult::Ok);
            ASSERT_EQ(packData(method, inputs[i].data(), inputs[i].size(), SIZE_MAX, kept), PackResult::Ok);
            EXPECT_TRUE(kept == plain[i]) << "method " << int(method) << " size " << inputs[i].size();
        }
    }
}

} // namespace
} // namespace diffpack
