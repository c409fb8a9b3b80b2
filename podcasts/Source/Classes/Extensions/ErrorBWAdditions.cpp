/*
 * Turns a store status into an application error and reports errors in a fixed order: log,
 * optional call stack, metrics, then the optional exception. Because the throw comes last, a
 * raised error has already been logged and recorded.
 */
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

#include <execinfo.h>

#include <cstdlib>

#include "platform/json/Json.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

BWError BWError::fromStatus(const plat::Status& status) {
  BWError e;
  e.domain = ErrorBWAdditions::kDomain;
  switch (status.code()) {
    case plat::StatusCode::kDataLoss:
      e.code = ErrorBWAdditions::kFileReadCorruptFileError;
      break;
    case plat::StatusCode::kFailedPrecondition:
      e.code = 134100;
      break;
    case plat::StatusCode::kNotFound:
      e.code = 133000;
      break;
    // Any status without a case of its own ends here, an internal error for example.
    default:
      e.code = 134060;
      break;
  }
  e.localizedDescription = status.message();
  e.userInfo = plat::Value::dictionary();
  if (auto reason = plat::Value::string(status.toString())) e.userInfo->setEntry("reason", reason);
  return e;
}

std::string BWError::userInfoDescription() const {
  // A missing dictionary reads "(null)", one that cannot be written as JSON "{}", so the log line
  // keeps its shape.
  if (!userInfo) return "(null)";
  std::string text;
  return plat::json::write(*userInfo, text) ? text : "{}";
}

std::string ErrorBWAdditions::callStackSymbols() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += std::to_string(i) + "   " + (symbols ? symbols[i] : "?");
    out += "\n";
  }
  // backtrace_symbols returns one allocated block, so the strings are not freed singly. It may be
  // null, which the loop covers with "?" and free accepts.
  std::free(symbols);
  return out;
}

void ErrorBWAdditions::logAndThrow(const BWError& error, bool raise, bool printStackTrace) {
  // Wrapped errors take the place of the outer one in the log.
  if (!error.detailedErrors.empty()) {
    for (const auto& d : error.detailedErrors)
      RW_LOG("[%d %@] %@", static_cast<int>(d.code), d.domain, d.userInfoDescription());
  } else {
    RW_LOG("[%d %@] %@", static_cast<int>(error.code), error.domain, error.userInfoDescription());
  }
  if (printStackTrace) RW_LOG("%@", callStackSymbols());
  plat::ValueRef data = plat::Value::dictionary();
  if (auto domain = plat::Value::string(error.domain)) data->setEntry("domain", domain);
  // The metrics get the outer error's domain and code, even when only its wrapped errors were
  // logged.
  data->setEntry("code", plat::Value::int64(error.code));
  RWMetrics::recordUserAction("error", data);
  if (!raise) return;
  std::string name = error.className + ": " + error.domain + std::string(" (") + std::to_string(error.code) + ")";
  throw BWLibraryException(name, error.localizedDescription + " | " + error.localizedFailureReason, error.userInfo);
}
