// GXLog: the daemon's process-wide text logger.
//
// Each admitted record goes to up to three sinks, each with its own level
// ("LogFileLevel", "LogBufferLevel", "LogConsoleLevel"): the log file, an
// in-memory ring (GXCircularLogBuffer) and the system log. A sink admits a
// record when its level is at least the record's level; -1 admits nothing.
// Log-file records are one line each:
//   LEVEL,CATEGORY,Time,%08.3f,Function,"<signature>",<message>\n
// ring records "LEVEL,CATEGORY,Time,%08.3f,<message>\n"; the system log gets
// the message alone (priority error for level 0, notice otherwise).
//
// Contract:
// - instance() is created once, thread-safely, on first use and never
//   destroyed. Before settings are applied only the system log receives
//   records (level 0).
// - Every operation except isEnabled() holds the recursive logger lock, so
//   records never interleave and the operations call each other freely.
//   isEnabled() reads the levels without the lock.
// - Settings come from the private copy kept by GXLogBase; applySettings()
//   opens, keeps or closes the log file and the ring as the keys say. An
//   unchanged "LogFile" keeps the open file; every newly opened file starts
//   with a header (loaded images, build, device and the settings dump).
// - Rotation: after each record written to the file, a file that has reached
//   "LogFileRotationSize" (> 0) is moved aside as a dated "<prefix>_<date>.log"
//   in the log folder (later ones of the same second numbered "_NN" in
//   rotation order, no number handed out twice) and a fresh file is opened.
//   On the serial background queue "com.zarvo.geofixd.log.compression" (jobs
//   in rotation order, without the logger's lock) the moved file is
//   compressed to ".log.bz2" and the rotated files beyond
//   "LogFileStorageCount" (newest kept; -1 keeps all, 0 none) are deleted;
//   names that do not match "<prefix>_*.log[.bz2]" stay.
// - dump() moves the current log, the rotated logs and the ring into the
//   platform user's diagnostic folder and reopens the log file.
//
//   GXLog::instance()->setSettings(GXDaemonSettings::instance());
//   GXLog::instance()->print("Generic", false, kGXLogStatus, __PRETTY_FUNCTION__, "up\n");
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "geofixd/Shared/GXLogBase.h"

class GXCircularLogBuffer;

namespace plat {
class SerialQueue;
}
namespace GX::Log {
class logfile_streambuf;
}

class GXLog final : public GXLogBase {
 public:
  static GXLog* instance();

  // One record (message formatted, made one line, sent to the sinks).
  void vlog(const char* category, bool suppressSyslog, int level, const char* function, const char* format,
            va_list args) __attribute__((format(printf, 6, 0)));
  void print(const char* category, bool suppressSyslog, int level, const char* function, const char* format, ...)
      __attribute__((format(printf, 6, 7)));

  // Whether any sink's level admits `level` (open or not); standard-error mode
  // admits everything. No lock.
  // Inline: every log site asks before it formats.
  bool isEnabled(int level) const {
    return admits(fFileLevel, level) || admits(fBufferLevel, level) || admits(fConsoleLevel, level) ||
           fStandardErrorMode;
  }

  // The current call stack, one "STATUS,STACK" line per frame after the
  // first `skip` + 1; nothing for a null stream.
  void writeBacktrace(int skip, FILE* stream);
  // writeBacktrace on the open log file, if there is one.
  void writeBacktraceToLogFile(int skip);

  void applySettings() override;
  // Collects the logs into the diagnostic folders (see the contract).
  void dump() override;

  // Appends to `path`, made mode 0600 with its folders when missing; never
  // through a link, and kept only as a plain file with one name that belongs
  // to the user it was opened as. Run as root, a path outside the daemon's
  // cache folder (the mobile user's choice) is opened as the mobile user.
  void openLogFile(const std::string& path);
  void setLogFile(FILE* stream, bool owned);
  void setFlushEachRecord(bool on);
  void flush();
  void logHeader();
  // Rotates when a file is open, the rotation size is above 0, the current
  // path and the log folder are set and the file has reached the size.
  void rotateIfNeeded();
  // Moves the current file aside and queues its compression and pruning.
  void rotate();
  // Test hook only: waits until every queued compression job has run.
  void waitForCompressionForTesting();

  void enableStandardError();
  void setStandardStream(bool standardOutput);

  void setAssertSyslogEnabled(bool on);
  bool isAssertSyslogEnabled();
  bool isShowErrorEnabled();
  bool isShowUIEnabled();
  // The notice switches alone, without settings ("ShowError", "LogShowUI").
  void setNoticeSwitches(bool showError, bool showUI);
  bool isFenceEnabled();

  // The open log file (nullptr when none) and its path; the ring or empty.
  FILE* getLogFile();
  std::string getCurrentFilePath();
  std::shared_ptr<GXCircularLogBuffer> getRingBuffer();

  // Test hook only: closes the file, drops the ring and the settings copy, and
  // puts every field back to its state at construction.
  void resetForTesting();

 private:
  GXLog();
  ~GXLog() override;

  friend class GX::Log::logfile_streambuf;

  void writeRecord(const char* category, bool suppressSyslog, int level, const char* function, const char* text);
  void closeLogFile();
  // openLogFile; when that fails the old stream is closed, not kept.
  void reopenLogFile(const std::string& path);
  static void compressAndPrune(int32_t storageCount, const std::string& rotated, const std::string& compressed,
                               const std::string& folder, const std::string& prefix);

  bool fFence = false;
  bool fShowError = false;
  bool fShowUI = false;
  bool fOwnsFile = false;
  bool fFlushEachRecord = false;
  static bool admits(int32_t sinkLevel, int level) { return sinkLevel >= 0 && sinkLevel >= level; }
  std::atomic<int32_t> fFileLevel{-1};
  std::atomic<int32_t> fBufferLevel{-1};
  std::atomic<int32_t> fConsoleLevel{0};
  std::atomic<int32_t> fStackLevel{0};
  std::atomic<bool> fStandardErrorMode{false};
  int32_t fAssertSyslog = 0;
  FILE* fLogFile = nullptr;
  FILE* fBufferStream = nullptr;
  FILE* fStandardStream = stderr;
  std::shared_ptr<GXCircularLogBuffer> fRingBuffer;
  // Set while rotate() reopens the file: the header's records must not rotate again.
  bool fRotating = false;
  // The date text and number of the last rotated name handed out.
  std::string fLastRotationSecond;
  int fLastRotationSequence = 0;
  // After the current file could not be moved aside, the position at which
  // rotating is tried again (0: at the rotation size).
  off_t fRotationRetryAt = 0;
  std::shared_ptr<plat::SerialQueue> fCompressionQueue;
};
