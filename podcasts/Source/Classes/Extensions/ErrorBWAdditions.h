// ErrorBWAdditions: the application's error value and its way of reporting a
// failure that must not pass silently (log it and the errors it wraps,
// optionally the call stack, record it in the metrics, optionally raise it).
//
// logAndThrow(error, true, ...) raises BWLibraryException, named
// "<class>: <domain> (<code>)" with the reason "<description> | <failure
// reason>". Every block a library context runs catches it at the block's
// boundary (the object-graph contexts catch and log what a block throws), so
// a failure ends that operation, never the process.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/status/Status.h"
#include "platform/value/Value.h"

struct BWError {
  std::string className = "NSError";
  std::string domain;
  int64_t code = 0;
  std::string localizedDescription;
  std::string localizedFailureReason;
  plat::ValueRef userInfo;             // a dictionary, may be null
  std::vector<BWError> detailedErrors;  // the wrapped errors, may be empty

  // A store failure as an error of the object-graph domain: a damaged file
  // or one that is not a store is 259, an incompatible model 134100, a missing
  // object 133000, any other failure 134060.
  static BWError fromStatus(const plat::Status& status);
  std::string userInfoDescription() const;
};

class BWLibraryException : public std::runtime_error {
 public:
  BWLibraryException(std::string name, std::string reason, plat::ValueRef userInfo)
      : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {}
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const plat::ValueRef& userInfo() const { return userInfo_; }

 private:
  std::string name_, reason_;
  plat::ValueRef userInfo_;
};

class ErrorBWAdditions {
 public:
  static constexpr int64_t kFileReadCorruptFileError = 259;
  static constexpr const char* kDomain = "NSCocoaErrorDomain";

  // "[%d %@] %@" per detailed error (or for the error itself), the call stack
  // when asked, the metrics record; then, when `raise`, the exception.
  static void logAndThrow(const BWError& error, bool raise, bool printStackTrace);
  static void logAndThrow(const BWError& error, bool raise) { logAndThrow(error, raise, true); }
  // The current thread's call stack, one frame a line.
  static std::string callStackSymbols();
};
