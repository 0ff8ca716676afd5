#pragma once
// The launcher's HTTP client: one GET at a time (HTTP/1.0, the server closes after its
// reply), the reply's body read as it arrives, every wait limited in time and the whole
// exchange by a deadline, a wait hook run between short slices of every wait.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class TcpConnection;
}

// The last error, numbered as the toolkit's protocol errors are.
enum class HttpError : int { None = 0, Network = 1, Protocol = 2, Connection = 3, NoFile = 6, Aborted = 7 };

class HttpSession {
public:
    static constexpr int64_t Failed = -1;
    static constexpr int64_t TimedOut = -2;

    HttpSession();
    ~HttpSession();

    // A header of the next requests; a header of that name already set is replaced.
    void SetHeader(const std::string& name, const std::string& value);
    void ClearHeaders();
    // Seconds each wait for the server may take.
    void SetTimeout(int seconds) { TimeoutSeconds = seconds; }
    // The exchange from now on (connect, request, reply) ends within this many seconds in
    // all: a wait that reaches it fails with the error Network and DeadlinePassed set. 0 or
    // less: no deadline.
    void SetDeadline(double seconds);
    bool DeadlinePassed() const { return PastDeadline; }
    // Runs about every 100 ms while the server is waited for; its false gives the exchange up
    // with the error Aborted.
    void SetWaitHook(std::function<bool()> hook);

    bool Connect(const std::string& host, int port);
    // Sends the request and reads the reply's status line and headers: false (LastError
    // says why) when no reply of status 2xx came.
    bool Get(const std::string& path);
    // The reply's Content-Length; -1 when it gave none.
    int64_t ContentLength() const { return Length; }
    // Up to size bytes of the body, waiting at most waitMs for them: the count, 0 at the end
    // of the body, TimedOut when nothing came in time, Failed on an error, at the deadline
    // or when the hook gave up.
    int64_t Read(void* buffer, size_t size, int waitMs);
    // The whole body, at most limit bytes, each wait within the time-out.
    bool ReadAll(std::string& body, size_t limit);
    bool AtEnd() const { return Ended || (Length >= 0 && Received >= Length); }
    HttpError LastError() const { return Error; }
    void SetLastError(HttpError error) { Error = error; }
    void Close();

private:
    // Milliseconds a wait may take: the time-out, or less when the deadline comes first.
    int WaitMs(int wanted) const;
    // True once the deadline has come (bytes that keep coming do not put it off).
    bool Expired();
    // After a wait that brought nothing: the error the deadline or the hook makes it.
    void WaitFailed(HttpError otherwise);

    std::unique_ptr<platform::TcpConnection> Connection;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string HostHeader;
    std::string Pending; // body bytes that came with the headers
    int TimeoutSeconds = 30;
    double Deadline = 0; // monotonic seconds; 0: none
    bool PastDeadline = false;
    int64_t Length = -1;
    int64_t Received = 0;
    bool Ended = false;
    HttpError Error = HttpError::None;
};
