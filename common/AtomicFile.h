// Rewriting a state file so that a reader or a crash never meets a half-written one: the new
// bytes go to a temporary file in the same folder, are flushed, and the temporary file then
// replaces the old one in one rename. Until that rename the old file is untouched.
#pragma once
#include <string>

namespace quelo {

// Writes `bytes` as the whole content of `path`. False, with the old file (if any) left as
// it was and no temporary file left behind, when any step fails (the last error tells why).
// While another process holds the old file open without delete sharing, the replace is
// retried for up to kReplaceRetryMs. Temporary files that earlier saves of `path` left behind
// when their process ended mid-save are removed first.
bool replaceFileAtomically(const std::wstring& path, const std::string& bytes);

constexpr unsigned long kReplaceRetryMs = 3000;

// Test seam: called with the temporary file's path after it is written and flushed, before it
// replaces the target. Tests use it to end a process between the two steps.
using AtomicReplaceHook = void (*)(const std::wstring& temporaryPath);
void setAtomicReplaceHook(AtomicReplaceHook hook);

} // namespace quelo
