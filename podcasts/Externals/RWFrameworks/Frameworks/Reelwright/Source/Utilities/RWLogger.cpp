/*
 * Builds each log line on the calling thread and hands it to the system log, standard output and
 * an optional file. The variadic front ends in the header end in logFileWithArguments or
 * logFunctionWithArguments, which expand the format and pass one finished text to logString. One
 * mutex guards the filter, the overrides, the file-only flag, the path and the file descriptor. It
 * is not recursive, so a method that holds it must not log. Rolling and pruning are static, work
 * on paths alone and report through the shared logger.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

#include <dirent.h>
#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/alert/Alert.h"
#include "platform/bundle/Bundle.h"
#include "platform/files/Files.h"
#include "platform/syslog/Syslog.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTimeStamp.h"

namespace {

// Trailing slashes are dropped first, so "/a/b/" gives "b". A lone "/" gives an empty view. The
// result points into the argument and must not outlive it.
std::string_view lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/a/BWLibrary.cpp" gives "BWLibrary" and "a.tar.gz" gives "a.tar". A name whose only dot comes
// first, such as ".profile", stays whole instead of becoming empty.
std::string_view baseName(std::string_view path) {
  std::string_view name = lastPathComponent(path);
  const size_t dot = name.find_last_of('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// Folds ASCII letters only, whatever the locale. An empty needle counts as not found, unlike with
// std::string_view::find, so a file without a base name does not match every override.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  if (needle.empty() || needle.size() > haystack.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    size_t j = 0;
    while (j < needle.size() && lower(haystack[i + j]) == lower(needle[j])) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

// Keeps unset (nullopt) apart from set but empty, and copies the value because a later setenv may
// invalidate what getenv returned.
std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string processName() {
  if (auto bundle = plat::Bundle::main(); bundle.ok()) return (*bundle)->name();
  return program_invocation_short_name;
}

}  // namespace

struct RWLogger::Pattern {
  regex_t compiled{};
  bool made = false;
  ~Pattern() {
    // A regex_t may be freed only after regcomp has succeeded, so the failure path in the
    // constructor leaves made false.
    if (made) regfree(&compiled);
  }
  bool search(const std::string& text) const { return regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0; }
};

RWLogger& RWLogger::sharedLogger() {
  // Kept for the life of the process: lines are written until the end.
  static RWLogger* logger = new RWLogger();
  return *logger;
}

RWLogger::RWLogger() : pid_(::getpid()), procName_(processName()) {
  filter_ = environment("RWLogFilter");
  runtimeOverride_ = environment("RWLogRuntimeOverride");
  if (auto pattern = environment("RWLogRuntimeOverridePattern")) {
    auto compiled = std::make_unique<Pattern>();
    const int rc = regcomp(&compiled->compiled, pattern->c_str(), REG_EXTENDED | REG_NOSUB);
    if (rc == 0) {
      compiled->made = true;
      runtimeOverrideRegex_ = std::move(compiled);
    } else {
      char why[256];
      // The failed regex_t is still passed here, as regerror may draw on it for its message.
      regerror(rc, &compiled->compiled, why, sizeof why);
      // Logs through this object and not RW_LOG: the shared logger may be the one under
      // construction, and its static initialiser must not be entered again. The filter and process
      // name are already set, so this line is filtered and stamped like the rest.
      logFile(__FILE__, __LINE__, "Invalid RegexPattern: %@ -- Error: %@", *pattern, why);
    }
  }
}

RWLogger::~RWLogger() {
  if (fd_ >= 0) ::close(fd_);
}

unsigned RWLogger::threadNumber() { return static_cast<unsigned>(::gettid()); }

void RWLogger::logFileWithArguments(const char* file, int line, const char* format,
                                    std::span<const plat::text::Argument> args) {
  const std::string_view name = lastPathComponent(file ? file : "");
  if (!format) return logString(plat::text::format("[%@:%d] <nil>", name, line));
  // The caller's format is expanded first and its result goes in as an argument, so a percent sign
  // in outside text is not read as a directive.
  logString(plat::text::format("[%@:%d] %@", name, line, plat::text::format(format, args)));
}

void RWLogger::logFunctionWithArguments(const char* function, const char* format,
                                        std::span<const plat::text::Argument> args) {
  const char* signature = function ? function : "";
  if (!format) return logString(plat::text::format("%s <nil>", signature));
  logString(plat::text::format("%s %@", signature, plat::text::format(format, args)));
}

void RWLogger::logString(std::string_view text) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The filter sees the text before escaping and without the time stamp or process name, but with
  // the "[file:line]" or signature prefix, so a filter of "BWLibrary.cpp" selects that file's
  // RW_LOG lines. An empty filter lets every text through.
  if (filter_ && text.find(*filter_) == std::string_view::npos) return;
  const int fd = fd_;
  // File-only counts just while a file is open; without one, lines go back to the other two sinks.
  // The lock is then released so that a slow sink does not hold up other threads.
  const bool fileOnly = logToFileOnly_ && fd >= 0;
  lock.unlock();

  // Values from outside (a feed's title, a server's message) may hold line
  // breaks or terminal controls: such a text is written escaped, so that
  // each call stays one line and none passes for a line of its own.
  std::string escaped;
  // The parameter must be unsigned: with a signed char the UTF-8 bytes of "é" (0xC3 0xA9) would be
  // negative, fall below 0x20 and have the text escaped.
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    // The view now points into escaped, which is declared outside the block so that it lives until
    // the last write.
    escaped = plat::alert::escapeForDisplay(text);
    text = escaped;
  }

  const unsigned thread = threadNumber();
  const std::string line = plat::text::format("%@ %@[%d:%x] %@\n", RWTimeStamp(), procName_, pid_, thread, text);
  if (!fileOnly) {
    plat::syslog::write(plat::syslog::kWarning, plat::text::format("(%x) %@\n", thread, text));
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  if (fd >= 0) {
    // Held through the write, so setAuxPath cannot close the descriptor while it is in use.
    lock.lock();
    // The file may have been switched meanwhile: write to the current one.
    // A line cut short (a full disk) is taken back, so the next one does not
    // run on from it.
    if (fd_ >= 0) (void)plat::files::appendWhole(fd_, line);
  }
}

// Searches the override string for the condition and for the file's base name, ignoring case, so
// the string needs no separators. The pattern is tried only if that fails; it works the other way
// round, is searched for inside the two names, and is case-sensitive.
bool RWLogger::shouldOverrideCondition(std::string_view condition, std::string_view file) const {
  const std::string_view base = baseName(file);
  std::lock_guard<std::mutex> lock(mutex_);
  if (runtimeOverride_ && !runtimeOverride_->empty()) {
    if (containsIgnoringCase(*runtimeOverride_, condition) || containsIgnoringCase(*runtimeOverride_, base))
      return true;
  }
  if (runtimeOverrideRegex_) {
    const std::string b(base), c(condition);
    return runtimeOverrideRegex_->search(b) || runtimeOverrideRegex_->search(c);
  }
  return false;
}

void RWLogger::addRuntimeOverride(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string current = runtimeOverride_.value_or("");
  // Text already present anywhere is not added again. Empty text is always found, so it leaves an
  // unset override unset.
  if (current.find(text) != std::string::npos) return;
  runtimeOverride_ = current + std::string(text);
}

void RWLogger::removeRuntimeOverride(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Empty text would be found at 0 for ever and the loop below would not end.
  if (!runtimeOverride_ || text.empty()) return;
  std::string& value = *runtimeOverride_;
  // Each search starts again from the front, so a match formed by an erasure goes too: taking "ab"
  // from "aabb" leaves "ab", then nothing.
  for (size_t at; (at = value.find(text)) != std::string::npos;) value.erase(at, text.size());
}

// The file is opened before the lock is taken, so a slow open does not stall writers. If it fails,
// the previous file is closed all the same and auxPath() still returns the new path;
// hasOpenLogFile() tells the difference.
void RWLogger::setAuxPath(const std::string& path) {
  int fd = -1;
  // Never through a link or onto a FIFO put in the log's place: lines would
  // land in whatever file the link names, or the open would wait for good.
  if (!path.empty()) fd = plat::files::openPlainFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  auxPath_ = path;
}

std::string RWLogger::auxPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return auxPath_;
}

bool RWLogger::hasOpenLogFile() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0;
}

void RWLogger::setLogToFileOnly(bool fileOnly) {
  std::lock_guard<std::mutex> lock(mutex_);
  logToFileOnly_ = fileOnly;
}

bool RWLogger::logTofileOnly() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logToFileOnly_;
}

std::optional<std::string> RWLogger::filter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return filter_;
}

void RWLogger::setFilter(std::optional<std::string> filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  filter_ = std::move(filter);
}

std::optional<std::string> RWLogger::runtimeOverride() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runtimeOverride_;
}

void RWLogger::setRuntimeOverride(std::optional<std::string> runtimeOverride) {
  std::lock_guard<std::mutex> lock(mutex_);
  runtimeOverride_ = std::move(runtimeOverride);
}

std::string RWLogger::rolledLogPrefix() { return "Rolled-"; }

// Moves the log aside, within its own folder, once it holds at least maxSize bytes. A descriptor
// already open on the path follows the file to its new name, so setAuxPath has to be called again
// before lines reach a new file.
void RWLogger::rollLogPath(const std::string& path, uint64_t maxSize) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) < maxSize) return;
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string rolled = dir + plat::text::format("%@%@-%@", rolledLogPrefix(), RWTimeStamp(), name);
  sharedLogger().logFile(__FILE__, __LINE__, "Rolling Log: %@ -> %@", path, rolled);
  if (::rename(path.c_str(), rolled.c_str()) != 0) {
    // Failures of the move are not reported.
  }
}

void RWLogger::deleteRolledLogsForLogPath(const std::string& path, double maxAge) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // For "/app.log" dir is empty and stands for the root; full below still comes out as "/" plus
  // the entry name.
  DIR* folder = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (!folder) return;
  const std::string prefix = rolledLogPrefix();
  // To the fraction of a second, as modification times are: whole seconds
  // would make a file up to a second younger than it is.
  struct timespec clock {};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  const double now = static_cast<double>(clock.tv_sec) + clock.tv_nsec / 1e9;
  // Names are gathered first and removed after closedir, so the folder does not change while it is
  // being read.
  std::vector<std::string> doomed;
  while (dirent* entry = ::readdir(folder)) {
    const std::string entryName = entry->d_name;
    // The length check keeps prefix and log name from overlapping in a short entry: for "app.log"
    // an entry needs at least 7 + 7 characters.
    if (entryName.size() < prefix.size() + name.size() || entryName.compare(0, prefix.size(), prefix) != 0 ||
        entryName.compare(entryName.size() - name.size(), name.size(), name) != 0)
      continue;
    const std::string full = dir + "/" + entryName;
    struct stat st {};
    // lstat judges a symbolic link by its own time, not its target's, which fits unlink removing
    // the link itself.
    if (::lstat(full.c_str(), &st) != 0) continue;
    const double modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
    // Age counts from the last write, since a rename leaves the modification time alone; the stamp
    // in the name is not read.
    if (now - modified >= maxAge) doomed.push_back(full);
  }
  ::closedir(folder);
  for (const auto& full : doomed) {
    sharedLogger().logFile(__FILE__, __LINE__, "Deleting Rolled Log: %@", full);
    ::unlink(full.c_str());
  }
}
