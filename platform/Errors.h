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

// An index or a range outside its object; the text names the index.
class ERangeError : public Exception {
public:
    using Exception::Exception;
};

// The heap (or the pool above it) could not supply a block.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};

// An object asked for an interface that it does not implement.
class EIntfCastError : public Exception {
public:
    EIntfCastError() : Exception("Interface not supported") {}
};

// A value that cannot be converted or assigned ("Cannot assign a X to a Y.",
// a bad GUID text).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A malformed form description; the text names the line where reading stopped.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// A component operation that the component model refuses (a bad or duplicate name).
class EComponentError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace kv::platform
