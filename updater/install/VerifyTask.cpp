/*
 * Decides whether a built version folder is what its verification list describes. Init stores the
 * expectations and folder variables and loads the list through the base class; Run then asks
 * IsMatch whether the list belongs to this version, and only after that lets ProcessFile hash the
 * files. Init has to come before Run, since both later checks work on the members it fills. When
 * Run returns false, the result text says which comparison or file failed.
 */
#include "updater/install/VerifyTask.h"
#include "updater/install/InstallText.h"
#include "common/InstallNames.h"
#include "common/Md5.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "updater/base/UpdateLog.h"
#include <windows.h>

namespace quelo {

namespace {

const wchar_t kVersionVariable[] = L"%VERSION%";
const wchar_t kInstallVariable[] = L"%INSTALL%";

} // namespace

bool VerifyTask::Init(const std::wstring& versionFolder, const std::wstring& installRoot, const std::wstring& listFile,
                      const std::wstring& productVersion, const std::wstring& versionFolderName)
{
    WriteLog(L"VerifyTask::Init, strVersionFolder=%s, strInstallRootPath=%s, strVerifyFilePath=%s, "
             L"strProductVersion=%s, strVersionFolder=%s",
             versionFolder.c_str(), installRoot.c_str(), listFile.c_str(), productVersion.c_str(),
             versionFolderName.c_str());
    // Every member is reset first, the inherited ones included, because Load is skipped when the
    // list file doesn't exist and would then leave an earlier list in place.
    m_summary = VerifySummary{};
    m_items.clear();
    m_variables.clear();
    m_productVersion.clear();
    m_versionFolderName.clear();
    m_resultText.clear();
    // A folder that doesn't exist leaves its variable undefined.
    if (folderExists(versionFolder)) m_variables[kVersionVariable] = versionFolder;
    if (folderExists(installRoot)) m_variables[kInstallVariable] = installRoot;
    m_productVersion = productVersion;
    m_versionFolderName = versionFolderName;
    // The result of Load isn't needed here: the return expression below tests the same summary and
    // item conditions together with the values given by the caller.
    if (fileExists(listFile)) Load(listFile);
    return m_summary.complete() && !m_items.empty() && !m_variables.empty() && !m_productVersion.empty() &&
           !m_versionFolderName.empty();
}

bool VerifyTask::IsMatch()
{
    // These three are compared with constants in the code, the ones below with what Init was
    // given. Letter case is ignored in the texts, but the range must be exactly 1.
    if (!EqualsNoCaseAscii(m_summary.ProductName, L"Quelo") || !EqualsNoCaseAscii(m_summary.VerifyMethod, L"MD5") ||
        m_summary.VerifyRange != 1) {
        WriteLog(L"VerifyTask::IsMatch, Leave, Established Attribute Match Failed, strProductName=%s, "
                 L"strVerifyMethod=%s, nVerifyRange=%d",
                 m_summary.ProductName.c_str(), m_summary.VerifyMethod.c_str(), m_summary.VerifyRange);
        return false;
    }
    // Versions are compared as text, not as numbers, so "5.1" and "5.1.0" don't match.
    if (!EqualsNoCaseAscii(m_summary.ProductVersion, m_productVersion) ||
        !EqualsNoCaseAscii(m_summary.VersionPath, m_versionFolderName)) {
        WriteLog(L"VerifyTask::IsMatch, Leave, Dynamic Attribute Match Failed, strProductVersion=[%s, %s], "
                 L"strVersionFolder=[%s, %s]",
                 m_summary.ProductVersion.c_str(), m_productVersion.c_str(), m_summary.VersionPath.c_str(),
                 m_versionFolderName.c_str());
        return false;
    }
    WriteLog(L"VerifyTask::IsMatch, Leave, SUCCESS");
    return true;
}

bool VerifyTask::Run()
{
    m_resultText.clear();
    bool result;
    // The cheap comparison of attributes comes first; a list for another version is refused
    // without hashing a single file.
    if (!IsMatch()) {
        m_resultText =
            FormatInstallText(L"VerifyTask::Run, IsMatch Failed, strProductName=%s, strProductVersion=[%s, %s], "
                              L"strVersionFolder=[%s, %s], nVerifyRange=%d, strVerifyMethod=%s, strLastUpdate=%s",
                              m_summary.ProductName.c_str(), m_summary.ProductVersion.c_str(), m_productVersion.c_str(),
                              m_summary.VersionPath.c_str(), m_versionFolderName.c_str(), m_summary.VerifyRange,
                              m_summary.VerifyMethod.c_str(), m_summary.LastUpdate.c_str());
        result = false;
    } else if (m_items.empty()) {
        // Init returns false for an empty list, so a caller that stops on that result doesn't
        // reach this branch.
        result = true;
        WriteLog(L"VerifyTask::Run, Verify List Empty, SKIP, bResult=%d", 1);
    } else {
        result = ProcessFile();
    }
    WriteLog(L"VerifyTask::Run, Leave, bResult=%d", result ? 1 : 0);
    return result;
}

bool VerifyTask::ProcessFile()
{
    int count = 0;
    bool result = true;
    for (const VerifyItem& item : m_items) {
        // Works on a copy, so the failure text can show the path as listed next to the path it
        // became.
        std::wstring folder = item.Path;
        for (auto& c : folder)
            if (c == L'/') c = L'\\';
        bool adjusted = false;
        bool exists = false;
        std::wstring actualMd5;
        std::wstring file;
        bool known = false;
        // Finds the variable between two percent signs. With the version folder "D:\Q\5.1", the
        // path "%INSTALL%/bin" first becomes "%INSTALL%\bin"; first is 0 and second is 8, so the 9
        // characters "%INSTALL%" are cut out, exchanged for "%VERSION%" and replaced by the
        // folder, which gives "D:\Q\5.1\bin\". A path with fewer than two percent signs leaves
        // known false and fails the item.
        const size_t first = folder.find(L'%');
        const size_t second = first == std::wstring::npos ? std::wstring::npos : folder.find(L'%', first + 1);
        if (second != std::wstring::npos) {
            std::wstring variable = folder.substr(first, second - first + 1);
            if (EqualsNoCaseAscii(variable, kInstallVariable)) {
                // Files the list places under the install root are checked where this version
                // keeps them: in the new version folder.
                variable = kVersionVariable;
                // Remembered because the launcher's name is exchanged only for entries that were
                // listed under the install root.
                adjusted = true;
            }
            const auto found = m_variables.find(variable);
            if (found != m_variables.end()) {
                known = true;
                folder.replace(first, second - first + 1, found->second);
                folder = withTrailingBackslash(folder);
                // The launcher the install root holds as "Quelo.exe" ships in the version
                // folder under its build name.
                file =
                    folder + (adjusted && EqualsNoCaseAscii(item.FileName, kQueloExe) ? L"Quelo4.exe" : item.FileName);
                exists = fileExists(file);
                if (exists) actualMd5 = Md5OfFile(file);
            }
        }
        // The digests are compared without regard to case, since valid() accepts both. An empty
        // digest, as for a file that wasn't hashed, fails the item.
        if (known && exists && !actualMd5.empty() && EqualsNoCaseAscii(actualMd5, item.MD5)) {
            ++count;
            continue;
        }
        // Read before the text is formatted and logged, because those calls may change the
        // thread's last error.
        const DWORD error = ::GetLastError();
        m_resultText = FormatInstallText(
            L"VerifyTask::ProcessFile, strEnvirPath=%s, strActualPath=%s, bAdjust=%d, strFilePath=%s, "
            L"bExist=%d, strActualMD5=%s, strRequiredMD5=%s, bVerified=%d, dwErrorCode=%d",
            item.Path.c_str(), folder.c_str(), adjusted ? 1 : 0, file.c_str(), exists ? 1 : 0, actualMd5.c_str(),
            item.MD5.c_str(), 0, static_cast<int>(error));
        // The text is passed as an argument, not as the format, because it contains paths such as
        // "%VERSION%" whose percent signs would be taken for conversions.
        WriteLog(L"%s", m_resultText.c_str());
        result = false;
        // Stopping here keeps the result text on the first failed item; count then holds the items
        // that passed before it.
        break;
    }
    WriteLog(L"VerifyTask::ProcessFile, Leave, nVerifyCount=%d, bResult=%d", count, result ? 1 : 0);
    return result;
}

} // namespace quelo
