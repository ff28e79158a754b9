// The reminder state in "versionIgnore_v2.xml" in the data folder: the versions the user
// asked never to be reminded of again, and the Remain flag that stops a timer check from
// asking again until the updater has started the product that was not running.
#pragma once
#include <string>
#include <vector>

namespace quelo {

class IgnoreList {
public:
    void setPath(const std::wstring& path) { path_ = path; }
    const std::wstring& path() const { return path_; }

    // Reads the file: Remain 1 and no entries when it is missing, not well-formed or has no
    // "ignoreVersion" root.
    void load();
    // Writes the state; false (and the file unchanged) when it cannot be written.
    bool save() const;
    // The file's exact text for the state, values escaped as XML requires.
    std::wstring compose() const;

    int remain() const { return remain_; }
    void setRemain(int remain) { remain_ = remain; }
    const std::vector<std::wstring>& entries() const { return entries_; }
    // Exact, case-sensitive comparison.
    bool contains(const std::wstring& entry) const;
    // Appends the entry when it is not listed yet; true when it was appended.
    bool add(const std::wstring& entry);

private:
    std::wstring path_;
    int remain_ = 1;
    std::vector<std::wstring> entries_;
};

} // namespace quelo
