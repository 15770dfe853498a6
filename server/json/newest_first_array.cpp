#include "server/json/newest_first_array.h"

#include <algorithm>
#include <cstring>

namespace kitbay {
namespace {

constexpr std::string_view separator = ",\r\n";
// Room kept before the text when it is laid out anew: at least this much, or
// half the text, so that a new layout comes once in many hundred entries.
constexpr std::size_t least_room = 64 * 1024;

}  // namespace

std::string DocumentPieces::joined() const {
    std::string out;
    for (std::string_view part : parts) out += part;
    return out;
}

void NewestFirstArray::assign(const std::vector<std::string>& element_texts) {
    clear();
    std::size_t body = 0;
    for (const std::string& text : element_texts) body += text.size() + separator.size();
    make_room(body);
    // Laid out oldest first from the end, each before the ones after it.
    for (auto text = element_texts.rbegin(); text != element_texts.rend(); ++text) push_front(*text);
}

void NewestFirstArray::push_front(std::string_view element_text) {
    const bool first = lengths_.empty();
    const std::size_t needed = element_text.size() + (first ? 0 : separator.size());
    if (!buffer_ || start_ < needed) make_room(needed);
    char* data = buffer_->data();
    if (!first) {
        start_ -= separator.size();
        std::memcpy(data + start_, separator.data(), separator.size());
    }
    start_ -= element_text.size();
    std::memcpy(data + start_, element_text.data(), element_text.size());
    lengths_.push_front(element_text.size());
}

void NewestFirstArray::keep_newest(std::size_t count) {
    while (lengths_.size() > count) {
        end_ -= lengths_.back();
        lengths_.pop_back();
        // The separator before the dropped element goes with it.
        end_ -= lengths_.empty() ? 0 : separator.size();
    }
}

void NewestFirstArray::clear() {
    buffer_.reset();
    start_ = end_ = 0;
    lengths_.clear();
}

void NewestFirstArray::make_room(std::size_t needed) {
    const std::size_t body = end_ - start_;
    const std::size_t room = std::max({least_room, body / 2, needed});
    // A new buffer, never the old one moved: a writer may still read the old.
    auto fresh = std::make_shared<std::string>(room + body, '\0');
    if (body) std::memcpy(fresh->data() + room, buffer_->data() + start_, body);
    buffer_ = std::move(fresh);
    start_ = room;
    end_ = room + body;
}

DocumentPieces NewestFirstArray::pieces() const {
    if (lengths_.empty()) return DocumentPieces{nullptr, {"[]"}};
    return DocumentPieces{buffer_, {"[\r\n", std::string_view(buffer_->data() + start_, end_ - start_), "\r\n]"}};
}

}  // namespace kitbay
