/*
 * Loops over getrandom until the buffer is full or a call fails for good.
 */
#include "server/system/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace kitbay {

void fill_random_bytes(unsigned char* data, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t n = ::getrandom(data + filled, size - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
        // A call may deliver less than asked; the next one continues there.
        filled += static_cast<std::size_t>(n);
    }
}

}  // namespace kitbay
