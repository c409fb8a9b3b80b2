/*
 * Implements the parts of Status that build text: code names, printing, context prefixes and the
 * conversion from errno. Failures are made through the shorthand functions or errnoStatus, then
 * gain context as they pass up through callers. An OK status never carries a message, and the
 * constructor and withContext both keep to that.
 */
#include "platform/status/Status.h"

#include <cerrno>
#include <cstring>

namespace plat {

std::string_view statusCodeName(StatusCode code) {
  // Without a default label, compilers can warn when a new enumerator has no name here. The return
  // after the switch covers a number cast to StatusCode that matches no enumerator.
  switch (code) {
    case StatusCode::kOk: return "OK";
    case StatusCode::kCancelled: return "CANCELLED";
    case StatusCode::kUnknown: return "UNKNOWN";
    case StatusCode::kInvalidArgument: return "INVALID_ARGUMENT";
    case StatusCode::kDeadlineExceeded: return "DEADLINE_EXCEEDED";
    case StatusCode::kNotFound: return "NOT_FOUND";
    case StatusCode::kAlreadyExists: return "ALREADY_EXISTS";
    case StatusCode::kPermissionDenied: return "PERMISSION_DENIED";
    case StatusCode::kResourceExhausted: return "RESOURCE_EXHAUSTED";
    case StatusCode::kFailedPrecondition: return "FAILED_PRECONDITION";
    case StatusCode::kAborted: return "ABORTED";
    case StatusCode::kOutOfRange: return "OUT_OF_RANGE";
    case StatusCode::kUnimplemented: return "UNIMPLEMENTED";
    case StatusCode::kInternal: return "INTERNAL";
    case StatusCode::kUnavailable: return "UNAVAILABLE";
    case StatusCode::kDataLoss: return "DATA_LOSS";
  }
  return "UNKNOWN";
}

Status::Status(StatusCode code, std::string message) : code_(code) {
  // Equality compares messages too, so keeping the text here would make two OK statuses unequal.
  if (code_ != StatusCode::kOk) message_ = std::move(message);
}

std::string Status::toString() const {
  if (ok()) return "OK";
  std::string out(statusCodeName(code_));
  if (!message_.empty()) {
    out += ": ";
    out += message_;
  }
  return out;
}

Status Status::withContext(std::string_view context) const& {
  // The copy is a temporary, so this picks the rvalue overload below, which holds the one
  // implementation; the original stays unchanged.
  return Status(*this).withContext(context);
}

// The newest context goes in front, so the outermost caller reads first: "no such tile" becomes
// "loading: no such tile". With an empty message the context stands alone, without a colon.
Status Status::withContext(std::string_view context) && {
  if (ok()) return std::move(*this);
  // The context is copied before message_ is replaced, so it may even be a view into that message.
  std::string m(context);
  if (!message_.empty()) {
    m += ": ";
    m += message_;
  }
  message_ = std::move(m);
  return std::move(*this);
}

// These take the text by value and move it on, so a temporary string reaches the Status without a
// copy.
Status invalidArgumentError(std::string m) { return Status(StatusCode::kInvalidArgument, std::move(m)); }
Status notFoundError(std::string m) { return Status(StatusCode::kNotFound, std::move(m)); }
Status alreadyExistsError(std::string m) { return Status(StatusCode::kAlreadyExists, std::move(m)); }
Status permissionDeniedError(std::string m) { return Status(StatusCode::kPermissionDenied, std::move(m)); }
Status failedPreconditionError(std::string m) { return Status(StatusCode::kFailedPrecondition, std::move(m)); }
Status outOfRangeError(std::string m) { return Status(StatusCode::kOutOfRange, std::move(m)); }
Status resourceExhaustedError(std::string m) { return Status(StatusCode::kResourceExhausted, std::move(m)); }
Status unavailableError(std::string m) { return Status(StatusCode::kUnavailable, std::move(m)); }
Status deadlineExceededError(std::string m) { return Status(StatusCode::kDeadlineExceeded, std::move(m)); }
Status cancelledError(std::string m) { return Status(StatusCode::kCancelled, std::move(m)); }
Status dataLossError(std::string m) { return Status(StatusCode::kDataLoss, std::move(m)); }
Status internalError(std::string m) { return Status(StatusCode::kInternal, std::move(m)); }
Status unimplementedError(std::string m) { return Status(StatusCode::kUnimplemented, std::move(m)); }
Status unknownError(std::string m) { return Status(StatusCode::kUnknown, std::move(m)); }

// Takes err as an argument, so a caller can save errno before another call overwrites it. The
// result is a failure even for err 0 or an unlisted value, which both stay kUnknown.
Status errnoStatus(int err, std::string_view what) {
  StatusCode code = StatusCode::kUnknown;
  switch (err) {
    case ENOENT: case ENOTDIR: code = StatusCode::kNotFound; break;
    case EEXIST: code = StatusCode::kAlreadyExists; break;
    case EACCES: case EPERM: case EROFS: code = StatusCode::kPermissionDenied; break;
    case EINVAL: case ENAMETOOLONG: case ELOOP: code = StatusCode::kInvalidArgument; break;
    case ENOSPC: case EMFILE: case ENFILE: case ENOMEM: case EDQUOT: code = StatusCode::kResourceExhausted; break;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so naming it as well would be a duplicate
    // case label.
    case EAGAIN: case EBUSY: case ECONNREFUSED: case ECONNRESET: case EPIPE: case ENOTCONN:
      code = StatusCode::kUnavailable; break;
    case ETIMEDOUT: code = StatusCode::kDeadlineExceeded; break;
    case ECANCELED: code = StatusCode::kCancelled; break;
    case EIO: code = StatusCode::kDataLoss; break;
    case ENOSYS: case EOPNOTSUPP: code = StatusCode::kUnimplemented; break;
    default: break;
  }
  std::string m(what);
  m += ": ";
  m += std::strerror(err);
  return Status(code, std::move(m));
}

}  // namespace plat
