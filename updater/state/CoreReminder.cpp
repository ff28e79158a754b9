// The core's reminder state: the Remain flag and the list of versions never to remind of.
#include "CUpdateCore.h"
#include "updater/base/UpdateLog.h"

namespace quelo {

void CUpdateCore::loadIgnoreFile()
{
    m_ignore.setPath(m_param.strDataPath + kIgnoreFileName);
    m_ignore.load();
}

void CUpdateCore::saveIgnoreFile()
{
    m_ignore.save();
}

void CUpdateCore::markRemin()
{
    WriteLog(L"CUpdateCore::markRemin");
    m_ignore.setRemain(1);
    saveIgnoreFile();
}

void CUpdateCore::clearRemind()
{
    m_ignore.setRemain(0);
    saveIgnoreFile();
}

void CUpdateCore::addIgnored(const std::wstring& entry)
{
    if (m_ignore.add(entry)) saveIgnoreFile();
}

bool CUpdateCore::isIgnored(const std::wstring& entry) const
{
    if (m_param.bForce || m_param.bManual) return false;
    return m_ignore.contains(entry);
}

} // namespace quelo
