// The verification list "updateverify.xml" that a version folder carries: which product and
// version the folder holds and which files it must contain, with their MD5.
#pragma once
#include <string>
#include <vector>

namespace quelo {

struct VerifySummary {
    std::wstring ProductName;
    std::wstring ProductVersion;
    std::wstring VersionPath;
    int VerifyRange = 0;
    std::wstring VerifyMethod;
    std::wstring LastUpdate;

    // ProductName, ProductVersion, VersionPath and VerifyMethod set and VerifyRange not 0.
    bool complete() const;
};

struct VerifyItem {
    std::wstring FileName;
    std::wstring Path; // "%VERSION%" or "%INSTALL%", optionally followed by more path
    std::wstring MD5;

    // All three set and MD5 32 hexadecimal digits (either case).
    bool valid() const;
};

class VerifyReader {
public:
    // Reads the list; true when the summary is complete and at least one valid item was read.
    // Invalid items are logged and left out.
    bool Load(const std::wstring& filePath);

    const VerifySummary& summary() const { return m_summary; }
    const std::vector<VerifyItem>& items() const { return m_items; }

protected:
    VerifySummary m_summary;
    std::vector<VerifyItem> m_items;
};

} // namespace quelo
