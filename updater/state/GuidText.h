// A new GUID in registry form ("{...}", 38 characters); empty when none can be made.
#pragma once
#include <string>

namespace quelo {

std::wstring newGuidText();

} // namespace quelo
