// One RAII owner for every kind of Win32 resource, told apart by a traits type that says what
// "none" is and how the resource is released. Owners are move-only; reset() with the value held
// keeps it (a self-reset never closes what it keeps), and closing never changes the calling
// thread's last error, so a caller may release a resource between a failing call and its log
// line.
#pragma once
#include <windows.h>
#include <wincrypt.h>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

namespace quelo {

template <typename Traits>
class UniqueResource {
public:
    using Value = typename Traits::Value;

    UniqueResource() noexcept = default;
    explicit UniqueResource(Value value) noexcept : value_(value) {}
    ~UniqueResource() { close(value_); }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }

    Value get() const noexcept { return value_; }
    bool valid() const noexcept { return Traits::isValid(value_); }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the resource up without closing it.
    Value release() noexcept
    {
        Value value = value_;
        value_ = Traits::none();
        return value;
    }

    // Takes `value` and closes what was held before (unless it is the same resource).
    void reset(Value value = Traits::none()) noexcept
    {
        if (value == value_) return;
        Value old = value_;
        value_ = value;
        close(old);
    }

    // For creators that return the resource through a pointer: closes what is held and
    // gives the address to fill.
    Value* receive() noexcept
    {
        reset();
        return &value_;
    }

private:
    static void close(Value value) noexcept
    {
        if (!Traits::isValid(value)) return;
        const DWORD error = ::GetLastError();
        Traits::close(value);
        ::SetLastError(error);
    }

    Value value_ = Traits::none();
};

// A kernel handle closed with CloseHandle. Both NULL and INVALID_HANDLE_VALUE mean "none",
// because CreateFile and most other creators disagree on which one they return for failure.
struct KernelHandleTraits {
    using Value = HANDLE;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr && v != INVALID_HANDLE_VALUE; }
    static void close(Value v) { ::CloseHandle(v); }
};

// A search handle from FindFirstFileW / FindFirstFileExW.
struct FindHandleTraits {
    using Value = HANDLE;
    static Value none() { return INVALID_HANDLE_VALUE; }
    static bool isValid(Value v) { return v != nullptr && v != INVALID_HANDLE_VALUE; }
    static void close(Value v) { ::FindClose(v); }
};

// A module from LoadLibrary.
struct ModuleTraits {
    using Value = HMODULE;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static void close(Value v) { ::FreeLibrary(v); }
};

// An icon from LoadImage or CreateIcon (not a shared one from LoadIcon).
struct IconTraits {
    using Value = HICON;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static void close(Value v) { ::DestroyIcon(v); }
};

// A C stream from _wfopen.
struct FileTraits {
    using Value = FILE*;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static void close(Value v) { std::fclose(v); }
};

// A view from MapViewOfFile.
struct MappedViewTraits {
    using Value = const void*;
    static Value none() { return nullptr; }
    static bool isValid(Value v) { return v != nullptr; }
    static void close(Value v) { ::UnmapViewOfFile(v); }
};

// A cryptographic provider from CryptAcquireContext.
struct CryptContextTraits {
    using Value = HCRYPTPROV;
    static Value none() { return 0; }
    static bool isValid(Value v) { return v != 0; }
    static void close(Value v) { ::CryptReleaseContext(v, 0); }
};

using ScopedHandle = UniqueResource<KernelHandleTraits>;
using ScopedFindHandle = UniqueResource<FindHandleTraits>;
using ScopedModule = UniqueResource<ModuleTraits>;
using ScopedIcon = UniqueResource<IconTraits>;
using ScopedFile = UniqueResource<FileTraits>;
using ScopedMappedView = UniqueResource<MappedViewTraits>;
using ScopedCryptContext = UniqueResource<CryptContextTraits>;

// A whole file mapped read-only. An empty file or one that cannot be opened gives an
// invalid view (data() is null, size() is 0).
class ReadOnlyFileView {
public:
    ReadOnlyFileView() = default;
    explicit ReadOnlyFileView(const std::wstring& path) { open(path); }
    ReadOnlyFileView(const ReadOnlyFileView&) = delete;
    ReadOnlyFileView& operator=(const ReadOnlyFileView&) = delete;
    ReadOnlyFileView(ReadOnlyFileView&&) noexcept = default;
    ReadOnlyFileView& operator=(ReadOnlyFileView&&) noexcept = default;

    bool open(const std::wstring& path);
    void close();
    bool valid() const { return view_.valid(); }
    const unsigned char* data() const { return static_cast<const unsigned char*>(view_.get()); }
    size_t size() const { return valid() ? size_ : 0; }

private:
    // Released in reverse order: the view, then the mapping, then the file.
    ScopedHandle file_;
    ScopedHandle mapping_;
    ScopedMappedView view_;
    size_t size_ = 0;
};

} // namespace quelo
