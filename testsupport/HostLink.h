// Links for tests, made and removed from the host side: Wine's CreateSymbolicLinkW makes
// nothing, and no Win32 call removes a host link to a folder as a link. Under Wine a host link
// to a folder shows to Win32 with the reparse-point attribute, like a junction on Windows; a
// link to a file shows as a plain file.
#pragma once
#include <string>

namespace quelo::test {

// Makes a symbolic link at `link` (a Windows path whose parent folder exists) to the folder
// `target`, and waits until the program sees it as a link. False when it did not appear.
bool makeHostFolderLink(const std::wstring& link, const std::wstring& target);

// Makes a symbolic link at `link` to `target` (a file or a folder; no trailing backslash on
// either) and waits until `link` shows. False when it did not.
bool makeHostLink(const std::wstring& target, const std::wstring& link);

// Removes the link at `link` (not what it points at) and waits until it is gone. True also
// when `link` is not a link.
bool removeHostLink(const std::wstring& link);

// Removes the host path `hostLink` (a link, never followed) and waits until `watched`, the
// name the program sees it by, is gone.
bool removeHostPath(const std::string& hostLink, const std::wstring& watched);

// True when the path exists and is a link.
bool isFolderLink(const std::wstring& path);

// A host link that goes with the object, as a link: a folder walk never meets it afterwards.
class ScopedHostLink {
public:
    ScopedHostLink() = default;
    ScopedHostLink(const ScopedHostLink&) = delete;
    ScopedHostLink& operator=(const ScopedHostLink&) = delete;
    ~ScopedHostLink();
    bool make(const std::wstring& target, const std::wstring& at);

private:
    std::wstring link_;
    std::string host_;
};

// A drive letter of the prefix mapped to a folder, as a second drive naming it; the mapping
// goes with the object.
struct MappedDrive {
    std::wstring root; // "Q:\"
    std::string hostLink;
    MappedDrive() = default;
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;
    ~MappedDrive();
};

// Maps a free drive letter (P: to Y:) to `folder`; the drive is ours only once it shows the
// folder itself (another test process may take the same letter at the same moment).
bool mapDrive(const std::wstring& folder, MappedDrive& out);

} // namespace quelo::test
