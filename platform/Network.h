#pragma once
// A TCP connection to a host by name with a time limit on every wait, so that a silent
// peer never hangs the caller: what the launcher's HTTP client talks through.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class TcpConnection {
public:
    // What Receive answers besides a count.
    static constexpr int64_t Failed = -1;
    static constexpr int64_t TimedOut = -2;

    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Resolves host (a name or a numeric address) and connects to port, trying its
    // addresses in turn within timeoutMs in all. False when none answers; a connection
    // already open is closed first.
    bool Connect(const std::string& host, int port, int timeoutMs);
    bool IsOpen() const { return fd_ >= 0; }
    // Sends every byte, waiting at most timeoutMs for room each time.
    bool SendAll(const void* data, size_t size, int timeoutMs);
    // Waits at most timeoutMs for bytes: the count read (> 0), 0 when the peer has
    // closed, TimedOut when nothing came in time, Failed on an error.
    int64_t Receive(void* buffer, size_t size, int timeoutMs);
    void Close();

private:
    int fd_ = -1;
};

} // namespace platform
