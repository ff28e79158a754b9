// The run-mode record of one updater process, filled from its command line.
// Two syntaxes: the check syntax the client and the launcher use ("-check -timer -uid1 ...",
// "-forcevantalk", "-quelo") and the install syntax a check run hands to its own copy
// ("-forceupdate|<base>|<data>|-reqid..|-serialid..|-manual|-first|-iconic").
#pragma once
#include <string>

namespace quelo {

struct UpdateCommandLine {
    int StartProc = 3; // 0 install run, 1 check syntax, 2 check syntax with -iconic (or install tail); 3 unparsed
    bool bForce = false;
    bool bIconic = false;
    bool bCheck = false;
    bool bTimer = false;
    bool bManual = true;
    bool bFirst = true;
    bool bIntegrated = false;
    std::wstring strTail;
    std::wstring strBaseVersionPath;
    std::wstring strNewVersionPath;
    std::wstring strDataPath;
    long sid = 0;
    long uid = 0;
    std::wstring strSerialId;
    std::wstring strRequestId;
    std::wstring strArgs; // the text that was parsed

    bool isInstallRun() const { return StartProc == 0; }
    bool isManualCheck() const { return bCheck && !bTimer; }
    bool isTimerCheck() const { return bCheck && bTimer; }

    // Chooses the text and syntax: an empty argument text parses the whole process command
    // line with the check syntax; otherwise the install syntax is tried first.
    void Parse(const std::wstring& argumentText);
    void ParseCheckArgs(const std::wstring& text);
    // True when the text is an install-syntax text whose folders exist (then StartProc is 0).
    bool ParseInstallArgs(const std::wstring& text);
};

// Takes the text between `startMarker` and `endMarker` out of `source` (see the .cpp for the
// exact rules both syntaxes rely on). False when the source is empty or the start marker is
// missing.
bool TakeBetween(const std::wstring& startMarker, const std::wstring& endMarker, std::wstring& source,
                 std::wstring& out);

} // namespace quelo
