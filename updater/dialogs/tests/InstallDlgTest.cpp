// The install dialog driven as the installer and a user would drive it.
#include "DialogDriver.h"
#include "updater/dialogs/CInstallDlg.h"

using namespace quelo;
using namespace quelo::test;

namespace {

const std::wstring kCaption = L"Quelo在线升级";

// Each test starts a blocking ShowInstallDialog inside a DialogRun and then plays both the
// installer, through the UpdateUI calls, and the user, through window messages.
class InstallDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui.LoadIcons());
        ui.SetCore(&core);
        // A null product handle leaves no product process to watch, so an ending seen in these
        // tests comes from the countdown or a click.
        ui.setProductOpener([] { return HANDLE(nullptr); });
        ui.setWebSiteOpener([this] { ++siteOpened; });
        DialogTimings timings;
        // Short ticks keep the full countdown of five at about 750 ms.
        timings.countdownTickMs = 150;
        ui.setTimings(timings);
    }
    std::unique_ptr<DialogRun> show()
    {
        return std::make_unique<DialogRun>([this] { return ui.ShowInstallDialog(); });
    }

    // Declared before ui, which holds its address through SetCore, so it is destroyed after ui.
    FakeCore core;
    UpdateUI ui{testModule()};
    // Atomic because the dialog's side raises it while the test polls it.
    std::atomic<int> siteOpened{0};
};

// Collects the OK button's texts until the dialog ends.
std::vector<std::wstring> buttonTexts(DialogRun& run, HWND dlg)
{
    std::vector<std::wstring> seen;
    while (!run.ended(5)) {
        const std::wstring t = itemText(dlg, IDOK);
        // Only a change of text is recorded, so polling every 5 ms does not add duplicates. An
        // empty text is skipped, since the button may already be gone when it is read.
        if (!t.empty() && (seen.empty() || seen.back() != t)) seen.push_back(t);
    }
    return seen;
}

TEST_F(InstallDialog, ProgressThenSuccessCountsDownFromFiveAndEndsByItself)
{
    auto run = show();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(itemText(dlg, IDC_QUELO_INSTALL_STATUS), L"正在安装，已完成0%");
    EXPECT_FALSE(itemEnabled(dlg, IDOK));
    EXPECT_EQ(itemText(dlg, IDOK), L"启动Quelo");

    ui.OnInstallProgress(3, 4);
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_INSTALL_STATUS, L"正在安装，已完成75%..."));
    EXPECT_EQ(progressPos(dlg), 3);
    EXPECT_EQ(progressMax(dlg), 4);
    ui.OnInstallProgress(1, 0); // ignored
    settle(dlg);
    EXPECT_EQ(itemText(dlg, IDC_QUELO_INSTALL_STATUS), L"正在安装，已完成75%...");
    EXPECT_EQ(progressPos(dlg), 3);

    // Taken before the result is sent, so the measured time covers the whole countdown and cannot
    // come out too short.
    const ULONGLONG start = ::GetTickCount64();
    ui.OnInstallResult(true, 901);
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_INSTALL_STATUS, L"安装完毕"));
    // Success fills the bar to its maximum: it stood at 3 of 4 and no further progress was sent.
    EXPECT_EQ(progressPos(dlg), 4);
    EXPECT_TRUE(itemEnabled(dlg, IDOK));
    // The list ends at 1 because the fifth tick closes the dialog instead of showing a zero.
    const std::vector<std::wstring> seen = buttonTexts(*run, dlg);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"启动Quelo(5)", L"启动Quelo(4)", L"启动Quelo(3)", L"启动Quelo(2)",
                                               L"启动Quelo(1)"}));
    EXPECT_EQ(run->result(), IDOK);
    // Five ticks of the countdown.
    EXPECT_GE(::GetTickCount64() - start, 5 * 150ULL - 20);
}

TEST_F(InstallDialog, AResultBeforeTheWindowStartsTheCountdownAtOpeningAndOkEndsAtOnce)
{
    DialogTimings slow;
    // At 10 seconds a tick the countdown would need 50 seconds, so an end within the 2000 ms
    // allowed below can only come from the click.
    slow.countdownTickMs = 10000;
    ui.setTimings(slow);
    // No window exists yet, so the UI object has to keep this result and apply it when the dialog
    // opens.
    ui.OnInstallResult(true, 901);
    auto run = show();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(waitText(dlg, IDOK, L"启动Quelo(5)"));
    click(dlg, IDOK);
    EXPECT_EQ(run->result(2000), IDOK);
}

TEST_F(InstallDialog, FailureShowsTheRedTextAndWaitsForOk)
{
    auto run = show();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    ui.OnInstallResult(false, 305);
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_INSTALL_STATUS, L"安装失败！请手动下载安装！"));
    EXPECT_EQ(itemColor(dlg, IDC_QUELO_INSTALL_STATUS), ColorStatic::kFailureColor);
    EXPECT_EQ(itemText(dlg, IDOK), L"确定");
    EXPECT_TRUE(itemEnabled(dlg, IDOK));
    // Three tick lengths, 450 ms, pass without an end: a failure starts no countdown.
    EXPECT_FALSE(run->ended(3 * 150));
    click(dlg, IDOK);
    EXPECT_EQ(run->result(), IDOK);
}

TEST_F(InstallDialog, CloseAltF4EnterAndEscapeDoNothing)
{
    auto run = show();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    // FALSE asks for the window's own menu; TRUE would reset it and lose the greyed item.
    HMENU menu = ::GetSystemMenu(dlg, FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);

    ui.OnInstallResult(false, 305); // OK enabled: Enter would now reach it
    ASSERT_TRUE(waitText(dlg, IDOK, L"确定"));
    ::PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    ::PostMessageW(dlg, WM_CLOSE, 0, 0);
    pressKey(dlg, VK_ESCAPE);
    // Enter is tried on the button as well as on the dialog, since a focused control gets the key
    // first.
    pressKey(::GetDlgItem(dlg, IDOK), VK_RETURN);
    pressKey(dlg, VK_RETURN);
    EXPECT_FALSE(run->ended(400));
    click(dlg, IDOK);
    EXPECT_EQ(run->result(), IDOK);
}

TEST_F(InstallDialog, NotesGoToTheShownInstallDialogAndItsLinkOpensTheSite)
{
    auto run = show();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    ui.SetNote(L"安装说明");
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_INSTALL_NOTE, L"安装说明"));
    // An empty note is replaced by a text saying that the notes could not be fetched.
    ui.SetNote(L"");
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_INSTALL_NOTE, L"更新日志获取未成功"));
    clickControl(::GetDlgItem(dlg, IDC_QUELO_INSTALL_LINK));
    ASSERT_TRUE(waitFor([&] { return siteOpened == 1; }));

    // Answered for other programs: to the front, and not left topmost.
    ::PostMessageW(dlg, CInstallDlg::kBringToFront, 0, 0);
    settle(dlg);
    EXPECT_FALSE(::GetWindowLongPtrW(dlg, GWL_EXSTYLE) & WS_EX_TOPMOST);

    ui.OnInstallResult(false, 305);
    ASSERT_TRUE(waitText(dlg, IDOK, L"确定"));
    click(dlg, IDOK);
    EXPECT_EQ(run->result(), IDOK);
}

TEST_F(InstallDialog, WithoutItsTemplateTheCallStillWaitsForTheInstall)
{
    // A module without the dialogs (as in a program that lacks the resources): the call
    // returns only once the install has ended.
    UpdateUI bare(::GetModuleHandleW(L"kernel32.dll"));
    FakeCore installing;
    // With the core reporting an install in progress, the call has something to wait for even
    // though no window can be made.
    installing.state = USt_Installing;
    bare.SetCore(&installing);
    DialogRun run([&] { return bare.ShowInstallDialog(); });
    EXPECT_FALSE(run.ended(800));
    // The result alone releases the call, which gives IDOK just as the dialog would.
    bare.OnInstallResult(true, 901);
    EXPECT_EQ(run.result(), IDOK);
}

} // namespace
