#include "server/system/lan_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <optional>

namespace kitbay {
namespace {

// Asio starts Winsock in the program, but this may run before any Asio
// object exists. Started once and never cleaned up: it lasts the process.
bool winsock_started() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Owns one Winsock socket.
class SocketHandle {
public:
    explicit SocketHandle(SOCKET socket) : socket_(socket) {}
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    ~SocketHandle() {
        if (valid()) ::closesocket(socket_);
    }
    bool valid() const { return socket_ != INVALID_SOCKET; }
    SOCKET get() const { return socket_; }

private:
    SOCKET socket_;
};

std::optional<std::string> dotted(const IN_ADDR& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address, text, sizeof text)) return std::nullopt;
    return std::string(text);
}

// Connecting a UDP socket sends nothing; it only picks the route and with it
// the interface that faces the network.
std::optional<std::string> route_address() {
    SocketHandle socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket.valid()) return std::nullopt;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = ::htons(80);
    if (::inet_pton(AF_INET, "8.8.8.8", &target.sin_addr) != 1) return std::nullopt;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) return std::nullopt;
    sockaddr_in local{};
    int size = sizeof local;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0) return std::nullopt;
    // A route without a source address (an interface with none yet) names no LAN address.
    if (local.sin_addr.s_addr == htonl(INADDR_ANY)) return std::nullopt;
    return dotted(local.sin_addr);
}

// The wide calls, as a Chinese computer name is not ASCII.
std::optional<std::string> host_name_address() {
    wchar_t name[256] = {};
    DWORD length = 255;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &length)) return std::nullopt;
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    ADDRINFOW* found = nullptr;
    if (::GetAddrInfoW(name, nullptr, &hints, &found) != 0) return std::nullopt;
    std::optional<std::string> address;
    if (found && found->ai_addr) address = dotted(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
    ::FreeAddrInfoW(found);
    return address;
}

}  // namespace

std::string get_local_ip() {
    if (winsock_started()) {
        if (auto address = route_address()) return *address;
        if (auto address = host_name_address()) return *address;
    }
    return "127.0.0.1";
}

}  // namespace kitbay
