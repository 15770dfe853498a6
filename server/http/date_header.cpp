/*
 * Formats the time only when the second differs from the cached one; the returned reference sees
 * later updates.
 */
#include "server/http/date_header.h"

#include <ctime>

#include "server/http/http_date.h"

namespace kitbay {

const std::string& DateHeader::now() {
    const auto second = static_cast<std::int64_t>(std::time(nullptr));
    if (second != second_) {
        text_ = http_date(second);
        second_ = second;
    }
    return text_;
}

}  // namespace kitbay
