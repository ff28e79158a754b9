// Writing a test file together with the folders it lies in.
#pragma once
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include <string>

namespace quelo::test {

inline bool putFile(const std::wstring& path, const std::string& bytes)
{
    return createFolderTree(folderOf(path)) && writeFile(path, bytes);
}

} // namespace quelo::test
