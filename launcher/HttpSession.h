#pragma once
// The launcher's HTTP client: one GET at a time (HTTP/1.0, the server closes after its
// reply), the reply's body read as it arrives, every wait limited in time.
#include <cstddef>
#include <cstdint>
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

    bool Connect(const std::string& host, int port);
    // Sends the request and reads the reply's status line and headers: false (LastError
    // says why) when no reply of status 2xx came.
    bool Get(const std::string& path);
    // The reply's Content-Length; -1 when it gave none.
    int64_t ContentLength() const { return Length; }
    // Up to size bytes of the body, waiting at most waitMs for them: the count, 0 at the end
    // of the body, TimedOut when nothing came in time, Failed on an error.
    int64_t Read(void* buffer, size_t size, int waitMs);
    // The whole body, at most limit bytes, each wait within the time-out.
    bool ReadAll(std::string& body, size_t limit);
    bool AtEnd() const { return Ended || (Length >= 0 && Received >= Length); }
    HttpError LastError() const { return Error; }
    void SetLastError(HttpError error) { Error = error; }
    void Close();

private:
    std::unique_ptr<platform::TcpConnection> Connection;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string HostHeader;
    std::string Pending; // body bytes that came with the headers
    int TimeoutSeconds = 30;
    int64_t Length = -1;
    int64_t Received = 0;
    bool Ended = false;
    HttpError Error = HttpError::None;
};
