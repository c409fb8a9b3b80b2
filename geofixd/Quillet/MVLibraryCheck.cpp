/*
 * Formats the details of a failed check and sends them, with the condition, a shortened source
 * path and the line, to the error log; it then returns, so the caller carries on.
 */
#include "geofixd/Quillet/MVLibraryCheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

const char* relativePath(const char* file) {
#ifdef GX_SOURCE_ROOT
  const size_t n = std::strlen(GX_SOURCE_ROOT);
  if (std::strncmp(file, GX_SOURCE_ROOT, n) == 0) return file + n;
#endif
  // A compiler cache may hand the compiler a relative path ("../../geofixd/...").
  const char* at = nullptr;
  // The last match wins, so a checkout folder of the same name does no harm:
  // "/src/geofixd/geofixd/Quillet/A.cpp" becomes "Quillet/A.cpp".
  for (const char* p = std::strstr(file, "geofixd/"); p != nullptr; p = std::strstr(p + 1, "geofixd/")) at = p;
  return at != nullptr ? at + 8 : file;
}

}  // namespace

void MVLibraryCheckFailed(const char* function, const char* condition, const char* file, int line,
                          const char* details, ...) {
  char text[512];
  va_list args;
  va_start(args, details);
  // Longer details are cut to 511 characters and still terminated.
  std::vsnprintf(text, sizeof text, details, args);
  va_end(args);
  GXLogReportError(function, "Assertion failed: %s, %s, %d, %s", condition, relativePath(file), line, text);
}
