#pragma once
// Outcome of an operation: a value, or an error carrying the table engine's error number.
#include <string>
#include <utility>
#include <variant>

namespace base {

struct Error {
    int code = 0;          // the host engine's error number (see tables/errors.h)
    std::string message;   // text for the user and the error log
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error e) : v_(std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(v_); }
    int code() const { return ok() ? 0 : error().code; }

    T value_or(T other) const { return ok() ? value() : std::move(other); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error e) : err_(std::move(e)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return err_; }
    int code() const { return ok_ ? 0 : err_.code; }

private:
    Error err_;
    bool ok_ = true;
};

using Status = Result<void>;

inline Error make_error(int code, std::string message) { return Error{code, std::move(message)}; }

}  // namespace base
