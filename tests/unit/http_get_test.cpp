/*
 * Checks two ways platform::http_get refuses against a loopback socket that listens but never
 * replies. A request to it ends within a bound set by the connect time-out and the low-speed limit
 * instead of hanging. Any scheme other than https fails, and for plain http the error must name an
 * unsupported protocol.
 */
#include "platform/updater/http_get.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// A loopback port that accepts connections and never says a word.
class SilentServer {
public:
    // Port zero is left in addr, so bind takes a free port that getsockname then reads back; the
    // listen backlog lets connections complete with no accept ever called.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);  // the kernel completes the handshake; nobody reads
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        // ntohs turns the port from network to host order before it is put into URLs.
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(HttpGet, AServerThatNeverAnswersEndsTheRequestAtTheSpeedLimit) {
    SilentServer server;
    platform::HttpLimits limits;
    // The TLS handshake that never comes falls under the connect time-out,
    // what follows it under the speed rule.
    limits.connect_timeout_secs = 1;
    limits.low_speed_secs = 1;
    limits.max_body_bytes = 1024;
    // Ten seconds is far above the one-second limits, so this fails only if the request waits well
    // past them.
    const auto start = std::chrono::steady_clock::now();
    auto answer = platform::http_get("https://127.0.0.1:" + std::to_string(server.port()) + "/",
                                     "application/json", limits);
    ASSERT_FALSE(answer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(HttpGet, OnlyHttpsIsSpoken) {
    SilentServer server;
    for (const std::string scheme : {"http", "ftp", "file"}) {
        auto answer = platform::http_get(
            scheme + "://127.0.0.1:" + std::to_string(server.port()) + "/", "*/*", {});
        ASSERT_FALSE(answer) << scheme;
    }
    // Plain http reaches a port that is listening, yet the message must still name an unsupported
    // protocol, so the refusal comes from the scheme and not from the silent server.
    auto plain =
        platform::http_get("http://127.0.0.1:" + std::to_string(server.port()) + "/", "*/*", {});
    ASSERT_FALSE(plain);
    EXPECT_NE(plain.error().message.find("Unsupported protocol"), std::string::npos)
        << plain.error().message;
    {}
}

}  // namespace
