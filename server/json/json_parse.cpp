// The one JSON reader: nlohmann's tokenizer and grammar, with the value built
// here so that its cost stays linear in the text and bounded by the limits.
#include "server/json/json_text.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kitbay {
namespace {

using object_t = ordered_json::object_t;
using array_t = ordered_json::array_t;

// Up to this many members a new key is compared with each; beyond, the object
// gets an index. Most objects (records, entries, bodies) never need one.
constexpr std::size_t linear_search_members = 16;

// ordered_map's operator[] looks a key up; this is the member at a position.
template <class Members>
auto& member_at(Members& members, std::size_t at) {
    return *(members.begin() + static_cast<std::ptrdiff_t>(at));
}

// Orders member positions by their keys; the members live in the object being
// built, whose storage stays in place while it is open. A tree rather than a
// hash: its cost does not depend on keys an attacker may choose to collide.
struct KeyOrder {
    using is_transparent = void;
    const object_t* members;

    std::string_view key(std::size_t at) const { return member_at(*members, at).first; }
    bool operator()(std::size_t a, std::size_t b) const { return key(a) < key(b); }
    bool operator()(std::size_t a, std::string_view b) const { return key(a) < b; }
    bool operator()(std::string_view a, std::size_t b) const { return a < key(b); }
};
using KeyIndex = std::set<std::size_t, KeyOrder>;

struct OpenValue {
    ordered_json* value;
    std::size_t members = 0;          // keys read, a repeated key included
    std::unique_ptr<KeyIndex> index;  // objects past linear_search_members only
};

// Builds the value as nlohmann's own DOM parser does (member order, a repeated
// key keeps its first place and takes its last value, the same number types
// and error texts), but appends a new key in constant or logarithmic time where
// ordered_json would compare it with every key before it.
class BoundedBuilder {
public:
    explicit BoundedBuilder(ordered_json& root, const JsonLimits& limits = document_json_limits)
        : root_(root), limits_(limits) {}

    bool null() { return add(nullptr), true; }
    bool boolean(bool value) { return add(value), true; }
    bool number_integer(ordered_json::number_integer_t value) { return add(value), true; }
    bool number_unsigned(ordered_json::number_unsigned_t value) { return add(value), true; }
    bool number_float(ordered_json::number_float_t value, const std::string&) { return add(value), true; }
    bool string(std::string& value) { return add(std::move(value)), true; }
    bool binary(ordered_json::binary_t& value) { return add(std::move(value)), true; }

    bool start_object(std::size_t) { return open(add(ordered_json::value_t::object)), true; }
    bool start_array(std::size_t) { return open(add(ordered_json::value_t::array)), true; }
    bool end_object() { return open_.pop_back(), true; }
    bool end_array() { return open_.pop_back(), true; }
    bool end_container() { return open_.pop_back(), true; }

    bool key(std::string& key) {
        OpenValue& object = open_.back();
        if (++object.members > limits_.object_members)
            throw JsonLimitError("JSON object has more than " + std::to_string(limits_.object_members) + " members");
        member_ = &member_for(object, key);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

private:
    template <class Value>
    ordered_json* add(Value&& value) {
        if (++values_ > limits_.values)
            throw JsonLimitError("JSON text has more than " + std::to_string(limits_.values) + " values");
        if (open_.empty()) {
            root_ = ordered_json(std::forward<Value>(value));
            return &root_;
        }
        ordered_json& container = *open_.back().value;
        if (container.is_array()) {
            array_t& elements = container.get_ref<array_t&>();
            elements.emplace_back(std::forward<Value>(value));
            return &elements.back();
        }
        *member_ = ordered_json(std::forward<Value>(value));
        return member_;
    }

    void open(ordered_json* value) {
        if (++containers_ > limits_.containers)
            throw JsonLimitError("JSON text has more than " + std::to_string(limits_.containers) +
                                 " objects and arrays");
        if (open_.size() >= static_cast<std::size_t>(limits_.depth))
            throw JsonLimitError("JSON nested deeper than " + std::to_string(limits_.depth) + " levels");
        open_.push_back(OpenValue{value, 0, nullptr});
    }

    // The value slot of `key`: the member already there, or a new one at the end.
    ordered_json& member_for(OpenValue& object, std::string& key) {
        object_t& members = object.value->get_ref<object_t&>();
        if (!object.index) {
            for (auto& member : members)
                if (member.first == key) return member.second;
            members.emplace_back(std::move(key), nullptr);
            if (members.size() == linear_search_members) {
                object.index = std::make_unique<KeyIndex>(KeyOrder{&members});
                for (std::size_t at = 0; at < members.size(); ++at) object.index->insert(object.index->end(), at);
            }
            return members.back().second;
        }
        const std::string_view wanted = key;
        auto place = object.index->lower_bound(wanted);
        if (place != object.index->end() && member_at(members, *place).first == wanted)
            return member_at(members, *place).second;
        members.emplace_back(std::move(key), nullptr);
        object.index->emplace_hint(place, members.size() - 1);
        return members.back().second;
    }

    ordered_json& root_;
    JsonLimits limits_;
    std::vector<OpenValue> open_;
    ordered_json* member_ = nullptr;
    std::size_t values_ = 0;
    std::size_t containers_ = 0;
};

// The scalar events of a handler that builds values a part at a time, each
// handed to Handler::scalar with what adds it to the part's builder.
template <class Handler>
class ScalarsToBuilder {
public:
    bool null() { return self().scalar([](BoundedBuilder& b) { return b.null(); }); }
    bool boolean(bool value) { return self().scalar([&](BoundedBuilder& b) { return b.boolean(value); }); }
    bool number_integer(ordered_json::number_integer_t value) {
        return self().scalar([&](BoundedBuilder& b) { return b.number_integer(value); });
    }
    bool number_unsigned(ordered_json::number_unsigned_t value) {
        return self().scalar([&](BoundedBuilder& b) { return b.number_unsigned(value); });
    }
    bool number_float(ordered_json::number_float_t value, const std::string& text) {
        return self().scalar([&](BoundedBuilder& b) { return b.number_float(value, text); });
    }
    bool string(std::string& value) { return self().scalar([&](BoundedBuilder& b) { return b.string(value); }); }
    bool binary(ordered_json::binary_t& value) {
        return self().scalar([&](BoundedBuilder& b) { return b.binary(value); });
    }

private:
    Handler& self() { return static_cast<Handler&>(*this); }
};

// Hands each member of the top-level object over as soon as its value is
// complete, built by a builder of its own so that the limits count each
// member's value apart, and frees it before the next.
class MemberByMember : public ScalarsToBuilder<MemberByMember> {
    friend class ScalarsToBuilder<MemberByMember>;

public:
    explicit MemberByMember(const JsonMemberVisitor& visit) : visit_(visit) {}


    bool start_object(std::size_t size) {
        if (depth_++ == 0) return true;
        return builder_->start_object(size);
    }
    bool end_object() {
        if (--depth_ == 0) return true;
        builder_->end_object();
        return finish_if_whole();
    }
    bool start_array(std::size_t size) {
        if (depth_++ == 0) throw_not_an_object();
        return builder_->start_array(size);
    }
    bool end_array() {
        --depth_;
        builder_->end_array();
        return finish_if_whole();
    }

    bool key(std::string& key) {
        if (depth_ > 1) return builder_->key(key);
        key_ = std::move(key);
        value_ = ordered_json();
        builder_.emplace(value_);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

private:
    [[noreturn]] static void throw_not_an_object() { throw std::runtime_error("JSON text is not an object"); }

    template <class Add>
    bool scalar(const Add& add) {
        if (depth_ == 0) throw_not_an_object();
        add(*builder_);
        return finish_if_whole();
    }

    bool finish_if_whole() {
        if (depth_ != 1) return true;
        builder_.reset();
        visit_(std::move(key_), std::move(value_));
        value_ = ordered_json();
        return true;
    }

    const JsonMemberVisitor& visit_;
    int depth_ = 0;
    std::string key_;
    ordered_json value_;
    std::optional<BoundedBuilder> builder_;
};

// Thrown on a top-level key seen before: its last value would take its first
// place, which a pass one member at a time cannot know when it lays it out.
struct RepeatedTopLevelKey {};

// Lays an object out in the document layout a member at a time, and
// edit.member an element at a time, each built by a builder of its own.
class ObjectRelayout : public ScalarsToBuilder<ObjectRelayout> {
    friend class ScalarsToBuilder<ObjectRelayout>;

public:
    ObjectRelayout(const ArrayMemberEdit& edit, std::string& out) : edit_(edit), out_(out) {}


    bool start_object(std::size_t size) {
        if (depth_ == 0) {
            depth_ = 1;
            out_ += '{';
            return true;
        }
        begin_value();
        ++depth_;
        return builder_->start_object(size);
    }
    bool start_array(std::size_t size) {
        if (depth_ == 0) throw std::runtime_error(edit_.not_an_object);
        if (depth_ == 1 && target_next_) {
            target_next_ = false;
            in_target_ = true;
            depth_ = 2;
            begin_target();
            return true;
        }
        begin_value();
        ++depth_;
        return builder_->start_array(size);
    }
    bool end_object() { return end(); }
    bool end_array() { return end(); }

    bool key(std::string& key) {
        if (depth_ > 1) return builder_->key(key);
        if (++members_read_ > max_json_object_members)
            throw JsonLimitError("JSON object has more than " + std::to_string(max_json_object_members) + " members");
        if (!keys_.insert(key).second) throw RepeatedTopLevelKey{};
        target_next_ = key == edit_.member;
        key_ = std::move(key);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

    // What the text lacked that the edit needs; thrown once the whole text has parsed.
    void finish() {
        if (target_not_array_) throw MemberNotAnArray(edit_.not_an_array);
    }

private:
    template <class Add>
    bool scalar(const Add& add) {
        if (depth_ == 0) throw std::runtime_error(edit_.not_an_object);
        begin_value();
        add(*builder_);
        return finish_if_whole();
    }

    // A value begins at the top level (a member's) or in the target (an element's).
    void begin_value() {
        if (depth_ == 1 || (depth_ == 2 && in_target_)) {
            if (depth_ == 1 && target_next_) {
                target_next_ = false;
                target_not_array_ = true;
            }
            value_ = ordered_json();
            builder_.emplace(value_);
        }
    }

    bool end() {
        if (depth_ == 1) {
            depth_ = 0;
            if (!target_seen_ && !edit_.append.empty()) {
                begin_target();
                end_target();
            }
            out_ += members_ ? "\r\n}" : "}";
            return true;
        }
        if (depth_ == 2 && in_target_) {
            in_target_ = false;
            depth_ = 1;
            end_target();
            return true;
        }
        --depth_;
        if (!builder_->end_container()) return false;
        return finish_if_whole();
    }

    bool finish_if_whole() {
        if (depth_ == 1) {
            builder_.reset();
            next_member();
            if (edit_.lay_out) out_ += document_member_text(key_, value_);
        } else if (depth_ == 2 && in_target_) {
            builder_.reset();
            if (edit_.each) edit_.each(value_);
            element(value_);
        }
        return true;
    }

    void next_member() { out_ += members_++ ? ",\r\n" : "\r\n"; }

    void begin_target() {
        target_seen_ = true;
        next_member();
        out_ += "  ";
        out_ += ordered_json(edit_.member).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        out_ += ": [";
        elements_ = 0;
    }

    void element(const ordered_json& value) {
        out_ += elements_++ ? ",\r\n" : "\r\n";
        if (edit_.lay_out) out_ += document_element_text(value, 2);
    }

    void end_target() {
        for (const ordered_json& added : edit_.append) element(added);
        out_ += elements_ ? "\r\n  ]" : "]";
    }

    const ArrayMemberEdit& edit_;
    std::string& out_;
    int depth_ = 0;
    std::set<std::string> keys_;
    std::size_t members_read_ = 0;
    std::size_t members_ = 0;
    std::string key_;
    bool target_next_ = false;
    bool in_target_ = false;
    bool target_seen_ = false;
    bool target_not_array_ = false;
    std::size_t elements_ = 0;
    ordered_json value_;
    std::optional<BoundedBuilder> builder_;
};

// The tokenizer would take a NUL byte for the end of the text and accept
// whatever valid JSON came before it; raw control bytes are never valid JSON.
void check_no_nul(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) throw std::runtime_error("JSON text holds a NUL byte");
}

}  // namespace

ordered_json parse_json_text(std::string_view text, const JsonLimits& limits) {
    check_no_nul(text);
    ordered_json value;
    BoundedBuilder builder(value, limits);
    ordered_json::sax_parse(text.begin(), text.end(), &builder);
    return value;
}

std::string relay_object_text(std::string_view text, const ArrayMemberEdit& edit) {
    check_no_nul(text);
    std::string out;
    if (edit.lay_out) out.reserve(text.size() + text.size() / 8);
    try {
        ObjectRelayout relayout(edit, out);
        ordered_json::sax_parse(text.begin(), text.end(), &relayout);
        relayout.finish();
        if (!edit.lay_out) out.clear();
        return out;
    } catch (const RepeatedTopLevelKey&) {
    }
    // Rare enough (a hand-edited file) to be read whole, as any document is.
    ordered_json value = parse_json_text(text);
    if (!value.is_object()) throw std::runtime_error(edit.not_an_object);
    auto member = value.find(edit.member);
    if (member == value.end()) {
        if (edit.append.empty()) return edit.lay_out ? document_text(value) : std::string();
        member = value.emplace(edit.member, ordered_json::array()).first;
    }
    if (!member->is_array()) throw MemberNotAnArray(edit.not_an_array);
    if (edit.each)
        for (ordered_json& element : *member) edit.each(element);
    for (const ordered_json& added : edit.append) member->push_back(added);
    return edit.lay_out ? document_text(value) : std::string();
}

void parse_json_members(std::string_view text, const JsonMemberVisitor& visit) {
    check_no_nul(text);
    MemberByMember members(visit);
    ordered_json::sax_parse(text.begin(), text.end(), &members);
}

}  // namespace kitbay
