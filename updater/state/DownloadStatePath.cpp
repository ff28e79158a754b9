/*
 * Reads one attribute from the root of an XML file, clearing the output first so that a failed
 * load leaves no old path behind.
 */
#include "DownloadStatePath.h"
#include "xml/XML.h"

namespace quelo {

bool ReadInstallPath(const std::wstring& stateFile, std::wstring& path)
{
    path.clear();
    XML doc;
    if (!doc.LoadFile(stateFile) || !doc.FindElement(L"version")) return false;
    path = doc.GetAttribute(L"Path");
    return true;
}

} // namespace quelo
