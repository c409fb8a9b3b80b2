// Status: the outcome of an operation that can fail, as a code from a small
// fixed set and a message for people. The one way platform facilities report
// failure; Parts that fix a return value (a bool, an error code of their own)
// keep it at their surface and use Status underneath.
//
// A Status is cheap to make and move: an OK status holds no message and
// allocates nothing. Both Status and StatusOr<T> are [[nodiscard]].
//
//   plat::Status writeAll(int fd, std::string_view bytes);
//   if (plat::Status s = writeAll(fd, bytes); !s.ok()) log(s.toString());
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace plat {

enum class StatusCode : int {
  kOk = 0,
  kCancelled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
};

// "OK", "INVALID_ARGUMENT", ...
std::string_view statusCodeName(StatusCode code);

class [[nodiscard]] Status {
 public:
  Status() = default;
  // A non-OK code with a message; kOk with a message is OK and drops it.
  Status(StatusCode code, std::string message);

  static Status okStatus() { return Status(); }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  const std::string& message() const { return message_; }

  // "OK", or "<CODE>: <message>".
  std::string toString() const;

  // The same code with "<context>: " before the message; OK stays OK.
  Status withContext(std::string_view context) const&;
  Status withContext(std::string_view context) &&;

  // Marks a status that is deliberately not looked at.
  void ignoreError() const {}

  friend bool operator==(const Status& a, const Status& b) {
    return a.code_ == b.code_ && a.message_ == b.message_;
  }

 private:
  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

// Shorthands for the codes used most.
Status invalidArgumentError(std::string message);
Status notFoundError(std::string message);
Status alreadyExistsError(std::string message);
Status permissionDeniedError(std::string message);
Status failedPreconditionError(std::string message);
Status outOfRangeError(std::string message);
Status resourceExhaustedError(std::string message);
Status unavailableError(std::string message);
Status deadlineExceededError(std::string message);
Status cancelledError(std::string message);
Status dataLossError(std::string message);
Status internalError(std::string message);
Status unimplementedError(std::string message);
Status unknownError(std::string message);

// A failure from errno: the code follows the errno value (ENOENT is
// kNotFound, EACCES/EPERM kPermissionDenied, ...), the message is
// "<what>: <strerror(err)>".
Status errnoStatus(int err, std::string_view what);

}  // namespace plat
