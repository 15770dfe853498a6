#pragma once
// The port the program serves on and the address other machines of the LAN
// reach it under.
#include <string>

namespace kitbay {

constexpr unsigned short PORT = 5823;

// The address under which other machines of the LAN reach this one, as dotted
// IPv4 text: the local address of the route toward a public address, else the
// host name's address, else "127.0.0.1". Worked out afresh on every call (the
// PC may have moved to another network), with plain socket calls; answers
// take it from LanAddressCache.
std::string get_local_ip();

}  // namespace kitbay
