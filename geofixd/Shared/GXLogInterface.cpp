/*
 * Turns the reporting calls and macros into records of the process-wide logger, and adds the user
 * notices, direct system-log lines and aborts that go with errors and assertions. Variadic calls
 * are either handed on as a va_list or formatted to a string first, so that one text can go to
 * several outputs. Both assertion forms build a location string and share one writer that flushes
 * before and after its records. Power events take a separate path, gated by a flag that stays off
 * until GXWattlogInit reads the setting.
 */
#include "geofixd/Shared/GXLogInterface.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/GXUserNotice.h"
#include "platform/powerlog/PowerLog.h"
#include "platform/syslog/Syslog.h"

namespace {

// Atomic because events may be reported on other threads while GXWattlogInit stores a new value.
std::atomic<bool> gEnableLocWattlog{false};

// Formats in two passes: the first only measures, on a copy, because vsnprintf uses up the va_list
// it is given. The length leaves out the terminator, so "disk full 3\n" measures 12, gets a
// 13-byte buffer and is cut back to 12. A formatting error gives an empty string. The caller may
// only va_end its list afterwards.
std::string formatV(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

// Declared separately because GCC does not accept the attribute in this place on a definition; it
// lets the compiler check arguments against the format.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = formatV(fmt, args);
  va_end(args);
  return text;
}

// The project-relative source path without its extension, as assertions
// print it ("Shared/GXBinaryLog").
std::string assertionPath(const char* file) {
  // A string_view can't be built from a null pointer, so null becomes an empty path.
  std::string_view path(file != nullptr ? file : "");
#ifdef GX_SOURCE_ROOT
  constexpr std::string_view kRoot(GX_SOURCE_ROOT);
  if (path.starts_with(kRoot)) path.remove_prefix(kRoot.size());
#endif
  // A compiler cache may hand the compiler a relative path ("../../geofixd/...").
  if (const size_t at = path.rfind("geofixd/"); at != std::string_view::npos) path.remove_prefix(at + 8);
  // By now "../../geofixd/Shared/GXBinaryLog.cpp" has become "Shared/GXBinaryLog.cpp": the last
  // "geofixd/" is found at 6 and its 8 characters are skipped too. A dot counts as an extension
  // only after the last slash, so a dot in a folder name cuts nothing.
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) path = path.substr(0, dot);
  return std::string(path);
}

bool noticesEnabled() { return GXLogIsShowErrorEnabled() && GXLogIsShowUIEnabled(); }

std::string noticeHeader() { return std::string("Location ") + GXLogGetLevelName(kGXLogError); }

// Both assertion forms write the same records around `where` ("<path>, <line>"
// or "<file>, <line>, <condition>"): flush, the error record and its notice,
// the system-log line when enabled, a suppressed status copy, flush again.
void writeAssertion(const char* function, const std::string& where) {
  // Puts earlier buffered records on disk ahead of the assertion's own.
  GXLogFlush();
  const std::string failed = "Assert Failed, " + where;
  // The text goes through "%s" because a condition or path may itself contain a percent sign.
  if (GXLogIsEnabled("Generic", kGXLogError)) GXLogPrint("Generic", false, kGXLogError, function, "%s", failed.c_str());
  // Depends only on the two notice switches, not on whether a sink admits errors.
  if (noticesEnabled()) GXDisplayUserNotice(noticeHeader(), failed);
  const std::string line = "geofixd assert: " + where;
  if (GXLogIsAssertSyslogEnabled()) plat::syslog::write(plat::syslog::kNotice, line);
  // Suppressed: the system log has had this line already when it should.
  if (GXLogIsEnabled("Generic", kGXLogStatus)) GXLogPrint("Generic", true, kGXLogStatus, function, "%s", line.c_str());
  // Before an abort, which does not flush stdio, and before the caller goes
  // on, so the records are on disk whatever follows.
  GXLogFlush();
}

}  // namespace

// Levels 4 and 5 share a name, and anything outside 0 to 5, such as the -1 that admits nothing, is
// "NONE".
const char* GXLogGetLevelName(int level) {
  switch (level) {
    case 0: return "ERROR";
    case 1: return "WARNING";
    case 2: return "STATUS";
    case 3: return "INFO";
    case 4:
    case 5: return "VERBOSE";
    default: return "NONE";
  }
}

bool GXLogIsEnabled(const char* /*category*/, int level) { return GXLog::instance()->isEnabled(level); }

// Makes no level check of its own; the macros ask GXLogIsEnabled first.
void GXLogPrint(const char* category, bool suppressSyslog, int level, const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  GXLog::instance()->vlog(category, suppressSyslog, level, function, format, args);
  va_end(args);
}

void GXLogFlush() { GXLog::instance()->flush(); }
bool GXLogIsAssertSyslogEnabled() { return GXLog::instance()->isAssertSyslogEnabled(); }
bool GXLogIsShowErrorEnabled() { return GXLog::instance()->isShowErrorEnabled(); }
bool GXLogIsShowUIEnabled() { return GXLog::instance()->isShowUIEnabled(); }
bool GXLogIsFenceEnabled() { return GXLog::instance()->isFenceEnabled(); }
void GXLogEnableStandardError(void* /*ignored*/) { GXLog::instance()->enableStandardError(); }

// The limit covers the kept text only; the suffix comes on top. With limit 5, the 6 bytes of
// "abcdé" are cut at index 5, a continuation byte, so the cut moves back to 4 and the result is
// "abcd...(6 bytes)". Reading text[cut] is in range because the text is longer than the limit.
std::string GXLogBounded(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  size_t cut = limit;
  // Back up over UTF-8 continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string bounded(text.substr(0, cut));
  bounded += "...(" + std::to_string(text.size()) + " bytes)";
  return bounded;
}

// Bounds the text once, so the record and the notice carry the same words.
void GXLogReportError(const char* function, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = GXLogBounded(formatV(fmt, args), kGXLogMaxRecordText);
  va_end(args);
  GXLogPrint("Generic", false, kGXLogError, function, "%s", text.c_str());
  if (noticesEnabled()) GXDisplayUserNotice(noticeHeader(), text);
}

void GXLogStatusAndNotice(const char* category, const char* function, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = GXLogBounded(formatV(fmt, args), kGXLogMaxRecordText);
  va_end(args);
  // Written directly, whatever levels the logger's sinks have.
  plat::syslog::write(plat::syslog::kNotice, text);
  if (GXLogIsEnabled(category, kGXLogStatus)) GXLogPrint(category, false, kGXLogStatus, function, "%s", text.c_str());
}

// Shortens the path, unlike GXAssertReport, which prints the file as given and returns to its
// caller.
void GXAssertFailed(const char* file, int line, const char* function) {
  writeAssertion(function, format("%s, %d", assertionPath(file).c_str(), line));
  std::abort();
}

void GXAssertReport(const char* function, const char* file, int line, const char* condition) {
  writeAssertion(function, format("%s, %d, %s", file, line, condition));
}

void GXWattlogInit() {
  // Starts as false, so the power log stays off if the lookup leaves the variable untouched.
  bool enabled = false;
  GXDaemonSettings::instance()->get("GXWattlogEnable", enabled, -1);
  gEnableLocWattlog = enabled;
  GXLOG("Generic", kGXLogStatus, "Wattlog: g_enableLocWattlog, %d\n", enabled ? 1 : 0);
}

bool GXPowerEventLogIsEnabled() { return gEnableLocWattlog; }

// Returns before the payload's dictionary is fetched, so a disabled log costs one atomic read. A
// null event name is sent as an empty one.
void GXPowerEventLogRegisteredEvent(const GXNameValuePair& payload, const char* eventName) {
  if (!gEnableLocWattlog) return;
  plat::powerlog::logRegisteredEvent(4, eventName != nullptr ? eventName : "", payload.getDictionary());
}
