#pragma once
// The run-time errors that the platform raises in place of processor faults
// and failed checks. Each carries the text that users and callers see.
#include <stdexcept>
#include <string>

namespace kv::platform {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Integer division or modulo by zero.
class EDivByZero : public Exception {
public:
    EDivByZero() : Exception("Division by zero") {}
};

// An integer result that does not fit its type (the most negative value divided by -1).
class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Integer overflow") {}
};

}  // namespace kv::platform
