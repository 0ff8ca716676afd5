/*
 * Runs a TCP connection over a non-blocking socket, with poll doing the waiting. Connect, SendAll
 * and Receive try the operation first and call WaitFor only when the socket is not ready. With a
 * hook set, waits are cut into slices and KeepWaiting is asked between them; it limits how often
 * the hook runs and records a refusal in cancelled_, which each of the three calls clears at its
 * start.
 */
#include "platform/Network.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // Clamped at 0 because poll takes a negative timeout as "wait forever".
    return left < 0 ? 0 : static_cast<int>(left);
}

constexpr int StoppedByHook = -2;

// Polls fd for events until they come or the time is up, the hook run between slices: the
// revents, 0 on time-out, -1 on error, StoppedByHook when the hook said stop.
int WaitFor(int fd, short events, int timeoutMs, const std::function<bool()>& hook)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int left = MillisecondsLeft(end);
        // With a hook, a 250 ms wait polls for about 100, 100 and 50 ms; without one it is a
        // single poll.
        const int slice = hook ? std::min(left, TcpConnection::WaitSliceMs) : left;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, slice);
        if (n > 0) return p.revents;
        if (n < 0 && errno != EINTR) return -1;
        // Only a slice that covered all the remaining time is a time-out. A shorter one, or an
        // interrupted poll, goes on to the hook and recomputes what is left.
        if (n == 0 && slice >= left) return 0;
        if (hook && !hook()) return StoppedByHook;
    }
}

// A non-blocking connect to one address, finished within timeoutMs.
int ConnectOne(const addrinfo& address, int timeoutMs, const std::function<bool()>& hook, bool& cancelled)
{
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0) return -1;
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        const int ready = errno == EINPROGRESS ? WaitFor(fd, POLLOUT, timeoutMs, hook) : -1;
        if (ready == StoppedByHook) cancelled = true;
        // Covers time-out, error and StoppedByHook alike, since all of them are zero or negative.
        if (ready <= 0) {
            close(fd);
            return -1;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            close(fd);
            return -1;
        }
    }
    const int on = 1;
    // Small writes go out at once instead of being held back to be merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

} // namespace

TcpConnection::~TcpConnection()
{
    Close();
}

bool TcpConnection::KeepWaiting()
{
    if (!hook_) return true;
    const Clock::time_point now = Clock::now();
    // The time of the last run is kept across calls, so many short sends or receives do not run
    // the hook more often than one long wait.
    if (now - hookRan_ < std::chrono::milliseconds(WaitSliceMs)) return true;
    hookRan_ = now;
    if (hook_()) return true;
    cancelled_ = true;
    return false;
}

bool TcpConnection::Connect(const std::string& host, int port, int timeoutMs)
{
    Close();
    cancelled_ = false;
    if (host.empty() || port <= 0 || port > 65535) return false;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::function<bool()> keepWaiting = [this] { return KeepWaiting(); };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    // The addresses share one deadline: if the first uses 3000 of 5000 ms, the second gets about
    // 2000. A refusal by the hook ends the whole search.
    for (const addrinfo* a = found; a && fd_ < 0 && !cancelled_; a = a->ai_next)
        fd_ = ConnectOne(*a, MillisecondsLeft(end), hook_ ? keepWaiting : nullptr, cancelled_);
    freeaddrinfo(found);
    return fd_ >= 0;
}

bool TcpConnection::SendAll(const void* data, size_t size, int timeoutMs)
{
    cancelled_ = false;
    const std::function<bool()> keepWaiting = [this] { return KeepWaiting(); };
    const char* p = static_cast<const char*>(data);
    while (fd_ >= 0 && size > 0) {
        // Asked on each round, so the hook also gets its turn while data flows without any
        // waiting.
        if (!KeepWaiting()) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
        // end the process.
        const ssize_t sent = send(fd_, p, size, MSG_NOSIGNAL);
        if (sent > 0) {
            // send may take only part: of 10000 bytes it may accept 4000, and the next round
            // offers the other 6000.
            p += sent;
            size -= size_t(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int ready = WaitFor(fd_, POLLOUT, timeoutMs, hook_ ? keepWaiting : nullptr);
            if (ready <= 0) return false;
        } else {
            return false;
        }
    }
    return fd_ >= 0;
}

int64_t TcpConnection::Receive(void* buffer, size_t size, int timeoutMs)
{
    cancelled_ = false;
    if (fd_ < 0) return Failed;
    const std::function<bool()> keepWaiting = [this] { return KeepWaiting(); };
    for (;;) {
        if (!KeepWaiting()) return Cancelled;
        const ssize_t got = recv(fd_, buffer, size, 0);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Failed;
        const int ready = WaitFor(fd_, POLLIN, timeoutMs, hook_ ? keepWaiting : nullptr);
        if (ready == 0) return TimedOut;
        if (ready == StoppedByHook) return Cancelled;
        if (ready < 0) return Failed;
        // Readable, closed or failed: the next recv tells which.
        if (!(ready & (POLLIN | POLLHUP | POLLERR))) return Failed;
        // If recv still finds nothing after this report, the next wait only polls once and answers
        // TimedOut instead of starting the full time again.
        timeoutMs = 0;
    }
}

void TcpConnection::Close()
{
    if (fd_ >= 0) close(fd_);
    // Marks the connection closed, so a repeated Close, or the destructor after it, does not close
    // a reused descriptor number.
    fd_ = -1;
}

} // namespace platform
