// The identity of a file or folder as the file system knows it: the volume serial and file
// index of an open handle. Two names of one folder (another spelling, a link, a second drive
// letter, a share) give one identity where their texts differ; the diff engine and the
// uninstaller compare folders by it.
#pragma once
#include <windows.h>
#include <string>

namespace quelo {

struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FileIdentity& o) const
    {
        return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow;
    }
    bool operator<(const FileIdentity& o) const
    {
        if (volume != o.volume) return volume < o.volume;
        if (indexHigh != o.indexHigh) return indexHigh < o.indexHigh;
        return indexLow < o.indexLow;
    }
    // Whether the two may name one file or folder: the same file index, whatever volume serial
    // each showed. Under Wine the serial comes from the process's cached view of the drive
    // letters and changes with it while drives come and go, so two names of one folder can show
    // two serials. Checks that refuse something take this weaker match: a match of two files on
    // different volumes only refuses more.
    bool maySame(const FileIdentity& o) const { return indexHigh == o.indexHigh && indexLow == o.indexLow; }
};

// The identity of what `path` names, links followed (the handle is opened for its attributes
// only, with backup semantics so that folders open too). False when the path cannot be opened.
bool pathIdentity(const std::wstring& path, FileIdentity& out);
// The same for a file or folder already open.
bool fileIdentityOf(HANDLE file, FileIdentity& out);

} // namespace quelo
