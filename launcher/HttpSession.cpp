/*
 * Runs one HTTP/1.0 GET over a TCP connection: Connect opens it and keeps the Host value, Get
 * sends the request and parses the reply's head, then Read or ReadAll hands out the body. Body
 * bytes that arrive with the head wait in Pending and go out before the socket is read again.
 * WaitMs cuts each wait to what the deadline leaves, and WaitFailed turns a failed wait into the
 * value kept in Error. Connect has to come before Get, since it clears Error and sets HostHeader.
 */
#include "launcher/HttpSession.h"

#include "platform/Clock.h"
#include "platform/Network.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace {

// Tested between receives, so a head may pass it by up to one 4096-byte buffer before it is
// refused.
constexpr size_t HeaderLimit = 64 * 1024;

bool SameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char above 0x7F may be.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

HttpSession::HttpSession() : Connection(std::make_unique<platform::TcpConnection>()) {}

// Defined here because unique_ptr needs the complete TcpConnection to delete it; the header only
// declares that class.
HttpSession::~HttpSession() = default;

void HttpSession::SetHeader(const std::string& name, const std::string& value)
{
    for (auto& header : Headers)
        if (SameNoCase(header.first, name)) {
            header.second = value;
            return;
        }
    Headers.emplace_back(name, value);
}

void HttpSession::ClearHeaders()
{
    Headers.clear();
}

void HttpSession::SetDeadline(double seconds)
{
    // Kept as a point in time, not a duration, so that one deadline spans connect, request and
    // every read.
    Deadline = seconds > 0 ? platform::MonotonicSeconds() + seconds : 0;
    PastDeadline = false;
}

void HttpSession::SetWaitHook(std::function<bool()> hook)
{
    Connection->SetWaitHook(std::move(hook));
}

int HttpSession::WaitMs(int wanted) const
{
    if (Deadline <= 0) return wanted;
    // Rounded up, so 0.4 ms left still waits 1 ms instead of spinning with 0. With 1.2 s left a
    // wanted 30000 becomes 1200; past the deadline it becomes 0.
    const double left = std::ceil((Deadline - platform::MonotonicSeconds()) * 1000);
    return int(std::clamp<double>(left, 0, wanted));
}

bool HttpSession::Expired()
{
    if (Deadline > 0 && platform::MonotonicSeconds() >= Deadline) PastDeadline = true;
    return PastDeadline;
}

void HttpSession::WaitFailed(HttpError otherwise)
{
    // The hook's refusal is asked first, so a cancel near the deadline still reports Aborted. The
    // millisecond of slack below counts a wait that ended just short of the deadline as having
    // reached it.
    if (Connection->WasCancelled()) {
        Error = HttpError::Aborted;
    } else if (PastDeadline || (Deadline > 0 && platform::MonotonicSeconds() >= Deadline - 0.001)) {
        PastDeadline = true;
        Error = HttpError::Network;
    } else {
        Error = otherwise;
    }
}

bool HttpSession::Connect(const std::string& host, int port)
{
    Close();
    Error = HttpError::None;
    if (!Connection->Connect(host, port, WaitMs(TimeoutSeconds * 1000))) {
        WaitFailed(HttpError::Connection);
        return false;
    }
    // The default port is left out; port 8080 gives "host:8080".
    HostHeader = port == 80 ? host : host + ":" + std::to_string(port);
    return true;
}

bool HttpSession::Get(const std::string& path)
{
    Length = -1;
    Received = 0;
    Ended = false;
    Pending.clear();
    // The path and the header values go on lines of their own: a line end in one would
    // start a header or a request of its own.
    auto hasLineEnd = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
    bool clean = !hasLineEnd(path) && !hasLineEnd(HostHeader);
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + HostHeader + "\r\n";
    for (const auto& [name, value] : Headers) {
        clean = clean && !hasLineEnd(name) && !hasLineEnd(value);
        request += name + ": " + value + "\r\n";
    }
    request += "\r\n";
    // Tested before SendAll, so a refused request puts no byte on the connection.
    if (!clean) {
        Error = HttpError::Protocol;
        return false;
    }
    if (!Connection->SendAll(request.data(), request.size(), WaitMs(TimeoutSeconds * 1000))) {
        WaitFailed(HttpError::Network);
        return false;
    }

    std::string head;
    size_t end = std::string::npos;
    char buffer[4096];
    // Searched over the whole head each time, because the blank line may be split between two
    // receives.
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        if (head.size() > HeaderLimit) {
            Error = HttpError::Protocol;
            return false;
        }
        const int64_t got = Expired() ? platform::TcpConnection::Failed
                                      : Connection->Receive(buffer, sizeof buffer, WaitMs(TimeoutSeconds * 1000));
        if (got <= 0) {
            // Closed, silent or failed before the reply's head was complete.
            WaitFailed(HttpError::Network);
            return false;
        }
        head.append(buffer, size_t(got));
    }
    // Pending is taken before head is cut, as the resize drops these body bytes.
    Pending = head.substr(end + 4);
    head.resize(end);

    // "HTTP/1.x NNN reason", then "Name: value" lines.
    size_t lineEnd = head.find("\r\n");
    const std::string status = head.substr(0, lineEnd);
    int code = 0;
    if (status.compare(0, 5, "HTTP/") != 0 || status.find(' ') == std::string::npos) {
        Error = HttpError::Protocol;
        return false;
    }
    const char* codeText = status.c_str() + status.find(' ') + 1;
    if (std::from_chars(codeText, status.c_str() + status.size(), code).ec != std::errc()) {
        Error = HttpError::Protocol;
        return false;
    }
    // The final header has no line end left, since the cut removed it: lineEnd is then npos and
    // ends the loop, as it does at once for a reply without headers.
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = Trimmed(line.substr(0, colon)), value = Trimmed(line.substr(colon + 1));
        if (SameNoCase(name, "Content-Length")) {
            int64_t length = -1;
            const auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
            // The whole value must be one number, so "12x" is refused. A repeated length passes
            // only if it agrees: 10 and 12 would leave the body's end unclear.
            if (ec != std::errc() || at != value.data() + value.size() || length < 0 ||
                (Length >= 0 && Length != length)) {
                Error = HttpError::Protocol;
                return false;
            }
            Length = length;
        } else if (SameNoCase(name, "Transfer-Encoding") && !SameNoCase(value, "identity")) {
            // An HTTP/1.0 request gets no chunked reply from a server that keeps to the protocol.
            Error = HttpError::Protocol;
            return false;
        }
    }
    // Judged after the headers, so a malformed head reports Protocol even under a 404.
    if (code < 200 || code > 299) {
        Error = HttpError::NoFile;
        return false;
    }
    return true;
}

int64_t HttpSession::Read(void* buffer, size_t size, int waitMs)
{
    if (AtEnd() || size == 0) return 0;
    // Keeps Received from passing Length: with 90 of 100 bytes read, a request for 4096 asks for
    // 10. AtEnd has already ruled out a remainder of 0.
    if (Length >= 0) size = size_t(std::min<int64_t>(int64_t(size), Length - Received));
    int64_t got = 0;
    if (!Pending.empty()) {
        got = int64_t(std::min(size, Pending.size()));
        Pending.copy(static_cast<char*>(buffer), size_t(got));
        Pending.erase(0, size_t(got));
    } else {
        const int wait = WaitMs(waitMs);
        got = Expired() ? platform::TcpConnection::Failed : Connection->Receive(buffer, size, wait);
        if (got == platform::TcpConnection::TimedOut) {
            // The caller's full wait ran out, not the deadline: Ended stays false and Read may be
            // called again.
            if (wait == waitMs) return TimedOut;
            // The wait was cut short by the deadline.
            PastDeadline = true;
            Error = HttpError::Network;
            Ended = true;
            return Failed;
        }
        if (got < 0) {
            WaitFailed(HttpError::Network);
            Ended = true;
            return Failed;
        }
        // A body cut short returns 0 just like a complete one; only LastError tells them apart.
        if (got == 0) {
            // The server closed: the end of a body without a length, or one cut short.
            if (Length >= 0) Error = HttpError::Network;
            Ended = true;
            return 0;
        }
    }
    Received += got;
    return got;
}

bool HttpSession::ReadAll(std::string& body, size_t limit)
{
    body.clear();
    char buffer[16384];
    while (!AtEnd()) {
        const int64_t got = Read(buffer, sizeof buffer, TimeoutSeconds * 1000);
        if (got == TimedOut) Error = HttpError::Network;
        if (got == TimedOut || got == Failed) return false;
        if (got == 0) break;
        // Tested before the append, so body never grows past limit.
        if (body.size() + size_t(got) > limit) {
            Error = HttpError::Protocol;
            return false;
        }
        body.append(buffer, size_t(got));
    }
    // Catches the body cut short, for which Read gave 0 and set Error.
    return Error == HttpError::None;
}

void HttpSession::Close()
{
    Connection->Close();
    Pending.clear();
}
