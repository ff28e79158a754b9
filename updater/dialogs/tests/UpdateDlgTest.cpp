// The update dialog driven as the checker, the downloader and a user would drive it.
#include "DialogDriver.h"
#include "common/Handle.h"
#include "updater/dialogs/CUpdateDlg.h"

using namespace quelo;
using namespace quelo::test;

namespace {

const std::wstring kCaption = L"Quelo在线升级";

// Runs one dialog in its two modes. Results go in through the UpdateUI calls, and what the dialog
// asks of the downloader is read back from the list of calls in the fake core.
class UpdateDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui.LoadIcons());
        ui.SetCore(&core);
        ui.setProductOpener([] { return HANDLE(nullptr); });
        ui.setWebSiteOpener([this] { ++siteOpened; });
    }
    // Opens in check mode, where leaving is free: no question is asked and the core gets no call.
    std::unique_ptr<DialogRun> showCheck()
    {
        return std::make_unique<DialogRun>([this] { return ui.ShowCheckDialog(); });
    }
    // Opens with a download already under way, where leaving has to stop it through the core.
    std::unique_ptr<DialogRun> showDownload()
    {
        return std::make_unique<DialogRun>([this] { return ui.ShowDownloadDialog(); });
    }

    // Must outlive ui, which holds its address; the order of declaration ensures that.
    FakeCore core;
    UpdateUI ui{testModule()};
    std::atomic<int> siteOpened{0};
};

TEST_F(UpdateDialog, CheckingThenNewVersionThenOkStartsTheDownloadThatEndsTheDialog)
{
    auto run = showCheck();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(itemText(dlg, IDC_QUELO_STATUS), L"正在检测新版本...");
    EXPECT_EQ(itemText(dlg, IDC_QUELO_TITLE), L"欢迎使用在线升级");
    EXPECT_EQ(itemText(dlg, IDC_QUELO_MESSAGE), resourceText(IDS_QUELO_CHECKING_MESSAGE));
    EXPECT_TRUE(itemVisible(dlg, IDC_QUELO_MESSAGE));
    EXPECT_FALSE(itemVisible(dlg, IDC_QUELO_NOTE));
    EXPECT_FALSE(itemVisible(dlg, IDOK));

    ui.OnCheckProgress(3, 10);
    // Position and maximum are awaited together, since a poll could fall between the two updates.
    ASSERT_TRUE(waitFor([&] { return progressPos(dlg) == 3 && progressMax(dlg) == 10; }));

    ui.OnCheckResult(true, L"1. 新的界面\r\n2. 更快");
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_TITLE, L"检测到以下新版本和特性："));
    EXPECT_EQ(itemText(dlg, IDC_QUELO_STATUS), L"检测完毕");
    EXPECT_EQ(itemText(dlg, IDC_QUELO_NOTE), L"1. 新的界面\r\n2. 更快");
    EXPECT_TRUE(itemVisible(dlg, IDC_QUELO_NOTE));
    EXPECT_FALSE(itemVisible(dlg, IDC_QUELO_MESSAGE));
    EXPECT_TRUE(itemVisible(dlg, IDC_QUELO_CLOSE_HINT));
    EXPECT_TRUE(itemVisible(dlg, IDC_QUELO_HINT_ICON));
    EXPECT_TRUE(itemVisible(dlg, IDOK));
    EXPECT_EQ(itemText(dlg, IDOK), L"更新");
    // Finding a version starts nothing by itself: the first call to the core comes from the OK
    // click.
    EXPECT_TRUE(core.calls().empty());

    click(dlg, IDOK);
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_TITLE, L"正在更新以下新版本及特性："));
    EXPECT_EQ(core.calls(), std::vector<std::string>{"start"});
    EXPECT_TRUE(itemVisible(dlg, IDOK));
    // OK stays in view but is disabled, so a second click cannot start the download again.
    EXPECT_FALSE(itemEnabled(dlg, IDOK));
    EXPECT_EQ(itemText(dlg, IDC_QUELO_STATUS), L"正在下载中，当前进度0%...");

    ui.OnDownloadProgress(5, 20);
    // 5 of 20 is 25 percent, while the bar keeps the raw numbers.
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_STATUS, L"正在下载中，当前进度25%..."));
    EXPECT_EQ(progressPos(dlg), 5);
    EXPECT_EQ(progressMax(dlg), 20);

    // A finished download closes the dialog with IDOK and needs no click.
    ui.OnDownloadResult(true, 900);
    EXPECT_EQ(run->result(), IDOK);
}

TEST_F(UpdateDialog, ProgressWithAZeroTotalIsIgnored)
{
    auto run = showDownload();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    ui.OnDownloadProgress(3, 4);
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_STATUS, L"正在下载中，当前进度75%..."));
    // A percentage of 9 over 0 does not exist, so the text, position and maximum of the last valid
    // message must all stay.
    ui.OnDownloadProgress(9, 0);
    // The note posted after it shows that the zero-total message has been handled.
    ui.SetNote(L"marker");
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_NOTE, L"marker"));
    EXPECT_EQ(itemText(dlg, IDC_QUELO_STATUS), L"正在下载中，当前进度75%...");
    EXPECT_EQ(progressPos(dlg), 3);
    EXPECT_EQ(progressMax(dlg), 4);

    ui.OnDownloadResult(true, 900);
    EXPECT_EQ(run->result(), IDOK);
}

TEST_F(UpdateDialog, NoNewVersionBeforeTheWindowExistsOpensInTheLatestVersionState)
{
    // Sent while no window exists, so the dialog has to open in the final state instead of the
    // checking one.
    ui.OnCheckResult(false);
    auto run = showCheck();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(waitFor([&] { return itemVisible(dlg, IDC_QUELO_LATEST); }));
    EXPECT_EQ(itemText(dlg, IDC_QUELO_LATEST), L"您的Quelo已经是最新版本！");
    // Only the latest-version text and the Cancel button, relabelled as a confirmation, remain of
    // the normal view.
    for (int id : {IDC_QUELO_MESSAGE, IDC_QUELO_TITLE, IDC_QUELO_NOTE, IDC_QUELO_PROGRESS, IDC_QUELO_STATUS, IDOK})
        EXPECT_FALSE(itemVisible(dlg, id)) << id;
    EXPECT_EQ(itemText(dlg, IDCANCEL), L"确定");
    EXPECT_TRUE(itemEnabled(dlg, IDCANCEL));
    // Enter does not reach the hidden OK button: no download starts.
    pressKey(dlg, VK_RETURN);
    settle(dlg);
    EXPECT_TRUE(core.calls().empty());
    click(dlg, IDCANCEL);
    // The relabelled button keeps its id, so confirming still returns IDCANCEL.
    EXPECT_EQ(run->result(), IDCANCEL);
    EXPECT_TRUE(core.calls().empty());
}

// Results that arrive before the window: the window opens in the state they call for.
struct EarlyCase {
    const char* name;
    // Called on the UI object before the dialog is started.
    std::function<void(UpdateUI&)> before;
    bool checkMode;
    // A control that tells the expected state: OK for a new version, Cancel for the two failures.
    int visibleId;
    std::wstring status;
    bool red;
};

class EarlyResult : public UpdateDialog, public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(EarlyResult, OpensInItsState)
{
    const EarlyCase& c = GetParam();
    // The result has to be in place before the dialog starts, otherwise this would test the
    // ordinary path of a message to an open window.
    c.before(ui);
    auto run = c.checkMode ? showCheck() : showDownload();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_STATUS, c.status)) << narrow(itemText(dlg, IDC_QUELO_STATUS));
    EXPECT_TRUE(itemVisible(dlg, c.visibleId));
    // Checked in both directions: a failure must be red and a normal status must not be.
    EXPECT_EQ(itemColor(dlg, IDC_QUELO_STATUS) == ColorStatic::kFailureColor, c.red);
    // None of these states has a running download, so Cancel ends the dialog without a question.
    click(dlg, IDCANCEL);
    EXPECT_EQ(run->result(), IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(
    UpdateDialog, EarlyResult,
    ::testing::Values(EarlyCase{"CheckFailed", [](UpdateUI& u) { u.OnCheckFailed(L"[UE_Check4Update] down"); }, true,
                                IDCANCEL, L"连接服务器失败！请检查网络状况后再试或到官网下载。", true},
                      EarlyCase{"NewVersion", [](UpdateUI& u) { u.OnCheckResult(true, L"note"); }, true, IDOK,
                                L"检测完毕", false},
                      EarlyCase{"DownloadFailed", [](UpdateUI& u) { u.OnDownloadResult(false, 200); }, false, IDCANCEL,
                                L"下载失败！请检查网络状况后再试或到官网下载。", true}),
    [](const ::testing::TestParamInfo<EarlyCase>& i) { return std::string(i.param.name); });

TEST_F(UpdateDialog, ANewVersionWithoutANoteShowsThatTheNoteIsMissing)
{
    auto run = showCheck();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    ui.OnCheckResult(true, L"");
    ASSERT_TRUE(waitFor([&] { return itemVisible(dlg, IDC_QUELO_NOTE); }));
    // The check itself succeeded, so the note area is shown, but with a replacement text in place
    // of an empty box.
    EXPECT_EQ(itemText(dlg, IDC_QUELO_NOTE), L"更新日志获取未成功");
    click(dlg, IDCANCEL);
    EXPECT_EQ(run->result(), IDCANCEL);
    EXPECT_TRUE(core.calls().empty()); // a check is only left, nothing to cancel
}

TEST_F(UpdateDialog, ADownloadCompletedBeforeTheWindowEndsItWithOk)
{
    ui.OnCheckResult(true, L"n");
    // Follows the check result, as in a real run, and is the later state that the dialog must
    // honour.
    ui.OnDownloadResult(true, 900);
    auto run = showDownload();
    // No window is looked up here, since the dialog may end before a test could find one.
    EXPECT_EQ(run->result(), IDOK);
}

struct FailureCase {
    // Chooses the text: 200 gives the advice to check the network, while 203 and 204 share the one
    // about a busy server.
    unsigned int code;
    std::wstring text;
};

class DownloadFailure : public UpdateDialog, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailure, ShowsItsTextInRedAndCancelEndsWithoutAsking)
{
    auto run = showDownload();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    ui.OnDownloadResult(false, GetParam().code);
    // The text found is added to a failure message in narrow form, because the test stream takes
    // no wide strings.
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_STATUS, GetParam().text)) << narrow(itemText(dlg, IDC_QUELO_STATUS));
    EXPECT_EQ(itemColor(dlg, IDC_QUELO_STATUS), ColorStatic::kFailureColor);
    // With OK hidden, the relabelled Cancel is the only way on.
    EXPECT_FALSE(itemVisible(dlg, IDOK));
    EXPECT_EQ(itemText(dlg, IDCANCEL), L"确定");
    click(dlg, IDCANCEL);
    EXPECT_EQ(run->result(), IDCANCEL);
    // A lone cancel, with no pause or resume around it, shows that the question was left out:
    // nothing is running that could be lost.
    EXPECT_EQ(core.calls(), std::vector<std::string>{"cancel"});
}

INSTANTIATE_TEST_SUITE_P(UpdateDialog, DownloadFailure,
                         ::testing::Values(FailureCase{200, L"下载失败！请检查网络状况后再试或到官网下载。"},
                                           FailureCase{203, L"下载失败！服务器繁忙，请稍后再试或到官网下载。"},
                                           FailureCase{204, L"下载失败！服务器繁忙，请稍后再试或到官网下载。"}),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::to_string(i.param.code); });

TEST_F(UpdateDialog, CancelDuringTheDownloadPausesWhileAskingAndNoKeepsItGoing)
{
    auto run = showDownload();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(itemVisible(dlg, IDOK)); // the download view has no OK

    click(dlg, IDCANCEL);
    // The question is a separate window owned by the dialog, so it is searched for by owner.
    HWND box = run->ownedWindow(dlg);
    ASSERT_NE(box, nullptr);
    wchar_t caption[64] = {};
    ::GetWindowTextW(box, caption, 64);
    EXPECT_EQ(std::wstring(caption), L"升级提示");
    // Paused while the question is shown.
    EXPECT_EQ(core.calls(), std::vector<std::string>{"pause"});
    click(box, IDNO);
    // The resume comes from the dialog's side after the box has closed, so the count is polled
    // before the list is compared.
    ASSERT_TRUE(waitFor([&] { return core.calls().size() == 2; }));
    EXPECT_EQ(core.calls(), (std::vector<std::string>{"pause", "resume"}));
    // Answering no must leave the dialog open.
    EXPECT_FALSE(run->ended(300));

    // The download goes on behind it.
    ui.OnDownloadProgress(1, 2);
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_STATUS, L"正在下载中，当前进度50%..."));

    click(dlg, IDCANCEL);
    // The second question is a new window; the handle of the first is no longer valid.
    box = run->ownedWindow(dlg);
    ASSERT_NE(box, nullptr);
    click(box, IDYES);
    EXPECT_EQ(run->result(), IDCANCEL);
    // The list covers both rounds. Yes also resumes before it cancels, so the second round adds
    // pause, resume and cancel in that order.
    EXPECT_EQ(core.calls(), (std::vector<std::string>{"pause", "resume", "pause", "resume", "cancel"}));
}

TEST_F(UpdateDialog, CancelInCheckModeEndsAtOnce)
{
    auto run = showCheck();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    // Escape acts as Cancel, and in check mode that ends the dialog without the question asked
    // during a download.
    pressKey(dlg, VK_ESCAPE);
    EXPECT_EQ(run->result(), IDCANCEL);
    EXPECT_TRUE(core.calls().empty());
}

// The product that started the updater ends: only a failure shown lets the dialog close.
struct ProductCase {
    const char* name;
    // Brings the open dialog into the state under test; for the checking case it does nothing.
    std::function<void(UpdateUI&)> toState;
    // How often the dialog looks at the product. The cases that must stay open use 300 ms to keep
    // the wait short.
    UINT pollMs;
    bool closes;
};

class ProductEnds : public UpdateDialog, public ::testing::WithParamInterface<ProductCase> {};

TEST_P(ProductEnds, ClosesOnlyWhileAFailureIsShown)
{
    const ProductCase& c = GetParam();
    ProductProcess product;
    ASSERT_TRUE(product.start());
    ui.setProductOpener([&] { return product.duplicate(); });
    DialogTimings timings;
    timings.productPollMs = c.pollMs;
    // Set before the dialog is started, so its polling begins with this interval.
    ui.setTimings(timings);
    auto run = showCheck();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    c.toState(ui);
    // The state must be reached before the product ends, or a poll could find the dialog still
    // checking.
    settle(dlg);
    product.process.terminate();
    const ULONGLONG ended = ::GetTickCount64();
    if (c.closes) {
        // The wait is 500 ms longer than the limit below, so a slightly late end is still observed
        // and then reported as too slow. With 3000 ms the limits are 4000 and 3500.
        EXPECT_EQ(run->result(c.pollMs + 1000), IDCANCEL);
        EXPECT_LE(::GetTickCount64() - ended, c.pollMs + 500ULL);
    } else {
        // Three polls, 900 ms here, see the ended product and must leave the dialog alone. After
        // that the user can still close it.
        EXPECT_FALSE(run->ended(c.pollMs * 3));
        click(dlg, IDCANCEL);
        EXPECT_EQ(run->result(), IDCANCEL);
    }
}

// A failure leaves nothing for the user to wait for, whereas a running check and the
// latest-version message must stay readable.
INSTANTIATE_TEST_SUITE_P(
    UpdateDialog, ProductEnds,
    ::testing::Values(ProductCase{"FailureShown", [](UpdateUI& u) { u.OnCheckFailed(); }, 3000, true},
                      ProductCase{"Checking", [](UpdateUI&) {}, 300, false},
                      ProductCase{"Latest", [](UpdateUI& u) { u.OnCheckResult(false); }, 300, false}),
    [](const ::testing::TestParamInfo<ProductCase>& i) { return std::string(i.param.name); });

TEST_F(UpdateDialog, TheLinkOpensTheWebSiteAndTheNoteGetsAScrollBarOnlyWhenItIsLong)
{
    auto run = showDownload();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    HWND link = ::GetDlgItem(dlg, IDC_QUELO_LINK);
    EXPECT_EQ(itemText(dlg, IDC_QUELO_LINK), L"访问官网");
    clickControl(link);
    // Counts the calls of the opener set in SetUp, so no browser is started.
    ASSERT_TRUE(waitFor([&] { return siteOpened == 1; }));

    HWND note = ::GetDlgItem(dlg, IDC_QUELO_NOTE);
    // Reads the style anew at each call, because the dialog changes it with each note.
    auto scrolls = [&] { return (::GetWindowLongPtrW(note, GWL_STYLE) & WS_VSCROLL) != 0; };
    std::wstring longNote;
    // Forty lines are more than the note box can show at once.
    for (int i = 0; i < 40; ++i) longNote += L"第" + std::to_wstring(i) + L"行\r\n";
    ui.SetNote(longNote);
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_NOTE, longNote));
    EXPECT_TRUE(scrolls());
    ui.SetNote(L"一行");
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_NOTE, L"一行"));
    // The bar must also go away again: the state of the long note may not carry over to the short
    // one.
    EXPECT_FALSE(scrolls());

    ui.OnDownloadResult(true, 900);
    EXPECT_EQ(run->result(), IDOK);
}

// The height of a control's font in pixels, and the width its text needs in that font.
int fontHeight(HWND control)
{
    LOGFONTW lf{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
}
int textWidth(HWND control)
{
    wchar_t buf[256] = {};
    const int n = ::GetWindowTextW(control, buf, 256);
    const ScopedWindowDC dc = windowDC(control);
    const ScopedSelection font =
        selectInto(dc.get().dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT need{0, 0, 0, 0};
    ::DrawTextW(dc.get().dc, buf, n, &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    return need.right;
}
RECT clientRectOf(HWND dlg, int id)
{
    RECT rc;
    ::GetWindowRect(::GetDlgItem(dlg, id), &rc);
    ::MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

TEST_F(UpdateDialog, TheNewVersionLayoutFollowsTheScreensDotsPerInch)
{
    // Pixel sizes and moves are given at 96 dots per inch; the test holds at any setting
    // (run the program in a prefix with another LogPixels to see 120 or 144).
    auto run = showCheck();
    HWND dlg = run->window(kCaption);
    ASSERT_NE(dlg, nullptr);
    int dpi = 0;
    {
        const ScopedWindowDC screen = windowDC(nullptr);
        dpi = ::GetDeviceCaps(screen.get().dc, LOGPIXELSY);
    }
    const int px = ::MulDiv(9, dpi, 72);
    EXPECT_EQ(fontHeight(::GetDlgItem(dlg, IDC_QUELO_TITLE)), px) << "9 points at " << dpi << " dpi";
    EXPECT_EQ(clientRectOf(dlg, IDC_QUELO_TITLE).left, ::MulDiv(140, dpi, 96));
    EXPECT_EQ(clientRectOf(dlg, IDC_QUELO_TITLE).top, ::MulDiv(40, dpi, 96));
    const RECT statusBefore = clientRectOf(dlg, IDC_QUELO_STATUS);
    ui.OnCheckResult(true, L"1. 新的界面");
    ASSERT_TRUE(waitText(dlg, IDC_QUELO_TITLE, L"检测到以下新版本和特性："));
    ASSERT_TRUE(waitFor([&] { return itemVisible(dlg, IDC_QUELO_CLOSE_HINT); }));
    EXPECT_EQ(fontHeight(::GetDlgItem(dlg, IDC_QUELO_STATUS)), px);
    EXPECT_EQ(clientRectOf(dlg, IDC_QUELO_TITLE).left, ::MulDiv(140, dpi, 96));
    EXPECT_EQ(clientRectOf(dlg, IDC_QUELO_TITLE).top, ::MulDiv(28, dpi, 96));
    const RECT status = clientRectOf(dlg, IDC_QUELO_STATUS);
    EXPECT_EQ((statusBefore.right - statusBefore.left) - (status.right - status.left), ::MulDiv(150, dpi, 96));
    // The close hint shows its whole text, right of its icon and of the status text.
    HWND hint = ::GetDlgItem(dlg, IDC_QUELO_CLOSE_HINT);
    const RECT hintRect = clientRectOf(dlg, IDC_QUELO_CLOSE_HINT);
    EXPECT_GE(hintRect.right - hintRect.left, textWidth(hint));
    EXPECT_LE(clientRectOf(dlg, IDC_QUELO_HINT_ICON).right, hintRect.left);
    EXPECT_LE(status.left + textWidth(::GetDlgItem(dlg, IDC_QUELO_STATUS)), clientRectOf(dlg, IDC_QUELO_HINT_ICON).left);
    RECT client;
    ::GetClientRect(dlg, &client);
    EXPECT_LE(hintRect.right, client.right);
    click(dlg, IDCANCEL);
    EXPECT_EQ(run->result(), IDCANCEL);
}

} // namespace
