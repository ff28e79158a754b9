// The file layer handed to libmspack. Its own default layer opens files through the ANSI code
// page, so names outside it (and long paths) would fail; this one takes every file name as
// UTF-8 and opens it with the wide Win32 calls. Output files are opened with write sharing
// denied, as the extraction expects.
#pragma once

struct mspack_system;

namespace quelo {

// The process-wide layer; it holds no state, so one instance serves every decompressor.
mspack_system* wideMspackSystem();

} // namespace quelo
