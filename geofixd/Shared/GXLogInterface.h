// The daemon's reporting interface: a category, a level, the full signature of
// the reporting function and a printf-style format.
//
// Every site checks before it formats, so a disabled level costs a few
// comparisons:
//
//   GXLOG("Generic", kGXLogStatus, "opened %s\n", path);   // status record
//   GXLOG_ERROR("could not read user %s uid/gid\n", name); // error convention
//   GXASSERT(count >= 0);                                   // broken invariant
//
// Levels are plain ints; lower is more severe. A sink admits a record when its
// own level is at least the record's level; -1 admits nothing. The category is
// printed in each record and never used for filtering. All functions act on
// the process-wide logger (GXLog::instance) and may be called from any thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

class GXNameValuePair;

constexpr int kGXLogError = 0;
constexpr int kGXLogWarning = 1;
constexpr int kGXLogStatus = 2;
constexpr int kGXLogInfo = 3;
constexpr int kGXLogVerbose = 4;

const char* GXLogGetLevelName(int level);
bool GXLogIsEnabled(const char* category, int level);
void GXLogPrint(const char* category, bool suppressSyslog, int level, const char* function,
                const char* format, ...) __attribute__((format(printf, 5, 6)));
void GXLogFlush();
bool GXLogIsAssertSyslogEnabled();
bool GXLogIsShowErrorEnabled();
bool GXLogIsShowUIEnabled();
bool GXLogIsFenceEnabled();
void GXLogEnableStandardError(void* ignored);

// The error convention: a record at level "ERROR" in category "Generic" and,
// when "ShowError" and "LogShowUI" are both on, a user notice with the same
// text titled "Location ERROR".
void GXLogReportError(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A record at level "STATUS" in `category` that the system log also gets, at
// notice level.
void GXLogStatusAndNotice(const char* category, const char* function, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The assertion path: flush, "Assert Failed, <path>, <line>" at "ERROR", the
// notice, the system-log line when enabled, a suppressed "geofixd assert"
// record at "STATUS", a last flush (so the records survive the abort), then
// abort. `file` is __FILE__; the path printed is relative to geofixd/ and has
// no extension ("Shared/GXBinaryLog").
[[noreturn]] void GXAssertFailed(const char* file, int line, const char* function);

// The non-fatal assertion: the same records as the assertion path, each
// with ", <condition>" after the line, and no abort; the caller goes on.
// `file` is printed as given. Sites use GXASSERT_REPORT_AT.
void GXAssertReport(const char* function, const char* file, int line, const char* condition);

// Text a peer controls (a message name, a bundle identifier, a path) is cut
// before it reaches a record, a JSON record or a notice, so what a peer sends
// never grows the logs by more than this: short texts come back unchanged,
// longer ones cut on a UTF-8 boundary and followed by "...(N bytes)" with the
// full length.
constexpr size_t kGXLogMaxPeerText = 256;
std::string GXLogBounded(std::string_view text, size_t limit = kGXLogMaxPeerText);

// The message text of one record is cut the same way beyond this, whatever
// its arguments: the bound for sites that pass a peer's text on unchecked.
constexpr size_t kGXLogMaxRecordText = 8192;

// Power-event logging.
void GXWattlogInit();
bool GXPowerEventLogIsEnabled();
void GXPowerEventLogRegisteredEvent(const GXNameValuePair& payload, const char* eventName);

#define GXLOG(category, level, ...)                                                     \
  do {                                                                                  \
    if (GXLogIsEnabled((category), (level)))                                            \
      GXLogPrint((category), false, (level), __PRETTY_FUNCTION__, __VA_ARGS__);         \
  } while (0)

#define GXLOG_ERROR(...)                                                                \
  do {                                                                                  \
    if (GXLogIsEnabled("Generic", kGXLogError)) GXLogReportError(__PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)

// A broken invariant the caller goes on past, reported as the calling
// function's: "Assert Failed, <file>, <line>, <condition>" and the rest of
// GXAssertReport.
#define GXASSERT_REPORT_AT(file, line, condition) GXAssertReport(__PRETTY_FUNCTION__, (file), (line), (condition))

#define GXASSERT(condition)                                                             \
  do {                                                                                  \
    if (!(condition)) GXAssertFailed(__FILE__, __LINE__, __PRETTY_FUNCTION__);          \
  } while (0)

// An abstract operation reached at run time: stops the process like a failed
// assertion, naming the file and line.
#define GXABSTRACT() GXAssertFailed(__FILE__, __LINE__, __PRETTY_FUNCTION__)
