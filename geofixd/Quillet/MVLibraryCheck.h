// MVLibraryCheck: the motion library's non-fatal check. A broken
// precondition is logged at "ERROR" as the calling function's, with
// "Assertion failed: ", the condition, the source file (relative to geofixd/)
// and line and the check's details, shown as a user notice when "ShowError"
// and "LogShowUI" are both on; the caller goes on. Unlike the daemon's
// assertion it never aborts and writes no system-log line.
//
//   MV_CHECK(i < fCapacity, "i,%zu,capacity,%zu.", i, fCapacity);
//   MV_CHECK(!empty(), "");   // no details
#pragma once

void MVLibraryCheckFailed(const char* function, const char* condition, const char* file, int line,
                          const char* details, ...) __attribute__((format(printf, 5, 6)));

#define MV_CHECK(condition, ...)                                                              \
  do {                                                                                        \
    if (!(condition)) MVLibraryCheckFailed(__PRETTY_FUNCTION__, #condition, __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)

// A check without details.
#define MV_CHECK_PLAIN(condition) MV_CHECK(condition, "%s", "")

// A check reported under the condition's text as the library states it,
// where the code's own expression reads differently.
#define MV_CHECK_AS(condition, text, ...)                                                     \
  do {                                                                                        \
    if (!(condition)) MVLibraryCheckFailed(__PRETTY_FUNCTION__, (text), __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)
