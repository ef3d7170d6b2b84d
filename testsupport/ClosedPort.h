// A port on 127.0.0.1 where nothing listens, held for as long as the object lives: a socket is bound to
// it and never listens, so a connection there is refused at once, and no other program (a test beside
// this one, a second run of the suite) can take the port meanwhile, as it could one that was taken and
// let go.
#pragma once

#include <cstdint>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vltest {

class ClosedPort {
public:
    ClosedPort() {
        descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (descriptor_ >= 0 && ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    ~ClosedPort() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    // The port; 0 when none could be held.
    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT".
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int descriptor_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace vltest
