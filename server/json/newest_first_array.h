#pragma once
// A long array in the document layout whose newest element comes first (the
// operation log): a new element is put before the others and the oldest are
// dropped without laying out or copying the rest. The text sits at the end of
// a buffer with room before it; what pieces() handed out is never written
// again, so a writer on another thread may read it while elements are added.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kitbay {

// A document's text in a few pieces, and what keeps their bytes alive.
struct DocumentPieces {
    std::shared_ptr<const std::string> keep;
    std::vector<std::string_view> parts;

    std::string joined() const;
};

class NewestFirstArray {
public:
    // The elements' texts (document_element_text), newest first.
    void assign(const std::vector<std::string>& element_texts);
    // Puts an element's text first.
    void push_front(std::string_view element_text);
    // Drops the oldest elements beyond `count`.
    void keep_newest(std::size_t count);
    void clear();
    std::size_t size() const { return lengths_.size(); }

    // The array in the document layout, as document_text gives it.
    DocumentPieces pieces() const;

private:
    void make_room(std::size_t needed);

    std::shared_ptr<std::string> buffer_;
    // The elements joined by ",\r\n", from start_ to end_ of the buffer.
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    // Each element's text length, newest first.
    std::deque<std::size_t> lengths_;
};

}  // namespace kitbay
