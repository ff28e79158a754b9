// The small-block memory pool every toolkit object and string block comes from.
// Requests up to 256 bytes are served from per-size free lists in constant time; each block
// carries a 16-bit header (chunk index and free bit) and a guard word after it, so a double
// release or a write past the end is caught when the block is released. Larger requests, and
// all requests once "/disablemempool" is on the command line, go to the process heap.
// All operations are safe for all threads.
#pragma once
#include <cstddef>
#include <cstdint>

void* mp_alloc(size_t size);
// Releases a pool block or a heap block; null does nothing.
void mp_free(void* p);
// The usable size: the block size for pool blocks, the heap's size otherwise.
size_t mp_size(void* p);
void* mp_realloc(void* p, size_t size);

// --- Introspection, for tests and the benchmark ---

// True when the command line holds "/disablemempool" in any letter case within its first
// 260 characters (the rule the pool applies to the process command line).
bool mp_commandLineDisablesPool(const wchar_t* commandLine);
// True when the pool forwards everything to the heap in this process.
bool mp_poolDisabled();
// True when p is a block of the pool (allocated or free).
bool mp_isPoolBlock(const void* p);
// The block size a request gets from the pool, 0 for requests that go to the heap.
size_t mp_blockSizeFor(size_t request);
// The number of chunks reserved so far, and the size of the last chunk of the size class
// that serves `request` (0 before its first chunk).
int mp_chunkCount();
size_t mp_lastChunkSizeFor(size_t request);

// Lowers the chunk limit (1024, also the most it can be) so that tests can reach the heap
// fallback; returns the previous limit.
int mp_setChunkLimit(int limit);

// A detected fault (double release, damaged guard) is reported by a message box and stops the
// process with a breakpoint trap. A hook installed here receives the message instead; the
// faulty operation then leaves the block untouched and returns (tests use this).
using MpReportHook = void (*)(const char* message);
MpReportHook mp_setReportHook(MpReportHook hook);
