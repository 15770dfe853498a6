#pragma once
// What differs between Windows and POSIX, behind one header. The
// implementations live in platform_win32.cpp and platform_posix.cpp.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kitbay::platform {

// Absolute UTF-8 path of the running executable, and of the folder that holds it.
std::string executable_path();
std::string executable_dir();

// Settings of the whole process, made once at start before any other thread.
void prepare_process();

// Makes the console show UTF-8 text (Chinese messages) correctly.
void prepare_console();

// Makes a write to a connection whose peer has gone an error of that one
// connection (EPIPE) rather than a signal that ends the whole process: the
// system's file-to-socket copy has no flag to ask for that per call. Called
// once at start; nothing to do where no such signal exists.
void ignore_broken_pipe_signal();

// Lowers the calling thread's scheduling priority, for the worker threads:
// when both want a core, the service thread, which every client waits on,
// goes first. Best effort; a refusal changes nothing.
void lower_thread_priority();

// Writes UTF-8 text to standard output at once (wide console output on
// Windows, so Chinese shows whatever the console's code page).
void print(std::string_view text);

// Calls request_stop on the io_context's thread when the user presses Ctrl+C
// (or closes the console window on Windows). The returned object keeps the
// watch alive.
std::shared_ptr<void> watch_console_stop(boost::asio::io_context& ioc,
                                         std::function<void()> request_stop);

// Replaces target with bytes so that a crash or kill leaves either the old or
// the new content: a temporary file beside it, flushed, then renamed over it.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);
// The same for bytes in pieces, written one after the other.
void write_file_atomically(const std::filesystem::path& target, const std::vector<std::string_view>& pieces);

// Appends `line` and a line break to the file, made when missing. When the
// file does not end with a line break (an append cut off by a crash), one is
// written first, so the damage stays in that one line. The line is written in
// one call: a crash leaves it whole or cut off, never mixed with another.
void append_line(const std::filesystem::path& file, std::string_view line);

// This process's id, as the OS numbers processes.
std::uint64_t current_process_id();

// Whether a running process has this id (also one this user may not signal).
// Ids no process can have (0, out of range) are not alive.
bool process_alive(std::uint64_t pid);

// Ends the process at once with the given status: no clean-up, no waiting
// for other threads.
[[noreturn]] void end_process(int status);

// Keeps the system from sleeping (true) or lets it sleep again (false), for
// the calling thread: call it from one thread only. Nothing where the
// program does not manage power.
void keep_system_awake(bool awake);

// Asks the desktop to open url in the default browser; failures are ignored.
void open_in_browser(const std::string& url);

// Socket options for the listening socket (port sharing rules differ by OS).
void configure_listener(boost::asio::ip::tcp::acceptor& acceptor);

// The operating system's text for an error number, in UTF-8.
std::string system_error_text(int code);

}  // namespace kitbay::platform
