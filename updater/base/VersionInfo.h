// The parsed records of an offered version and of one of its packages, as the version check
// reads them from the version description file and the downloader, the download state file
// and the installer carry them on.
#pragma once
#include <string>
#include <vector>

namespace quelo {

struct PackInfo {
    std::wstring name; // file name in the download folder (from the server: check before use)
    std::wstring url;  // location relative to the download hosts
    int ver = 0;       // FileVer: tells an earlier download of the same name apart
    int type = 0;
    std::string fileMD5; // carried into the download state file, never compared
    std::string packMD5; // MD5 of the package file, lower-case hexadecimal
    // SHA-256 of the package file (lower-case hexadecimal) from a signed version file; empty
    // in unsigned mode, where the attribute is not read.
    std::string packSHA256;
};

struct VersionInfo {
    std::wstring domain;
    std::wstring note; // release note text, empty when none could be fetched
    std::wstring verNo;
    std::vector<PackInfo> packs;
    std::wstring dir; // the folder to install into; VerNo when the file names none
    int optional = 1;
    int silence = 0;     // the silence level of the check reply
    std::wstring uniVer; // the target version of the update
    PackInfo patch;      // the binary diff package; all empty when there is none
};

} // namespace quelo
