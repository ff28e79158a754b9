// Assign names ("lugui", "home", "uninstall"...) that resource paths begin with, and the
// resolution of such a path into a scheme path ("dll:///..." or "file:///...").
#pragma once
#include <map>
#include <string>

class LuAssignLib {
public:
    // The process-wide table, filled with the default assigns on first use.
    static LuAssignLib& instance();

    // Adds an assign; a new value for a known name replaces the old one.
    void addAssign(const std::wstring& name, const std::wstring& value);
    bool hasAssign(const std::wstring& name) const;

    // Expands leading assigns (assigns may refer to other assigns), then turns backslashes into
    // "/" and drops trailing "/". A drive letter ("C:") and unknown names stop the expansion.
    std::wstring resolve(const std::wstring& path) const;

    // The default assigns for a program in `programFolder` (exposed so tests can check them
    // without moving the test program).
    static std::map<std::wstring, std::wstring> defaultsFor(const std::wstring& programFolder);

private:
    LuAssignLib();
    std::map<std::wstring, std::wstring> assigns_;
};
