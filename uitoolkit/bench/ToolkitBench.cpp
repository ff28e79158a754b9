// Toolkit benchmark (a program, not a test). For scenes of 1,000 and 10,000 items it prints the
// layout time (positioners re-stacking every item; anchors re-applied after a parent resize),
// the time of a full repaint of a 480 x 360 view, the time of the repaint after one item moved,
// an opacity fade over a full-view image (frames per second), and the pool against the process
// heap for 16- to 256-byte blocks. Times are medians of single runs.
// Measure the release build: scripts/build.sh --release, then build-release/bin/uitoolkit_bench.exe.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "uitoolkit/core/LuMemPool.h"
#include "uitoolkit/layout/LuAnchors.h"
#include "uitoolkit/layout/LuPositioner.h"
#include "uitoolkit/resources/LuGraphicsPixmapItem.h"
#include "uitoolkit/scene/LuGraphicsRectItem.h"
#include "uitoolkit/scene/LuGraphicsScene.h"
#include "uitoolkit/testing/LuTestCanvas.h"

namespace {

double nowMs()
{
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

template <class F>
double averageMs(int runs, F&& f)
{
    double start = nowMs();
    for (int i = 0; i < runs; ++i) f(i);
    return (nowMs() - start) / runs;
}

// The median of single runs: steadier than the mean on a shared, loaded machine.
template <class F>
double medianMs(int runs, F&& f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const double t0 = nowMs();
        f(i);
        ms.push_back(nowMs() - t0);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A row of columns of small coloured rectangles: 100 items per column, 4 x 3 pixels each.
struct PositionerScene {
    LuGraphicsScene scene;
    LuGraphicsItem* root;
    std::vector<LuColumnPositioner*> columns;
    std::vector<LuGraphicsRectItem*> items;
    explicit PositionerScene(int n)
    {
        root = new LuGraphicsRectItem(&scene);
        root->setSize(480, 360);
        static_cast<LuGraphicsRectItem*>(root)->setFillColor(0xFFF0F0F0);
        auto* row = new LuRowPositioner(root);
        row->setSpacing(1);
        for (int c = 0; c < n / 100; ++c) {
            auto* col = new LuColumnPositioner(row);
            columns.push_back(col);
            for (int i = 0; i < 100; ++i) {
                auto* r = new LuGraphicsRectItem(col);
                r->setSize(4, 3);
                r->setFillColor(0xFF000000u | static_cast<uint32_t>((c * 37 + i * 11) * 2654435761u >> 8));
                items.push_back(r);
            }
        }
    }
};

// n items each tied to the parent's left and right edges with margins of their own.
struct AnchorScene {
    LuGraphicsScene scene;
    LuGraphicsItem* root;
    explicit AnchorScene(int n)
    {
        root = new LuGraphicsItem(&scene);
        root->setSize(480, 360);
        for (int i = 0; i < n; ++i) {
            auto* r = new LuGraphicsItem(root);
            r->setSize(10, 2);
            r->setY(i % 360);
            LuAnchors* a = r->anchors();
            a->setLeftMargin(i % 50);
            a->setRightMargin(i % 30);
            a->setLeft(root, LuAnchors::Left);
            a->setRight(root, LuAnchors::Right);
        }
    }
};

void benchScene(int n)
{
    std::printf("scene of %d items\n", n);
    double buildStart = nowMs();
    PositionerScene ps(n);
    std::printf("  build with positioners         %9.2f ms\n", nowMs() - buildStart);
    double relayout = averageMs(5, [&](int i) {
        for (LuColumnPositioner* c : ps.columns) c->setSpacing((i % 2) ? 0 : 1); // every column re-stacks its 100 items
    });
    std::printf("  layout, positioners (all items) %8.2f ms\n", relayout);
    {
        AnchorScene as(n);
        double anchors = averageMs(5, [&](int i) { as.root->setWidth(480 + (i % 2 ? 20 : 0)); });
        std::printf("  layout, anchors (parent resize) %8.2f ms\n", anchors);
    }
    LuTestCanvas canvas(480, 360);
    canvas.render(ps.scene); // warm the caches
    ps.scene.takePendingUpdate();
    double full = medianMs(n > 5000 ? 21 : 51, [&](int) {
        canvas.clear(0xFFFFFFFF);
        canvas.render(ps.scene);
    });
    std::printf("  full repaint 480 x 360 (median) %8.2f ms\n", full);
    // The same walk with drawing switched off: what the toolkit itself costs per repaint.
    for (LuGraphicsRectItem* r : ps.items) r->setFlag(LuGraphicsItem::ItemHasNoContents, true);
    double walk = medianMs(21, [&](int) { canvas.render(ps.scene); });
    for (LuGraphicsRectItem* r : ps.items) r->setFlag(LuGraphicsItem::ItemHasNoContents, false);
    ps.scene.takePendingUpdate();
    std::printf("    of which the walk without drawing %5.2f ms\n", walk);
    double moved = medianMs(51, [&](int i) {
        LuGraphicsRectItem* item = ps.items[static_cast<size_t>(i * 7919) % ps.items.size()];
        item->setTransform(i % 2 ? LuTransform() : LuTransform::fromTranslate(2, 1));
        LuRectF exposed = ps.scene.takePendingUpdate().intersected(LuRectF{0, 0, 480, 360});
        if (!exposed.isEmpty()) canvas.render(ps.scene, exposed);
    });
    std::printf("  repaint after one item moved    %8.3f ms\n", moved);
}

// One column holding every item: each child added, then sized (the positioner re-places the
// child it was told about).
void benchLongColumn(int n)
{
    LuGraphicsScene scene;
    auto* root = new LuGraphicsItem(&scene);
    const double t0 = nowMs();
    auto* col = new LuColumnPositioner(root);
    for (int i = 0; i < n; ++i) {
        auto* r = new LuGraphicsRectItem(col);
        r->setSize(4, 3);
    }
    std::printf("one column of %d children, built          %8.2f ms\n", n, nowMs() - t0);
}

// An opacity fade over a full-view image: every frame a new opacity and a full repaint.
void benchFade()
{
    LuGraphicsScene scene;
    auto* image = new LuGraphicsPixmapItem();
    scene.addItem(image);
    image->setImage(LuImage::load(L"lugui:mask_mainframe.png"));
    image->setSize(480, 360);
    LuTestCanvas canvas(480, 360);
    canvas.render(scene);
    double frame = medianMs(101, [&](int i) {
        image->setOpacity(0.02 + 0.96 * (i % 50) / 49.0);
        canvas.clear(0xFFFFFFFF);
        canvas.render(scene);
    });
    std::printf("opacity fade over a 480 x 360 image: %.2f ms a frame (median), %.0f frames per second\n", frame,
                1000.0 / frame);
}

void benchPool()
{
    const int kBlocks = 100000;
    std::vector<void*> blocks(kBlocks);
    std::printf("pool against the process heap (%d blocks allocated, then released)\n", kBlocks);
    std::printf("  size   pool alloc+free   heap alloc+free   (ns per block)\n");
    HANDLE heap = ::GetProcessHeap();
    for (size_t size : {16, 32, 64, 128, 256}) {
        // Warm both once so that the pool's chunks exist and the heap has grown.
        for (int i = 0; i < kBlocks; ++i) blocks[i] = mp_alloc(size);
        for (int i = 0; i < kBlocks; ++i) mp_free(blocks[i]);
        double t0 = nowMs();
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < kBlocks; ++i) blocks[i] = mp_alloc(size);
            for (int i = 0; i < kBlocks; ++i) mp_free(blocks[i]);
        }
        double pool = (nowMs() - t0) * 1e6 / (5.0 * kBlocks);
        for (int i = 0; i < kBlocks; ++i) blocks[i] = ::HeapAlloc(heap, 0, size);
        for (int i = 0; i < kBlocks; ++i) ::HeapFree(heap, 0, blocks[i]);
        t0 = nowMs();
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < kBlocks; ++i) blocks[i] = ::HeapAlloc(heap, 0, size);
            for (int i = 0; i < kBlocks; ++i) ::HeapFree(heap, 0, blocks[i]);
        }
        double heapNs = (nowMs() - t0) * 1e6 / (5.0 * kBlocks);
        std::printf("  %4u   %15.1f   %15.1f\n", static_cast<unsigned>(size), pool, heapNs);
    }
}

} // namespace

int wmain()
{
    LuGdiplusSession gdiplus;
    if (!gdiplus.ok()) {
        std::printf("GDI+ did not start\n");
        return 1;
    }
    std::printf("toolkit benchmark (%s build)\n", mp_poolDisabled() ? "pool disabled" : "pool on");
    benchScene(1000);
    benchScene(10000);
    benchLongColumn(3000);
    benchLongColumn(10000);
    benchFade();
    benchPool();
    return 0;
}
