#include "PutFile.h"
#include "common/Handle.h"
#include "uninstaller/UninstallLog.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <regex>

namespace quelo {
namespace {

// Only text ended by CRLF counts as a line: "a\r\nb" gives just "a". A last line that was not
// finished therefore shows up as a missing line in the counts.
std::vector<std::wstring> linesOf(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t pos; (pos = text.find(L"\r\n", start)) != std::wstring::npos; start = pos + 2)
        lines.push_back(text.substr(start, pos - start));
    return lines;
}

std::string bytesOf(const std::wstring& path)
{
    std::string bytes;
    test::readFile(path, bytes);
    return bytes;
}

TEST(UninstallLog, NewFileStartsWithTheMarkAndStampsEveryLine)
{
    test::TempFolder dir(L"ulog");
    // Neither folder level exists yet and the path has no closing backslash, so the log has to
    // create the levels and add the separator itself.
    UninstallLog log(dir.path() + L"sub\\deeper");
    log.setFileName(L"unistV2.log");
    EXPECT_EQ(log.filePath(), dir.path() + L"sub\\deeper\\unistV2.log");
    log.write(L"first %s %d", L"text", 42);
    log.write(L"second");
    const std::string bytes = bytesOf(log.filePath());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    const auto lines = linesOf(test::readUtf16File(log.filePath()));
    ASSERT_EQ(lines.size(), 2u);
    // regex_match must cover the whole line, so nothing may stand before the stamp. Group 1 is the
    // message without it.
    const std::wregex stamped(LR"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*))");
    std::wsmatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, stamped)) << test::narrow(lines[0]);
    EXPECT_EQ(m[1].str(), L"first text 42");
    ASSERT_TRUE(std::regex_match(lines[1], m, stamped));
    EXPECT_EQ(m[1].str(), L"second");
}

TEST(UninstallLog, FileNameIsFixedOnceTheFileIsOpen)
{
    test::TempFolder dir(L"ulog");
    UninstallLog log(dir.path());
    EXPECT_EQ(log.filePath(), dir.path() + L"setup.log");
    log.write(L"x");
    // The first write has opened setup.log, so this later name must have no effect: both lines end
    // up in the same file.
    log.setFileName(L"other.log");
    log.write(L"y");
    EXPECT_FALSE(test::exists(dir.path() + L"other.log"));
    EXPECT_EQ(linesOf(test::readUtf16File(dir.path() + L"setup.log")).size(), 2u);
}

TEST(UninstallLog, KeepsASmallLogAndRestartsAnEmptyOrLargeOne)
{
    test::TempFolder dir(L"ulog");
    struct Case {
        const char* name;
        std::string before;
        bool kept;
    };
    // The lengths are given because the UTF-16 text is full of zero bytes, at which a plain C
    // string would end. The result is 16 bytes: the mark and seven characters of two bytes.
    const std::string earlier = std::string("\xFF\xFE", 2) + std::string("e\0a\0r\0l\0y\0\r\0\n\0", 14);
    std::string atLimit = earlier;
    // A file of exactly kRestartSize is still kept, so the limit itself belongs to the sizes that
    // are appended to.
    atLimit.resize(UninstallLog::kRestartSize, ' ');
    std::string overLimit = earlier;
    overLimit.resize(2 * 1024 * 1024, ' ');
    const Case cases[] = {
        {"small", earlier, true},
        {"at the limit", atLimit, true},
        {"empty", std::string(), false},
        {"2 MiB", overLimit, false},
    };
    for (const auto& c : cases) {
        // The index of the case names its folder, so no case sees the log of another.
        const std::wstring folder = dir.path() + std::to_wstring(&c - cases) + L"\\";
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
        ASSERT_TRUE(test::putFile(folder + L"setup.log", c.before)) << c.name;
        UninstallLog log(folder);
        log.write(L"this run");
        const std::string after = bytesOf(folder + L"setup.log");
        if (c.kept) {
            ASSERT_GT(after.size(), c.before.size()) << c.name;
            // The old bytes must form an unchanged prefix: the new line is appended, with nothing
            // rewritten.
            EXPECT_EQ(after.compare(0, c.before.size(), c.before), 0) << c.name;
        } else {
            const auto lines = linesOf(test::readUtf16File(folder + L"setup.log"));
            EXPECT_EQ(after.substr(0, 2), std::string("\xFF\xFE")) << c.name;
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_NE(lines[0].find(L"] this run"), std::wstring::npos) << c.name;
            // One line needs 22 characters of stamp, 8 of text and CRLF, which is 64 bytes plus
            // the mark. Anything near 2 MiB would mean that the old content survived.
            EXPECT_LT(after.size(), 200u) << c.name;
        }
    }
}

TEST(UninstallLog, CutsLongMessagesTo2047Characters)
{
    test::TempFolder dir(L"ulog");
    UninstallLog log(dir.path());
    const std::wstring longText(5000, L'x');
    log.write(L"%s", longText.c_str());
    // Exactly 2047 characters is the longest message that passes uncut. Both lines are thus 22 +
    // 2047 = 2069 characters long, as the stamp is not counted in the limit.
    log.write(L"%s", std::wstring(2047, L'y').c_str());
    const auto lines = linesOf(test::readUtf16File(dir.path() + L"setup.log"));
    ASSERT_EQ(lines.size(), 2u);
    const size_t stamp = std::wstring(L"[2026-01-01 00:00:00] ").size();
    EXPECT_EQ(lines[0].size(), stamp + 2047);
    EXPECT_EQ(lines[0].back(), L'x');
    EXPECT_EQ(lines[1].size(), stamp + 2047);
}

TEST(UninstallLog, LinesFromSeveralThreadsStayWhole)
{
    test::TempFolder dir(L"ulog");
    UninstallLog log(dir.path());
    std::vector<HANDLE> threads;
    struct Arg {
        UninstallLog* log;
        wchar_t mark;
    };
    static auto body = [](LPVOID p) -> DWORD {
        auto* a = static_cast<Arg*>(p);
        const std::wstring text(300, a->mark);
        for (int i = 0; i < 100; ++i) a->log->write(L"%s", text.c_str());
        return 0;
    };
    struct Thunk {
        static DWORD WINAPI run(LPVOID p) { return body(p); }
    };
    Arg args[4] = {{&log, L'a'}, {&log, L'b'}, {&log, L'c'}, {&log, L'd'}};
    std::vector<quelo::ScopedHandle> owners;
    for (auto& a : args) {
        threads.push_back(::CreateThread(nullptr, 0, &Thunk::run, &a, 0, nullptr));
        owners.emplace_back(threads.back());
    }
    ::WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 30000);
    owners.clear();
    const auto lines = linesOf(test::readUtf16File(dir.path() + L"setup.log"));
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& line : lines) {
        const std::wstring body = line.substr(line.find(L"] ") + 2);
        ASSERT_EQ(body.size(), 300u);
        EXPECT_EQ(body.find_first_not_of(body[0]), std::wstring::npos);
    }
}

} // namespace
} // namespace quelo
