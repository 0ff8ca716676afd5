#include "platform/Network.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::TcpConnection;

namespace {

// A listening socket on 127.0.0.1 and a port the system chose.
struct Listener {
    int Fd = -1;
    int Port = 0;
    Listener()
    {
        Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(Fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(Fd, 4) != 0 ||
            getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        Port = ntohs(address.sin_port);
    }
    ~Listener() { close(Fd); }
};

} // namespace

TEST(TcpConnection, TalksToAPeerAndTellsItsEndFromASilence)
{
    Listener listener;
    ASSERT_GT(listener.Port, 0);
    TcpConnection connection;
    ASSERT_TRUE(connection.Connect("127.0.0.1", listener.Port, 5000));
    const int peer = accept(listener.Fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    ASSERT_TRUE(connection.SendAll("ping", 4, 5000));
    char buffer[16] = {};
    ASSERT_EQ(recv(peer, buffer, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");

    // Nothing sent yet: a time-out, not an end.
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer, 50), TcpConnection::TimedOut);
    ASSERT_EQ(send(peer, "pong", 4, 0), 4);
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer, 5000), 4);
    close(peer);
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer, 5000), 0);
}

TEST(TcpConnection, ARefusedPortDoesNotConnect)
{
    int port = 0;
    {
        Listener closedAgain;
        port = closedAgain.Port;
    }
    ASSERT_GT(port, 0);
    TcpConnection connection;
    EXPECT_FALSE(connection.Connect("127.0.0.1", port, 5000));
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_FALSE(connection.Connect("127.0.0.1", 0, 5000));
    char buffer[4];
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer, 0), TcpConnection::Failed);
    EXPECT_FALSE(connection.SendAll("x", 1, 0));
}

TEST(TcpConnection, TheWaitHookRunsWhileAWaitLastsAndItsNoGivesTheWaitUp)
{
    Listener listener;
    ASSERT_GT(listener.Port, 0);
    TcpConnection connection;
    int calls = 0;
    int stopAt = 3;
    connection.SetWaitHook([&] { return ++calls < stopAt; });
    ASSERT_TRUE(connection.Connect("127.0.0.1", listener.Port, 5000));
    const int peer = accept(listener.Fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    // A silent peer: the hook runs between slices until it says stop, long before the time-out.
    char buffer[16];
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer, 60000), TcpConnection::Cancelled);
    EXPECT_TRUE(connection.WasCancelled());
    EXPECT_EQ(calls, 3);

    // Bytes that come end the wait as before, and the hook's stop is forgotten.
    calls = 0;
    stopAt = 1000000;
    ASSERT_EQ(send(peer, "pong", 4, 0), 4);
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer, 60000), 4);
    EXPECT_FALSE(connection.WasCancelled());

    // A peer that reads nothing: the send waits for room until the hook says stop.
    calls = 0;
    stopAt = 3;
    const std::string block(1 << 20, 'x');
    bool sent = true;
    for (int i = 0; i < 256 && sent; ++i) sent = connection.SendAll(block.data(), block.size(), 60000);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(connection.WasCancelled());
    close(peer);
}
