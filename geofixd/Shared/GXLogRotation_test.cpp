// Rotation, compression and pruning of the text log, dumps into the
// diagnostic folders, and the structured-record stream buffer.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXCircularLogBuffer.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogFiles.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXLogfileStreambuf.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/plist/Plist.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/testing/ShellQuote.h"

namespace {

constexpr char kCaller[] = "void Caller::run(int)";

class GXLogRotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PLATFORM_MOBILE_USER", getpwuid(getuid())->pw_name, 1);
    log()->resetForTesting();
    plat::syslog::setObserverForTesting([this](int priority, std::string_view text) {
      std::lock_guard<std::mutex> guard(mutex_);
      syslog_.emplace_back(priority, std::string(text));
    });
  }
  void TearDown() override {
    log()->waitForCompressionForTesting();
    log()->resetForTesting();
    plat::syslog::setObserverForTesting(nullptr);
    unsetenv("PLATFORM_MOBILE_USER");
  }

  static GXLog* log() { return GXLog::instance(); }

  // A log file "<root>/logs/geofixd.log" admitting STATUS, plus `more`.
  void applyLog(int rotationSize, int storageCount, const std::function<void(GXNameValuePair&)>& more = nullptr) {
    auto settings = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
    GXNameValuePair& s = settings->defaults();
    s.set("LogFileLevel", 2);
    s.set("LogFileDirectory", logFolder());
    s.set("LogFilePrefix", std::string("geofixd"));
    s.set("LogFileRotationSize", rotationSize);
    s.set("LogFileStorageCount", storageCount);
    if (more) more(s);
    log()->setSettings(settings);
  }

  std::string logFolder() const { return root_ + "/logs"; }
  std::string logPath() const { return logFolder() + "/geofixd.log"; }
  std::string userFolder() const { return root_ + "/var/mobile/Library/Logs/Faultkeeper"; }
  std::string systemFolder() const { return root_ + "/Library/Logs/Faultkeeper"; }

  // Records of about 1000 bytes each.
  static void writeRecords(int count) {
    const std::string filler(960, 'r');
    for (int i = 0; i < count; ++i) log()->print("Generic", false, kGXLogStatus, kCaller, "%d %s", i, filler.c_str());
  }

  static std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    if (!std::filesystem::is_directory(folder)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> withSuffix(const std::vector<std::string>& all, const std::string& suffix) {
    std::vector<std::string> out;
    for (const auto& name : all)
      if (GXLogHasSuffix(name, suffix)) out.push_back(name);
    return out;
  }
  static std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string decompressed(const std::string& path) {
    std::string text;
    FILE* pipe = popen(("bzip2 -dc " + plat::testing::shellQuoted(path)).c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
    return text;
  }
  static void touch(const std::string& path, const std::string& bytes = "x") {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  bool syslogHas(const std::string& needle) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& entry : syslog_)
      if (entry.second.find(needle) != std::string::npos) return true;
    return false;
  }

  // One case works as another user in folders of this root.
  plat::testing::ScopedPlatformRoot platformRoot_{plat::testing::ScopedPlatformRoot::kReachableByOtherUsers};
  const std::string root_ = platformRoot_.root();
  std::mutex mutex_;
  std::vector<std::pair<int, std::string>> syslog_;
};

TEST_F(GXLogRotationTest, RotationSizeZeroNeverRotates) {
  applyLog(0, 3);
  writeRecords(300);
  log()->waitForCompressionForTesting();
  EXPECT_EQ(names(logFolder()), (std::vector<std::string>{"geofixd.log"}));
}

TEST_F(GXLogRotationTest, RotatedFilesAreCompressedToValidBzip2AndAFreshFileStartsWithItsHeader) {
  applyLog(100000, -1);
  writeRecords(450);  // several rotations, within one second or not
  log()->waitForCompressionForTesting();
  const auto all = names(logFolder());
  const auto compressed = withSuffix(all, ".log.bz2");
  EXPECT_GE(compressed.size(), 3u);
  EXPECT_TRUE(withSuffix(all, ".log").size() == 1u) << "only the current file stays uncompressed";
  for (const auto& name : compressed) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(GXLogHasPrefix(name, "geofixd_"));
    EXPECT_EQ(std::system(("bzip2 -tq " + plat::testing::shellQuoted(logFolder() + "/" + name)).c_str()), 0);
  }
  // Nothing is lost: every record is in exactly one file.
  std::string text;
  for (const auto& name : compressed) text += decompressed(logFolder() + "/" + name);
  GXLogFlush();
  text += readBytes(logPath());
  for (int i : {0, 1, 99, 200, 449}) {
    SCOPED_TRACE(i);
    const std::string marker = "\"" + std::string(kCaller) + "\"," + std::to_string(i) + " r";
    EXPECT_NE(text.find(marker), std::string::npos);
    EXPECT_EQ(text.find(marker), text.rfind(marker));
  }
  EXPECT_EQ(readBytes(logPath()).rfind("Binary Images:\n", 0), 0u);
}

TEST_F(GXLogRotationTest, PruningKeepsTheNewestStorageCountAndLeavesOtherNames) {
  struct Case {
    int storageCount;
    size_t kept;  // rotated files left of the old ones
  } cases[] = {{6, 5}, {0, 0}, {-1, 7}};
  const std::vector<std::string> old = {
      "geofixd_2020-01-01_00-00-00.log",     "geofixd_2020-01-02_00-00-00.log.bz2",
      "geofixd_2020-01-03_00-00-00.log",     "geofixd_2020-01-04_00-00-00.log.bz2",
      "geofixd_2020-01-05_00-00-00.log.bz2", "geofixd_2020-01-06_00-00-00.log",
      "geofixd_2020-01-07_00-00-00.log.bz2",
  };
  const std::vector<std::string> others = {"other_2020-01-01_00-00-00.log", "geofixd_2020-01-01_00-00-00.txt",
                                           "geofixd-2020-01-01.log", "geofixd_2020-01-01.log.gz"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storageCount);
    std::filesystem::remove_all(logFolder());
    std::filesystem::create_directories(logFolder());
    for (const auto& name : old) touch(logFolder() + "/" + name);
    for (const auto& name : others) touch(logFolder() + "/" + name);
    applyLog(100000, c.storageCount);
    writeRecords(100);  // one rotation
    log()->waitForCompressionForTesting();
    log()->resetForTesting();

    const auto all = names(logFolder());
    for (const auto& name : others) EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
    std::vector<std::string> keptOld;
    for (const auto& name : old)
      if (std::find(all.begin(), all.end(), name) != all.end()) keptOld.push_back(name);
    // The newest survive: the kept ones are the last of the sorted list.
    EXPECT_EQ(keptOld, std::vector<std::string>(old.end() - static_cast<long>(c.kept), old.end()));
    size_t fresh = 0;
    for (const auto& name : all) fresh += GXLogHasPrefix(name, "geofixd_20") && !GXLogHasPrefix(name, "geofixd_2020");
    EXPECT_EQ(fresh, c.storageCount == 0 ? 0u : 1u);
  }
}

TEST_F(GXLogRotationTest, AfterTheClockWasSetBackTheLogJustMovedAsideIsNotPruned) {
  // Logs rotated before the clock went back carry later dates than now.
  std::filesystem::create_directories(logFolder());
  std::vector<std::string> later;
  for (int day = 1; day <= 6; ++day) {
    later.push_back(logFolder() + "/geofixd_2099-01-0" + std::to_string(day) + "_00-00-00.log.bz2");
    touch(later.back());
  }
  applyLog(100000, 6);
  writeRecords(100);  // one rotation
  log()->waitForCompressionForTesting();
  size_t fresh = 0;
  for (const auto& name : withSuffix(names(logFolder()), ".log.bz2"))
    fresh += GXLogHasPrefix(name, "geofixd_20") && !GXLogHasPrefix(name, "geofixd_2099");
  EXPECT_EQ(fresh, 1u);
  // The oldest dated name would have gone, but that was the new log itself.
  for (const auto& path : later) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(GXLogRotationTest, ARotationNeverReplacesAnEarlierRotatedLog) {
  // Every name of the seconds around now is taken, numbered ones included.
  std::filesystem::create_directories(logFolder());
  std::vector<std::string> taken;
  const double now = GXLogNow();
  for (int second = -1; second <= 3; ++second)
    for (int sequence = 0; sequence <= 99; ++sequence)
      taken.push_back(GXLogMakeDatedPath(logFolder(), "geofixd", ".log", now + second, sequence));
  for (const auto& path : taken) touch(path, "earlier");
  applyLog(100000, -1);
  writeRecords(150);
  log()->waitForCompressionForTesting();
  for (const auto& path : taken) ASSERT_EQ(readBytes(path), "earlier") << path;
}

TEST_F(GXLogRotationTest, ManyRotationsInOneSecondKeepTheNewestLogs) {
  // Tens of rotations a second, one record in each rotated log, each job done
  // before the next rotation: the pruning walks delete names of this second
  // while later rotations of it still name their files.
  applyLog(0, 6);
  for (int i = 0; i < 40; ++i) {
    log()->print("Generic", false, kGXLogStatus, kCaller, "%d\n", i);
    log()->rotate();
    log()->waitForCompressionForTesting();
  }
  std::vector<int> kept;
  const std::string marker = "\"" + std::string(kCaller) + "\",";
  for (const auto& name : names(logFolder())) {
    if (!GXLogHasPrefix(name, "geofixd_")) continue;
    const std::string text = decompressed(logFolder() + "/" + name);
    const size_t at = text.find(marker);
    kept.push_back(at == std::string::npos ? -1 : std::atoi(text.c_str() + at + marker.size()));
  }
  // The latest six, in name order.
  EXPECT_EQ(kept, (std::vector<int>{34, 35, 36, 37, 38, 39}));
}

TEST_F(GXLogRotationTest, AFailedMoveAsideKeepsLoggingIntoTheSameFile) {
  // The current file on another file system than the log folder: the
  // rotation's rename fails.
  char pattern[] = "/dev/shm/gx_rotation_XXXXXX";
  struct stat shm, here;
  if (stat("/dev/shm", &shm) != 0 || stat(root_.c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
      mkdtemp(pattern) == nullptr)
    GTEST_SKIP() << "no second file system at hand";
  const std::string current = std::string(pattern) + "/geofixd.log";
  applyLog(30000, 3, [&](GXNameValuePair& s) { s.set("LogFile", current); });
  writeRecords(40);
  log()->waitForCompressionForTesting();
  EXPECT_TRUE(syslogHas("ERROR,GXLog,Failed to move aside log file " + logFolder() + "/geofixd_"));
  EXPECT_TRUE(syslogHas("ERROR,GXLog,Failed to write "));
  GXLogFlush();
  const std::string text = readBytes(current);
  log()->resetForTesting();
  std::filesystem::remove_all(pattern);
  EXPECT_NE(text.find("\",0 r"), std::string::npos);
  EXPECT_NE(text.find("\",39 r"), std::string::npos);
  EXPECT_TRUE(withSuffix(names(logFolder()), ".log.bz2").empty());
  // Not tried again at every record: each try writes a header into the file.
  std::vector<size_t> headers;
  for (size_t at = text.find("Binary Images:"); at != std::string::npos; at = text.find("Binary Images:", at + 1))
    headers.push_back(at);
  ASSERT_GE(headers.size(), 2u);
  for (size_t i = 1; i < headers.size(); ++i) EXPECT_GE(headers[i] - headers[i - 1], 30000u) << i;
}

TEST_F(GXLogRotationTest, DumpMovesLogsAndTheRingIntoTheUserFolderAndReopens) {
  applyLog(100000, -1, [](GXNameValuePair& s) {
    s.set("LogBufferLevel", 2);
    s.set("LogBufferSize", 65536);
  });
  writeRecords(150);  // one rotated file
  log()->waitForCompressionForTesting();
  log()->print("Generic", false, kGXLogStatus, kCaller, "last before dump\n");
  touch(logFolder() + "/unrelated.txt");

  // Links planted at the names the dump will use point at a file outside.
  std::filesystem::create_directories(userFolder());
  const std::string outside = root_ + "/outside";
  touch(outside, "secret");
  const double now = GXLogNow();
  for (int k = 0; k < 3; ++k)
    symlink(outside.c_str(), GXLogMakeDatedPath(userFolder(), "geofixd", ".log", now + k).c_str());

  plat::LocalNotificationCenter::shared().post("com.zarvo.geofixd.DumpDiagnostics");

  EXPECT_EQ(readBytes(outside), "secret");
  const auto dumped = names(userFolder());
  size_t files = 0, rotated = 0;
  bool sawLast = false, sawRing = false;
  for (const auto& name : dumped) {
    const std::string path = userFolder() + "/" + name;
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    if (S_ISLNK(info.st_mode)) continue;
    EXPECT_EQ(info.st_uid, getuid()) << name;
    if (GXLogHasSuffix(name, ".log.bz2")) {
      ++rotated;
      continue;
    }
    ++files;
    const std::string text = readBytes(path);
    if (text.find("Function,\"void Caller::run(int)\",last before dump") != std::string::npos) sawLast = true;
    if (text.find("STATUS,Generic,Time,") != std::string::npos &&
        text.find("last before dump") != std::string::npos && text.find("Function,") == std::string::npos) {
      sawRing = true;
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
  }
  EXPECT_EQ(files, 2u);  // the ring and the moved current file
  EXPECT_EQ(rotated, 1u);
  EXPECT_TRUE(sawLast);
  EXPECT_TRUE(sawRing);
  // The log folder keeps what is not a log; the current file is fresh.
  GXLogFlush();
  EXPECT_EQ(names(logFolder()), (std::vector<std::string>{"geofixd.log", "unrelated.txt"}));
  EXPECT_EQ(readBytes(logPath()).rfind("Binary Images:\n", 0), 0u);
}

TEST_F(GXLogRotationTest, DumpCollectsTheOtherFilesWhereTheyExist) {
  applyLog(0, -1, [](GXNameValuePair& s) { s.set("LogKestrelmetry", true); });
  const std::string gnss = root_ + "/var/root/Library/Caches/Location/gll.log";
  std::filesystem::create_directories(std::filesystem::path(gnss).parent_path());
  touch(gnss, "gnss");
  const std::string cache = root_ + "/var/mobile/Library/Caches/geofixd/";
  std::filesystem::create_directories(cache);
  touch(cache + "cache.plist", "cache");
  touch(cache + "userinfo.plist", "userinfo");
  const std::string tempod = root_ + "/var/mobile/Library/Caches/com.zarvo.tempod.plist";
  touch(tempod, "tempod");

  log()->dump();

  EXPECT_FALSE(std::filesystem::exists(gnss));
  const auto system = names(systemFolder());
  ASSERT_EQ(system.size(), 2u);
  EXPECT_TRUE(GXLogHasPrefix(system[0], "com.zarvo.tempod_") && GXLogHasSuffix(system[0], ".plist.log"));
  EXPECT_EQ(readBytes(systemFolder() + "/" + system[0]), "tempod");
  EXPECT_TRUE(GXLogHasPrefix(system[1], "gll_") && GXLogHasSuffix(system[1], ".log"));
  EXPECT_EQ(readBytes(systemFolder() + "/" + system[1]), "gnss");
  EXPECT_EQ(readBytes(userFolder() + "/cache.log"), "cache");
  EXPECT_EQ(readBytes(userFolder() + "/userinfo.log"), "userinfo");
  EXPECT_FALSE(std::filesystem::exists(userFolder() + "/cache_encryptedC.db"));
  EXPECT_TRUE(std::filesystem::exists(cache + "cache.plist"));  // copied, not moved
}

TEST_F(GXLogRotationTest, ATimePreferencesFileThatIsALinkOrTooLargeIsNotCopied) {
  // The folder is the mobile user's: a link there must not have the daemon
  // copy a file of its choosing into the system's diagnostic folder, nor a
  // huge file fill it.
  const std::string secret = root_ + "/secret";
  touch(secret, "secret");
  const std::string tempod = root_ + "/var/mobile/Library/Caches/com.zarvo.tempod.plist";
  std::filesystem::create_directories(std::filesystem::path(tempod).parent_path());
  const std::function<void()> plant[] = {
      [&] { ASSERT_EQ(symlink(secret.c_str(), tempod.c_str()), 0); },
      [&] {  // sparse: no disk is used for it
        touch(tempod, "");
        std::filesystem::resize_file(tempod, plat::plist::kMaxFileBytes + 1);
      },
  };
  for (const auto& make : plant) {
    std::filesystem::remove_all(systemFolder());
    std::filesystem::remove(tempod);
    make();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      syslog_.clear();
    }
    log()->dump();
    EXPECT_TRUE(names(systemFolder()).empty());
    EXPECT_TRUE(syslogHas("WARNING,GXLog,could not copy com.zarvo.tempod log\n"));
  }
}

// A root daemon works in a log folder of the mobile user's choosing with that
// user's rights: a dump hands over, and pruning deletes, nothing of another
// owner that this user could not touch, and rotation puts nothing there.
TEST_F(GXLogRotationTest, RootWorksInAChosenLogFolderWithTheMobileUsersRights) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no unprivileged user";
  setenv("PLATFORM_MOBILE_USER", "nobody", 1);
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  const std::string shared = root_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  const std::string rootFolder = root_ + "/rootlogs";
  ASSERT_EQ(mkdir(rootFolder.c_str(), 0755), 0);
  const std::string rootLog = rootFolder + "/geofixd_old.log";
  touch(rootLog, "root's\n");
  ASSERT_EQ(chmod(rootLog.c_str(), 0600), 0);
  const auto chosen = [&](GXNameValuePair& s) {
    s.set("LogFile", shared + "/geofixd.log");
    s.set("LogFileDirectory", rootFolder);
  };

  applyLog(0, 0, chosen);
  ASSERT_NE(log()->getLogFile(), nullptr);
  writeRecords(2);
  log()->dump();
  EXPECT_EQ(readBytes(rootLog), "root's\n");
  EXPECT_FALSE(std::filesystem::exists(userFolder() + "/geofixd_old.log"));

  applyLog(4000, 0, chosen);
  writeRecords(20);
  log()->waitForCompressionForTesting();
  EXPECT_EQ(readBytes(rootLog), "root's\n");
  EXPECT_EQ(names(rootFolder), (std::vector<std::string>{"geofixd_old.log"}));
  struct stat info {};
  ASSERT_EQ(stat(rootLog.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  // The threads' own rights are back.
  EXPECT_EQ(setfsuid(static_cast<uid_t>(-1)), 0);
}

// The user folder is in the mobile user's home, where that user may put a
// link anywhere: a root daemon's dump makes no folder at the link's target
// (handing it to that user), and makes the folder for that user without one.
TEST_F(GXLogRotationTest, RootMakesTheUserFolderOnlyInsideTheMobileHome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no unprivileged user";
  setenv("PLATFORM_MOBILE_USER", "nobody", 1);
  const std::string library = root_ + "/var/mobile/Library";
  std::filesystem::create_directories(library);
  const std::string elsewhere = root_ + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), (library + "/Logs").c_str()), 0);

  log()->dump();
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/Faultkeeper"));

  ASSERT_EQ(unlink((library + "/Logs").c_str()), 0);
  log()->dump();
  struct stat info {};
  ASSERT_EQ(lstat(userFolder().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, nobody->pw_uid);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(GXLogRotationTest, ADumpWithNothingToDumpSaysSo) {
  log()->dump();
  EXPECT_TRUE(syslogHas("WARNING,GXLog,could not dump log file\n"));
}

TEST_F(GXLogRotationTest, ARingThatCannotBeWrittenOutIsKeptAndTheDumpSaysSo) {
  auto settings = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
  settings->defaults().set("LogBufferLevel", 2);
  settings->defaults().set("LogBufferSize", 65536);
  log()->setSettings(settings);
  writeRecords(20);  // some 20 KB, past the room on the disk
  log()->print("Generic", false, kGXLogStatus, kCaller, "last in the ring\n");
  auto ringText = [] {
    std::unique_ptr<char[]> bytes;
    const int n = log()->getRingBuffer()->copyContents(bytes);
    return n > 0 ? std::string(bytes.get(), static_cast<size_t>(n)) : std::string();
  };
  const std::string before = ringText();
  ASSERT_NE(before.find("last in the ring"), std::string::npos);

  ASSERT_TRUE(plat::testing::withFileSizeLimit(4096, [] { log()->dump(); }));

  EXPECT_TRUE(syslogHas("WARNING,GXLog,could not dump log file\n"));
  EXPECT_TRUE(ringText() == before) << "the ring lost what it held";
  // With room again the next dump writes all of it.
  log()->dump();
  bool whole = false;
  for (const auto& name : names(userFolder())) whole = whole || readBytes(userFolder() + "/" + name) == before;
  EXPECT_TRUE(whole);
}

TEST_F(GXLogRotationTest, CopyLogToDumpFolderCopiesEveryByte) {
  EXPECT_TRUE(log()->copyLogToDumpFolder());  // no current file: nothing to do
  applyLog(0, -1);
  writeRecords(20);
  GXLogFlush();
  const std::string before = readBytes(logPath());
  EXPECT_TRUE(log()->copyLogToDumpFolder());
  const auto dumped = names(userFolder());
  ASSERT_EQ(dumped.size(), 1u);
  EXPECT_EQ(readBytes(userFolder() + "/" + dumped[0]), before);
  EXPECT_TRUE(std::filesystem::exists(logPath()));  // a copy: the log stays
}

// The log's folder may be another user's, who can swap the open file's name
// for a link: the copy reads only the plain file at that name.
TEST_F(GXLogRotationTest, CopyLogToDumpFolderNeverFollowsALinkAtTheLogsPath) {
  applyLog(0, -1);
  writeRecords(2);
  GXLogFlush();
  const std::string other = root_ + "/other";
  touch(other, "not a log\n");
  ASSERT_TRUE(std::filesystem::remove(logPath()));
  ASSERT_EQ(symlink(other.c_str(), logPath().c_str()), 0);
  EXPECT_FALSE(log()->copyLogToDumpFolder());
  for (const std::string& name : names(userFolder())) EXPECT_NE(readBytes(userFolder() + "/" + name), "not a log\n");
}

TEST_F(GXLogRotationTest, AStreamBufferWritesOneUnbrokenRecordAndRotatesAfterwards) {
  applyLog(60000, -1);
  std::thread other;
  {
    GX::Log::logfile_streambuf buffer;
    std::ostream out(&buffer);
    out << "{\"part\":1,";
    // Another thread's record waits for the buffer to go.
    other = std::thread([] { log()->print("Generic", false, kGXLogStatus, kCaller, "from the other thread\n"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    out << "\"part\":2}" << std::string(70000, 'j') << '\n';
    EXPECT_TRUE(out.good());
  }
  other.join();
  log()->waitForCompressionForTesting();
  // The buffer's bytes passed the rotation size: they are in the rotated file.
  const auto compressed = withSuffix(names(logFolder()), ".log.bz2");
  ASSERT_EQ(compressed.size(), 1u);
  const std::string text = decompressed(logFolder() + "/" + compressed[0]);
  EXPECT_NE(text.find("{\"part\":1,\"part\":2}jjj"), std::string::npos);
  EXPECT_EQ(text.find("from the other thread"), std::string::npos);
  GXLogFlush();
  EXPECT_NE(readBytes(logPath()).find("from the other thread"), std::string::npos);
}

TEST_F(GXLogRotationTest, AStreamBufferWithoutAFileAcceptsAndDrops) {
  GX::Log::logfile_streambuf buffer;
  std::ostream out(&buffer);
  out << "nowhere" << 42 << std::flush;
  EXPECT_TRUE(out.good());
}

}  // namespace
