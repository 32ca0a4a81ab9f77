#include "platform/text/json_long_strings.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/text/json_text.h"

using nlohmann::json;

namespace platform {

namespace {

struct LongString {
    size_t ordinal;  // among the document's string values, in text order
    std::string_view content;
};

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Without an early exit, so the compiler can check many bytes at a time.
bool is_plain(std::string_view content) {
    bool plain = true;
    for (char c : content) plain &= c >= 0x20 && c <= 0x7e && c != '\\';
    return plain;
}

// Where the string that starts at `start` ends (its closing quote), or npos.
// Each byte is looked at a bounded number of times, escapes or not.
size_t string_end(std::string_view text, size_t start) {
    size_t at = start;
    size_t quote = text.find('"', at);
    while (quote != std::string_view::npos) {
        const size_t escape = text.substr(0, quote).find('\\', at);
        if (escape == std::string_view::npos) return quote;
        at = escape + 2;
        if (at > quote) quote = text.find('"', at);  // that quote was escaped
    }
    return quote;
}

// String boundaries as the JSON lexer sees them: a quote outside a string
// opens one, a backslash escapes the next byte. A string followed by ':' is
// a key. Where the text is not JSON the reader fails on the shortened text
// at the same fault, since only the inside of plain strings is taken out.
std::vector<LongString> find_long_strings(std::string_view text) {
    std::vector<LongString> found;
    size_t ordinal = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        const size_t start = i + 1;
        const size_t end = string_end(text, start);
        if (end == std::string_view::npos) break;
        size_t next = end + 1;
        while (next < text.size() && is_json_blank(text[next])) ++next;
        const bool key = next < text.size() && text[next] == ':';
        if (!key) {
            std::string_view content = text.substr(start, end - start);
            if (content.size() >= kLongStringBytes && is_plain(content))
                found.push_back({ordinal, content});
            ++ordinal;
        }
        i = end;
    }
    return found;
}

// Builds the value as the general reader would, putting the long strings
// back at their places.
class DomBuilder {
public:
    explicit DomBuilder(const std::vector<LongString>& lifted) : lifted_(lifted) {}
    json result;

    bool null() { return put(json(nullptr)); }
    bool boolean(bool value) { return put(json(value)); }
    bool number_integer(json::number_integer_t value) { return put(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return put(json(value)); }
    bool number_float(json::number_float_t value, const std::string&) { return put(json(value)); }
    bool string(std::string& value) {
        const size_t ordinal = strings_++;
        if (next_ < lifted_.size() && lifted_[next_].ordinal == ordinal)
            return put(json(std::string(lifted_[next_++].content)));
        return put(json(std::move(value)));
    }
    bool binary(json::binary_t& value) { return put(json::binary(std::move(value))); }
    bool start_object(size_t) { return open(json::object()); }
    bool key(std::string& value) {
        key_ = std::move(value);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(size_t) { return open(json::array()); }
    bool end_array() { return close(); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    const std::vector<LongString>& lifted_;
    size_t next_ = 0;
    size_t strings_ = 0;
    std::vector<json*> open_;
    std::string key_;

    json* place(json value) {
        if (open_.empty()) {
            result = std::move(value);
            return &result;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A repeated key keeps its last value, as the general reader does.
        json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    bool put(json value) {
        place(std::move(value));
        return true;
    }
    bool open(json container) {
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }
};

}  // namespace

std::optional<json> parse_json_with_long_strings(std::string_view text) {
    if (misread_by_general_reader(text)) return std::nullopt;
    const std::vector<LongString> lifted = find_long_strings(text);
    if (lifted.empty()) return parse_json_text(text);
    std::string shortened;
    size_t from = 0;
    for (const LongString& s : lifted) {
        const size_t at = static_cast<size_t>(s.content.data() - text.data());
        shortened.append(text.substr(from, at - from));
        from = at + s.content.size();
    }
    shortened.append(text.substr(from));
    DomBuilder builder(lifted);
    if (!json::sax_parse(shortened, &builder, json::input_format_t::json, true)) return std::nullopt;
    return std::move(builder.result);
}

}  // namespace platform
