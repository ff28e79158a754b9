// The update status code: how far an update got and why it stopped. Codes are grouped by
// hundreds: 1xx check, 2xx download, 3xx install, 4xx environment, 9xx success. The failing
// worker stores its code through its observer; only the success codes are set (and logged)
// through CUpdateCore::SetStatusCode.
#pragma once

namespace quelo {

enum UpdateStatusCode : unsigned int {
    US_None = 0, // nothing has failed yet in the current step

    US_CheckFail = 100,       // [UE_Check4Update] no update server answered the version check
    US_VersionFileFail = 101, // [UE_Download4Update] / [UE_XMLContentInvalid] version file unavailable on every host
    US_NoUsableVersion = 103, // [UE_XMLContentInvalid] the version file holds no usable version
                              // (signed mode: also a package without PackSHA256)
    US_Signature = 105,       // [UE_Signature] no download host gave a version file with a valid
                              // signature (missing, malformed, another key or release, or replayed)
    US_Rollback = 106,        // [UE_VersionRollback] the signed file offers a version older than
                              // the installed one; nothing is downloaded

    US_CabDownload = 200,    // [UE_CabDownload] fetching a package failed on every host
    US_UpToDate = 201,       // [UE_UpToDate] nothing to fetch
    US_DownloadCancel = 202, // the download was cancelled
    US_HttpSocket = 203,     // [UE_HttpSocket] the request for a package failed
    US_FileVerify = 204,     // [UE_FileVerify] a fetched package did not match its MD5 (or its SHA-256)
    US_FileOperate = 205,    // [UE_FileOperate] creating or writing a package file failed
    US_FolderCreate = 206,   // [UE_FolderCreate] creating the download folder failed

    US_FolderLost = 300,          // [UE_FolderLost] the download folder is missing or empty
    US_InstallDirEmpty = 301,     // [UE_InstallDirEmpty] the new version folder is not set
    US_DownloadInvalid = 302,     // [UE_DownloadInvalid] the download is not complete
    US_DownloadedPackEmpty = 303, // [UE_DownloadedPackEmpty] the download state lists no package
    US_UnZipFileFail = 304,       // [UE_UnZipFileFail] extracting a cabinet failed
    US_MoveStagedFail = 306,      // moving the staged files into the new version folder failed
    US_InvalidPatchFile = 307,    // [UE_InvalidPatchFile] a package is missing or does not match its MD5
                                  // (signed mode: the kept signed file or a package's SHA-256)
    US_VerifyFail = 308,          // the installed files failed verification
    US_PatchStageFail = 309,      // staging the binary diff package failed, or there was none
    US_PatchApplyFail = 310,      // applying the binary diff package failed
    US_SwitchFail = 311,          // the installed version could not be made current ("Launcher.xml")

    US_DiskFull = 400, // [UE_DiskFull] not enough free disk space

    US_DownloadOk = 900, // a download completed with packages fetched in this run
    US_InstallOk = 901,  // the install succeeded
};

// The environment failures (4xx) that hold back the next unforced check for a day.
inline bool isEnvironmentFailure(unsigned int code)
{
    return code >= 400 && code <= 499;
}

// Results of the version check, in its log and its return value.
enum CheckResult : int {
    CR_NewVersion = 0,
    CR_NoNewVersion = 1,
    CR_CheckFail = 2,
    CR_UserCancel = 3,
};

// What the controller learns when it asks whether a complete download may be installed.
enum InstallPermission : unsigned int {
    IP_NoDownload = 2,  // no complete download for the running version waits: check again
    IP_Install = 200,   // allowed, no server answered, or the download could not be dropped
    IP_Withdrawn = 204, // the server withdrew the version; the download state is dropped
    IP_NotNow = 214,    // the server answered 214
};

} // namespace quelo
