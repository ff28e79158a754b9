// The download state file "dlstate.xml" in the download folder: which version is being
// downloaded, which packages are complete and verified, and whether the whole download is.
// The downloader writes it after every package and once more with the completion mark; the
// installer and the launcher read it; the installer rewrites it in the reset form.
//
// Text written:
//   <?xml version="1.0" ?>
//   <version ver=".." optional="1" RID=".." SID=".." Silence="0" Path=".." sourceVer=".."
//            targetVer=".." UID="0" PatchMode="2">          (one line)
//   \t<pack name=".." ver="1" PackMD5=".." FileMD5=".." url=".." type="0"/>   (per package)
//   <state flag="ok"/>                                       (only when complete)
//   </version>                                               (no line feed after it)
// Values are XML-escaped; the file is replaced in one rename, so a reader never meets half of
// it. The file is UTF-8, whoever wrote it: the text is stored from its UTF-16 form as UTF-8
// and every reader decodes it so, whatever the system code page (a package named in Chinese
// reads back as the same name on code page 1252 and on 936).
//
// This is the one reader and the one writer of the file: the downloader, the installer, the
// update core and the product launcher all go through them.
#pragma once
#include <string>
#include <vector>
#include "installstate/PackInfo.h"

namespace quelo {

// The root attributes.
struct DownloadStateRoot {
    std::wstring ver; // verNo of the version
    int optional = 1;
    std::wstring RID;
    std::wstring SID;
    int Silence = 0;
    std::wstring Path; // the folder name to install into
    std::wstring sourceVer;
    std::wstring targetVer; // uniVer of the version
    int UID = 0;
    unsigned int PatchMode = 0;
};

// A state file as its readers see it.
struct DownloadStateFile {
    bool hasRoot = false;        // a well-formed document with a "version" root
    DownloadStateRoot root;      // all empty or 0 in the reset form
    std::wstring stateFlag;      // "ok" for a complete download
    std::vector<PackInfo> packs; // the pack lines
    bool complete() const { return stateFlag == L"ok"; }
};

// Reads the file once: the root attributes, the state flag and the pack lines. False, with
// `out` empty (no packs), when the file is missing, not well-formed or has no "version" root.
bool ReadDownloadState(const std::wstring& stateFile, DownloadStateFile& out);
// Rewrites the file in the reset form the installer uses when it withdraws completion:
// a root without attributes, the pack lines, <state flag=""/>. On success `out`, when given,
// becomes what a reader now reads from the file.
bool WriteDownloadStateReset(const std::wstring& stateFile, const std::vector<PackInfo>& packs,
                             DownloadStateFile* out = nullptr);

// The downloader's record of one download.
class DownloadState {
public:
    // Sets the state file; the download folder is its folder part (with the backslash).
    void setFile(const std::wstring& stateFile);
    const std::wstring& file() const { return m_file; }
    const std::wstring& folder() const { return m_folder; }

    DownloadStateRoot root;
    std::vector<PackInfo> targets;   // the packages the version needs
    std::vector<PackInfo> completed; // downloaded and verified

    // The file's text for the completed list, with the completion mark when `complete`.
    std::wstring Compose(bool complete) const;
    // Writes the file; true when written. With no file set, nothing and false.
    bool Write(bool complete);
    // Rebuilds the completed list from the file, keeping only entries whose file exists in the
    // download folder and whose MD5 equals both the entry's and its target's PackMD5.
    void Load();
    // Records a finished package (replacing an entry of the same name) and writes the file
    // without the completion mark.
    void MarkDownloaded(const PackInfo& pack);
    // The target packages still to fetch, in target order; `completedCount` gets the size of
    // the completed list. A completed entry whose file no longer matches is deleted.
    std::vector<PackInfo> PendingPacks(size_t* completedCount = nullptr);
    // True when no target needs fetching (loads the file first when nothing is recorded yet).
    // An empty target list is never done: there is nothing that could have been fetched.
    bool AllDone();

private:
    std::wstring m_file;
    std::wstring m_folder;
};

} // namespace quelo
