/*
 * Turns the arguments into a CommandLine in one pass: the first word picks the command and how
 * many paths it needs, and the rest are sorted into paths and options in whatever order they come.
 * Method and version values go through small parsers that write their output only on success. The
 * counts are checked after the loop, and the run functions in Commands.cpp rely on that when they
 * index `paths` without a check of their own.
 */
#include "tools/diffpack/CommandLine.h"

#include "diffengine/DiffFormat.h"

namespace diffpack {

// The header's extern declaration gives this constant external linkage; without it a const at
// namespace scope would be private to this file.
const wchar_t kUsageText[] =
    L"usage:\n"
    L"  quelodiff make <old folder> <new folder> <package> [--method stored|bzip2|lzma] [--format-version N]\n"
    L"                 [--cross-file]\n"
    L"      writes the diff package that turns the old version into the new one; by default each\n"
    L"      block takes the smallest of the three methods; N is 0, 1 or 2 (default 2); --cross-file\n"
    L"      lets a new file start from another old file that holds more of it (block type 5, which\n"
    L"      appliers before it refuse)\n"
    L"  quelodiff apply <base folder> <package> <new folder>\n"
    L"      builds the new folder from the base folder and the package\n"
    L"  quelodiff info <package>\n"
    L"      checks the package and lists its blocks\n"
    L"exit codes: 0 success, 1 bad arguments, 2 the command failed\n";

namespace {

// Matching is exact and case-sensitive. MethodChoice::Smallest has no spelling here: it is what
// remains when the option is absent.
bool parseMethod(const std::wstring& v, MethodChoice& m)
{
    if (v == L"stored")
        m = MethodChoice::Stored;
    else if (v == L"bzip2")
        m = MethodChoice::Bzip2;
    else if (v == L"lzma")
        m = MethodChoice::Lzma;
    else
        return false;
    return true;
}

bool parseVersion(const std::wstring& v, uint32_t& out)
{
    // Nine digits at most keep the sum below from overflowing: 999,999,999 fits in 32 bits.
    // Leading zeros pass, so "002" gives 2.
    if (v.empty() || v.size() > 9) return false;
    uint32_t n = 0;
    for (wchar_t c : v) {
        if (c < L'0' || c > L'9') return false;
        n = n * 10 + static_cast<uint32_t>(c - L'0');
    }
    if (n > diffengine::kMaxPackageVersion) return false;
    out = n;
    return true;
}

} // namespace

bool parseCommandLine(int argc, wchar_t** argv, CommandLine& cmd, std::wstring& error)
{
    // Starts from the defaults, so nothing from an earlier parse into the same object survives.
    cmd = CommandLine{};
    if (argc < 2) {
        error = L"no command given";
        return false;
    }
    const std::wstring name = argv[1];
    size_t expected = 0;
    if (name == L"make") {
        cmd.command = CommandLine::Make;
        expected = 3;
    } else if (name == L"apply") {
        cmd.command = CommandLine::Apply;
        expected = 3;
    } else if (name == L"info") {
        cmd.command = CommandLine::Info;
        expected = 1;
    } else if (name == L"help" || name == L"--help" || name == L"-h" || name == L"/?") {
        cmd.command = CommandLine::Help;
    } else {
        error = L"unknown command \"" + name + L"\"";
        return false;
    }

    bool methodSeen = false, versionSeen = false;
    for (int i = 2; i < argc; ++i) {
        const std::wstring arg = argv[i];
        // Only two dashes mark an option; "-x" is taken as a path.
        if (arg.size() < 2 || arg.compare(0, 2, L"--") != 0) {
            cmd.paths.push_back(arg);
            continue;
        }
        std::wstring option = arg, value;
        bool hasValue = false;
        // Splits at the first '=', so "--method=lzma" gives "--method" and "lzma". "--method="
        // counts as having an empty value, which the parser refuses, rather than taking the next
        // argument.
        const size_t eq = arg.find(L'=');
        if (eq != std::wstring::npos) {
            option = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const bool known = option == L"--method" || option == L"--format-version" || option == L"--cross-file";
        if (!known || cmd.command != CommandLine::Make) {
            error = L"unknown option \"" + option + L"\" for " + name;
            return false;
        }
        if (option == L"--cross-file") {
            if (hasValue || cmd.crossFile) {
                error = hasValue ? L"--cross-file takes no value" : L"--cross-file given twice";
                return false;
            }
            cmd.crossFile = true;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                error = L"option " + option + L" needs a value";
                return false;
            }
            // The next argument is the value whatever it looks like: "--method --cross-file" fails
            // as an unknown method.
            value = argv[++i];
        }
        if (option == L"--method") {
            // The repeat test comes first, so a second --method is refused even when its value is
            // valid.
            if (methodSeen || !parseMethod(value, cmd.method)) {
                error =
                    methodSeen ? L"--method given twice" : L"unknown method \"" + value + L"\" (stored, bzip2 or lzma)";
                return false;
            }
            methodSeen = true;
        } else {
            if (versionSeen || !parseVersion(value, cmd.formatVersion)) {
                error = versionSeen ? L"--format-version given twice"
                                    : L"invalid format version \"" + value + L"\" (0, 1 or 2)";
                return false;
            }
            versionSeen = true;
        }
    }
    if (cmd.command == CommandLine::Help) {
        if (!cmd.paths.empty()) {
            error = L"help takes no arguments";
            return false;
        }
        return true;
    }
    // Counted only now because options may stand between the paths. `expected` is 3 for make and
    // apply, 1 for info.
    if (cmd.paths.size() != expected) {
        error = name + L" needs " + std::to_wstring(expected) + (expected == 1 ? L" argument" : L" arguments") +
                L", got " + std::to_wstring(cmd.paths.size());
        return false;
    }
    for (const std::wstring& p : cmd.paths) {
        if (p.empty()) {
            error = L"empty path argument";
            return false;
        }
    }
    return true;
}

} // namespace diffpack
