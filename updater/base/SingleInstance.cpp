/*
 * Claims and releases the named events for one program folder and one installation. Each claim is
 * an open handle in a member, so it lasts until that member is reset or the object goes.
 */
#include "SingleInstance.h"
#include "common/InstallNames.h"
#include "NamedEvents.h"
#include "common/Path.h"
#include "updater/base/UpdateLog.h"

namespace quelo {

SingleInstance::SingleInstance(std::wstring programFolder)
    : programFolder_(programFolder.empty() ? folderOf(modulePath()) : withTrailingBackslash(std::move(programFolder)))
{}

bool SingleInstance::markSingleRun(const std::wstring& installRoot)
{
    if (!fileExists(withTrailingBackslash(installRoot) + kQuelolauncherExe))
        WriteLog(L"CUpdateCore::markSingleRun the input parameter is invalid, the parameter is %s",
                 installRoot.c_str());
    // The install event is tried only after the start event has been obtained.
    return CreateStartEvent() && CreateInstallEvent(installRoot);
}

bool SingleInstance::CreateStartEvent()
{
    const std::wstring name = eventName(kStartEventPrefix, programFolder_);
    m_hStartSingleEvent = createOwnedEvent(name);
    const bool created = m_hStartSingleEvent.valid();
    WriteLog(L"CUpdateCore::CreateStartEvent, m_hStartSingleEvent(m1) :%s Create: %s.\n", name.c_str(),
             created ? L"TRUE" : L"FALSE");
    return created;
}

bool SingleInstance::CreateInstallEvent(const std::wstring& installRoot)
{
    // Needed for repeated calls: createOwnedEvent would find this object's own event under the
    // name and report failure.
    if (m_hInstMutex) return true;
    const std::wstring name = eventName(kInstallEventPrefix, installRoot);
    m_hInstMutex = createOwnedEvent(name);
    if (m_hInstMutex) {
        WriteLog(L"CUpdateCore::CreateInstallEvent, m_hInstMutex(m3) name:%s Result: TRUE.\n", name.c_str());
        return true;
    }
    WriteLog(L"CUpdateCore::CreateInstallEvent, m_hInstMutex(m3) name:%s Result: FALSE.\n", name.c_str());
    return false;
}

bool SingleInstance::CreateDownloadEvent()
{
    ScopedHandle event = createOwnedEvent(eventName(kDownloadEventPrefix, programFolder_));
    if (!event) return false;
    // Replaced only on success, so a failed attempt leaves a download event already held in place.
    m_hDownloadEvent = std::move(event);
    return true;
}

void SingleInstance::closeEvents()
{
    // The download event is not released here.
    m_hStartSingleEvent.reset();
    m_hInstMutex.reset();
}

void SingleInstance::closeInstallEvent()
{
    m_hInstMutex.reset();
}

bool SingleInstance::isDownloadRunning() const
{
    // Also true while this object itself holds the download event.
    return namedEventExists(eventName(kDownloadEventPrefix, programFolder_));
}

bool SingleInstance::signalStart(const std::wstring& folder)
{
    return setNamedEvent(eventName(kStartEventPrefix, folder));
}

} // namespace quelo
