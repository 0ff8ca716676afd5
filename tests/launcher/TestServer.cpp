/*
 * Answers HTTP requests on a single worker thread that finishes one connection before it accepts
 * the next, so a held reply also keeps later clients waiting. The test's thread sets replies and
 * reads the record of requests under the same mutex the worker takes. One condition variable
 * serves both directions: the worker announces that a reply has begun to wait, and the test lets
 * it go on. A reply is looked up when its request has been read, so it must be set before that.
 */
#include "TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace launcher_test {

namespace {

// False once the client has gone.
bool SendAll(int fd, const std::string& data)
{
    size_t at = 0;
    while (at < data.size()) {
        // Without MSG_NOSIGNAL, a client that has closed its end would raise SIGPIPE and end the
        // whole test process. A send may take only part of the data, hence the loop.
        const ssize_t sent = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        at += size_t(sent);
    }
    return true;
}

int Listen(int& port)
{
    // The port stays 0 in the zeroed address, so the system picks a free one and getsockname reads
    // it back. On failure the caller's port is left untouched.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

bool Request::Has(const std::string& header) const
{
    for (const std::string& h : Headers)
        if (h == header) return true;
    return false;
}

bool Request::HasName(const std::string& name) const
{
    // The colon is part of the comparison, so "Host" does not match "Hostname: x". Case counts.
    for (const std::string& h : Headers)
        if (h.compare(0, name.size() + 1, name + ":") == 0) return true;
    return false;
}

TestServer::TestServer()
{
    ListenFd = Listen(ListenPort);
    if (ListenFd >= 0 && pipe(WakeFd) == 0) Worker = std::thread([this] { Run(); });
}

TestServer::~TestServer()
{
    {
        // Released ends a reply's wait and Stopping makes that reply give up. The pipe's byte
        // wakes the worker if it sits in poll, which the condition variable cannot reach. The
        // descriptors are closed only after the join, as the worker uses them until then.
        std::lock_guard<std::mutex> hold(Lock);
        Stopping = true;
        Released = true;
    }
    Changed.notify_all();
    if (WakeFd[1] >= 0 && write(WakeFd[1], "x", 1) < 0) {
    }
    if (Worker.joinable()) Worker.join();
    for (int fd : {ListenFd, WakeFd[0], WakeFd[1]})
        if (fd >= 0) close(fd);
}

std::string TestServer::Address() const
{
    return "127.0.0.1:" + std::to_string(ListenPort);
}

void TestServer::Serve(const std::string& path, Reply reply)
{
    std::lock_guard<std::mutex> hold(Lock);
    Replies[path] = std::move(reply);
}

std::vector<Request> TestServer::Requests()
{
    std::lock_guard<std::mutex> hold(Lock);
    return Seen;
}

int TestServer::Count(const std::string& path)
{
    std::lock_guard<std::mutex> hold(Lock);
    int n = 0;
    for (const Request& r : Seen) n += r.Line == "GET " + path + " HTTP/1.0";
    return n;
}

void TestServer::Release()
{
    {
        std::lock_guard<std::mutex> hold(Lock);
        // The flag stays set until a wait consumes it: a release given early lets the next wait
        // pass at once, and two in a row count as one.
        Released = true;
    }
    Changed.notify_all();
}

bool TestServer::WaitForWaits(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> hold(Lock);
    // Waits never goes down, so a wait that began before this call counts too. One HoldThenStall
    // reply brings it to 1 when held and 2 at half.
    return Changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return Waits >= count; });
}

int TestServer::RefusedPort()
{
    int port = 0;
    const int fd = Listen(port);
    if (fd >= 0) close(fd);
    return port;
}

void TestServer::Run()
{
    for (;;) {
        pollfd waits[2] = {{ListenFd, POLLIN, 0}, {WakeFd[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) continue;
        if (waits[1].revents) return;
        const int client = accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Answer(client);
        close(client);
        std::lock_guard<std::mutex> hold(Lock);
        if (Stopping) return;
    }
}

void TestServer::Answer(int client)
{
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd wait{client, POLLIN, 0};
        if (poll(&wait, 1, 10000) <= 0) return;
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        head.append(buffer, size_t(got));
    }
    Request request;
    size_t start = 0;
    // The empty line ends the loop, as end equals start there. For "GET /a HTTP/1.0\r\nHost:
    // b\r\n\r\n" the lines end at 15 and 24, then both are 26.
    for (size_t end; (end = head.find("\r\n", start)) != std::string::npos && end > start; start = end + 2) {
        const std::string line = head.substr(start, end - start);
        if (request.Line.empty()) request.Line = line;
        else request.Headers.push_back(line);
    }
    const size_t space = request.Line.find(' ');
    const std::string path = request.Line.substr(space + 1, request.Line.rfind(' ') - space - 1);
    Reply reply;
    {
        std::lock_guard<std::mutex> hold(Lock);
        // Recorded before any hold, so a request still waiting for its reply is already counted.
        Seen.push_back(request);
        auto found = Replies.find(path);
        if (found == Replies.end()) reply.Status = 404;
        else reply = found->second;
    }
    auto waitForRelease = [&] {
        std::unique_lock<std::mutex> hold(Lock);
        ++Waits;
        Changed.notify_all();
        Changed.wait(hold, [this] { return Released; });
        // Taken back so that the stall at half needs a release of its own after the hold.
        Released = false;
        return !Stopping;
    };
    using K = Reply::Kind;
    if (reply.What == K::CloseAtOnce) return;
    if ((reply.What == K::HoldThenNormal || reply.What == K::HoldThenStall) && !waitForRelease()) return;
    std::string status = "HTTP/1.0 " + std::to_string(reply.Status) + (reply.Status == 200 ? " OK" : " Not Found");
    std::string headers = status + "\r\nContent-Type: application/octet-stream\r\n";
    if (reply.What == K::Announce) headers += "Content-Length: " + std::to_string(reply.Announced) + "\r\n";
    else if (reply.What != K::NoLength) headers += "Content-Length: " + std::to_string(reply.Body.size()) + "\r\n";
    if (reply.What == K::Drip) {
        const std::string all = headers + "\r\n" + reply.Body;
        for (size_t at = 0; at < all.size() && SendAll(client, all.substr(at, 1)); ++at) {
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.DripMs));
            // Looked at after each byte, so the destructor need not sit out a long drip.
            std::lock_guard<std::mutex> hold(Lock);
            if (Stopping) return;
        }
        return;
    }
    SendAll(client, headers + "\r\n");
    if (reply.What == K::StallAtHalf || reply.What == K::HoldThenStall) {
        SendAll(client, reply.Body.substr(0, reply.Body.size() / 2));
        if (!waitForRelease()) return;
        SendAll(client, reply.Body.substr(reply.Body.size() / 2));
        return;
    }
    SendAll(client, reply.Body);
}

} // namespace launcher_test
