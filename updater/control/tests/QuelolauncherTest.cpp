// Runs the real program under Wine and reads what it wrote into the shared update log.
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <regex>

using namespace quelo;

namespace {

std::vector<std::wstring> linesOfProcess(const std::wstring& text, DWORD pid)
{
    std::vector<std::wstring> out;
    const std::wstring tag = L"] [" + std::to_wstring(pid) + L":";
    size_t start = 0;
    for (size_t pos; (pos = text.find(L"\r\n", start)) != std::wstring::npos; start = pos + 2) {
        std::wstring line = text.substr(start, pos - start);
        if (line.find(tag) != std::wstring::npos) out.push_back(line);
    }
    return out;
}

TEST(Quelolauncher, CheckRunWritesBannerAndCommandLineToTheUpdateLog)
{
    const std::wstring logPath = updateFolder() + L"Update.log";
    // Other test programs write to the same log, and process ids come round again: only what
    // was appended after this start counts.
    const size_t before = test::readUtf16File(logPath).size();
    test::Process p;
    ASSERT_TRUE(test::startProcess(test::binPath(L"quelolauncher.exe"), L"-check -timer -uid123 -sid45", p));
    EXPECT_EQ(p.wait(30000), 0u);

    const std::string bytes = test::readFileOrEmpty(logPath);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    const std::wstring text = test::readUtf16File(logPath);
    const auto ls = linesOfProcess(text.size() >= before ? text.substr(before) : text, p.pid);
    // The first two lines of the run; what the run does next follows them.
    ASSERT_GE(ls.size(), 2u);
    const std::wstring stamp =
        L"\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] \\[" + std::to_wstring(p.pid) + L":\\d+\\] ";
    EXPECT_TRUE(std::regex_match(
        ls[0], std::wregex(stamp + L"-------UpdateService, \\[1\\.0\\.100\\.6474, Apr 11 2013 17:05:43\\]-------")))
        << test::narrow(ls[0]);
    EXPECT_TRUE(std::regex_match(
        ls[1], std::wregex(stamp + L"CUpdateCtrl::DoUpdate, CmdLine=-check -timer -uid123 -sid45, StartProc=1")))
        << test::narrow(ls[1]);
}

TEST(Quelolauncher, IsAGuiProgramWithIconVersionAndManifest)
{
    EXPECT_EQ(test::checkGuiProgramImage(test::binPath(L"quelolauncher.exe"), 128), "");
}

} // namespace

#include "updater/control/CUpdateCtrl.h"
#include "updater/base/UpdateLog.h"

namespace {

// The test program has no icon 128, so the controller stops after its banner.
TEST(UpdateCtrlStart, WithoutTheProgramIconOnlyTheBannerIsWritten)
{
    test::TempFolder dir{L"ctrl"};
    UpdateLog::instance().reopenIn(dir.path()); // a file of this test's own
    CUpdateCtrl ctrl;
    EXPECT_FALSE(ctrl.DoUpdate(GetModuleHandleW(nullptr), L"-check -uid5"));
    const std::wstring text = test::readUtf16File(dir / L"Update.log");
    EXPECT_NE(text.find(L"-------UpdateService, [1.0.100.6474, Apr 11 2013 17:05:43]-------\r\n"), std::wstring::npos);
    EXPECT_EQ(text.find(L"\r\n"), text.size() - 2) << "more than the banner was written";
    EXPECT_EQ(ctrl.commandLine().StartProc, 3); // not even parsed
}

} // namespace
