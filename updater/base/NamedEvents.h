// The named events that keep updater processes apart. Each name is a fixed prefix followed by
// the key form of a folder, so every installation (and every program folder) has its own set.
//   M1, start event:    one updater per program folder; an install run sets its check run's M1
//                       to say it has started.
//   M2, download event: a download is running for this program folder.
//   M3, install event:  one updater (check run or install run) per installation.
// All three are manual-reset events, created not signalled with default security.
#pragma once
#include <string>
#include "common/Handle.h"

namespace quelo {

constexpr const wchar_t* kStartEventPrefix = L"Global\\{48992FE0-DD36-4503-B1C7-2BF19C63390A}";
constexpr const wchar_t* kDownloadEventPrefix = L"Global\\{D6C93B8B-4EE0-42ec-AE01-1D9882EBB1BB}";
constexpr const wchar_t* kInstallEventPrefix = L"Global\\{4DCE3794-6188-4da3-9BBD-7CB91BA71D0E}";

// The key form of a folder for an event name: ASCII letters upper-cased, then every "/", "\",
// ":" and blank replaced by "_". D:\Apps\Quelo\ gives D__APPS_QUELO_. Doubled separators are
// not collapsed, so two spellings of one folder share a name only when their key forms match.
std::wstring eventKeyForm(const std::wstring& folder);

// prefix + eventKeyForm(folder).
std::wstring eventName(const wchar_t* prefix, const std::wstring& folder);

// Creates the event as the only owner of its name: when creation fails, or the name was in
// use already, any handle obtained is closed and the result is invalid.
ScopedHandle createOwnedEvent(const std::wstring& name);

// True when an event of that name exists (the handle opened to find out is closed again).
bool namedEventExists(const std::wstring& name);

// Opens the event with full access and sets it; false when it does not exist.
bool setNamedEvent(const std::wstring& name);

} // namespace quelo
