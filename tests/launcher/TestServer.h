#pragma once
// A local HTTP server for the launcher's tests: it listens on 127.0.0.1 at a port the
// system picks, records every request (its line and headers) and answers each path as the
// test set it up: a normal reply, one without or with a wrong Content-Length, a connection
// closed at once, a reply held back or stalled after half its body until released, a reply
// that drips a byte at a time.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launcher_test {

struct Reply {
    enum class Kind {
        Normal,         // status, Content-Length and the body
        NoLength,       // no Content-Length: the body, then the connection closes
        Announce,       // Content-Length Announced, then the body (shorter), then close
        CloseAtOnce,    // the connection closes before anything is sent
        HoldThenNormal, // nothing until Release(), then as Normal
        StallAtHalf,    // headers and half the body, then nothing until Release(), then the rest
        HoldThenStall,  // nothing until Release(), then as StallAtHalf
        Drip,           // as Normal, headers and body one byte every DripMs
    };
    Kind What = Kind::Normal;
    std::string Body;
    int Status = 200;
    int64_t Announced = 0;
    int DripMs = 10;
};

struct Request {
    std::string Line;                 // "GET /path HTTP/1.0"
    std::vector<std::string> Headers; // "Name: value", as sent
    bool Has(const std::string& header) const;
    bool HasName(const std::string& name) const;
};

class TestServer {
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return ListenPort; }
    // "127.0.0.1:<port>"
    std::string Address() const;
    void Serve(const std::string& path, Reply reply);
    std::vector<Request> Requests();
    // Requests for this path so far.
    int Count(const std::string& path);
    // Lets held and stalled replies go on.
    void Release();
    // True once replies have begun to wait for Release this many times in all.
    bool WaitForWaits(int count, int timeoutMs);

    // A port on 127.0.0.1 that refuses connections (it was bound and closed again).
    static int RefusedPort();

private:
    void Run();
    void Answer(int client);

    int ListenFd = -1;
    int ListenPort = 0;
    int WakeFd[2] = {-1, -1};
    std::mutex Lock;
    std::condition_variable Changed;
    std::map<std::string, Reply> Replies;
    std::vector<Request> Seen;
    bool Released = false;
    int Waits = 0;
    bool Stopping = false;
    std::thread Worker;
};

} // namespace launcher_test
