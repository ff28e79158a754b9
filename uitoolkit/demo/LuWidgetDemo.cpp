// Shows every widget of the toolkit in one frame window. With "--screenshot <file.png>" it
// paints once, writes the window's back buffer (per-pixel alpha, shadow included) as a PNG
// and ends (after "--hold <ms>" more of showing the window, for an on-screen capture);
// otherwise it runs until the window is closed.
#include <windows.h>
#include "common/Handle.h"

#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/host/LuApplication.h"
#include "uitoolkit/host/LuFrameWindow.h"
#include "uitoolkit/host/LuWindowAdapter.h"
#include "uitoolkit/layout/LuPositioner.h"
#include "uitoolkit/resources/LuGraphicsFrameItem.h"
#include "uitoolkit/resources/LuGraphicsPixmapItem.h"
#include "uitoolkit/scene/LuGraphicsRectItem.h"
#include "uitoolkit/widgets/LuGraphicsSimpleTextItem.h"
#include "uitoolkit/widgets/LuMessageBox.h"
#include "uitoolkit/widgets/LuProgressBar.h"
#include "uitoolkit/widgets/LuPushButton.h"
#include "uitoolkit/widgets/LuScrollArea.h"

namespace {

// Builds one text item under the given parent and returns it, so a caller can adjust it further;
// the 18 px heading and the wrapped text below do so.
LuGraphicsSimpleTextItem* label(LuGraphicsItem* parent, const wchar_t* text, double x, double y, bool bold = false,
                                uint32_t colour = 0xFF202020u)
{
    auto* t = new LuGraphicsSimpleTextItem(LuString(text), parent);
    t->setBold(bold);
    t->setColour(colour);
    t->setPos(x, y);
    return t;
}

// The receiver of the button clicks. It lives on the stack of wWinMain and holds plain pointers
// into the window. The two bar pointers stay null until wWinMain sets them, and clicked() uses
// them unchecked, so both bars must exist before a click can be dispatched.
class Demo : public LuRttiObject {
public:
    explicit Demo(LuFrameWindow* w) : w_(w) {}
    void clicked(LuMouseClickedEvent*)
    {
        // At 1.0 or more the next click starts again from 0; below that it adds 0.1, so the first
        // click goes from 0.6 to 0.7. Both bars get the same value.
        value_ = value_ >= 1.0 ? 0.0 : value_ + 0.1;
        bar_->setValue(value_);
        plain_->setValue(value_);
    }
    void closeClicked(LuMouseClickedEvent*) { w_->close(); }
    LuFrameWindow* w_;
    LuProgressBar* bar_ = nullptr;
    LuProgressBar* plain_ = nullptr;
    double value_ = 0.6;
};

// Writes the back buffer to a PNG file and returns true only if GDI+ reports success. GDI+ must be
// running when this is called.
bool savePng(const LuBackBuffer& bb, const std::wstring& path)
{
    // The bitmap wraps the back buffer's memory without copying it, so the pixels must stay valid
    // until the save is done. The stride is width * 4 bytes, and the PARGB format means the
    // colours are already multiplied by alpha.
    Gdiplus::Bitmap bmp(bb.width(), bb.height(), bb.width() * 4, PixelFormat32bppPARGB,
                        reinterpret_cast<BYTE*>(bb.pixels()));
    UINT n = 0, size = 0;
    // GDI+ wants two calls: the first gives the encoder count and the size in bytes, the second
    // fills the buffer. The size exceeds n * sizeof(ImageCodecInfo) because the strings the
    // entries point to lie in the same block, hence a byte vector that must outlive the loop.
    Gdiplus::GetImageEncodersSize(&n, &size);
    std::vector<unsigned char> buf(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
    Gdiplus::GetImageEncoders(n, size, codecs);
    for (UINT i = 0; i < n; ++i) {
        // Save needs the encoder's class id, which is looked up here by MIME type.
        if (wcscmp(codecs[i].MimeType, L"image/png") == 0)
            return bmp.Save(path.c_str(), &codecs[i].Clsid, nullptr) == Gdiplus::Ok;
    }
    // Reached when no PNG encoder is listed, including when the list is empty.
    return false;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    // The argument array is one block that the scoped holder owns; argv only borrows it.
    const quelo::ScopedLocalMemory<wchar_t**> arguments(::CommandLineToArgvW(::GetCommandLineW(), &argc));
    wchar_t** argv = arguments.get();
    std::wstring shot;
    DWORD hold = 0;
    // Starts after the program name and stops one short of the end, so argv[i + 1] always exists.
    // An option given last, without a value, is ignored; a repeated option takes its last value.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wstring(argv[i]) == L"--screenshot") shot = argv[i + 1];
        if (std::wstring(argv[i]) == L"--hold") hold = static_cast<DWORD>(_wtoi(argv[i + 1]));
    }

    // Declared before the window is created and, as a local, destroyed after the window is deleted
    // at the end.
    LuApplication app;
    auto* w = new LuFrameWindow();
    w->setGeometry(120, 80, 520, 480);
    w->setCaption(LuString(L"Toolkit widgets"));
    w->setBackgroundColour(0xFFF4F6F8u);
    Demo demo(w);

    // Title bar: caption, minimize and close buttons (theme images).
    label(w, L"Toolkit widgets", 14, 10, true, 0xFF30343A);
    auto* close = new LuPushButton(w);
    close->setNormalImage(L"lugui:close_normal.png");
    close->setStateImage(1, L"lugui:close_hover.png");
    close->setStateImage(2, L"lugui:close_down.png");
    // Both title buttons are placed from x = 510: close at 466, minimize 28 further left at 438.
    close->setPos(510 - 44, 0);
    close->signals()->connect<LuMouseClickedEvent>(&demo, &Demo::closeClicked);
    auto* minimize = new LuPushButton(w);
    minimize->setNormalImage(L"lugui:min_normal.png");
    minimize->setStateImage(1, L"lugui:min_hover.png");
    minimize->setStateImage(2, L"lugui:min_down.png");
    minimize->setPos(510 - 44 - 28, 0);

    // Push buttons: text only, icon and text, vertical.
    label(w, L"LuPushButton", 14, 42, true);
    auto* b1 = new LuPushButton(w);
    b1->setNormalImage(L"lugui:btn_4word_normal.png");
    b1->setText(LuString(L"Step"));
    b1->setTextOnlyLayout();
    b1->setPos(14, 64);
    // The bars don't exist yet at this point; they are set further down, before the message loops
    // run.
    b1->signals()->connect<LuMouseClickedEvent>(&demo, &Demo::clicked);
    auto* b2 = new LuPushButton(w);
    b2->setNormalImage(L"lugui:btn_4word_normal.png");
    b2->setSize(90, 24);
    b2->setIcon(LuImage::load(L"lugui:icon_notice.png"));
    b2->setText(LuString(L" Notice"));
    b2->setPos(84, 62);
    auto* b3 = new LuPushButton(w);
    b3->setNormalImage(L"lugui:btn_4word_hover.png");
    b3->setSize(60, 40);
    b3->setLayoutDirection(LuPushButton::Vertical);
    b3->setIcon(LuImage::load(L"lugui:icon.png"));
    b3->setText(LuString(L"Icon"));
    b3->setPos(184, 54);
    auto* b4 = new LuPushButton(w);
    b4->setNormalImage(L"lugui:btn_4word_normal.png");
    // State image 4 is the disabled look, used here with setEnabled(false).
    b4->setStateImage(4, LuImage::load(L"lugui:button_disable.png"));
    b4->setText(LuString(L"Off"));
    b4->setTextOnlyLayout();
    b4->setEnabled(false);
    b4->setPos(254, 64);

    // Progress bars: with a fill image, and with the colour stops.
    label(w, L"LuProgressBar", 14, 104, true);
    demo.bar_ = new LuProgressBar(w);
    demo.bar_->setSize(240, 22);
    demo.bar_->setFillImage(LuImage::load(L"lugui:btn_4word_pushed.png"));
    // Must match the initial Demo::value_ of 0.6, or the first click would jump instead of moving
    // one step.
    demo.bar_->setValue(0.6);
    demo.bar_->setPos(14, 126);
    demo.plain_ = new LuProgressBar(w);
    demo.plain_->setSize(240, 22);
    demo.plain_->setValue(0.6);
    demo.plain_->setPos(14, 154);

    // Scroll area with a column of text items, and a free horizontal scroll bar.
    label(w, L"LuScrollArea, LuScrollBar", 14, 186, true);
    auto* area = new LuScrollArea(w);
    area->setSize(236, 120);
    area->setPos(14, 208);
    // Created without a parent; it is attached through setContentItem once its twelve lines are in
    // place.
    auto* column = new LuColumnPositioner();
    column->setSpacing(2);
    for (int i = 1; i <= 12; ++i) {
        auto* line = new LuGraphicsSimpleTextItem(
            LuString((L"C:\\Quelo\\modules\\file" + std::to_wstring(i) + L".dll").c_str()), column);
        line->setColour(0xFF666666u);
        line->setPos(6, 0);
    }
    area->setContentItem(column);
    column->setPos(6, 0);
    // Stands alone, with a fixed value and page step, and isn't connected to the scroll area. It
    // shares the area's top and height and starts 12 to the right of its edge (14 + 236 = 250).
    auto* vbar = new LuScrollBar(w, LuScrollBar::Vertical);
    vbar->setSize(12, 120);
    vbar->setValue(0.3);
    vbar->setPageStep(0.4);
    vbar->setPos(262, 208);

    // Text items, images and frames on the right.
    label(w, L"LuGraphicsSimpleTextItem", 280, 104, true);
    label(w, L"Regular 14 px", 280, 126);
    auto* big = label(w, L"Bold 18 px", 280, 146, true, 0xFF2E7DD6u);
    big->setFontSize(18);
    auto* wrapped = label(w, L"A longer text wraps within the layout width it is given.", 280, 172, false, 0xFF666666u);
    wrapped->setLayoutWidth(200);

    label(w, L"Images and frames", 280, 216, true);
    auto* head = new LuGraphicsPixmapItem(w);
    head->setImage(LuImage::load(L"lugui:head.png"));
    head->setPos(280, 240);
    auto* margins = new LuGraphicsMarginsPixmapItem(w);
    margins->setImage(LuImage::load(L"lugui:edit_focus.png"));
    margins->setBorders(3, 3, 3, 3);
    margins->setSize(70, 40);
    margins->setPos(330, 240);
    auto* frame = new LuGraphicsFrameItem(w);
    frame->setStateImage(0, LuImage::load(L"lugui:edit_normal.png"));
    frame->setStateImage(1, LuImage::load(L"lugui:edit_hover.png"));
    frame->setBorders(3, 3, 3, 3);
    frame->setFillColour(0xFFE8F1FCu);
    frame->setSize(70, 40);
    frame->setPos(410, 240);
    auto* rect = new LuGraphicsRectItem(w);
    // The position is part of the rectangle itself, as setPos isn't called. The label that follows
    // starts 10 inside its top left corner.
    rect->setRect(LuRectF{280, 292, 200, 36});
    rect->setFillColor(0xFF2E7DD6u);
    label(w, L"LuGraphicsRectItem", 290, 302, false, 0xFFFFFFFFu);

    // A message box in the pop-up layer.
    label(w, L"LuMessageBox", 14, 346, true);
    // The parent is the window's pop-up layer, not the window itself as for the other widgets.
    auto* box = new LuMessageBox(w->popupLayer());
    box->setSize(330, 120);
    box->setPos(140, 338);
    box->setTitle(LuString(L"LuMessageBox"));
    box->setMessage(LuString(L"Remove the cached files as well?"));

    w->show();
    int code = 0;
    // Screenshot mode pumps messages until the adapter has pushed a frame at least once, giving up
    // after 200 rounds of 10 ms, about two seconds.
    if (!shot.empty()) {
        // Paint, then write the back buffer.
        for (int i = 0; i < 200 && w->adapter()->pushCount() == 0; ++i) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            ::Sleep(10);
        }
        // Paints the full 520 by 480 window, the size given to setGeometry, before the buffer is
        // read, even if the wait above ran out.
        RECT all{0, 0, 520, 480};
        w->adapter()->paint(all);
        code = savePng(w->adapter()->backBuffer(), shot) ? 0 : 1;
        // The hold time counts from after the save; with the default of 0 the loop ends at once.
        // Messages are still dispatched meanwhile, so the window keeps responding.
        const ULONGLONG until = ::GetTickCount64() + hold;
        while (::GetTickCount64() < until) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            ::Sleep(10);
        }
    } else {
        code = app.exec();
    }
    // Deleted explicitly while demo and app are still alive, because the buttons in the window are
    // connected to demo.
    delete w;
    return code;
}
