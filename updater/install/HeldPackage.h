// A downloaded package held open from its check until its use. The data folder is the user's
// to write while the install run may be elevated, so with a publisher key a package is opened
// once with a share mode that lets others only read (no writing, deleting or renaming), its
// digests are taken from that open file, and the handle stays open until the package has been
// extracted or applied: the bytes used are the bytes checked. Extraction and the diff engine
// open the package by name for reading, which the share mode allows.
#pragma once
#include "common/Handle.h"
#include <string>

namespace quelo {

class HeldPackage {
public:
    // Opens `path` for reading, sharing reading only. With `movable` the handle may also
    // rename the file (moveTo), which others still cannot. False when it cannot be opened
    // (missing, or open for writing or deleting elsewhere) or is no plain file.
    bool open(const std::wstring& path, bool movable);
    // Reads the whole open file from its start: its MD5 (32 lower-case hex digits) and its
    // SHA-256 (64). False (both empty) when a read fails.
    bool digests(std::wstring& md5, std::string& sha256);
    // Renames the held file to `target` (same volume, replacing what is there) through the
    // handle, which stays open on it. Needs open(…, true).
    bool moveTo(const std::wstring& target);
    bool isOpen() const { return static_cast<bool>(m_file); }
    const std::wstring& path() const { return m_path; }
    void close() { m_file.reset(); }

private:
    ScopedHandle m_file;
    std::wstring m_path;
};

} // namespace quelo
