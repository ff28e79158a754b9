/*
 * Checks the update log through the files it leaves in temporary folders: the line layout, the
 * size at which a file is begun again, the cut of long messages and the change of folder. A
 * typical test points a local UpdateLog at the fixture's folder, writes a few messages, then reads
 * the file back as bytes or as lines split at CR LF. Two further tests write 800 lines at once,
 * from four threads sharing one log and from two processes sharing one file, and match every line
 * against a pattern. The process test needs updatelog_writer.exe beside the test programs.
 */
#include "updater/base/UpdateLog.h"
#include "common/Handle.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <regex>
#include <set>

using namespace quelo;
using quelo::test::narrow;
using quelo::test::TempFolder;

namespace {

// Splits the text into lines ended by CR LF; whatever follows the last CR LF is the last entry.
std::vector<std::wstring> lines(const std::wstring& text)
{
    std::vector<std::wstring> out;
    size_t start = 0;
    for (size_t pos; (pos = text.find(L"\r\n", start)) != std::wstring::npos; start = pos + 2)
        out.push_back(text.substr(start, pos - start));
    // A text that ends with CR LF adds no empty last entry, so the number of entries equals the
    // number of finished lines; the counts of 2 and 800 below rely on this.
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// What one writing thread gets. It points to the test's own log, so both the log and this record
// must outlive the thread.
struct Arg {
    UpdateLog* log;
    int id;
};

// Writes 200 lines, so four threads give the 800 that the test counts.
DWORD WINAPI writeLines(LPVOID p)
{
    Arg* a = static_cast<Arg*>(p);
    for (int i = 0; i < 200; ++i) a->log->write(L"thread=%d, line=%d, padding=%s", a->id, i, L"..........");
    return 0;
}

// The test framework builds a new fixture for each test, so every test starts with a folder of its
// own and no log file in it.
class UpdateLogFile : public ::testing::Test {
protected:
    TempFolder dir{L"log"};
    std::wstring file() const { return dir / L"Update.log"; }
};

TEST_F(UpdateLogFile, LineFormatWithBomPidAndThread)
{
    {
        // The inner scope destroys the log before the file is read.
        UpdateLog log;
        log.setPath(dir.path());
        log.write(L"CUpdateCtrl::DoUpdate, CmdLine=%s, StartProc=%d", L"-check", 1);
        log.write(L"Ends with its own line feed.\n");
    }
    const std::string bytes = test::readFileOrEmpty(file());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
    const auto ls = lines(test::readUtf16File(file()));
    ASSERT_EQ(ls.size(), 2u);
    // The test writes on its own thread, so the expected ids are those of the current process and
    // thread. The brackets are escaped because the text becomes part of a regular expression.
    const std::string ids =
        "\\[" + std::to_string(GetCurrentProcessId()) + ":" + std::to_string(GetCurrentThreadId()) + "\\]";
    const std::regex first("\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] " + ids +
                           " CUpdateCtrl::DoUpdate, CmdLine=-check, StartProc=1");
    EXPECT_TRUE(std::regex_match(narrow(ls[0]), first)) << narrow(ls[0]);
    // A message's own "\n" stands before the CR LF.
    const std::wstring own = L"Ends with its own line feed.\n";
    EXPECT_EQ(ls[1].substr(ls[1].size() - own.size()), own);
}

// A size of the log file found at the first write, and whether its content must survive that
// write.
struct SizeCase {
    const char* name;
    size_t existingBytes;
    bool appended;
};

class UpdateLogSizeRule : public UpdateLogFile, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(UpdateLogSizeRule, AppendsUpToFiveMebibytesElseStartsAfresh)
{
    const SizeCase c = GetParam();
    // The old content has no byte order mark, so a mark found later can only come from the log.
    std::string existing(c.existingBytes, 'A');
    ASSERT_TRUE(test::writeFile(file(), existing));
    {
        UpdateLog log;
        log.setPath(dir.path());
        log.write(L"next");
    }
    const std::string bytes = test::readFileOrEmpty(file());
    if (c.appended) {
        ASSERT_GT(bytes.size(), c.existingBytes);
        EXPECT_EQ(bytes.compare(0, existing.size(), existing), 0);
        // An appended line must not bring a second byte order mark into the middle of the file.
        EXPECT_NE(bytes.substr(existing.size(), 2), std::string("\xFF\xFE"));
    } else {
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
        // A mark and one short line take far less than 200 bytes, so nothing of the old content
        // can be left.
        EXPECT_LT(bytes.size(), 200u);
    }
    const std::wstring tail = test::readUtf16File(file());
    // Six units are "next" and its CR LF. The sizes that are appended to are even, so the new text
    // stays on a two-byte boundary and can be read as UTF-16.
    EXPECT_EQ(tail.substr(tail.size() - 6), L"next\r\n");
}

// 5242880 is 5 * 1024 * 1024, the last size that is still appended to. An empty file counts as a
// fresh one and gets the byte order mark.
INSTANTIATE_TEST_SUITE_P(Sizes, UpdateLogSizeRule,
                         ::testing::Values(SizeCase{"exactly5MiB", 5242880, true},
                                           SizeCase{"oneByteMore", 5242881, false}, SizeCase{"empty", 0, false},
                                           SizeCase{"small", 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateLogFile, LongMessageIsCutTo2046UnitsWithoutLineEnd)
{
    const std::wstring longText(3000, L'x');
    {
        UpdateLog log;
        log.setPath(dir.path());
        log.write(L"%s", longText.c_str());
        log.write(L"after");
    }
    const std::wstring text = test::readUtf16File(file());
    // The cut line has no CR LF, so the next line follows it directly.
    ASSERT_GE(text.size(), 2046u);
    // The 2046 units include the time and id prefix, so fewer than 2046 of the 3000 "x" are kept.
    // Index 2045 is the last unit of the cut line and 2046 the "[" of the next.
    EXPECT_EQ(text[2045], L'x');
    EXPECT_EQ(text[2046], L'[');
    // The first CR LF is also the end of the text, so the cut line has none.
    EXPECT_EQ(text.find(L"\r\n"), text.size() - 2);
    EXPECT_EQ(text.substr(text.size() - 7), L"after\r\n");
}

TEST_F(UpdateLogFile, SetPathWithEmptyFolderChangesNothingAndOpenFileStaysInUse)
{
    TempFolder other{L"log2"};
    UpdateLog log;
    log.setPath(dir.path());
    const std::wstring before = log.path();
    log.setPath(L"");
    EXPECT_EQ(log.path(), before);
    log.write(L"one");
    // The folder can be set freely until the first write; after "one" the log keeps its file, and
    // "two" must follow it there.
    log.setPath(other.path()); // the file is open already
    log.write(L"two");
    EXPECT_EQ(lines(test::readUtf16File(file())).size(), 2u);
    EXPECT_FALSE(GetFileAttributesW((other / L"Update.log").c_str()) != INVALID_FILE_ATTRIBUTES);
    // path() names the file in use, not the folder asked for.
    EXPECT_EQ(log.path(), before);
}

// Unlike setPath, reopenIn moves a log that is already in use.
TEST_F(UpdateLogFile, ReopenInMovesTheNextLinesToTheNewFile)
{
    TempFolder other{L"log2"};
    UpdateLog log;
    log.setPath(dir.path());
    log.write(L"one");
    log.reopenIn(other.path().substr(0, other.path().size() - 1)); // without its backslash
    // The path changes at once, before a line is written to the new file.
    EXPECT_EQ(log.path(), other / L"Update.log");
    log.write(L"two");
    log.reopenIn(dir.path()); // and back: appended to what is there
    log.write(L"three");
    // An empty folder is ignored here too, so the log stays where it was.
    log.reopenIn(L"");
    EXPECT_EQ(log.path(), file());
    const auto first = lines(test::readUtf16File(file()));
    const auto second = lines(test::readUtf16File(other / L"Update.log"));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0].find(L"] one"), std::wstring::npos);
    EXPECT_NE(first[1].find(L"] three"), std::wstring::npos);
    EXPECT_NE(second[0].find(L"] two"), std::wstring::npos);
}

TEST_F(UpdateLogFile, DefaultPathIsTheUpdateFolderOfApplicationData)
{
    UpdateLog log;
    const std::wstring p = log.path();
    const std::wstring suffix = L"\\vornel\\quelo4.0\\update\\Update.log";
    ASSERT_GT(p.size(), suffix.size());
    EXPECT_EQ(p.substr(p.size() - suffix.size()), suffix);
    // The folder is created by the constructor.
    const DWORD a = GetFileAttributesW(p.substr(0, p.size() - 10).c_str());
    EXPECT_TRUE(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(UpdateLogFile, ThreadsOfOneProcessWriteWholeLines)
{
    UpdateLog log;
    log.setPath(dir.path());
    Arg args[4] = {{&log, 0}, {&log, 1}, {&log, 2}, {&log, 3}};
    HANDLE threads[4];
    // The wait needs a plain array of handles, so the owners hold the same handles a second time
    // and close them.
    quelo::ScopedHandle owners[4];
    for (int i = 0; i < 4; ++i)
        owners[i].reset(threads[i] = CreateThread(nullptr, 0, writeLines, &args[i], 0, nullptr));
    WaitForMultipleObjects(4, threads, TRUE, 30000);
    for (quelo::ScopedHandle& h : owners) h.reset();
    const auto ls = lines(test::readUtf16File(file()));
    ASSERT_EQ(ls.size(), 800u);
    // The whole line has to match, so a line with a piece of another thread's text in it fails.
    // The order between threads is left open.
    const std::wregex shape(L"\\[[-0-9 :.]+\\] \\[\\d+:\\d+\\] thread=\\d, line=\\d+, padding=\\.{10}");
    for (const auto& l : ls) ASSERT_TRUE(std::regex_match(l, shape)) << narrow(l);
}

TEST_F(UpdateLogFile, TwoProcessesWriteWholeLinesIntoOneFile)
{
    const std::wstring writer = test::binPath(L"updatelog_writer.exe");
    test::Process a, b;
    std::wstring folder = dir.path();
    folder.pop_back(); // a backslash before the closing quote would escape it
    ASSERT_TRUE(test::startProcess(writer, L"\"" + folder + L"\" 400 A", a));
    ASSERT_TRUE(test::startProcess(writer, L"\"" + folder + L"\" 400 B", b));
    EXPECT_EQ(a.wait(60000), 0u);
    EXPECT_EQ(b.wait(60000), 0u);
    const std::wstring text = test::readUtf16File(file());
    const auto ls = lines(text);
    ASSERT_EQ(ls.size(), 800u);
    const std::wregex shape(L"\\[[-0-9 :.]+\\] \\[(\\d+):\\d+\\] writer=([AB]), line=(\\d+), \\.{150}");
    std::set<std::wstring> seen;
    // The next line number expected from writer A (index 0) and writer B (index 1). The two may
    // interleave freely, but a lost, doubled or swapped line breaks its writer's count.
    int next[2] = {0, 0};
    for (const auto& l : ls) {
        std::wsmatch m;
        ASSERT_TRUE(std::regex_match(l, m, shape)) << narrow(l);
        const int w = m[2].str() == L"A" ? 0 : 1;
        // Each writer's lines arrive whole and in its own order.
        EXPECT_EQ(std::stoi(m[3].str()), next[w]++);
        seen.insert(m[2].str());
    }
    EXPECT_EQ(seen.size(), 2u);
    // Exactly one byte order mark: at the very start.
    EXPECT_EQ(text.find(L'\xFEFF'), std::wstring::npos);
}

} // namespace
