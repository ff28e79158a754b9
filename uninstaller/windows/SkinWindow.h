// A frameless, self-drawn top-level window: the base of the uninstaller's two windows. The
// derived window paints itself with the helpers below from the embedded images; push
// buttons are rectangles with state images; everywhere else the surface drags the window.
// The process's message loop ends when the last of these windows is destroyed.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

namespace Gdiplus {
class Graphics;
class Bitmap;
}

namespace quelo {

struct SkinColor {
    BYTE r, g, b, a;
};

class SkinWindow {
public:
    SkinWindow(const wchar_t* className, int width, int height);
    virtual ~SkinWindow();
    SkinWindow(const SkinWindow&) = delete;
    SkinWindow& operator=(const SkinWindow&) = delete;

    // Creates the native window (hidden) at (0, 0); false when that fails.
    bool create();
    void show(int showCommand = SW_SHOWNORMAL);
    void hide();
    // Hides the window and destroys its native window.
    void close();
    void minimize();
    HWND hwnd() const { return hwnd_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void setGeometry(int x, int y, int width, int height);
    void invalidate();

    // Answers to kMsgQueryState (see SkinQuery.h), for tests that drive the window from
    // another process.
    virtual LRESULT queryState(WPARAM what) const;

    // Live windows of this process.
    static int liveWindows();

    struct Button {
        RECT rect{};
        std::wstring text;
        const wchar_t* normal = nullptr;
        const wchar_t* hover = nullptr;
        const wchar_t* pressed = nullptr;
        const wchar_t* disabled = nullptr;
        const wchar_t* focus = nullptr;
        bool enabled = true;
        bool visible = true;
        std::function<void()> clicked;
    };

protected:
    // A button placed with its image's size at (x, y).
    int addButton(int x, int y, const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                  std::function<void()> clicked, const std::wstring& text = L"");
    Button& button(int index) { return buttons_[static_cast<size_t>(index)]; }
    const Button& button(int index) const { return buttons_[static_cast<size_t>(index)]; }

    virtual void paint(Gdiplus::Graphics& g) = 0;
    // Messages outside the window's own handling (the uninstaller's notifications).
    virtual bool onMessage(UINT message, WPARAM wParam, LPARAM lParam) { (void)message; (void)wParam; (void)lParam; return false; }
    virtual void onTimer() {}
    // Called after the native window is destroyed.
    virtual void onDestroyed() {}
    void startTimer(UINT intervalMs);
    void stopTimer();

    // Drawing helpers.
    static void drawImage(Gdiplus::Graphics& g, const wchar_t* name, int x, int y);
    static void drawImageScaled(Gdiplus::Graphics& g, const wchar_t* name, const RECT& target);
    // Nine-patch: corners kept, edges and centre stretched.
    static void drawNinePatch(Gdiplus::Graphics& g, const wchar_t* name, const RECT& target, int left, int top,
                              int right, int bottom);
    // Text in the windows' font (SimSun, pixel size `size`). Returns the text's size.
    static SIZE measureText(const std::wstring& text, int size, bool bold, int wrapWidth = 0);
    static void drawText(Gdiplus::Graphics& g, const std::wstring& text, int x, int y, int size, bool bold, SkinColor color,
                         int wrapWidth = 0);
    // The text placed so that its vertical centre is at `centreY`.
    static void drawTextCentredY(Gdiplus::Graphics& g, const std::wstring& text, int x, int centreY, int size, bool bold,
                                 SkinColor color);
    static SIZE imageSize(const wchar_t* name);

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    int buttonAt(int x, int y) const;
    void paintButtons(Gdiplus::Graphics& g);
    void paintWindow(HDC dc);

    const wchar_t* className_;
    int width_;
    int height_;
    HWND hwnd_ = nullptr;
    std::vector<Button> buttons_;
    int hover_ = -1;
    int pressed_ = -1;
    bool tracking_ = false;
    bool timer_ = false;
};

} // namespace quelo
