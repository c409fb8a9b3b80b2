#include "geofixd/Shared/GXLog.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXCircularLogBuffer.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXLogFiles.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/syslog/Syslog.h"

namespace {

constexpr char kFilePrefixFormat[] = "%s,%s,Time,%08.3f,Function,\"%s\",";
constexpr char kBufferPrefixFormat[] = "%s,%s,Time,%08.3f,";
constexpr int kStackBufferSize = 512;
constexpr int kMaxRingSize = 0xa00000;
constexpr int kMaxBacktraceFrames = 128;
// Numbered rotated names tried in one second after the plain one.
constexpr int kMaxRotationSequence = 99;

// The daemon's own folder: what lies inside it (no ".." climbing out) is not
// the mobile user's to choose.
bool isInsideOwnCache(const std::string& path) {
  const std::string cache = GXDaemonCache::getCacheDirectory();
  return !cache.empty() && path.compare(0, cache.size(), cache) == 0 && plat::paths::staysUnderRoot(path);
}

// A log file or folder outside the daemon's own cache comes from the mobile
// user's preferences (or a defaults request): a root daemon makes, moves and
// deletes there with that user's file-system rights, only what that user
// could. For the scope's life; setfsuid/setfsgid act on this thread alone.
class ChosenPathRights {
 public:
  explicit ChosenPathRights(const std::string& path) {
    if (geteuid() != 0 || isInsideOwnCache(path)) return;
    user_ = plat::paths::lookupUser("mobile");
    if (!user_ || user_->uid == 0) {
      user_.reset();
      return;
    }
    previousGid_ = setfsgid(user_->gid);
    previousUid_ = setfsuid(user_->uid);
    switched_ = setfsuid(static_cast<uid_t>(-1)) == static_cast<int>(user_->uid) &&
                setfsgid(static_cast<gid_t>(-1)) == static_cast<int>(user_->gid);
  }
  ~ChosenPathRights() {
    if (!user_) return;
    const int saved = errno;
    setfsuid(static_cast<uid_t>(previousUid_));
    setfsgid(static_cast<gid_t>(previousGid_));
    errno = saved;
  }
  ChosenPathRights(const ChosenPathRights&) = delete;
  ChosenPathRights& operator=(const ChosenPathRights&) = delete;

  // False when the rights could not be taken: then nothing may be done there.
  bool ok() const { return switched_; }
  // Who makes folders there, and whom a file made there belongs to.
  uid_t folderUid() const { return user_ ? user_->uid : getuid(); }
  gid_t folderGid() const { return user_ ? user_->gid : getgid(); }
  uid_t owner() const { return user_ ? user_->uid : geteuid(); }

 private:
  std::optional<plat::paths::UserIds> user_;
  int previousUid_ = -1;
  int previousGid_ = -1;
  bool switched_ = true;
};

void syslogf(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void syslogf(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char small[512];
  const int length = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
    plat::syslog::write(priority, std::string_view(small, static_cast<size_t>(length)));
  } else if (length >= 0) {  // a long path
    std::string text(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
    plat::syslog::write(priority, text);
  }
  va_end(again);
}

const char* baseName(const char* path) {
  if (path == nullptr) return "";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// A backtrace written while one is being written on the same thread (the
// lock-time checks of the logger's own lock can ask for one) would recurse.
thread_local bool tWritingBacktrace = false;

}  // namespace

GXLog* GXLog::instance() {
  static GXLog* const log = new GXLog;
  return log;
}

GXLog::GXLog()
    : GXLogBase(".log"),
      fCompressionQueue(
          plat::SerialQueue::create("com.zarvo.geofixd.log.compression", plat::SerialQueue::Priority::kBackground)) {}

GXLog::~GXLog() {
  GXMutexGuard guard(fLock);
  closeLogFile();
  fBufferStream = nullptr;
  fRingBuffer.reset();
}

void GXLog::print(const char* category, bool suppressSyslog, int level, const char* function, const char* format,
                  ...) {
  va_list args;
  va_start(args, format);
  vlog(category, suppressSyslog, level, function, format, args);
  va_end(args);
}

void GXLog::vlog(const char* category, bool suppressSyslog, int level, const char* function, const char* format,
                 va_list args) {
  GXMutexGuard guard(fLock);
  char stackBuffer[kStackBufferSize];
  std::unique_ptr<char[]> heapBuffer;
  char* text = stackBuffer;

  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(stackBuffer, kStackBufferSize - 1, format, args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (length >= kStackBufferSize - 1) {
    heapBuffer = std::make_unique<char[]>(static_cast<size_t>(length) + 2);
    text = heapBuffer.get();
    const int second = vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
    GXASSERT(second == length);
  }
  va_end(again);

  // A record never grows with what a peer sent: past the bound the text is
  // cut, with its full length noted (the cut text is shorter than the buffer).
  int end = length;
  if (static_cast<size_t>(length) > kGXLogMaxRecordText + 64) {
    const std::string cut = GXLogBounded(std::string_view(text, static_cast<size_t>(length)), kGXLogMaxRecordText);
    std::memcpy(text, cut.c_str(), cut.size() + 1);
    end = static_cast<int>(cut.size());
  }

  // Room is left for the newline: 511 bytes on the stack hold at most 510
  // characters, the heap buffer has length + 2 bytes.
  if (end == 0 || text[end - 1] != '\n') {
    text[end++] = '\n';
    text[end] = '\0';
  }
  // One record, one line.
  for (int i = 0; i < end - 1; ++i)
    if (text[i] == '\n') text[i] = ' ';

  writeRecord(category, suppressSyslog, level, function, text);
}

void GXLog::writeRecord(const char* category, bool suppressSyslog, int level, const char* function,
                        const char* text) {
  const char* levelName = GXLogGetLevelName(level);
  if (category == nullptr) category = "";
  if (function == nullptr) function = "";

  if (fStandardErrorMode) {
    fprintf(fStandardStream, kFilePrefixFormat, levelName, category, GXLogNow(), function);
    fputs(text, fStandardStream);
    return;
  }

  if (fLogFile != nullptr && admits(fFileLevel, level)) {
    fprintf(fLogFile, kFilePrefixFormat, levelName, category, GXLogNow(), function);
    fputs(text, fLogFile);
    if (admits(fStackLevel, level)) writeBacktrace(3, fLogFile);
    rotateIfNeeded();
  }

  if (fBufferStream != nullptr && admits(fBufferLevel, level)) {
    fprintf(fBufferStream, kBufferPrefixFormat, levelName, category, GXLogNow());
    fputs(text, fBufferStream);
  }

  if ((!suppressSyslog || fAssertSyslog != 0) && admits(fConsoleLevel, level))
    plat::syslog::write(level == kGXLogError ? plat::syslog::kError : plat::syslog::kNotice, text);
}

void GXLog::writeBacktrace(int skip, FILE* stream) {
  if (stream == nullptr || tWritingBacktrace) return;
  // Set before the lock is taken: taking it may itself ask for a backtrace.
  struct Writing {
    Writing() { tWritingBacktrace = true; }
    ~Writing() { tWritingBacktrace = false; }
  } writing;
  GXMutexGuard guard(fLock);
  const double now = GXLogNow();
  void* frames[kMaxBacktraceFrames];
  const int count = backtrace(frames, kMaxBacktraceFrames);
  const char* levelName = GXLogGetLevelName(kGXLogStatus);
  for (int i = std::max(skip + 1, 0); i < count; ++i) {
    const auto address = reinterpret_cast<unsigned long>(frames[i]);
    Dl_info info{};
    if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) {
      fprintf(stream, "%s,%s,Time,%08.3f,%d\t0x%08lx\n", levelName, "STACK", now, i, address);
      continue;
    }
    const auto base = reinterpret_cast<unsigned long>(info.dli_fbase);
    if (info.dli_sname != nullptr)
      fprintf(stream, "%s,%s,Time,%08.3f,%d\t%s\t0x%08lx %s + %lu\n", levelName, "STACK", now, i,
              baseName(info.dli_fname), address, info.dli_sname, address - base);
    else
      fprintf(stream, "%s,%s,Time,%08.3f,%d\t%s\t0x%08lx 0x%08lx + %lu\n", levelName, "STACK", now, i,
              baseName(info.dli_fname), address, base, address - base);
  }
}

void GXLog::writeBacktraceToLogFile(int skip) {
  if (tWritingBacktrace) return;
  GXMutexGuard guard(fLock);
  // One more frame to skip: this function.
  writeBacktrace(skip + 1, fLogFile);
}

void GXLog::applySettings() {
  GXMutexGuard guard(fLock);
  if (!fSettings) return;
  const std::shared_ptr<GXSettings> settings = fSettings;

  auto readInt = [&](const char* key, std::atomic<int32_t>& field) {
    int value = field;
    settings->get(key, value, -1);
    field = value;
  };
  settings->get("ShowError", fShowError, -1);
  settings->get("LogShowUI", fShowUI, -1);
  readInt("LogFileLevel", fFileLevel);
  readInt("LogBufferLevel", fBufferLevel);
  readInt("LogConsoleLevel", fConsoleLevel);
  readInt("LogStackLevel", fStackLevel);
  settings->get("LogFileDirectory", fLogDirectory, -1);
  settings->get("LogFilePrefix", fFilePrefix, -1);
  settings->get("LogFileFlush", fFlushEachRecord, -1);
  settings->get("LogFence", fFence, -1);
  int bufferSize = 0;
  settings->get("LogBufferSize", bufferSize, -1);
  std::string path;
  settings->get("LogFile", path, -1);

  // The log file.
  if (fFileLevel < 0) {
    setLogFile(nullptr, false);
  } else {
    if (path.empty() && !fLogDirectory.empty() && !fFilePrefix.empty())
      path = fLogDirectory + "/" + fFilePrefix + fFileExtension;
    if (!path.empty()) {
      if (fLogFile == nullptr || path != fCurrentFilePath) {
        const bool hadFile = fLogFile != nullptr;
        openLogFile(path);
        if (!hadFile && fLogFile != nullptr && fRingBuffer) fRingBuffer->dumpTo(fLogFile);
      }
      setFlushEachRecord(fFlushEachRecord);
      syslogf(plat::syslog::kNotice, "%s,%s,logging locations to %s%s\n", "NOTICE", "GXLog", path.c_str(),
              fFlushEachRecord ? " and flushing immediately" : " no flush");
    } else {
      setLogFile(nullptr, false);
    }
  }

  // The ring.
  if (fBufferLevel >= 0 && bufferSize > 0) {
    bufferSize = std::min(bufferSize, kMaxRingSize);
    if (!fRingBuffer || fRingBuffer->capacity() != bufferSize) {
      auto ring = std::make_shared<GXCircularLogBuffer>(bufferSize);
      if (fRingBuffer) fRingBuffer->dumpTo(ring->getFile());
      fRingBuffer = std::move(ring);
    }
    fBufferStream = fRingBuffer->getFile();
    syslogf(plat::syslog::kNotice, "%s,%s,logging locations to an internal buffer with capacity %d\n", "NOTICE",
            "GXLog", bufferSize);
  } else {
    fBufferStream = nullptr;
    fRingBuffer.reset();
  }
}

void GXLog::dump() {
  GXMutexGuard guard(fLock);
  const double date = GXLogNow();
  bool dumped = false;
  // The user's folder belongs to the platform user: files go in without
  // following links and never replace what is there.
  const std::string userFolder = userDumpFolder();
  const bool haveUserFolder = GXLogMakeDumpFolder(userFolder, true);

  if (fRingBuffer) {
    syslogf(plat::syslog::kNotice, "%s,%s,dumping internal buffer\n", "NOTICE", "GXLog");
    std::string path;
    const int fd =
        haveUserFolder ? GXLogCreateDumpFile(userFolder, fFilePrefix, fFileExtension, date, true, path) : -1;
    if (fd >= 0) {
      if (FILE* stream = fdopen(fd, "a")) {
        const bool written = fRingBuffer->dumpTo(stream) >= 0;
        dumped = fclose(stream) == 0 && written;
      } else {
        close(fd);
      }
    }
  }

  const std::string head = fFilePrefix + "_";
  auto isRotatedLog = [&head](const std::string& name) {
    return GXLogHasPrefix(name, head) && (GXLogHasSuffix(name, ".log.bz2") || GXLogHasSuffix(name, ".log"));
  };
  if (haveUserFolder && !fLogDirectory.empty() && GXCommonFileExists(fLogDirectory.c_str())) {
    const std::string folder = fLogDirectory;
    const ChosenPathRights rights(folder);
    if (rights.ok()) {
      GXEnumerateDirectory(folder, [&](const std::string& name) {
        if (!isRotatedLog(name)) return true;
        const std::string to = userFolder + "/" + name;
        if (GXLogRenameNoReplace(folder + "/" + name, to)) GXCommonSetMobileOwner(to.c_str());
        return true;
      });
    }
  }

  flush();
  if (haveUserFolder && !fCurrentFilePath.empty() && GXCommonFileExists(fCurrentFilePath.c_str())) {
    const std::string current = fCurrentFilePath;
    std::string moved;
    if (GXLogMoveToDatedPath(current, userFolder, fFilePrefix, fFileExtension, date, true, moved)) {
      reopenLogFile(current);
      dumped = true;
    }
  }

  const std::string gnssLog = plat::paths::map("/var/root/Library/Caches/Location/gll.log");
  if (GXCommonFileExists(gnssLog.c_str())) {
    syslogf(plat::syslog::kNotice, "%s,%s,copying gll.log\n", "NOTICE", "GXLog");
    moveToSystemDumpFolder(gnssLog, "gll", date);
  }

  bool cacheFiles = false;
  if (fSettings && !fSettings->get("LogKestrelmetry", cacheFiles, -1) &&
      !fSettings->get("LogRiriravevud", cacheFiles, -1))
    cacheFiles = false;
  if (cacheFiles && haveUserFolder) {
    const std::string cacheFolder = GXDaemonCache::getCacheDirectory();
    const std::pair<const char*, const char*> copies[] = {
        {"cache_encryptedC.db", "cache_encryptedC.db"},
        {"userinfo.plist", "userinfo.log"},
        {"cache.plist", "cache.log"},
    };
    for (const auto& [from, to] : copies) {
      const std::string source = cacheFolder + from;
      if (!cacheFolder.empty() && GXCommonFileExists(source.c_str()))
        GXLogCopyToNewFile(source, userFolder + "/" + to, true);
    }
  }

  const std::string timePreferences = plat::paths::map("/var/mobile/Library/Caches/com.zarvo.tempod.plist");
  if (GXCommonFileExists(timePreferences.c_str())) {
    const std::string systemFolder = systemDumpFolder();
    const std::string target = GXLogMakeDatedPath(systemFolder, "com.zarvo.tempod", ".plist.log", date);
    // A property list: one larger than any the readers take is no such file,
    // and copying it whole would fill the system's folder from the user's.
    if (!GXLogMakeDumpFolder(systemFolder, false) ||
        !GXLogCopyToNewFile(timePreferences, target, false, plat::plist::kMaxFileBytes))
      syslogf(plat::syslog::kNotice, "%s,%s,could not copy %s log\n", "WARNING", "GXLog", "com.zarvo.tempod");
  }

  if (!dumped) syslogf(plat::syslog::kNotice, "%s,%s,could not dump log file\n", "WARNING", "GXLog");
}

void GXLog::rotateIfNeeded() {
  GXMutexGuard guard(fLock);
  if (fRotating || fRotationSize <= 0 || fLogFile == nullptr || fCurrentFilePath.empty() || fLogDirectory.empty())
    return;
  const off_t position = ftello(fLogFile);
  if (position >= static_cast<off_t>(fRotationSize) && position >= fRotationRetryAt) rotate();
}

void GXLog::rotate() {
  GXMutexGuard guard(fLock);
  if (fRotating || fCurrentFilePath.empty()) return;
  fRotating = true;
  const double now = GXLogNow();
  // Two rotations in one second must not land on one name: the second would
  // replace the first before it is compressed. Nor may a number of this
  // second be handed out again once the pruning walk freed it: the newest log
  // would sort as the oldest and be pruned first, and the job still queued
  // for the earlier file of that name would take the new one.
  const std::string second = GXLogFormatFileDate(now);
  int sequence = second == fLastRotationSecond ? fLastRotationSequence + 1 : 0;
  std::string rotated;
  std::string compressed;
  for (; sequence <= kMaxRotationSequence; ++sequence) {
    rotated = GXLogMakeDatedPath(fLogDirectory, fFilePrefix, ".log", now, sequence);
    compressed = rotated + ".bz2";
    if (!GXCommonFileExists(rotated.c_str()) && !GXCommonFileExists(compressed.c_str())) break;
  }
  if (sequence > kMaxRotationSequence) {
    // Every name of this second is taken: moving aside would replace an
    // earlier rotated log. The file grows on until the next second.
    compressed = GXLogMakeDatedPath(fLogDirectory, fFilePrefix, ".log.bz2", now, kMaxRotationSequence);
    syslogf(plat::syslog::kError, "%s,%s,Failed to move aside log file %s (%d)\n", "ERROR", "GXLog",
            compressed.c_str(), EEXIST);
    fRotating = false;
    return;
  }
  fLastRotationSecond = second;
  fLastRotationSequence = sequence;

  flush();
  const std::string current = fCurrentFilePath;
  int moveError = 0;
  {
    const ChosenPathRights rights(fLogDirectory);
    if (!rights.ok()) {
      moveError = EPERM;
    } else {
      GXCommonCreateDirectoryPath(rotated.c_str(), rights.folderUid(), rights.folderGid());
      if (rename(current.c_str(), rotated.c_str()) != 0) moveError = errno;
    }
  }
  if (moveError != 0)
    syslogf(plat::syslog::kError, "%s,%s,Failed to move aside log file %s (%d)\n", "ERROR", "GXLog",
            compressed.c_str(), moveError);
  reopenLogFile(current);
  // The file is still past the size: tried again at every record, each try
  // would write another header into it, two error lines and a job for the
  // queue. The next try waits until it has grown by the rotation size again.
  if (moveError != 0 && fLogFile != nullptr) fRotationRetryAt = ftello(fLogFile) + fRotationSize;
  fRotating = false;

  fCompressionQueue->async([count = fStorageCount, rotated, compressed, folder = fLogDirectory,
                            prefix = fFilePrefix] { compressAndPrune(count, rotated, compressed, folder, prefix); });
}

void GXLog::reopenLogFile(const std::string& path) {
  FILE* previous = fLogFile;
  openLogFile(path);
  // Writing on into the moved file would hand it, still growing, to the
  // compression job or the dump.
  if (fLogFile == previous) setLogFile(nullptr, false);
}

void GXLog::compressAndPrune(int32_t storageCount, const std::string& rotated, const std::string& compressed,
                             const std::string& folder, const std::string& prefix) {
  const ChosenPathRights rights(folder);
  if (!rights.ok()) return;
  if (storageCount != 0) {
    if (GXCommonBzipFileInTransaction(rotated.c_str(), compressed.c_str())) {
      GXCommonDeleteFile(rotated.c_str());
    } else {
      // A partial archive would count as a kept log and push a good one out.
      GXCommonDeleteFile(compressed.c_str());
      syslogf(plat::syslog::kError, "%s,%s,Failed to write %s\n", "ERROR", "GXLog", compressed.c_str());
    }
  } else {
    GXCommonDeleteFile(rotated.c_str());
  }
  if (storageCount < 0) return;

  const std::string head = prefix + "_";
  int counter = 0;
  GXEnumerateDirectory(folder, [&](const std::string& name) {
    if (!GXLogHasPrefix(name, head) || !(GXLogHasSuffix(name, ".log.bz2") || GXLogHasSuffix(name, ".log")))
      return true;
    if (++counter <= storageCount) return true;
    const std::string path = folder + "/" + name;
    // Names sort by the wall clock: after the clock was set back, the log
    // just moved aside sorts oldest, yet it holds the latest records.
    if (path == rotated || path == compressed) return true;
    if (path.size() >= 1024) {
      syslogf(plat::syslog::kError, "%s,%s,Rotation path is too long, could not delete old logs.\n", "ERROR",
              "GXLog");
    } else if (unlink(path.c_str()) != 0) {
      perror("Failed to delete log");
    }
    return true;
  });
}

void GXLog::waitForCompressionForTesting() { fCompressionQueue->sync([] {}); }

void GXLog::openLogFile(const std::string& path) {
  GXMutexGuard guard(fLock);
  FILE* stream = nullptr;
  int openError = 0;
  {
    const ChosenPathRights rights(path);
    if (rights.ok()) {
      GXCommonCreateDirectoryPath(path.c_str(), rights.folderUid(), rights.folderGid());
      // A FIFO in its place would hold the daemon's start for good, a link
      // would send the records (locations among them) into someone else's file.
      stream = GXLogOpenAppendFile(path, rights.owner(), "a");
    } else {
      errno = EPERM;
    }
    openError = errno;
  }
  errno = openError;
  if (stream == nullptr) {
    syslogf(plat::syslog::kError, "%s,%s,could not open locations log %s, errno %d\n", "ERROR", "GXLog",
            path.c_str(), errno);
    return;
  }
  fCurrentFilePath = path;
  setLogFile(stream, true);
  setFlushEachRecord(fFlushEachRecord);
  logHeader();
}

void GXLog::setLogFile(FILE* stream, bool owned) {
  GXMutexGuard guard(fLock);
  if (stream == fLogFile) return;
  fRotationRetryAt = 0;
  FILE* old = fLogFile;
  const bool ownedOld = fOwnsFile;
  fLogFile = stream;
  fOwnsFile = owned;
  if (old != nullptr && ownedOld) fclose(old);
}

void GXLog::closeLogFile() { setLogFile(nullptr, false); }

void GXLog::setFlushEachRecord(bool on) {
  GXMutexGuard guard(fLock);
  fFlushEachRecord = on;
  if (fLogFile != nullptr) {
    fflush(fLogFile);
    setvbuf(fLogFile, nullptr, on ? _IOLBF : _IOFBF, BUFSIZ);
  }
}

void GXLog::flush() {
  GXMutexGuard guard(fLock);
  if (fLogFile != nullptr) fflush(fLogFile);
}

void GXLog::logHeader() {
  GXMutexGuard guard(fLock);
  static constexpr char kFunction[] = "void GXLog::logHeader()";
  GXCommonWriteBinaryImages(fLogFile);

  GXPlatformInfo& platform = GXPlatformInfo::instance();
  const std::string version = platform.getFrameworkVersion();
  print("Generic", false, kGXLogStatus, kFunction, "Geofixer-%s\n", version.empty() ? "Unplugged!" : version.c_str());
  print("Generic", false, kGXLogStatus, kFunction, "geofixd was compiled on %s at %s\n", __DATE__, __TIME__);

  char executable[1024];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable);
  const std::string model = platform.getHardwareModel();
  const std::string os = platform.getOsVersionString();
  if (length > 0 && static_cast<size_t>(length) < sizeof executable) {
    executable[length] = '\0';
    print("Generic", false, kGXLogStatus, kFunction, "%s @ system model %s / version %s\n", executable,
          model.c_str(), os.c_str());
  } else {
    print("Generic", false, kGXLogStatus, kFunction, "/usr/libexec/geofixd @ system model %s / version %s\n",
          model.c_str(), os.c_str());
  }
  print("Generic", false, kGXLogStatus, kFunction, "EVPlatformSerialNumber: %s\n",
        platform.getSerialNumber().c_str());

  print("Generic", false, kGXLogStatus, kFunction,
        "Begin daemon settings dump (read at construction of GXSettings or upon kernote notification "
        "'com.zarvo.geofixd/prefs')\n");
  if (fSettings) fSettings->print();
  print("Generic", false, kGXLogStatus, kFunction, "End daemon settings dump\n");
}

void GXLog::enableStandardError() {
  GXMutexGuard guard(fLock);
  fStandardErrorMode = true;
}

void GXLog::setStandardStream(bool standardOutput) {
  GXMutexGuard guard(fLock);
  if (!fStandardErrorMode)
    syslogf(plat::syslog::kError, "%s,%s,GXLog does not honor stderr/stdout unless in backward compatibility mode\n",
            "ERROR", "GXLog");
  fStandardStream = standardOutput ? stdout : stderr;
}

void GXLog::setAssertSyslogEnabled(bool on) {
  GXMutexGuard guard(fLock);
  fAssertSyslog = on ? 1 : 0;
}

bool GXLog::isAssertSyslogEnabled() {
  GXMutexGuard guard(fLock);
  return fAssertSyslog != 0;
}

bool GXLog::isShowErrorEnabled() {
  GXMutexGuard guard(fLock);
  return fShowError;
}

bool GXLog::isShowUIEnabled() {
  GXMutexGuard guard(fLock);
  return fShowUI;
}

void GXLog::setNoticeSwitches(bool showError, bool showUI) {
  GXMutexGuard guard(fLock);
  fShowError = showError;
  fShowUI = showUI;
}

bool GXLog::isFenceEnabled() {
  GXMutexGuard guard(fLock);
  return fFence;
}

FILE* GXLog::getLogFile() {
  GXMutexGuard guard(fLock);
  return fLogFile;
}

std::string GXLog::getCurrentFilePath() {
  GXMutexGuard guard(fLock);
  return fCurrentFilePath;
}

std::shared_ptr<GXCircularLogBuffer> GXLog::getRingBuffer() {
  GXMutexGuard guard(fLock);
  return fRingBuffer;
}

void GXLog::resetForTesting() {
  GXMutexGuard guard(fLock);
  closeLogFile();
  fBufferStream = nullptr;
  fRingBuffer.reset();
  fSettings.reset();
  fStandardErrorMode = false;
  fFence = fShowError = fShowUI = fOwnsFile = fFlushEachRecord = false;
  fFileLevel = -1;
  fBufferLevel = -1;
  fConsoleLevel = 0;
  fStackLevel = 0;
  fAssertSyslog = 0;
  fStandardStream = stderr;
  fDumpOnLoad = fDumpOnUnload = false;
  fRotationSize = 0;
  fStorageCount = -1;
  fLogDirectory.clear();
  fFilePrefix.clear();
  fCurrentFilePath.clear();
  fLastRotationSecond.clear();
  fLastRotationSequence = 0;
}
