// The release-note box: a read-only multi-line edit with a white background, a 5-pixel inner
// margin on each side (at 96 dots per inch, scaled to the screen's) and a one-pixel grey frame. It has a vertical scroll bar only while its
// text has more lines than fit (visible lines = client height / font ascent).
#pragma once
#include <windows.h>
#include <string>

namespace quelo {

class NoteEdit {
public:
    static constexpr int kMargin = 5;
    static constexpr COLORREF kFrameColor = RGB(160, 160, 160);

    NoteEdit() = default;
    ~NoteEdit();
    NoteEdit(const NoteEdit&) = delete;
    NoteEdit& operator=(const NoteEdit&) = delete;

    bool attach(HWND edit);
    void detach();
    HWND hwnd() const { return hwnd_; }

    // Sets the text, then adds or removes the scroll bar to match and recalculates the frame.
    void setText(const std::wstring& text);

    // The parent's WM_CTLCOLORSTATIC answer for a note box (a read-only edit asks its parent
    // as a static would): the white brush, or null when `control` is not a note box.
    static HBRUSH backgroundFor(HWND control, HDC dc);

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
    void paintFrame();
    void updateScrollBar();

    HWND hwnd_ = nullptr;
    int inset_ = 1 + kMargin; // frame and margin, in pixels at the box's dots per inch
};

} // namespace quelo
