/*
 * Starts a step afresh; only the pointers are stored, so the caller keeps both objects alive.
 */
#include "updater/install/PatchStep.h"

namespace quelo {

bool PatchStep::SetContext(const PatchContext* context, PatchProgressSink* sink)
{
    m_pContext = context;
    m_pSink = sink;
    m_result = PatchResult{};
    return context != nullptr;
}

} // namespace quelo
