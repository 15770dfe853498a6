/*
 * Fills the buffer from the system's preferred generator, chunk by chunk.
 */
#include "server/system/random_bytes.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <system_error>

namespace kitbay {

void fill_random_bytes(unsigned char* data, std::size_t size) {
    while (size > 0) {
        // ULONG holds 32 bits: a 5 GiB request goes out as five 1 GiB pieces, not truncated.
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        NTSTATUS status = ::BCryptGenRandom(nullptr, data, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0)
            throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
        data += chunk;
        size -= chunk;
    }
}

}  // namespace kitbay
