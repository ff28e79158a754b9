// Text output of the console tool: UTF-16 to a console, UTF-8 to a pipe or file, and a one-line
// progress indicator that is shown only when standard error is a console.
#pragma once
#include <string>

namespace diffpack {

void printOut(const std::wstring& text);
void printErr(const std::wstring& text);

class ConsoleProgress {
public:
    ConsoleProgress();
    ~ConsoleProgress();
    ConsoleProgress(const ConsoleProgress&) = delete;
    ConsoleProgress& operator=(const ConsoleProgress&) = delete;

    // Redraws the line at most a few times a second (and whenever the percentage changes).
    void update(double percent, const std::wstring& what);
    // Clears the line; later output starts on a clean line.
    void finish();
    bool active() const { return active_; }

private:
    bool active_;
    bool drawn_ = false;
    int lastTenths_ = -1;
    unsigned long lastTick_ = 0;
};

} // namespace diffpack
