#pragma once
// How many connections the program can hold open at once, given what the
// system allows the process.
#include <cstddef>

namespace kitbay {

// Never more connections than this: each holds buffers of its own, and an
// office's browsers need a few each.
inline constexpr std::size_t most_connections = 4096;

// Descriptors kept back from connections: the listener, the worker threads'
// files, the data files a handler opens, the console.
inline constexpr std::size_t reserved_descriptors = 64;

// A busy connection may hold a file beside its socket (a download).
inline constexpr std::size_t descriptors_per_connection = 2;

// The connection cap for the server: on POSIX the soft limit on open
// descriptors is first raised to what the program can use, up to the hard
// limit (many systems start a process at 1,024); the cap is then what that
// limit leaves after the reserve, at most most_connections. Call once at start.
std::size_t raise_connection_capacity();

}  // namespace kitbay
