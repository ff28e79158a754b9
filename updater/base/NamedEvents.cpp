/*
 * Turns folders into event names and uses the existence of a named event as a sign between
 * processes. An event lives while some handle to it is open, so holding the handle holds the name.
 */
#include "NamedEvents.h"
#include <windows.h>

namespace quelo {

std::wstring eventKeyForm(const std::wstring& folder)
{
    std::wstring key = folder;
    for (wchar_t& c : key) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    for (wchar_t& c : key) {
        if (c == L'/' || c == L'\\' || c == L':' || c == L' ') c = L'_';
    }
    return key;
}

std::wstring eventName(const wchar_t* prefix, const std::wstring& folder)
{
    return std::wstring(prefix) + eventKeyForm(folder);
}

ScopedHandle createOwnedEvent(const std::wstring& name)
{
    ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    // Read the error before anything else can overwrite it.
    const DWORD error = ::GetLastError();
    // For a name in use, CreateEventW still returns a handle to the existing event; keeping it
    // would hold that name after its real owner has let go.
    if (!event || error == ERROR_ALREADY_EXISTS) event.reset();
    return event;
}

bool namedEventExists(const std::wstring& name)
{
    ScopedHandle event(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    return event.valid();
}

bool setNamedEvent(const std::wstring& name)
{
    ScopedHandle event(::OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()));
    if (!event) return false;
    ::SetEvent(event.get());
    return true;
}

} // namespace quelo
