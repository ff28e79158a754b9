// The accessible object of a toolkit window: IAccessible over an item tree, answering the
// standard properties from the items' names, tool tips and accessible texts. Window hosts
// hand it out for the client object of a get-object message.
#pragma once
#include <windows.h>
#include <oleacc.h>

class LuGraphicsItem;

// IAccessible's interface id, here so that programs need not link "oleacc.dll" (it is loaded
// when a client asks).
extern const IID kLuIidAccessible;

// A new accessible object for the item (reference count 1); null for a null item.
IAccessible* luCreateAccessible(LuGraphicsItem* item, HWND hwnd);
// The published dispatch id of an accessible member name ("accName" -5003 ...); 0 when the
// name is not one of them.
long luAccessibleDispId(const wchar_t* name);
