// Times one full paint and push of a 480 x 360 layered frame window laid out like the
// uninstaller's progress window (background image, title bar, buttons, progress bar, a list
// of text lines): the scene drawn into the reused back buffer and pushed with per-pixel alpha
// in one call. Run the release build by hand; not a test.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "uitoolkit/host/LuApplication.h"
#include "uitoolkit/host/LuFrameWindow.h"
#include "uitoolkit/host/LuWindowAdapter.h"
#include "uitoolkit/layout/LuPositioner.h"
#include "uitoolkit/resources/LuGraphicsPixmapItem.h"
#include "uitoolkit/scene/LuGraphicsScene.h"
#include "uitoolkit/widgets/LuGraphicsSimpleTextItem.h"
#include "uitoolkit/widgets/LuProgressBar.h"
#include "uitoolkit/widgets/LuPushButton.h"
#include "uitoolkit/widgets/LuScrollArea.h"

namespace {

// Converts the performance counter to milliseconds. The frequency is fetched once, by the
// initialiser of the static, so later calls cost one counter read.
double nowMs()
{
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(freq.QuadPart);
}

// Handles the messages already queued and returns as soon as the queue is empty; it does not wait
// for new ones.
void pump()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Takes the samples by value, so sorting leaves the caller's list in its order. The list must not
// be empty. With 200 samples the median is element 100, the upper of the two middle ones.
void report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("%-44s median %7.3f ms  min %7.3f ms  mean %7.3f ms  (%u runs)\n", what, ms[ms.size() / 2], ms.front(),
                sum / ms.size(), static_cast<unsigned>(ms.size()));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Parts can be left out to see what a paint spends its time on.
    auto without = [&](const wchar_t* part) {
        for (int i = 1; i < argc; ++i)
            if (std::wstring(argv[i]) == std::wstring(L"--no-") + part) return true;
        return false;
    };
    LuApplication app;
    auto* w = new LuFrameWindow();
    w->setGeometry(100, 100, 480, 360);
    auto* bg = new LuGraphicsPixmapItem(w);
    bg->setImage(LuImage::load(L"lugui:mask_mainframe.png"));
    bg->setSize(470, 350);
    auto* title = new LuGraphicsMarginsPixmapItem(bg);
    title->setImage(LuImage::load(L"lugui:edit_normal.png"));
    title->setBorders(2, 0, 2, 0);
    title->setSize(470, 50);
    auto* close = new LuPushButton(bg);
    close->setNormalImage(L"lugui:close_normal.png");
    close->setPos(470 - 44, 2);
    auto* bar = new LuProgressBar(bg);
    bar->setFillImage(LuImage::load(L"lugui:btn_4word_pushed.png"));
    bar->setSize(470, 24);
    bar->setPos(0, 50);
    bar->setValue(0.6);
    auto* ok = new LuPushButton(bg);
    ok->setNormalImage(L"lugui:btn_4word_normal.png");
    ok->setText(LuString(L"OK"));
    ok->setTextOnlyLayout();
    ok->setPos(390, 320);
    auto* area = new LuScrollArea(bg);
    area->setPos(32, 86);
    area->setSize(430, 220);
    auto* column = new LuColumnPositioner();
    for (int i = 0; i < (without(L"text") ? 0 : 40); ++i) {
        auto* t = new LuGraphicsSimpleTextItem(
            LuString((L"C:\\Program Files\\Quelo\\4.0.1\\modules\\component" + std::to_wstring(i) + L".dll").c_str()),
            column);
        t->setColour(0xFF666666u);
    }
    area->setContentItem(column);
    if (without(L"shadow")) w->shadowItem()->hide();
    if (without(L"background")) bg->setImage(LuImage());
    w->show();
    for (int i = 0; i < 300 && w->adapter()->pushCount() == 0; ++i) {
        pump();
        ::Sleep(5);
    }
    const RECT all{0, 0, 480, 360};
    for (int i = 0; i < 10; ++i) w->adapter()->paint(all); // warm caches (fonts, decoded images)

    std::vector<double> full, push;
    for (int i = 0; i < 200; ++i) {
        const double t0 = nowMs();
        w->adapter()->paint(all);
        full.push_back(nowMs() - t0);
    }
    RECT wr;
    ::GetWindowRect(w->hwnd(), &wr);
    for (int i = 0; i < 200; ++i) {
        const double t0 = nowMs();
        w->adapter()->backBuffer().pushLayered(w->hwnd(), POINT{wr.left, wr.top});
        push.push_back(nowMs() - t0);
    }
    std::printf("480 x 360 layered frame window, %u items\n",
                static_cast<unsigned>(w->scene()->itemsInPaintingOrder().size()));
    report("full paint + push (one UpdateLayeredWindow)", full);
    report("push alone (UpdateLayeredWindow)", push);
    std::printf("back buffer allocations: %d\n", w->adapter()->backBuffer().allocations());
    delete w;

    // An opacity fade over a full-window image: each frame changes the image's opacity and
    // paints and pushes the whole window.
    auto* f = new LuFrameWindow();
    f->setGeometry(100, 100, 480, 360);
    f->shadowItem()->hide();
    auto* image = new LuGraphicsPixmapItem(f);
    image->setImage(LuImage::load(L"lugui:mask_mainframe.png"));
    image->setSize(480, 360);
    f->show();
    for (int i = 0; i < 300 && f->adapter()->pushCount() == 0; ++i) {
        pump();
        ::Sleep(5);
    }
    for (int i = 0; i < 10; ++i) f->adapter()->paint(all);
    std::vector<double> fade;
    for (int i = 0; i < 200; ++i) {
        const double t0 = nowMs();
        image->setOpacity(0.02 + 0.96 * (i % 50) / 49.0);
        f->adapter()->paint(all);
        fade.push_back(nowMs() - t0);
    }
    report("opacity fade frame, full-window image", fade);
    std::sort(fade.begin(), fade.end());
    std::printf("opacity fade: %.0f frames per second at the median frame\n", 1000.0 / fade[fade.size() / 2]);
    delete f;
    return 0;
}
