/*
 * Turns a list of block descriptions into the bytes of a complete diff package, held in memory.
 * The helper methods fill a TestBlock with sizes and digests and append it to the shared `blocks`
 * list, where callers may still change it. Compression waits until build(), which writes strings,
 * table and data in one pass and notes their offsets for the layout accessors, so those are
 * meaningful only after build(). Bytes changed after that need sign() again if they lie behind the
 * header.
 */
#include "PackageBuilder.h"
#include <bzlib.h>
#include <lzma.h>
#include <cstring>
#include <stdexcept>

namespace difftest {

using namespace diffengine;

Bytes toBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes bzip2Compress(const Bytes& data)
{
    // Worst-case room for bzip2: the input plus 1% plus 600 bytes, so 1000 bytes get 1610. The
    // call below overwrites `room` with the length really used, and the buffer is cut to it.
    unsigned int room = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    Bytes out(room);
    // bzip2 refuses a null source even for no bytes.
    static char none = 0;
    char* src = data.empty() ? &none : const_cast<char*>(reinterpret_cast<const char*>(data.data()));
    // Block size 1 means blocks of 100,000 bytes, so even a moderately large input yields a stream
    // of several blocks.
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &room, src,
                                 static_cast<unsigned int>(data.size()), 1, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2 compression failed");
    out.resize(room);
    return out;
}

Bytes lzmaCompress(const Bytes& data)
{
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 6);
    // Must be set before encoding: the property bytes written below record this size, and a
    // decoder takes its dictionary from them.
    opt.dict_size = 1u << 16;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(data.size() + data.size() / 2 + 1024);
    size_t pos = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &pos, out.size()) != LZMA_OK)
        throw std::runtime_error("lzma compression failed");
    out.resize(pos);
    uint8_t props[kLzmaPropsSize];
    // Raw LZMA carries no header, so the settings a decoder needs are encoded from the same filter
    // and placed behind the packed data.
    if (lzma_properties_encode(&filters[0], props) != LZMA_OK) throw std::runtime_error("lzma properties failed");
    out.insert(out.end(), props, props + kLzmaPropsSize);
    return out;
}

Bytes compress(uint8_t method, const Bytes& data)
{
    if (method == kMethodBzip2) return bzip2Compress(data);
    if (method == kMethodLzma) return lzmaCompress(data);
    // Any other method value also leaves the bytes as they are, so a block can carry an unknown
    // method number.
    return data;
}

Sha1Digest digestOf(const Bytes& data)
{
    Sha1Digest d{};
    if (!sha1(data.data(), data.size(), d)) throw std::runtime_error("sha1 failed");
    return d;
}

Bytes triples(const std::vector<ControlTriple>& t)
{
    Bytes out(t.size() * sizeof(ControlTriple));
    // The triples are copied in their memory layout. An empty vector may have a null data pointer,
    // which memcpy must not get.
    if (!t.empty()) std::memcpy(out.data(), t.data(), out.size());
    return out;
}

DeltaParts simpleDelta(const Bytes& oldData, const Bytes& newData)
{
    DeltaParts p;
    const size_t common = std::min(oldData.size(), newData.size());
    // Differences wrap modulo 256. Old {10, 20, 30} and new {12, 19, 30, 40} give diff {2, 255,
    // 0}, extra {40} and the triple {3, 1, 0}. If the new data is not longer, extra stays empty.
    for (size_t i = 0; i < common; ++i) p.diff.push_back(static_cast<uint8_t>(newData[i] - oldData[i]));
    p.extra.assign(newData.begin() + common, newData.end());
    p.control = triples({{static_cast<uint32_t>(common), static_cast<uint32_t>(newData.size() - common), 0}});
    return p;
}

TestBlock& PackageBuilder::add(TestBlock b)
{
    blocks.push_back(std::move(b));
    // The reference lasts only until the next block is added, since the vector may then move its
    // elements.
    return blocks.back();
}

TestBlock& PackageBuilder::whole(const std::wstring& path, const Bytes& content, uint8_t method)
{
    TestBlock b;
    b.path = path;
    b.type = kBlockWhole;
    b.method = method;
    b.content = content;
    b.resultSize = static_cast<uint32_t>(content.size());
    // Size and digest describe the unpacked content at this moment; changing `content` through the
    // returned reference does not update them.
    b.resultSha1 = digestOf(content);
    return add(std::move(b));
}

TestBlock& PackageBuilder::delta(const std::wstring& path, const Bytes& oldData, const Bytes& newData, uint8_t method)
{
    return deltaParts(path, oldData, simpleDelta(oldData, newData), newData, method);
}

TestBlock& PackageBuilder::deltaParts(const std::wstring& path, const Bytes& oldData, DeltaParts parts,
                                      const Bytes& expected, uint8_t method)
{
    TestBlock b;
    b.path = path;
    b.type = kBlockDelta;
    b.method = method;
    // The parts are not checked against `expected`, so a test can describe a delta that yields
    // something else.
    b.parts = std::move(parts);
    b.resultSize = static_cast<uint32_t>(expected.size());
    b.baseSha1 = digestOf(oldData);
    b.resultSha1 = digestOf(expected);
    return add(std::move(b));
}

TestBlock& PackageBuilder::folder(const std::wstring& path)
{
    TestBlock b;
    b.path = path;
    b.type = kBlockAddFolder;
    return add(std::move(b));
}

TestBlock& PackageBuilder::removed(const std::wstring& path)
{
    TestBlock b;
    b.path = path;
    b.type = kBlockRemovedFolder;
    return add(std::move(b));
}

TestBlock& PackageBuilder::nothing(const std::wstring& path)
{
    TestBlock b;
    b.path = path;
    b.type = kBlockNothing;
    return add(std::move(b));
}

void putU32(Bytes& b, size_t offset, uint32_t v)
{
    // memcpy allows unaligned offsets. The caller must keep offset + 4 within the buffer.
    std::memcpy(b.data() + offset, &v, 4);
}

uint32_t getU32(const Bytes& b, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

void sign(Bytes& package)
{
    // Only the bytes behind the header are hashed, so storing the digest in the header does not
    // alter what it covers. The package must be at least kHeaderSize long.
    Sha1Digest d = digestOf(Bytes(package.begin() + kHeaderSize, package.end()));
    std::memcpy(package.data() + offsetof(PackageHeader, bodySha1), d.data(), kSha1Size);
}

TestBlock& PackageBuilder::deltaFrom(const std::wstring& path, const std::wstring& source, const Bytes& oldData,
                                     const Bytes& newData, uint8_t method)
{
    TestBlock& b = delta(path, oldData, newData, method);
    b.type = kBlockDeltaFrom;
    b.source = source;
    return b;
}

Bytes PackageBuilder::build()
{
    // The header is only reserved here, because its offsets and counts are known at the end.
    Bytes out(kHeaderSize, 0);
    stringTableOffset_ = out.size();
    auto putString = [&](const std::wstring& text) {
        for (wchar_t c : text) {
            // Each character becomes two bytes, low byte first, and two zero bytes end the string.
            out.push_back(static_cast<uint8_t>(c & 0xFF));
            out.push_back(static_cast<uint8_t>(c >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    };
    // Paths go first and in block order, so a block's path index equals its own index.
    for (const TestBlock& b : blocks) putString(b.path);
    // The base paths of type-5 blocks follow, one string each.
    std::vector<uint32_t> sourceOf(blocks.size(), 0);
    uint32_t strings = static_cast<uint32_t>(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].type != kBlockDeltaFrom) continue;
        putString(blocks[i].source);
        // With three blocks, the first base path gets index 3 and the next 4. A preset sourceIndex
        // replaces only the stored number; the string is still written and counted, so later
        // indexes do not shift.
        sourceOf[i] = blocks[i].sourceIndex != UINT32_MAX ? blocks[i].sourceIndex : strings;
        ++strings;
    }
    blockTableOffset_ = out.size();
    out.resize(out.size() + kBlockDescriptionSize * blocks.size(), 0);
    layout_.assign(blocks.size(), BlockLayout{});

    for (size_t i = 0; i < blocks.size(); ++i) {
        const TestBlock& b = blocks[i];
        BlockLayout& l = layout_[i];
        l.entryOffset = blockTableOffset_ + kBlockDescriptionSize * i;
        l.dataOffset = out.size();
        if (b.type == kBlockWhole) {
            // Empty content stores no bytes at all, whereas an empty delta part still goes through
            // compress() and may produce some.
            Bytes packed = b.content.empty() ? Bytes() : compress(b.method, b.content);
            out.insert(out.end(), packed.begin(), packed.end());
        } else if (isDeltaBlock(b.type)) {
            // Space for the description comes before the parts. It is filled by offset afterwards,
            // as growing `out` may move its buffer.
            out.resize(out.size() + (b.type == kBlockDelta ? kDiffDescriptionSize : kDeltaFromSize), 0);
            const Bytes* raw[3] = {&b.parts.control, &b.parts.diff, &b.parts.extra};
            DiffDescription dd{};
            uint32_t* stored[3] = {&dd.controlStored, &dd.diffStored, &dd.extraStored};
            uint32_t* offset[3] = {&dd.controlOffset, &dd.diffOffset, &dd.extraOffset};
            uint32_t* unpacked[3] = {&dd.controlLength, &dd.diffLength, &dd.extraLength};
            for (int p = 0; p < 3; ++p) {
                Bytes packed = compress(b.method, *raw[p]);
                l.partOffset[p] = out.size();
                l.partLength[p] = packed.size();
                *offset[p] = static_cast<uint32_t>(out.size());
                *stored[p] = static_cast<uint32_t>(packed.size());
                *unpacked[p] = static_cast<uint32_t>(raw[p]->size());
                out.insert(out.end(), packed.begin(), packed.end());
            }
            // Only the unpacked lengths can be falsified; offsets and stored lengths stay true.
            if (b.overrideLengths) {
                dd.controlLength = b.controlLength;
                dd.diffLength = b.diffLength;
                dd.extraLength = b.extraLength;
            }
            std::memcpy(out.data() + l.dataOffset, &dd, sizeof(dd));
            if (b.type == kBlockDeltaFrom)
                std::memcpy(out.data() + l.dataOffset + kDiffDescriptionSize, &sourceOf[i], sizeof(uint32_t));
        }
        // For deltas the length covers just the description, since the parts are reached through
        // its offsets. Blocks without data get 0.
        l.dataLength = b.type == kBlockDelta       ? kDiffDescriptionSize
                       : b.type == kBlockDeltaFrom ? kDeltaFromSize
                                                   : out.size() - l.dataOffset;

        BlockDescription e{};
        e.pathIndex = static_cast<uint32_t>(i);
        e.type = b.type;
        e.storedLength = static_cast<uint32_t>(l.dataLength);
        e.dataOffset = static_cast<uint32_t>(l.dataOffset);
        e.resultSize = b.resultSize;
        std::memcpy(e.baseSha1, b.baseSha1.data(), kSha1Size);
        std::memcpy(e.resultSha1, b.resultSha1.data(), kSha1Size);
        e.method = b.method;
        std::memcpy(out.data() + l.entryOffset, &e, sizeof(e));
    }

    PackageHeader h{};
    h.fourcc = kPackageFourcc;
    h.version = version;
    h.blockCount = static_cast<uint32_t>(blocks.size());
    h.blockTableOffset = static_cast<uint32_t>(blockTableOffset_);
    h.stringCount = strings;
    h.stringTableOffset = static_cast<uint32_t>(stringTableOffset_);
    std::memcpy(out.data(), &h, sizeof(h));
    // Signing comes last: copying the header after it would overwrite the digest with zeros.
    sign(out);
    return out;
}

} // namespace difftest
