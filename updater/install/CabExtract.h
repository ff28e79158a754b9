// Extraction of one Microsoft Cabinet file into a folder (MSZIP, Quantum and LZX, through
// libmspack). Members are written only inside the destination folder: a stored path that
// would lead elsewhere fails the extraction before anything is written for that member.
#pragma once
#include <string>

namespace quelo {

// Extracts every member of `cabinetPath` below `destFolder` (null: the current directory),
// creating the folders along each member's path, then gives each file the member's time (the
// stored DOS time is local time) as creation and last-write time and the member's attributes
// masked with 0x27 (read-only, hidden, system, archive). True when the whole cabinet was
// extracted; `fileCount` (may be null) then holds the cabinet's number of files. False for a
// file that is not a cabinet, an unreadable or damaged cabinet, a refused member path or an
// unwritable member; what was extracted before stays.
bool ExtractFiles(const std::wstring& cabinetPath, const wchar_t* destFolder, int* fileCount);

// The path below the destination folder where a member stored as `stored` goes, or an empty
// text when the member is refused. Leading "." and "\" characters are dropped; "/" counts as
// a separator like "\"; every remaining component must be a plain name (no "..", no drive or
// colon, no device name, no empty component), so the result never leaves the folder.
std::wstring StagedMemberPath(const std::wstring& stored);

} // namespace quelo
