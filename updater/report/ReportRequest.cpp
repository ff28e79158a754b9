#include "updater/report/ReportRequest.h"
#include "updater/http/HttpSocket.h"

namespace quelo {

bool sendReportRequest(const std::wstring& url)
{
    HttpSocket socket;
    socket.setAnswerLimits(kReportAnswerLimit, HttpSocket::silenceLimitMs());
    return socket.Send(url.c_str());
}

} // namespace quelo
