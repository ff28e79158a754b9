// GDI+ for the toolkit: the C++ headers (they need the COM property types that a lean
// windows.h leaves out) and a scoped start-up of the library.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

// Starts GDI+ for its lifetime (the application holds one; tests and tools hold their own).
class LuGdiplusSession {
public:
    LuGdiplusSession();
    ~LuGdiplusSession();
    LuGdiplusSession(const LuGdiplusSession&) = delete;
    LuGdiplusSession& operator=(const LuGdiplusSession&) = delete;
    bool ok() const { return ok_; }

private:
    ULONG_PTR token_ = 0;
    bool ok_ = false;
};
