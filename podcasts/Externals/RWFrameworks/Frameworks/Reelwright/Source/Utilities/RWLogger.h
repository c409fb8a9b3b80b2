// RWLogger: the application's one log.
//
// A line goes to the system log (plat::syslog, warning priority, the short
// form "(<thread>) <text>\n") and to standard output (the full form
// "<time stamp> <process name>[<pid>:<thread>] <text>\n"), and, while a log
// file is set, is appended to it too; with logToFileOnly and an open file,
// to the file alone. <thread> is the writing thread's kernel id in
// hexadecimal.
//
// A line that does not contain `filter` (plain, case-sensitive) is written
// nowhere. Debug lines (RW_DEBUG_LOG) are off unless shouldOverrideCondition
// says the condition "MAXDEBUG" or the source file is switched on by the
// environment ("RWLogRuntimeOverride", "RWLogRuntimeOverridePattern"), read
// once when the shared logger is made, like "RWLogFilter".
//
// Formats are program constants (plat::text's "%@" language with typed
// arguments); outside text only ever comes in as an argument. A null format
// writes the "<nil>" forms.
//
// Thread-safe: lines are formatted on the calling thread and handed to each
// sink in one call.
//
//   RW_LOG("Error retrieving shared documents directory: %@", error);
//   RW_DEBUG_LOG("fetched %lu podcasts", count);
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/text/Format.h"

class RWLogger {
 public:
  static RWLogger& sharedLogger();

  // Reads the three environment variables.
  RWLogger();
  ~RWLogger();
  RWLogger(const RWLogger&) = delete;
  RWLogger& operator=(const RWLogger&) = delete;

  // "[<file's last component>:<line>] <text>".
  template <typename... Args>
  void logFile(const char* file, int line, const char* format, const Args&... args) {
    const plat::text::Argument list[] = {plat::text::Argument(args)..., plat::text::Argument(nullptr)};
    logFileWithArguments(file, line, format, std::span<const plat::text::Argument>(list, sizeof...(Args)));
  }
  // "<function signature> <text>".
  template <typename... Args>
  void logFunction(const char* function, const char* format, const Args&... args) {
    const plat::text::Argument list[] = {plat::text::Argument(args)..., plat::text::Argument(nullptr)};
    logFunctionWithArguments(function, format, std::span<const plat::text::Argument>(list, sizeof...(Args)));
  }
  void logFileWithArguments(const char* file, int line, const char* format,
                            std::span<const plat::text::Argument> args);
  void logFunctionWithArguments(const char* function, const char* format, std::span<const plat::text::Argument> args);
  // The single writer.
  void logString(std::string_view text);

  bool shouldOverrideCondition(std::string_view condition, std::string_view file) const;
  void addRuntimeOverride(std::string_view text);
  void removeRuntimeOverride(std::string_view text);

  // Opens (making it when missing) the log file, appending; an empty path
  // closes it. A link or anything but a plain file at the path opens nothing.
  void setAuxPath(const std::string& path);
  std::string auxPath() const;
  bool hasOpenLogFile() const;
  void setLogToFileOnly(bool fileOnly);
  bool logTofileOnly() const;

  std::optional<std::string> filter() const;
  void setFilter(std::optional<std::string> filter);
  std::optional<std::string> runtimeOverride() const;
  void setRuntimeOverride(std::optional<std::string> runtimeOverride);

  static std::string rolledLogPrefix();
  static void rollLogPath(const std::string& path, uint64_t maxSize);
  static void deleteRolledLogsForLogPath(const std::string& path, double maxAge);

  // The thread number lines carry: the kernel's id of the calling thread.
  static unsigned threadNumber();

 private:
  mutable std::mutex mutex_;
  std::string auxPath_;
  int fd_ = -1;
  std::optional<std::string> filter_;
  std::optional<std::string> runtimeOverride_;
  pid_t pid_;
  std::string procName_;
  bool logToFileOnly_ = false;
  // The compiled "RWLogRuntimeOverridePattern" (POSIX extended syntax).
  struct Pattern;
  std::unique_ptr<Pattern> runtimeOverrideRegex_;
};

#define RW_LOG(...) ::RWLogger::sharedLogger().logFile(__FILE__, __LINE__, __VA_ARGS__)
#define RW_DEBUG_LOG(...)                                                             \
  do {                                                                                \
    if (::RWLogger::sharedLogger().shouldOverrideCondition("MAXDEBUG", __FILE__))     \
      ::RWLogger::sharedLogger().logFunction(__PRETTY_FUNCTION__, __VA_ARGS__);       \
  } while (0)
