/*
 * Passes each block or single character on to the C stdio log file; no put area is set, so nothing
 * waits in the buffer itself.
 */
#include "geofixd/Shared/GXLogfileStreambuf.h"

#include <cstdio>

#include "geofixd/Shared/GXLog.h"

namespace GX::Log {

logfile_streambuf::logfile_streambuf() : fLog(GXLog::instance()), fGuard(fLog->fLock) {}

// The body runs before fGuard is destroyed, so the flush and the rotation still happen under the
// logger's lock.
logfile_streambuf::~logfile_streambuf() {
  if (FILE* file = fLog->fLogFile) {
    if (fLog->fFlushEachRecord) fflush(file);
    fLog->rotateIfNeeded();
  }
}

int logfile_streambuf::sync() {
  FILE* file = fLog->fLogFile;
  if (file == nullptr) return 0;
  return fflush(file) != 0 ? -1 : 0;
}

std::streamsize logfile_streambuf::xsputn(const char* bytes, std::streamsize count) {
  FILE* file = fLog->fLogFile;
  if (file == nullptr || count <= 0) return count;
  return static_cast<std::streamsize>(fwrite(bytes, 1, static_cast<size_t>(count), file));
}

logfile_streambuf::int_type logfile_streambuf::overflow(int_type character) {
  // An eof argument carries no character to write, so success is reported.
  if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
  FILE* file = fLog->fLogFile;
  if (file == nullptr) return character;
  return fputc(traits_type::to_char_type(character), file) == EOF ? traits_type::eof() : character;
}

}  // namespace GX::Log
