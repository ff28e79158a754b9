#include "tools/diffpack/tests/TestSupport.h"

#include "common/TextConvert.h"
#include "diffengine/BsdWrapper.h"

#include <windows.h>

#include <thread>

namespace diffpack::testing {
namespace {

class CollectLog final : public bsdwrapper::IPatchLog {
public:
    explicit CollectLog(std::vector<std::wstring>& out) : out_(out)
    {
        bsdwrapper::EnableLog(1);
        bsdwrapper::SetLogLevel(0);
        bsdwrapper::AddLogger(this);
    }
    ~CollectLog() override { bsdwrapper::RemoveLogger(this); }
    void log(unsigned int, const wchar_t* text) override { out_.push_back(text ? text : L""); }

private:
    std::vector<std::wstring>& out_;
};

class CollectProgress final : public bsdwrapper::IPatchProgress {
public:
    explicit CollectProgress(std::vector<float>& out) : out_(out) {}
    void OnProgress(float percent, int) override { out_.push_back(percent); }

private:
    std::vector<float>& out_;
};

std::wstring quote(const std::wstring& arg)
{
    std::wstring q = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') { ++slashes; continue; }
        if (c == L'"') q.append(slashes * 2 + 1, L'\\');
        else q.append(slashes, L'\\');
        slashes = 0;
        q += c;
    }
    q.append(slashes * 2, L'\\');
    return q + L"\"";
}

void drain(HANDLE h, std::string& out)
{
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
}

} // namespace

ApplyResult applyPackage(const std::wstring& base, const std::wstring& out, const std::wstring& package)
{
    ApplyResult r;
    CollectLog log(r.messages);
    CollectProgress progress(r.progress);
    bsdwrapper::CPatch* patch = nullptr;
    if (!bsdwrapper::CreatePatch(&patch, 0) || !patch) return r;
    patch->m_pProgress = &progress;
    r.code = patch->PatchDir(base.c_str(), out.c_str(), package.c_str());
    patch->Release();
    return r;
}

ProcessResult runProgram(const std::wstring& program, const std::vector<std::wstring>& args)
{
    ProcessResult result;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!::CreatePipe(&outRead, &outWrite, &sa, 0)) return result;
    if (!::CreatePipe(&errRead, &errWrite, &sa, 0)) {
        ::CloseHandle(outRead);
        ::CloseHandle(outWrite);
        return result;
    }
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    std::wstring cmd = quote(program);
    for (const auto& a : args) cmd += L" " + quote(a);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessW(program.c_str(), &cmd[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                          nullptr, &si, &pi);
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    if (started) {
        std::thread errReader([&] { drain(errRead, result.err); });
        drain(outRead, result.out);
        errReader.join();
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(pi.hProcess, &code);
        result.exitCode = static_cast<int>(code);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    return result;
}

std::wstring binPath(const std::wstring& name)
{
    std::wstring path = L"Z:" + quelo::Utf8ToWide(QUELO_BIN_DIR) + L"/" + name;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::string narrow(const std::wstring& s) { return quelo::WideToUtf8(s); }

} // namespace diffpack::testing
