// GDI+ start-up and shut-down, counted: the application holds one session for the whole
// run; tests and tools that paint without an application hold their own.
#pragma once

class LuGdiplusSession {
public:
    LuGdiplusSession();
    ~LuGdiplusSession();
    LuGdiplusSession(const LuGdiplusSession&) = delete;
    LuGdiplusSession& operator=(const LuGdiplusSession&) = delete;
    bool ok() const;

    // Runs before the last session shuts GDI+ down: everything that holds GDI+ objects for the
    // process (the image cache) registers its clean-up here.
    static void atShutdown(void (*fn)());
};
