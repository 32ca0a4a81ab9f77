/*
 * Reads and writes the main window's saved placement as a small JSON text and applies it to a new
 * window. A strict reader built from the Reader cursor and the object and array readers accepts
 * only the two documented forms and refuses anything else whole, so a bad file yields no state
 * rather than a partial one. Saving takes the live geometry or falls back to the stored one, then
 * writes the file atomically. Restoring checks the saved place against the monitors and trims an
 * oversized window to their combined extent.
 */
#include "shell/window_state.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/app.h"
#include "platform/files/files.h"
#include "platform/text/utf8.h"

namespace {

// ---- reading ----

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A cursor over text already known to be valid UTF-8. Every reader answers
// false on anything that is not exactly what it expects.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    void skip_space() {
        while (pos_ < s_.size() && is_json_space(s_[pos_])) ++pos_;
    }
    bool at_end() const { return pos_ == s_.size(); }
    // Bytes come back as 0..255, so a byte at or above 0x80 never looks like the end marker -1.
    int peek() const { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1; }
    bool eat(char c) {
        if (peek() != static_cast<unsigned char>(c)) return false;
        ++pos_;
        return true;
    }

    // A string with its escapes resolved into out (when given). Escapes must
    // stand for Unicode scalar values: a lone surrogate is refused.
    bool read_string(std::string* out) {
        if (!eat('"')) return false;
        for (;;) {
            int c = peek();
            if (c < 0) return false;
            ++pos_;
            if (c == '"') return true;
            // JSON requires raw control characters below 0x20 to be escaped, so one that appears
            // raw refuses the string; the bytes of multi-byte UTF-8 characters pass through
            // unchanged.
            if (c < 0x20) return false;
            if (c != '\\') {
                if (out) out->push_back(static_cast<char>(c));
                continue;
            }
            int e = peek();
            if (e < 0) return false;
            ++pos_;
            char plain = 0;
            switch (e) {
                case '"': plain = '"'; break;
                case '\\': plain = '\\'; break;
                case '/': plain = '/'; break;
                case 'b': plain = '\b'; break;
                case 'f': plain = '\f'; break;
                case 'n': plain = '\n'; break;
                case 'r': plain = '\r'; break;
                case 't': plain = '\t'; break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!read_hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t low = 0;
                        if (!eat('\\') || !eat('u') || !read_hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    if (out) platform::append_utf8(*out, cp);
                    continue;
                }
                default: return false;
            }
            if (out) out->push_back(plain);
        }
    }

    // -?(0|[1-9][0-9]*) within [min, max]; a fraction, an exponent or a
    // negative zero is refused even when the value would be whole.
    bool read_integer(int64_t min, int64_t max, int64_t& value) {
        const bool negative = eat('-');
        if (negative && min >= 0) return false;
        if (!is_digit(peek())) return false;
        // The largest magnitude allowed; checked digit by digit, so no
        // length of digits can overflow.
        const uint64_t limit =
            negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
        uint64_t magnitude = 0;
        // A leading 0 must stand alone: "01" is refused, while "0" is read as zero.
        if (eat('0')) {
            if (is_digit(peek())) return false;
        } else {
            while (is_digit(peek())) {
                const auto digit = static_cast<uint64_t>(peek() - '0');
                // Example with limit 4294967295: after 429496729, a digit 5 passes because
                // (4294967295 - 5) / 10 is 429496729, which gives 4294967295; a 6 fails because
                // 429496728 is smaller. For the int32 minimum as the bound, -(min + 1) + 1 gives
                // 2147483648 without overflow.
                if (digit > limit || magnitude > (limit - digit) / 10) return false;
                magnitude = magnitude * 10 + digit;
                ++pos_;
            }
        }
        const int next = peek();
        // A number that goes on into a fraction or an exponent is refused, not cut short at its
        // integer part.
        if (next == '.' || next == 'e' || next == 'E') return false;
        if (negative && magnitude == 0) return false;
        value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }

    bool read_bool(bool& value) {
        if (eat_word("true")) {
            value = true;
            return true;
        }
        if (eat_word("false")) {
            value = false;
            return true;
        }
        return false;
    }

    // Any well-formed JSON value, thrown away. Iterative with a stack of the
    // closers still owed, so nesting depth costs memory, not call stack.
    bool skip_value() {
        // Each entry is a closing bracket still owed, with the innermost last; an empty stack
        // after a value means the whole value has been skipped.
        std::vector<char> closers;
        for (;;) {
            // Here a value must start.
            skip_space();
            const int c = peek();
            if (c == '{' || c == '[') {
                ++pos_;
                const char closer = c == '{' ? '}' : ']';
                skip_space();
                // An immediately closed {} or [] is a complete value and goes straight to the
                // end-of-value handling.
                if (!eat(closer)) {
                    closers.push_back(closer);
                    // An object's first member name and its colon come before its first value.
                    if (closer == '}' && !read_member_name()) return false;
                    continue;
                }
            } else if (c == '"') {
                if (!read_string(nullptr)) return false;
            } else if (c == '-' || is_digit(c)) {
                if (!skip_number()) return false;
            } else if (!eat_word("true") && !eat_word("false") && !eat_word("null")) {
                return false;
            }
            // A value has ended: close what ends with it, or go on to the
            // next element of the innermost container.
            for (;;) {
                if (closers.empty()) return true;
                skip_space();
                if (eat(closers.back())) {
                    closers.pop_back();
                    continue;
                }
                // Anything other than the closer or a comma refuses. A comma followed by a closer,
                // as in [1,], fails on the next pass, where a value must start.
                if (!eat(',')) return false;
                if (closers.back() == '}' && !read_member_name()) return false;
                break;
            }
        }
    }

private:
    std::string_view s_;
    size_t pos_ = 0;

    bool eat_word(std::string_view word) {
        // substr stops at the end of the text, so a word cut off by that end compares unequal.
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    bool read_hex4(uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = peek();
            uint32_t digit;
            if (c >= '0' && c <= '9') {
                digit = static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
            value = value * 16 + digit;
            ++pos_;
        }
        return true;
    }

    bool read_member_name() {
        skip_space();
        if (!read_string(nullptr)) return false;
        skip_space();
        return eat(':');
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool skip_number() {
        // Used only for skipping: the sign is optional and nothing is stored. A leading zero ends
        // the integer part, so "01" leaves "1" unread, and the separator the caller expects next
        // refuses it.
        eat('-');
        if (!is_digit(peek())) return false;
        if (!eat('0')) {
            while (is_digit(peek())) ++pos_;
        }
        if (eat('.')) {
            if (!is_digit(peek())) return false;
            while (is_digit(peek())) ++pos_;
        }
        if (eat('e') || eat('E')) {
            if (!eat('+')) eat('-');
            if (!is_digit(peek())) return false;
            while (is_digit(peek())) ++pos_;
        }
        return true;
    }
};

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kUint32Max = std::numeric_limits<uint32_t>::max();

// The casts cannot change a value, because the readers already kept each number inside its field
// type's range.
WindowState make_state(int64_t x, int64_t y, int64_t width, int64_t height, bool maximized) {
    return WindowState{static_cast<int32_t>(x), static_cast<int32_t>(y),
                       static_cast<uint32_t>(width), static_cast<uint32_t>(height), maximized};
}

// Each of the five keys exactly once, in any order; other keys skipped.
std::optional<WindowState> read_object_form(Reader& r) {
    r.eat('{');
    std::optional<int64_t> x, y, width, height;
    std::optional<bool> maximized;
    auto read_field = [&r](std::optional<int64_t>& slot, int64_t min, int64_t max) {
        int64_t value = 0;
        // A key seen twice refuses the whole form, and so does a number out of range.
        if (slot || !r.read_integer(min, max, value)) return false;
        slot = value;
        return true;
    };

    r.skip_space();
    if (!r.eat('}')) {
        for (;;) {
            r.skip_space();
            std::string key;
            if (!r.read_string(&key)) return std::nullopt;
            r.skip_space();
            if (!r.eat(':')) return std::nullopt;
            r.skip_space();
            bool ok;
            if (key == "x") {
                ok = read_field(x, kInt32Min, kInt32Max);
            } else if (key == "y") {
                ok = read_field(y, kInt32Min, kInt32Max);
            } else if (key == "width") {
                ok = read_field(width, 0, kUint32Max);
            } else if (key == "height") {
                ok = read_field(height, 0, kUint32Max);
            } else if (key == "maximized") {
                bool flag = false;
                ok = !maximized && r.read_bool(flag);
                if (ok) maximized = flag;
            } else {
                ok = r.skip_value();
            }
            if (!ok) return std::nullopt;
            r.skip_space();
            if (r.eat(',')) continue;
            if (r.eat('}')) break;
            // A member not followed by ',' or '}' refuses; a trailing comma before '}' fails on
            // the next key read.
            return std::nullopt;
        }
    }
    // An empty object {} also ends here and is refused for lacking the five keys.
    if (!x || !y || !width || !height || !maximized) return std::nullopt;
    return make_state(*x, *y, *width, *height, *maximized);
}

// Exactly five values in field order.
std::optional<WindowState> read_array_form(Reader& r) {
    r.eat('[');
    // Only the four integers need storage; the fifth element is the boolean. Example:
    // [10,20,800,600,false] gives x 10, y 20, width 800, height 600, not maximized.
    int64_t values[4] = {};
    const int64_t mins[4] = {kInt32Min, kInt32Min, 0, 0};
    const int64_t maxs[4] = {kInt32Max, kInt32Max, kUint32Max, kUint32Max};
    for (int i = 0; i < 4; ++i) {
        r.skip_space();
        if (!r.read_integer(mins[i], maxs[i], values[i])) return std::nullopt;
        r.skip_space();
        // Each integer must be followed by a comma, and the boolean by ']', so a sixth element is
        // refused.
        if (!r.eat(',')) return std::nullopt;
    }
    r.skip_space();
    bool maximized = false;
    if (!r.read_bool(maximized)) return std::nullopt;
    r.skip_space();
    if (!r.eat(']')) return std::nullopt;
    return make_state(values[0], values[1], values[2], values[3], maximized);
}

platform::Error refused() { return platform::Error{"invalid window state"}; }

// ---- the stored file ----

std::optional<WindowState> read_stored_state(const std::filesystem::path& folder) {
    auto text = read_text_file(folder / kWindowStateFileName);
    // A missing or unreadable file and a refused text both give no state.
    if (!text) return std::nullopt;
    auto state = parse_window_state(*text);
    if (!state) return std::nullopt;
    return state.value();
}

// Whether the point in the middle of the saved window, 20 pixels below its
// top edge, lies on one of the monitors (their full area).
bool place_is_visible(const WindowState& state, const std::vector<platform::Monitor>& monitors) {
    // 64-bit sums: a hand-edited file may hold values whose sums leave the
    // 32-bit range. Such a point lies on no monitor.
    const int64_t cx = int64_t{state.x} + int64_t{state.width / 2};
    // Example: x 100, width 800 and y 50 give the point (500, 70), which lies on a monitor at (0,
    // 0) of 1920 x 1080.
    const int64_t cy = int64_t{state.y} + 20;
    // Only the upper bound needs checking: x and y are at least the int32 minimum and the added
    // amounts are non-negative, so neither sum falls below it.
    if (cx > kInt32Max || cy > kInt32Max) return false;
    for (const platform::Monitor& m : monitors) {
        const int64_t left = m.position.x;
        const int64_t top = m.position.y;
        // Edges are half-open: a point on a monitor's right or bottom edge belongs to the next
        // monitor.
        if (left <= cx && cx < left + int64_t{m.size.width} && top <= cy &&
            cy < top + int64_t{m.size.height}) {
            return true;
        }
    }
    return false;
}

// The state with each side no longer than the monitors reach together: a
// hand-edited size beyond them cannot be drawn (the toolkit and the engine
// make no surface that large), and leaves a window without page or bar. A
// side that is cut spans the monitors from their edge.
WindowState within_monitors(WindowState state, const std::vector<platform::Monitor>& monitors) {
    // An empty list would leave the bounds inverted, so the state is returned unchanged.
    if (monitors.empty()) return state;
    int64_t left = kInt32Max, top = kInt32Max, right = kInt32Min, bottom = kInt32Min;
    for (const platform::Monitor& m : monitors) {
        left = std::min<int64_t>(left, m.position.x);
        top = std::min<int64_t>(top, m.position.y);
        right = std::max(right, int64_t{m.position.x} + int64_t{m.size.width});
        bottom = std::max(bottom, int64_t{m.position.y} + int64_t{m.size.height});
    }
    // Example: monitors (0, 0, 1920 x 1080) and (1920, 0, 1280 x 1024) give the box 0..3200 by
    // 0..1080. A width of 5000 becomes 3200 with x 0, and a height of 1080 stays.
    if (int64_t{state.width} > right - left) {
        state.width = static_cast<uint32_t>(right - left);
        state.x = static_cast<int32_t>(left);
    }
    if (int64_t{state.height} > bottom - top) {
        state.height = static_cast<uint32_t>(bottom - top);
        state.y = static_cast<int32_t>(top);
    }
    return state;
}

}  // namespace

platform::Result<WindowState> parse_window_state(std::string_view text) {
    // Invalid UTF-8 is refused up front, which lets Reader copy raw bytes into strings without
    // checking them.
    if (!platform::is_valid_utf8(text)) return refused();
    Reader r(text);
    r.skip_space();
    std::optional<WindowState> state;
    if (r.peek() == '{') {
        state = read_object_form(r);
    } else if (r.peek() == '[') {
        state = read_array_form(r);
    }
    if (!state) return refused();
    r.skip_space();
    if (!r.at_end()) return refused();
    return *state;
}

std::string window_state_json(const WindowState& state) {
    // Integers are written in plain decimal and the flag as a JSON boolean, which the object
    // reader accepts back.
    return "{\"x\":" + std::to_string(state.x) + ",\"y\":" + std::to_string(state.y) +
           ",\"width\":" + std::to_string(state.width) +
           ",\"height\":" + std::to_string(state.height) +
           ",\"maximized\":" + (state.maximized ? "true" : "false") + "}";
}

void save_window_state(platform::Window& main_window) {
    auto maximized_answer = main_window.is_maximized();
    // A maximized state that cannot be read counts as not maximized.
    const bool maximized = maximized_answer.ok() && maximized_answer.value();

    auto folder = main_window.app().app_data_dir();
    if (!folder) return;
    // Read before deciding: the stored geometry stands in whenever the
    // window's own is not its normal-state one.
    const std::optional<WindowState> stored = read_stored_state(*folder);

    std::optional<WindowState> geometry;
    if (maximized) {
        geometry = stored;
    } else {
        auto minimized_answer = main_window.is_minimized();
        if (minimized_answer.ok() && minimized_answer.value()) {
            geometry = stored;
        } else {
            auto position = main_window.outer_position();
            auto size = main_window.inner_size();
            // Example: a window at (100, 50) with inner size 800 x 600 is stored as {100, 50, 800,
            // 600}; a window of 390 x 600 keeps the stored geometry.
            if (position && size && size->width >= 400 && size->height >= 300) {
                geometry = WindowState{position->x, position->y, size->width, size->height, false};
            } else {
                geometry = stored;
            }
        }
    }
    // With no usable live geometry and no stored file, nothing is written.
    if (!geometry) return;

    WindowState record = *geometry;
    // The flag always follows the live window, even when the geometry is the stored one.
    record.maximized = maximized;
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    (void)write_file_atomically(*folder / kWindowStateFileName, window_state_json(record));
}

void restore_window_state(platform::Window& window) {
    auto folder = window.app().app_data_dir();
    if (!folder) return;
    const std::optional<WindowState> stored = read_stored_state(*folder);
    if (!stored) return;

    auto monitors = window.available_monitors();
    const std::vector<platform::Monitor> none;
    // An absent monitor list is checked as an empty one, which is never visible, so *monitors
    // below is only reached when the list is present.
    if (place_is_visible(*stored, monitors ? *monitors : none)) {
        const WindowState place = within_monitors(*stored, *monitors);
        (void)window.set_size({place.width, place.height});
        (void)window.set_position({place.x, place.y});
    }
    // Maximizing does not depend on the place: a window saved maximized is maximized even when its
    // normal geometry was not applied, and this comes after size and position are set.
    if (stored->maximized) (void)window.maximize();
}
