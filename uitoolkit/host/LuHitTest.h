// Where a point of a frame window lies for the system: one of the resize borders (a band of
// 4 pixels at the window's edges, only while the resize border is on), the caption (drag
// areas move the window) or the client area.
#pragma once
#include <windows.h>

constexpr int kLuResizeBand = 4;

// `x`, `y` in window coordinates of a w x h window. Returns HTLEFT, HTTOPRIGHT... , HTCAPTION
// when `dragArea`, else HTCLIENT.
int luFrameHitTest(int w, int h, int x, int y, bool resizeBorder, bool dragArea);
