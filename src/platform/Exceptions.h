#pragma once

#include <stdexcept>
#include <string>

namespace quillon {

// Root of every error the engine raises on purpose; callers catch this to report a message.
class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A text that does not convert to a number or a calendar value.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// The root of the FTP engine's own errors.
class EIdException : public Exception {
  public:
    using Exception::Exception;
};

// The caller gave up on an operation in progress (a cancelled transfer, or a wait abandoned by
// the network wait hook). Not an EIdException on purpose: the engine's handlers that swallow
// its own errors while cleaning up must let a cancel through.
class EIdOperationCancelled : public Exception {
  public:
    EIdOperationCancelled() : Exception("Operation cancelled.") {}
    using Exception::Exception;
};

// The operating system refused a request; the message carries its error text.
class EOSError : public Exception {
  public:
    using Exception::Exception;
};

} // namespace quillon
