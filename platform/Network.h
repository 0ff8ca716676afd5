#pragma once
// A TCP connection to a host by name with a time limit on every wait, so that a silent
// peer never hangs the caller: what the launcher's HTTP client talks through. A wait hook
// runs between short slices of every wait, so that a window stays responsive and the
// user may give the wait up.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class TcpConnection {
public:
    // What Receive answers besides a count.
    static constexpr int64_t Failed = -1;
    static constexpr int64_t TimedOut = -2;
    static constexpr int64_t Cancelled = -3;
    // How long one slice of a wait lasts at most before the hook runs again.
    static constexpr int WaitSliceMs = 100;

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
    // closed, TimedOut when nothing came in time, Cancelled when the hook gave the wait up,
    // Failed on an error.
    int64_t Receive(void* buffer, size_t size, int timeoutMs);
    void Close();
    // Runs at most every WaitSliceMs while the connection is used, between the slices of
    // every wait (connect, send, receive) and also while bytes keep coming; its false gives
    // the wait up: Connect and SendAll fail, Receive answers Cancelled, and WasCancelled
    // says so until the next call.
    void SetWaitHook(std::function<bool()> hook) { hook_ = std::move(hook); }
    bool WasCancelled() const { return cancelled_; }

private:
    // The hook, when a slice has passed since it last ran; false when it said stop.
    bool KeepWaiting();

    int fd_ = -1;
    bool cancelled_ = false;
    std::function<bool()> hook_;
    std::chrono::steady_clock::time_point hookRan_{};
};

} // namespace platform
