/*
 * Finds this machine's IPv4 address by two means, tried in order. The first asks the kernel which
 * local address it would use toward a public one; the second resolves the host name. Each gives
 * nothing on failure, so get_local_ip() moves on to the next and ends at loopback, without
 * throwing for a failed system call.
 */
#include "server/system/lan_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace kitbay {
namespace {

// Owns one socket descriptor.
class SocketHandle {
public:
    explicit SocketHandle(int fd) : fd_(fd) {}
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    ~SocketHandle() {
        if (valid()) ::close(fd_);
    }
    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }

private:
    int fd_;
};

std::optional<std::string> dotted(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address, text, sizeof text)) return std::nullopt;
    return std::string(text);
}

// Connecting a UDP socket sends nothing; it only picks the route and with it
// the interface that faces the network.
std::optional<std::string> route_address() {
    // Closed by its owner on each of the returns below.
    SocketHandle socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return std::nullopt;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(80);
    if (::inet_pton(AF_INET, "8.8.8.8", &target.sin_addr) != 1) return std::nullopt;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) return std::nullopt;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // After connect, the socket's own name holds the source address that the route chose.
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0) return std::nullopt;
    // A route without a source address (an interface with none yet) names no LAN address.
    if (local.sin_addr.s_addr == htonl(INADDR_ANY)) return std::nullopt;
    return dotted(local.sin_addr);
}

std::optional<std::string> host_name_address() {
    char name[256] = {};
    // One byte less than the buffer, so a name that fills it still ends in the zero set above.
    if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    addrinfo hints{};
    // IPv4 only, which makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return std::nullopt;
    std::optional<std::string> address;
    // Only the first result is used; its text is copied out before the list is freed.
    if (found && found->ai_addr) address = dotted(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
    ::freeaddrinfo(found);
    return address;
}

}  // namespace

std::string get_local_ip() {
    if (auto address = route_address()) return *address;
    if (auto address = host_name_address()) return *address;
    return "127.0.0.1";
}

}  // namespace kitbay
