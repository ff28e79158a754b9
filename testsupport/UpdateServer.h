// The test update server: a real HTTP/1.1 server on 127.0.0.1 (testsupport/updateserver/
// update_server.py, Python standard library) that a test starts, scripts and stops. It stands
// in for the update server ("check4update", "check4install", "report", "ci/report") and for
// the download hosts (files of a release folder, always with Content-Length).
//
// Each test scripts the answers as a list of routes; the first route whose path matches (and
// whose use count is not spent) answers. Requests no route matches are served from the release
// folder, or answered 404. Every request line ("GET /target HTTP/1.1") is recorded before the
// answer goes out, so after a request returns its line is already in requestLines().
//
// The server is a host process started through Wine (see README.md); it ends when stop() is
// called, when the object is destroyed, or when the test program ends in any way (the program
// holds a lifeline connection to it, which the system closes with the process).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quelo::test {

// One scripted answer.
struct Route {
    // The request path without the query: exact, or a prefix when it ends with "*".
    std::string path = "*";
    // When not empty, the query string must contain this text.
    std::string query;
    int status = 200;
    // The body; ignored when `folder` is set.
    std::string body;
    // Serves files from this folder (Windows path): a prefix route maps the rest of the path
    // to a file in it, an exact route serves `file`.
    std::wstring folder;
    std::string file;
    // Sends the body without a Content-Length header (the connection closes after it).
    bool noContentLength = false;
    // Sends only this many body bytes (Content-Length announces the whole body), then stalls
    // for `stallSeconds` without closing.
    int stallAfter = -1;
    int stallSeconds = 60;
    // After the stall, sends the rest of the body instead of closing.
    bool resumeAfterStall = false;
    // Flips the first byte of the body: wrong content with the right length.
    bool corrupt = false;
    // Closes the connection without any answer.
    bool dropConnection = false;
    // Waits this long before answering.
    int delayMs = 0;
    // Takes the request and never answers (the connection stays open until the server ends).
    bool silent = false;
    // Answers with the status and an endless body without Content-Length: `endlessIntervalMs`
    // between pieces of `endlessPiece` bytes (0: as fast as the client reads), until the client
    // closes the connection.
    bool endless = false;
    int endlessIntervalMs = 0;
    int endlessPiece = 65536;
    // Answers only the first `times` matching requests (0: every one).
    int times = 0;
    std::vector<std::pair<std::string, std::string>> headers;

    // Shorthands for the usual routes.
    static Route reply(std::string path, int status, std::string body = std::string());
    static Route files(std::string pathPrefix, std::wstring folder);
    // A redirect (302 unless given) to `location` (a path of this server or a whole URL).
    static Route redirect(std::string path, std::string location, int status = 302);
};

class UpdateServer {
public:
    UpdateServer();
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Starts the server with `routes` and waits until it accepts requests (up to 15 s).
    // False when it could not be started; error() then says why.
    bool start(const std::vector<Route>& routes = {});
    // Replaces the script; requests that arrive after the call see the new routes (and fresh
    // use counts).
    bool setRoutes(const std::vector<Route>& routes);
    // Asks the server to end and waits for it (up to 5 s). Called by the destructor.
    void stop();
    bool running() const { return port_ != 0; }

    int port() const { return port_; }
    // "127.0.0.1:<port>": a host entry as the server's replies and host lists write them.
    std::wstring host() const;
    // "http://127.0.0.1:<port>".
    std::wstring baseUrl() const;
    // A host entry ("127.0.0.1:<port>") whose port is bound by the server but never listens,
    // so every connection to it is refused.
    std::wstring refusingHost() const;

    // The folder served when no route matches (Windows path with a trailing backslash): a
    // file put there as "a\b.cab" is served as "/a/b.cab".
    const std::wstring& releaseFolder() const { return release_; }

    // Every request line received so far, in arrival order ("GET /check4update?... HTTP/1.1").
    std::vector<std::string> requestLines() const;
    // The request targets only ("/check4update?...").
    std::vector<std::string> requestTargets() const;
    // How many requests arrived whose target begins with `targetPrefix` ("/report").
    int requestCount(const std::string& targetPrefix) const;
    // Forgets the recorded requests.
    void clearRequests();

    const std::string& error() const { return error_; }

private:
    bool writeScript(const std::vector<Route>& routes);

    std::wstring work_;
    std::wstring release_;
    uintptr_t lifeline_ = ~uintptr_t(0);
    int port_ = 0;
    int refusingPort_ = 0;
    std::string error_;
};

// The host side of a Windows path, as Wine maps it ("C:\x" gives ".../drive_c/x"); empty when
// not running under Wine or the path has no host form.
std::string hostPathOf(const std::wstring& windowsPath);

// Starts a host (Unix) program under Wine with the given arguments, detached: Wine gives no
// process handle for host programs, so the program must end by itself. False when Wine does
// not start it.
bool startHostProgram(const std::string& program, const std::vector<std::string>& args);

// Starts Winsock once for the process; true when it is usable.
bool startWinsock();
// A TCP connection to 127.0.0.1:port; the socket (as an integer), or ~0 on failure.
uintptr_t connectLoopback(int port);

// Opens a TCP connection to 127.0.0.1:port and sends `request`; the socket (as an integer), or
// ~0 on failure. The connection stays open until closeLifeline: a host-side helper that reads it
// until its end learns that way when this program ends.
uintptr_t openLifeline(int port, const std::string& request);
void closeLifeline(uintptr_t& socket);

// Percent-decodes a query value ("%20" and "+" stay distinct: only "%XX" is decoded).
std::string percentDecode(const std::string& text);
// The value of `key` in a request target's query ("/report?a=1&b=2", "b" gives "2"), still
// encoded; empty when absent. `found` tells an empty value from a missing key.
std::string queryValue(const std::string& target, const std::string& key, bool* found = nullptr);

} // namespace quelo::test
