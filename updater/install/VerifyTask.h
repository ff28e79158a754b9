// Checks a new version folder against its verification list: the list must belong to the
// version being installed, and every listed file must exist with the listed MD5.
#pragma once
#include "updater/install/VerifyReader.h"
#include <map>
#include <string>

namespace quelo {

class VerifyTask : public VerifyReader {
public:
    // Sets the folder variables ("%VERSION%" := versionFolder, "%INSTALL%" := installRoot,
    // each only when the folder exists), keeps the expected product version and version folder
    // name, and loads the list when it exists. True when the task can run: the list is usable,
    // a variable is set and both expectations are given.
    bool Init(const std::wstring& versionFolder, const std::wstring& installRoot, const std::wstring& listFile,
              const std::wstring& productVersion, const std::wstring& versionFolderName);
    // True when the list matches the expectations and every item passes.
    bool Run();
    const std::wstring& resultText() const { return m_resultText; }

    // The list belongs to this product, method, range, version and folder name.
    bool IsMatch();
    // Checks every item in order; stops at the first failure.
    bool ProcessFile();

private:
    std::map<std::wstring, std::wstring> m_variables;
    std::wstring m_productVersion;
    std::wstring m_versionFolderName;
    std::wstring m_resultText;
};

} // namespace quelo
