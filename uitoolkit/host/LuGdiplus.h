// GDI+ with what its headers need under WIN32_LEAN_AND_MEAN (PROPID, IStream).
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
