// The uninstaller's command line as a list of tokens. Blank, tab, newline and "=" separate
// tokens, so "-path=X" and "-path X" read alike; a token that begins with a double quote runs
// to the next one (quotes dropped). Switch names compare exactly, case included.
#pragma once
#include <string>
#include <vector>

namespace quelo {

class CommandLineArgs {
public:
    explicit CommandLineArgs(const std::wstring& commandLine);

    bool has(const std::wstring& name) const;
    // The token after the first one equal to `name`; empty when `name` is absent or last.
    std::wstring valueOf(const std::wstring& name) const;
    const std::vector<std::wstring>& tokens() const { return tokens_; }

private:
    std::vector<std::wstring> tokens_;
};

} // namespace quelo
