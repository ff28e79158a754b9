// The retry, reminder and low-version prompts driven as a user would answer them.
#include "DialogDriver.h"
#include "common/Handle.h"
#include "updater/base/tests/LogCapture.h"
#include "updater/dialogs/PromptDialogs.h"
#include "updater/base/FullScreen.h"
#include <algorithm>

using namespace quelo;
using namespace quelo::test;

namespace {

const std::wstring kCaption = L"升级提示";

// Common ground for the prompt tests. The null product handle means that no process end can close
// a prompt, and the test that needs this behaviour installs its own opener.
class Prompt : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui.LoadIcons());
        ui.SetCore(&core);
        ui.setProductOpener([] { return HANDLE(nullptr); });
    }
    // Outlives ui, which keeps a pointer to it, because members are destroyed in reverse order.
    FakeCore core;
    UpdateUI ui{testModule()};
};

int width(HWND dlg, int id)
{
    // Screen coordinates in pixels, so the difference of the two edges is the width wherever the
    // dialog stands.
    RECT rc;
    ::GetWindowRect(::GetDlgItem(dlg, id), &rc);
    return rc.right - rc.left;
}

// --- Retry ------------------------------------------------------------------------------

struct RetryCase {
    const char* name;
    // The control to click. IDCANCEL carries the retry label and IDOK the close-by-force label, so
    // the ids do not tell the meaning.
    int button;
    // What ShowRetryDialog returns: 1 for IDOK and 2 for IDCANCEL.
    int result;
};

class RetryDialog : public Prompt, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryDialog, KeysAndClosingDoNothingOnlyTheButtonsAnswer)
{
    DialogRun run([this] { return ui.ShowRetryDialog(); });
    HWND dlg = run.window(kCaption);
    ASSERT_NE(dlg, nullptr);
    // One sentence is split over two static controls, and the break falls inside the quoted word
    // for retry, so both halves must be checked together.
    EXPECT_EQ(itemText(dlg, IDC_QUELO_RETRY_LINE1), L"您当前还有Quelo进程尚未退出，请退出进程后“重");
    EXPECT_EQ(itemText(dlg, IDC_QUELO_RETRY_LINE2), L"试”或者选择“强制关闭”进程继续安装。");
    EXPECT_EQ(itemText(dlg, IDCANCEL), L"重试");
    EXPECT_EQ(itemText(dlg, IDOK), L"强制关闭");
    EXPECT_TRUE(::GetMenuState(::GetSystemMenu(dlg, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);

    // Escape would normally arrive as IDCANCEL, which here means retry. Swallowing it keeps a
    // stray key from being taken as an answer.
    pressKey(dlg, VK_ESCAPE);
    pressKey(::GetDlgItem(dlg, IDOK), VK_ESCAPE);
    pressKey(dlg, VK_RETURN);
    ::PostMessageW(dlg, WM_CLOSE, 0, 0);
    ::PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    // All the messages above have 400 ms to take effect before the real answer is given.
    EXPECT_FALSE(run.ended(400));

    click(dlg, GetParam().button);
    EXPECT_EQ(run.result(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Prompt, RetryDialog,
                         ::testing::Values(RetryCase{"CloseByForce", IDOK, 1}, RetryCase{"Retry", IDCANCEL, 2}),
                         [](const ::testing::TestParamInfo<RetryCase>& i) { return std::string(i.param.name); });

// --- Low version ----------------------------------------------------------------------------

TEST_F(Prompt, LowVersionHintConfirmsWithOkAndEscapeCancels)
{
    {
        DialogRun run([this] { return ui.ShowLowVersionHint(); });
        HWND dlg = run.window(kCaption);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(itemText(dlg, IDC_QUELO_LOWVER_TEXT), L"您当前的版本已经停止使用，点击“确定”开始更新版本。");
        EXPECT_EQ(itemText(dlg, IDOK), L"确定");
        click(dlg, IDOK);
        EXPECT_EQ(run.result(), IDOK);
    }
    {
        // The same key the retry dialog swallows reaches this dialog's manager.
        DialogRun run([this] { return ui.ShowLowVersionHint(); });
        HWND dlg = run.window(kCaption);
        ASSERT_NE(dlg, nullptr);
        // Unlike the other prompts, this one can be left by key, and the caller then gets IDCANCEL
        // rather than IDOK.
        pressKey(dlg, VK_ESCAPE);
        EXPECT_EQ(run.result(), IDCANCEL);
    }
}

// --- Reminder -------------------------------------------------------------------------------

struct ReminderCase {
    const char* name;
    // The option value passed in. A 1 makes the check box visible, and with 0 it stays hidden.
    int optionIn;
    bool check;
    int button;
    int result;
    // The value the caller finds afterwards. It is 1 only in the case where the box was set and
    // the answer was later.
    int optionOut;
    // The single call expected on the core, made of the word and the number reported.
    std::string report;
};

class Reminder : public Prompt, public ::testing::WithParamInterface<ReminderCase> {};

TEST_P(Reminder, AnswerOptionAndReport)
{
    const ReminderCase& c = GetParam();
    // Passed by reference and written by the dialog, so it is declared before run and outlives it.
    int option = c.optionIn;
    DialogRun run([&] { return ui.ShowVersionReminder(L"5.1.0", option, false, false); });
    HWND dlg = run.window(kCaption);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(itemVisible(dlg, IDC_QUELO_REMIND_OPTION), c.optionIn == 1);
    // Posted rather than sent, so the test does not wait inside the dialog's message handling.
    if (c.check) ::PostMessageW(::GetDlgItem(dlg, IDC_QUELO_REMIND_OPTION), BM_CLICK, 0, 0);
    pressKey(dlg, VK_ESCAPE);
    pressKey(dlg, VK_RETURN);
    // Neither key may answer, otherwise the click below would come too late and the wrong choice
    // would be reported.
    EXPECT_FALSE(run.ended(300));
    click(dlg, c.button);
    EXPECT_EQ(run.result(), c.result);
    EXPECT_EQ(option, c.optionOut);
    // Comparing the whole list also proves that the choice is reported once and that nothing else
    // is asked of the core.
    EXPECT_EQ(core.calls(), std::vector<std::string>{c.report});
}

// The box matters only together with later: set, it turns report 1002 into 1003 and leaves the
// option at 1. With update now, the report stays 1001 and the option goes from 1 back to 0.
INSTANTIATE_TEST_SUITE_P(
    Prompt, Reminder,
    ::testing::Values(ReminderCase{"UpdateNowWithTheBoxSet", 1, true, IDOK, 1, 0, "report 1001"},
                      ReminderCase{"LaterWithTheBoxHidden", 0, false, IDCANCEL, 2, 0, "report 1002"},
                      ReminderCase{"LaterWithTheBoxClear", 1, false, IDCANCEL, 2, 0, "report 1002"},
                      ReminderCase{"LaterWithTheBoxSet", 1, true, IDCANCEL, 2, 1, "report 1003"}),
    [](const ::testing::TestParamInfo<ReminderCase>& i) { return std::string(i.param.name); });

struct HintCase {
    bool closeHint;
    std::wstring okText;
    // Pixels by which OK ends up wider than Cancel. The longer label that also announces closing
    // the product gets 100, the short one 75.
    int grow;
};

class ReminderLayout : public Prompt, public ::testing::WithParamInterface<HintCase> {};

TEST_P(ReminderLayout, TextsAndTheWiderOkButton)
{
    int option = 0;
    DialogRun run([&] { return ui.ShowVersionReminder(L"5.1.0", option, false, GetParam().closeHint); });
    HWND dlg = run.window(kCaption);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(itemText(dlg, IDC_QUELO_REMIND_TEXT), L"检测到Quelo当前有最新版本5.1.0");
    EXPECT_EQ(itemText(dlg, IDC_QUELO_REMIND_QUESTION), L"是否立即更新？");
    EXPECT_EQ(itemText(dlg, IDCANCEL), L"稍后再说");
    EXPECT_EQ(itemText(dlg, IDOK), GetParam().okText);
    // Both buttons are 50 units wide in the template; the growth is in pixels at 96 dots per
    // inch, scaled to the screen's.
    int dpi = 0;
    {
        const ScopedWindowDC screen = windowDC(nullptr);
        dpi = ::GetDeviceCaps(screen.get().dc, LOGPIXELSY);
    }
    EXPECT_EQ(width(dlg, IDOK) - width(dlg, IDCANCEL), ::MulDiv(GetParam().grow, dpi, 96));
    EXPECT_EQ(itemVisible(dlg, IDC_QUELO_CLOSE_HINT), GetParam().closeHint);
    EXPECT_EQ(itemVisible(dlg, IDC_QUELO_HINT_ICON), GetParam().closeHint);
    EXPECT_TRUE(::GetWindowLongPtrW(dlg, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    click(dlg, IDCANCEL);
    EXPECT_EQ(run.result(), 2);
}

INSTANTIATE_TEST_SUITE_P(Prompt, ReminderLayout,
                         ::testing::Values(HintCase{false, L"立即更新", 75}, HintCase{true, L"退出Quelo并更新", 100}),
                         [](const ::testing::TestParamInfo<HintCase>& i) {
                             return std::string(i.param.closeHint ? "CloseHint" : "NoHint");
                         });

TEST_F(Prompt, TheReminderClosesAsLaterWhenTheProductEnds)
{
    ProductProcess product;
    ASSERT_TRUE(product.start());
    // Replaces the null opener of SetUp, so this dialog has a live process to watch.
    ui.setProductOpener([&] { return product.duplicate(); });
    // Starts at 1 so that the reset to 0 below is visible.
    int option = 1;
    DialogRun run([&] { return ui.ShowVersionReminder(L"5.1.0", option, false, true); });
    HWND dlg = run.window(kCaption);
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(run.ended(200));
    product.process.terminate();
    const ULONGLONG ended = ::GetTickCount64();
    // The end of the product counts as later with the box clear: result 2, option 0 and report
    // 1002, the same as a click on Cancel.
    EXPECT_EQ(run.result(4000), 2);
    EXPECT_LE(::GetTickCount64() - ended, 3500ULL);
    EXPECT_EQ(option, 0);
    EXPECT_EQ(core.calls(), std::vector<std::string>{"report 1002"});
}

// --- Notice -------------------------------------------------------------------------------

bool hasLine(const LogCapture& log, const std::wstring& text)
{
    const auto lines = log.lines();
    // A substring is enough, so anything else written in the same log line does not matter.
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::wstring& l) { return l.find(text) != std::wstring::npos; });
}

TEST_F(Prompt, TheNoticeSitsInTheWorkAreaCornerAndTakesTheFocusWhenNoGameRuns)
{
    LogCapture log;
    ui.setFullScreenQuery([] { return false; });
    int option = 0;
    DialogRun run([&] { return ui.ShowVersionReminder(L"5.1.0", option, true, false); });
    HWND dlg = run.window(kCaption);
    ASSERT_NE(dlg, nullptr);
    RECT area{}, rc{};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    ::GetWindowRect(dlg, &rc);
    EXPECT_EQ(rc.right, area.right);
    EXPECT_EQ(rc.bottom, area.bottom);
    EXPECT_TRUE(::GetWindowLongPtrW(dlg, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    EXPECT_TRUE(waitFor([&] { return ::GetForegroundWindow() == dlg; }, 3000))
        << "in front: " << describeWindow(::GetForegroundWindow());
    EXPECT_FALSE(hasLine(log, L"It is playing game."));
    click(dlg, IDOK);
    EXPECT_EQ(run.result(), 1);
    EXPECT_EQ(core.calls(), std::vector<std::string>{"report 1001"});
}

TEST_F(Prompt, InFrontOfAFullScreenProgramTheNoticeShowsWithoutTakingTheFocus)
{
    LogCapture log;
    const std::wstring status = makeTempFolder(L"fs") + L"status.txt";
    Process game;
    ASSERT_TRUE(startProcess(binPath(L"fullscreen_window.exe"), quoted(status), game));
    EndOnExit end{game};
    ASSERT_TRUE(waitFor([&] { return readFileOrEmpty(status).find("window=") == 0; }));
    HWND gameWindow = reinterpret_cast<HWND>(std::stoull(readFileOrEmpty(status).substr(7)));
    ASSERT_TRUE(waitFor([&] { return ::GetForegroundWindow() == gameWindow; }, 3000))
        << "in front: " << describeWindow(::GetForegroundWindow());
    // The notice asks the same question the updater asks (is a full-screen program of another
    // process covering the screen?); the game being in front must also be what that check sees
    // before the notice opens, or the notice rightly takes the focus.
    ASSERT_TRUE(waitFor([] { return IsFullScreenAppRunning(); }, 5000))
        << "at the screen's corners and centre: " << describeWindow(::WindowFromPoint(POINT{1, 1}));

    int option = 0;
    DialogRun run([&] { return ui.ShowVersionReminder(L"5.1.0", option, true, false); });
    HWND dlg = run.window(kCaption);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(::IsWindowVisible(dlg));
    settle(dlg);
    EXPECT_EQ(::GetForegroundWindow(), gameWindow) << "in front: " << describeWindow(::GetForegroundWindow());
    EXPECT_NE(::GetForegroundWindow(), dlg);
    EXPECT_TRUE(hasLine(log, L"It is playing game."));
    click(dlg, IDCANCEL);
    EXPECT_EQ(run.result(), 2);
    EXPECT_EQ(core.calls(), std::vector<std::string>{"report 1002"});
}

// --- Script ---------------------------------------------------------------------------------

TEST_F(Prompt, AScriptAnswersWithoutWindowsAndTheChoiceIsStillReported)
{
    UiAnswers answers;
    // The script stands for later with the box set, so the expected report is 1003, as in the
    // matching case with a real window.
    answers.reminder = 2;
    answers.reminderOption = 1;
    ui.setAnswers(answers);
    int option = 0;
    EXPECT_EQ(ui.ShowVersionReminder(L"5.1.0", option, false, false), 2);
    // The scripted option is written back through the same reference that a shown dialog uses.
    EXPECT_EQ(option, 1);
    EXPECT_EQ(core.calls(), std::vector<std::string>{"report 1003"});
    EXPECT_TRUE(ui.called(L"ShowVersionReminder"));
}

} // namespace
