// GDI+ for the toolkit: the C++ headers (they need the COM property types that a lean
// windows.h leaves out) and a scoped start-up of the library.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

// Starts GDI+ for its lifetime (the application holds one; tests and tools hold their own).
// Sessions are counted: the first starts GDI+, the last shuts it down, after running the
// clean-ups of whatever keeps GDI+ objects for the whole process (the image cache).
class LuGdiplusSession {
public:
    LuGdiplusSession();
    ~LuGdiplusSession();
    LuGdiplusSession(const LuGdiplusSession&) = delete;
    LuGdiplusSession& operator=(const LuGdiplusSession&) = delete;
    bool ok() const;
    static void atShutdown(void (*fn)());
};
