#include "UpdateUI.h"
#include "common/DecimalText.h"
#include "common/TextConvert.h"
#include "updater/base/UpdateLog.h"
#include "updater/base/CoreOperations.h"
#include <chrono>
#include <fstream>

namespace quelo {

namespace {

std::wstring environmentValue(const wchar_t* name)
{
    wchar_t buffer[1024] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 1024);
    return (n > 0 && n < 1024) ? std::wstring(buffer, n) : std::wstring();
}

} // namespace

UpdateUI::UpdateUI(HINSTANCE instance) : instance_(instance)
{
    recordFile_ = environmentValue(kRecordFileVariable);
    loadAnswerFile();
}

bool UpdateUI::LoadIcons()
{
    small_.reset(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, 16, 16, 0)));
    large_.reset(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, 32, 32, 0)));
    return small_.valid() && large_.valid();
}

void UpdateUI::loadAnswerFile()
{
    const std::wstring path = environmentValue(kAnswerFileVariable);
    if (path.empty()) return;
    std::ifstream in(path.c_str());
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const int value = static_cast<int>(std::strtol(line.c_str() + eq + 1, nullptr, 10));
        if (key == "reminder") answers_.reminder = value;
        else if (key == "reminderOption") answers_.reminderOption = value;
        else if (key == "lowVersion") answers_.lowVersion = value;
        else if (key == "retry") answers_.retry = value;
        else if (key == "checkDialogOk") answers_.checkDialogOk = value;
    }
}

void UpdateUI::record(const std::wstring& name, const std::wstring& detail)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        calls_.push_back(name);
    }
    WriteLog(L"UpdateUI::%s%s%s", name.c_str(), detail.empty() ? L"" : L", ", detail.c_str());
    if (recordFile_.empty()) return;
    // One whole line per write, so that a test may read the file while the run goes on.
    const std::string line = "call=" + WideToUtf8(name) + (detail.empty() ? "" : " " + WideToUtf8(detail)) + "\n";
    HANDLE h = ::CreateFileW(recordFile_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(h);
}

std::vector<std::wstring> UpdateUI::calls() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return calls_;
}

bool UpdateUI::called(const std::wstring& name) const
{
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& c : calls_)
        if (c == name) return true;
    return false;
}

void UpdateUI::OnCheckProgress(int step, int total)
{
    record(L"OnCheckProgress", std::to_wstring(step) + L"/" + std::to_wstring(total));
}

void UpdateUI::OnCheckResult(bool hasNew, const std::wstring&)
{
    record(L"OnCheckResult", hasNew ? L"1" : L"0");
    std::lock_guard<std::mutex> lock(lock_);
    checkEnded_ = true;
    checkHasNew_ = hasNew;
    changed_.notify_all();
}

void UpdateUI::OnCheckFailed(const std::wstring& detail)
{
    record(L"OnCheckFailed", detail);
    std::lock_guard<std::mutex> lock(lock_);
    checkEnded_ = true;
    checkHasNew_ = false;
    changed_.notify_all();
}

void UpdateUI::OnDownloadProgress(int done, int total)
{
    record(L"OnDownloadProgress", std::to_wstring(done) + L"/" + std::to_wstring(total));
}

void UpdateUI::OnDownloadResult(bool ok, unsigned int code)
{
    record(L"OnDownloadResult", std::to_wstring(ok ? 1 : 0) + L" " + std::to_wstring(code));
    std::lock_guard<std::mutex> lock(lock_);
    downloadEnded_ = true;
    downloadOk_ = ok;
    changed_.notify_all();
}

void UpdateUI::OnInstallProgress(int done, int total)
{
    record(L"OnInstallProgress", std::to_wstring(done) + L"/" + std::to_wstring(total));
}

void UpdateUI::OnInstallResult(bool ok, unsigned int code)
{
    record(L"OnInstallResult", std::to_wstring(ok ? 1 : 0) + L" " + std::to_wstring(code));
    std::lock_guard<std::mutex> lock(lock_);
    installEnded_ = true;
    changed_.notify_all();
}

void UpdateUI::SetNote(const std::wstring& note) { record(L"SetNote", note); }

bool UpdateUI::waitCheckEnded()
{
    std::unique_lock<std::mutex> lock(lock_);
    // A check that was never started (or ended without telling) leaves the core idle or at
    // its end state; the wait then gives up instead of hanging like a dialog nobody closes.
    while (!checkEnded_) {
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (!checkEnded_ && core_ && core_->updateState() != USt_Checking) {
            changed_.wait_for(lock, std::chrono::milliseconds(500));
            if (!checkEnded_ && core_->updateState() != USt_Checking) return false;
        }
    }
    return checkHasNew_;
}

bool UpdateUI::waitDownloadEnded()
{
    std::unique_lock<std::mutex> lock(lock_);
    while (!downloadEnded_) {
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (!downloadEnded_ && core_ && core_->updateState() != USt_Downloading) {
            changed_.wait_for(lock, std::chrono::milliseconds(500));
            if (!downloadEnded_ && core_->updateState() != USt_Downloading) return false;
        }
    }
    return downloadOk_;
}

int UpdateUI::ShowCheckDialog()
{
    record(L"ShowCheckDialog");
    if (!waitCheckEnded()) return IDCANCEL;
    if (!answers_.checkDialogOk || !core_) return IDCANCEL;
    record(L"CheckDialogOK");
    if (!core_->StartDownload()) return IDCANCEL;
    return waitDownloadEnded() ? IDOK : IDCANCEL;
}

int UpdateUI::ShowDownloadDialog()
{
    record(L"ShowDownloadDialog");
    if (!waitCheckEnded()) return IDCANCEL;
    return waitDownloadEnded() ? IDOK : IDCANCEL;
}

int UpdateUI::ShowInstallDialog()
{
    record(L"ShowInstallDialog");
    std::unique_lock<std::mutex> lock(lock_);
    while (!installEnded_) {
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (!installEnded_ && core_ && core_->updateState() != USt_Installing) {
            changed_.wait_for(lock, std::chrono::milliseconds(500));
            if (!installEnded_ && core_->updateState() != USt_Installing) break;
        }
    }
    return IDOK;
}

int UpdateUI::ShowVersionReminder(const std::wstring& message, int& option, bool timer, bool anyCheck)
{
    record(L"ShowVersionReminder", message + L" timer=" + std::to_wstring(timer ? 1 : 0) + L" check=" +
                                       std::to_wstring(anyCheck ? 1 : 0));
    option = answers_.reminderOption;
    return answers_.reminder;
}

int UpdateUI::ShowLowVersionHint()
{
    record(L"ShowLowVersionHint");
    return answers_.lowVersion;
}

int UpdateUI::ShowRetryDialog()
{
    record(L"ShowRetryDialog");
    return answers_.retry;
}

} // namespace quelo
