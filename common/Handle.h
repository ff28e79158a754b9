// Small RAII owners for Win32 handles and file mappings.
#pragma once
#include <windows.h>
#include <cstddef>
#include <string>
#include <utility>

namespace quelo {

// Owns a kernel handle closed with CloseHandle. Both NULL and INVALID_HANDLE_VALUE mean "none",
// because CreateFile and most other creators disagree on which one they return for failure.
class ScopedHandle {
public:
    ScopedHandle() = default;
    explicit ScopedHandle(HANDLE h) : h_(h) {}
    ~ScopedHandle() { reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& o) noexcept : h_(o.release()) {}
    ScopedHandle& operator=(ScopedHandle&& o) noexcept { if (this != &o) reset(o.release()); return *this; }

    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }
    HANDLE release() { HANDLE h = h_; h_ = nullptr; return h; }
    void reset(HANDLE h = nullptr) {
        if (valid()) ::CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

// A whole file mapped read-only. An empty file or one that cannot be opened gives an
// invalid view (data() is null, size() is 0).
class ReadOnlyFileView {
public:
    ReadOnlyFileView() = default;
    explicit ReadOnlyFileView(const std::wstring& path) { open(path); }
    ~ReadOnlyFileView() { close(); }
    ReadOnlyFileView(const ReadOnlyFileView&) = delete;
    ReadOnlyFileView& operator=(const ReadOnlyFileView&) = delete;

    bool open(const std::wstring& path);
    void close();
    bool valid() const { return data_ != nullptr; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    ScopedHandle file_;
    ScopedHandle mapping_;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// Owns a module loaded with LoadLibrary.
class ScopedModule {
public:
    ScopedModule() = default;
    explicit ScopedModule(HMODULE m) : m_(m) {}
    ~ScopedModule() { reset(); }
    ScopedModule(const ScopedModule&) = delete;
    ScopedModule& operator=(const ScopedModule&) = delete;
    HMODULE get() const { return m_; }
    explicit operator bool() const { return m_ != nullptr; }
    void reset(HMODULE m = nullptr) { if (m_) ::FreeLibrary(m_); m_ = m; }
    HMODULE release() { HMODULE m = m_; m_ = nullptr; return m; }

private:
    HMODULE m_ = nullptr;
};

} // namespace quelo
