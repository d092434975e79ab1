// The listening socket of util/tcp.h, the same cases on every platform: here against POSIX
// sockets and, cross built, under Wine against Winsock.
#include "util/tcp.h"

#include "native_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quarlo;

namespace {

// A listener on a free port of the loopback address; other programs may hold some ports.
struct Listener {
    tcp::Handle handle = tcp::INVALID;
    int port = 0;
    explicit Listener(const std::string& host = "127.0.0.1") {
        for (int p = 42000 + int(std::chrono::steady_clock::now().time_since_epoch().count() % 3000); handle == tcp::INVALID; ++p) {
            try {
                handle = tcp::listen_on(host, p, 2);
                port = p;
            } catch (const tcp::SocketError&) {
                if (p > 49000) throw;
            }
        }
    }
    ~Listener() { tcp::close(handle); }
};

TEST(Tcp, NoSecondListenerOnATakenPortAndThePortIsFreeAgainAfterClose) {
    int port = 0;
    {
        Listener first;
        port = first.port;
        EXPECT_THROW(tcp::listen_on("127.0.0.1", port, 2), tcp::SocketError);
        EXPECT_FALSE(native_fixture::sharing_socket_binds("127.0.0.1", port));
        // A connection that ends leaves the port waiting; it must still be taken again.
        const std::intptr_t client = native_fixture::connect_to("127.0.0.1", port);
        const tcp::Handle conn = tcp::accept_on(first.handle);
        tcp::close(conn);
        native_fixture::client_close(client);
    }
    const tcp::Handle again = tcp::listen_on("127.0.0.1", port, 2);
    EXPECT_NE(again, tcp::INVALID);
    tcp::close(again);
}

TEST(Tcp, ServesAConnectionBothWaysUntilThePeerCloses) {
    for (const std::string host : {"127.0.0.1", "::1"}) {
        Listener l(host);
        const std::intptr_t client = native_fixture::connect_to(host, l.port);
        const tcp::Handle conn = tcp::accept_on(l.handle);
        tcp::set_timeouts(conn, 5);
        native_fixture::client_send(client, "SOURCE /mount HTTP/1.0\r\n\r\n");
        char buf[64] = {};
        const int got = tcp::receive_into(conn, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, std::size_t(got)), "SOURCE /mount HTTP/1.0\r\n\r\n") << host;
        const std::string reply(100000, 'r');
        std::thread reader([&] {
            std::string heard;
            while (heard.size() < reply.size()) {
                const std::string part = native_fixture::client_receive(client, 65536);
                if (part.empty()) break;
                heard += part;
            }
            EXPECT_EQ(heard, reply) << host;
            native_fixture::client_close(client);
        });
        tcp::send_all(conn, reply.data(), reply.size());
        reader.join();
        EXPECT_EQ(tcp::receive_into(conn, buf, sizeof buf), 0) << host;
        tcp::close(conn);
    }
}

TEST(Tcp, ASilentPeerTimesOut) {
    Listener l;
    const std::intptr_t client = native_fixture::connect_to("127.0.0.1", l.port);
    const tcp::Handle conn = tcp::accept_on(l.handle);
    tcp::set_timeouts(conn, 1);
    char buf[16];
    try {
        tcp::receive_into(conn, buf, sizeof buf);
        ADD_FAILURE() << "no time-out";
    } catch (const tcp::SocketError& e) {
        EXPECT_STREQ(e.what(), "timed out");
    }
    tcp::close(conn);
    native_fixture::client_close(client);
}

TEST(Tcp, InterruptWakesABlockedAccept) {
    Listener l;
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        EXPECT_THROW(tcp::accept_on(l.handle), tcp::SocketError);
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tcp::interrupt(l.handle);
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(Tcp, RefusesAnAddressThatIsNoLiteral) {
    EXPECT_THROW(tcp::listen_on("localhost", 42999, 2), tcp::SocketError);
    EXPECT_THROW(tcp::listen_on("::g", 42999, 2), tcp::SocketError);
}

}  // namespace
