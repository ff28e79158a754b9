// Resource numbers of the embedded window images (shared by the resource script and code).
#pragma once
#define IDR_SKIN_FIRST 201
#define IDR_BUTTON_CLICK 201
#define IDR_BUTTON_HOVER 202
#define IDR_BUTTON_NORMAL 203
#define IDR_BUTTON_FOUCS 204
#define IDR_BUTTON_DISABLE 205
#define IDR_HOVER_CLOSE 206
#define IDR_NORMAL_CLOSE 207
#define IDR_PRESS_CLOSE 208
#define IDR_MIN_HOVER 209
#define IDR_MIN_NORMAL 210
#define IDR_MIN_PRESS 211
#define IDR_BACKGROUND 212
#define IDR_ICON 213
#define IDR_RETRY_ICON 214
#define IDR_QUELO 215
#define IDR_QUELO5 216
#define IDR_EDIT_BK 217
#define IDR_UNINSTALL_BK 218
#define IDR_ARROW 219
#define IDR_PROGRESSBAR 220
#define IDR_PROGRESSBAR_BK 221
