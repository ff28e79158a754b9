/*
 * Cuts the command line into tokens once, in the constructor; both lookups then scan that list
 * from the front, so a switch's value is simply the token behind it.
 */
#include "CommandLineArgs.h"

namespace quelo {
namespace {
bool isSeparator(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'=';
}
} // namespace

CommandLineArgs::CommandLineArgs(const std::wstring& commandLine)
{
    const size_t n = commandLine.size();
    size_t i = 0;
    while (i < n) {
        if (isSeparator(commandLine[i])) {
            ++i;
            continue;
        }
        std::wstring token;
        // A quote counts only at the start of a token: -path="C:\My App" works because "=" has
        // already ended the switch.
        if (commandLine[i] == L'"') {
            const size_t close = commandLine.find(L'"', i + 1);
            if (close != std::wstring::npos) {
                // A pair of quotes with nothing between still adds an empty token, which keeps the
                // next switch from being read as the value.
                tokens_.push_back(commandLine.substr(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
            ++i; // an unmatched quote is dropped; the token ends at the next separator
        }
        while (i < n && !isSeparator(commandLine[i])) token.push_back(commandLine[i++]);
        tokens_.push_back(token);
    }
}

bool CommandLineArgs::has(const std::wstring& name) const
{
    for (const auto& t : tokens_)
        if (t == name) return true;
    return false;
}

std::wstring CommandLineArgs::valueOf(const std::wstring& name) const
{
    for (size_t i = 0; i < tokens_.size(); ++i)
        if (tokens_[i] == name) return i + 1 < tokens_.size() ? tokens_[i + 1] : std::wstring();
    return {};
}

} // namespace quelo
