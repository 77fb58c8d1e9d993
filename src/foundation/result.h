#pragma once
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

namespace cvc::foundation {

// A failure carried as a value. `key` is a text key of the language tables
// when the failure has one (ERR203, ...); `detail` is free text for logs and
// for failures that have no key.
struct Error {
    std::string key;
    std::string detail;
    int code = 0;  // the system's errno when a system call failed, else 0
};

// The failure of a system call on `what` (a path), with the system's reason.
inline Error SystemError(const std::string& what, int code) {
    return Error{"", what + ": " + std::strerror(code), code};
}

// True for the failures after which no later file can be written either: the
// disk or the user's quota is full.
inline bool IsDiskFull(const Error& error) { return error.code == ENOSPC || error.code == EDQUOT; }

template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

// Result of an operation that yields nothing but success or a failure.
class Status {
public:
    Status() = default;
    Status(Error error) : failed_(true), error_(std::move(error)) {}
    static Status Ok() { return Status(); }
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

private:
    bool failed_ = false;
    Error error_;
};

}  // namespace cvc::foundation
