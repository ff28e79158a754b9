// One package of a version: as the version description file offers it, as the download state
// file records it once it is downloaded and verified, and as the installer takes it from there.
#pragma once
#include <string>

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

} // namespace quelo
