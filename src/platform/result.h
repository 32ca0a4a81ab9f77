#pragma once
// Results of fallible operations: a value or an error with a display text.

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace platform {

struct Error {
    std::string message;
};

// "No such file or directory (os error 2)": the form in which operating-system
// failures reach the page and the fatal-error reports.
inline Error os_error(int code) {
    return Error{std::generic_category().message(code) + " (os error " + std::to_string(code) +
                 ")"};
}
inline Error os_error(const std::error_code& ec) { return os_error(ec.value()); }
// "runtime folder /x: Permission denied (os error 13)".
inline Error os_error_in(const std::string& what, int code) {
    return Error{what + ": " + os_error(code).message};
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const Error& error() const { return std::get<1>(v_); }
    T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}
    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace platform
