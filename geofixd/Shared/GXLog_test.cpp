#include "geofixd/Shared/GXLog.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXCircularLogBuffer.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

constexpr char kCaller[] = "void Caller::run(int)";

// "%08.3f": at least 8 characters, digits, a point and 3 decimals.
bool isTime(const std::string& t) {
  const size_t point = t.find('.');
  if (t.size() < 8 || point == std::string::npos || t.size() - point != 4) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (i != point && !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  return true;
}

// One record line split into its fields. File records carry
// `Function,"<signature>",` after the time; ring records go on with the text.
struct Record {
  std::string level, category, function, message;
};

std::optional<Record> parseRecord(const std::string& line, bool fileLayout) {
  Record r;
  size_t at = 0;
  auto field = [&](std::string& out) {
    const size_t comma = line.find(',', at);
    if (comma == std::string::npos) return false;
    out = line.substr(at, comma - at);
    at = comma + 1;
    return true;
  };
  std::string timeWord, time;
  if (!field(r.level) || !field(r.category) || !field(timeWord) || timeWord != "Time" || !field(time) || !isTime(time))
    return std::nullopt;
  if (fileLayout) {
    if (line.compare(at, 10, "Function,\"") != 0) return std::nullopt;
    const size_t close = line.find("\",", at + 10);
    if (close == std::string::npos) return std::nullopt;
    r.function = line.substr(at + 10, close - at - 10);
    at = close + 2;
  }
  r.message = line.substr(at);
  return r;
}

class GXLogTest : public ::testing::Test {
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
    log()->resetForTesting();
    plat::syslog::setObserverForTesting(nullptr);
  }

  static GXLog* log() { return GXLog::instance(); }

  // Hands the logger a settings copy whose defaults layer `fill` wrote.
  void apply(const std::function<void(GXNameValuePair&)>& fill) {
    auto settings = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
    fill(settings->defaults());
    log()->setSettings(settings);
  }

  // A log file at `logPath()` admitting `fileLevel`, plus `more`.
  void applyFile(int fileLevel, const std::function<void(GXNameValuePair&)>& more = nullptr) {
    apply([&](GXNameValuePair& s) {
      s.set("LogFileLevel", fileLevel);
      s.set("LogFile", logPath());
      if (more) more(s);
    });
  }

  std::string logPath() const { return root_ + "/logs/test.log"; }

  static std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::vector<std::string> fileLines() {
    GXLogFlush();
    return lines(readFile(logPath()));
  }

  static std::string ringText() {
    auto ring = log()->getRingBuffer();
    if (!ring) return std::string();
    std::unique_ptr<char[]> bytes;
    const int n = ring->copyContents(bytes);
    return n > 0 ? std::string(bytes.get(), static_cast<size_t>(n)) : std::string();
  }

  std::vector<std::pair<int, std::string>> syslog() {
    std::lock_guard<std::mutex> guard(mutex_);
    return syslog_;
  }
  void clearSyslog() {
    std::lock_guard<std::mutex> guard(mutex_);
    syslog_.clear();
  }
  bool syslogHas(int priority, const std::string& text) {
    for (const auto& entry : syslog())
      if (entry.first == priority && entry.second == text) return true;
    return false;
  }

  static size_t count(const std::vector<std::string>& all, const std::string& needle) {
    size_t n = 0;
    for (const auto& line : all) n += line.find(needle) != std::string::npos;
    return n;
  }

  // One case opens files as another user in this root.
  plat::testing::ScopedPlatformRoot platformRoot_{plat::testing::ScopedPlatformRoot::kReachableByOtherUsers};
  const std::string root_ = platformRoot_.root();
  std::mutex mutex_;
  std::vector<std::pair<int, std::string>> syslog_;
};

TEST_F(GXLogTest, RecordGoesToEachSinkThatAdmitsItInThatSinksLayout) {
  applyFile(3, [](GXNameValuePair& s) {
    s.set("LogBufferLevel", 3);
    s.set("LogBufferSize", 4096);
    s.set("LogConsoleLevel", 2);
  });
  clearSyslog();
  log()->print("Generic", false, kGXLogStatus, kCaller, "status %d", 7);
  log()->print("SENSOR", false, kGXLogInfo, kCaller, "info only\n");
  log()->print("Generic", false, kGXLogVerbose, kCaller, "verbose nowhere\n");
  log()->print("Generic", false, kGXLogError, kCaller, "bad thing\n");

  std::vector<std::string> records;
  for (const auto& line : fileLines())
    if (auto r = parseRecord(line, true); r && r->function == kCaller)
      records.push_back(r->level + "|" + r->category + "|" + r->message);
  EXPECT_EQ(records, (std::vector<std::string>{"STATUS|Generic|status 7", "INFO|SENSOR|info only",
                                               "ERROR|Generic|bad thing"}));

  std::vector<std::string> ring;
  for (const auto& line : lines(ringText()))
    if (auto r = parseRecord(line, false); r && r->message.find("Function,") == std::string::npos)
      ring.push_back(r->level + "|" + r->category + "|" + r->message);
  EXPECT_EQ(ring, (std::vector<std::string>{"STATUS|Generic|status 7", "INFO|SENSOR|info only",
                                            "ERROR|Generic|bad thing"}));

  EXPECT_EQ(syslog(), (std::vector<std::pair<int, std::string>>{{plat::syslog::kNotice, "status 7\n"},
                                                                 {plat::syslog::kError, "bad thing\n"}}));
}

TEST_F(GXLogTest, EveryMessageBecomesExactlyOneLine) {
  apply([](GXNameValuePair& s) { s.set("LogConsoleLevel", 2); });
  const std::string x510(510, 'x'), x511(511, 'y'), x600(600, 'z');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"two\nwords", "two words\n"},  {"ends\n", "ends\n"},         {"", "\n"},
      {"a\n\nb\n", "a  b\n"},         {x510, x510 + "\n"},          {x511, x511 + "\n"},
      {x600, x600 + "\n"},            {x600 + "\nmore", x600 + " more\n"},
  };
  for (const auto& [message, expected] : cases) {
    clearSyslog();
    log()->print("Generic", false, kGXLogStatus, kCaller, "%s", message.c_str());
    ASSERT_EQ(syslog().size(), 1u);
    EXPECT_EQ(syslog()[0].second, expected) << "message of " << message.size() << " characters";
  }
}

TEST_F(GXLogTest, LongMessageIsWrittenWholeToTheFile) {
  applyFile(3);
  const std::string long600(600, 'q');
  log()->print("Generic", false, kGXLogStatus, kCaller, "%s", long600.c_str());
  const auto file = fileLines();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.back().substr(file.back().size() - 601), "," + long600);
}

TEST_F(GXLogTest, OversizedMessageIsCutWithItsLengthNoted) {
  applyFile(3);
  const std::string huge = std::string(1 << 20, 'h') + "\nsecond line";
  log()->print("Generic", false, kGXLogStatus, kCaller, "%s", huge.c_str());
  const auto file = fileLines();
  ASSERT_FALSE(file.empty());
  EXPECT_LT(file.back().size(), kGXLogMaxRecordText + 200);
  EXPECT_NE(file.back().find(std::string(kGXLogMaxRecordText - 100, 'h')), std::string::npos);
  const std::string note = "...(" + std::to_string(huge.size()) + " bytes)";
  EXPECT_EQ(file.back().substr(file.back().size() - note.size()), note);
}

TEST(GXLogBoundedTest, CutsLongTextOnACharacterBoundaryAndNotesItsLength) {
  EXPECT_EQ(GXLogBounded("short"), "short");
  EXPECT_EQ(GXLogBounded(std::string(kGXLogMaxPeerText, 'a')), std::string(kGXLogMaxPeerText, 'a'));
  EXPECT_EQ(GXLogBounded("abcdefgh", 4), "abcd...(8 bytes)");
  // "\xc3\xa9" is one character: a cut inside it backs up before it.
  EXPECT_EQ(GXLogBounded("abc\xc3\xa9xyz", 4), "abc...(8 bytes)");
}

TEST_F(GXLogTest, SuppressedRecordReachesTheSystemLogOnlyWithAssertSyslog) {
  apply([](GXNameValuePair& s) { s.set("LogConsoleLevel", 2); });
  clearSyslog();
  log()->print("Generic", true, kGXLogStatus, kCaller, "hidden\n");
  EXPECT_TRUE(syslog().empty());
  log()->setAssertSyslogEnabled(true);
  EXPECT_TRUE(GXLogIsAssertSyslogEnabled());
  log()->print("Generic", true, kGXLogStatus, kCaller, "shown\n");
  EXPECT_EQ(syslog(), (std::vector<std::pair<int, std::string>>{{plat::syslog::kNotice, "shown\n"}}));
}

TEST_F(GXLogTest, SystemLogLevelDecidesAndLevelZeroIsAnError) {
  // Initially only level 0 reaches the system log.
  clearSyslog();
  log()->print("Generic", false, kGXLogStatus, kCaller, "too low\n");
  log()->print("Generic", false, kGXLogError, kCaller, "failure\n");
  EXPECT_EQ(syslog(), (std::vector<std::pair<int, std::string>>{{plat::syslog::kError, "failure\n"}}));
}

TEST_F(GXLogTest, IsEnabledFollowsTheLevelsAndStandardErrorMode) {
  EXPECT_TRUE(GXLogIsEnabled("Generic", kGXLogError));  // system log at 0
  EXPECT_FALSE(GXLogIsEnabled("Generic", kGXLogWarning));
  apply([](GXNameValuePair& s) { s.set("LogConsoleLevel", -1); });
  EXPECT_FALSE(GXLogIsEnabled("Generic", kGXLogError));
  apply([](GXNameValuePair& s) { s.set("LogBufferLevel", 4); });  // open or not
  EXPECT_TRUE(GXLogIsEnabled("Generic", kGXLogVerbose));
  EXPECT_FALSE(GXLogIsEnabled("Generic", 5));
  GXLogEnableStandardError(nullptr);
  EXPECT_TRUE(GXLogIsEnabled("Generic", 5));
  EXPECT_TRUE(GXLogIsEnabled("Generic", 100));
}

TEST_F(GXLogTest, StandardErrorModeSendsRecordsToTheStandardStreamOnly) {
  applyFile(3, [](GXNameValuePair& s) { s.set("LogConsoleLevel", 3); });
  clearSyslog();
  log()->setStandardStream(true);
  EXPECT_TRUE(syslogHas(plat::syslog::kError,
                        "ERROR,GXLog,GXLog does not honor stderr/stdout unless in backward compatibility mode\n"));
  log()->enableStandardError();
  clearSyslog();
  testing::internal::CaptureStdout();
  log()->print("Generic", false, kGXLogStatus, kCaller, "to stdout\n");
  const std::string out = testing::internal::GetCapturedStdout();
  auto r = parseRecord(out.substr(0, out.size() - 1), true);
  ASSERT_TRUE(r) << out;
  EXPECT_EQ(r->function, kCaller);
  EXPECT_EQ(r->message, "to stdout");
  EXPECT_TRUE(syslog().empty());
  for (const auto& line : fileLines()) EXPECT_EQ(line.find("to stdout"), std::string::npos);
}

TEST_F(GXLogTest, RingIsCappedResizedWithItsContentAndDropped) {
  apply([](GXNameValuePair& s) {
    s.set("LogBufferLevel", 3);
    s.set("LogBufferSize", 20000000);
  });
  ASSERT_TRUE(log()->getRingBuffer());
  EXPECT_EQ(log()->getRingBuffer()->capacity(), 10485760);
  EXPECT_TRUE(syslogHas(plat::syslog::kNotice,
                        "NOTICE,GXLog,logging locations to an internal buffer with capacity 10485760\n"));

  apply([](GXNameValuePair& s) { s.set("LogBufferSize", 1000); });
  log()->print("Generic", false, kGXLogStatus, kCaller, "kept across\n");
  auto small = log()->getRingBuffer();
  apply([](GXNameValuePair& s) { s.set("LogBufferSize", 2000); });
  ASSERT_NE(log()->getRingBuffer(), small);
  EXPECT_EQ(log()->getRingBuffer()->capacity(), 2000);
  EXPECT_NE(ringText().find(",kept across\n"), std::string::npos);

  apply([](GXNameValuePair& s) { s.set("LogBufferSize", 0); });
  EXPECT_FALSE(log()->getRingBuffer());
}

TEST_F(GXLogTest, NewFileStartsWithTheHeader) {
  applyFile(2);
  const auto file = fileLines();
  ASSERT_GE(file.size(), 3u);
  EXPECT_EQ(file[0], "Binary Images:");
  const std::vector<std::string> inOrder = {
      "Function,\"void GXLog::logHeader()\",Geofixer-",
      "Function,\"void GXLog::logHeader()\",geofixd was compiled on ",
      " @ system model ",
      "Function,\"void GXLog::logHeader()\",EVPlatformSerialNumber: ",
      "Begin daemon settings dump (read at construction of GXSettings or upon kernote notification "
      "'com.zarvo.geofixd/prefs')",
      "Function,\"void GXLog::logHeader()\",End daemon settings dump"};
  size_t at = 0;
  for (const auto& needle : inOrder) {
    while (at < file.size() && file[at].find(needle) == std::string::npos) ++at;
    ASSERT_LT(at, file.size()) << "missing or out of order: " << needle;
  }
  EXPECT_EQ(file[at].rfind("STATUS,Generic,Time,", 0), 0u);
  EXPECT_TRUE(syslogHas(plat::syslog::kNotice, "NOTICE,GXLog,logging locations to " + logPath() + " no flush\n"));
  EXPECT_EQ(log()->getCurrentFilePath(), logPath());
}

TEST_F(GXLogTest, UnchangedLogFileKeepsTheStreamAndWritesNoNewHeader) {
  applyFile(3);
  FILE* first = log()->getLogFile();
  ASSERT_NE(first, nullptr);
  applyFile(3);
  EXPECT_EQ(log()->getLogFile(), first);
  EXPECT_EQ(count(fileLines(), "Binary Images:"), 1u);
}

TEST_F(GXLogTest, FileLevelMinusOneClosesAndThreeReopensAppendingWithANewHeader) {
  applyFile(3);
  log()->print("Generic", false, kGXLogStatus, kCaller, "before\n");
  applyFile(-1);
  EXPECT_EQ(log()->getLogFile(), nullptr);
  log()->print("Generic", false, kGXLogStatus, kCaller, "while closed\n");
  applyFile(3);
  ASSERT_NE(log()->getLogFile(), nullptr);
  const auto file = fileLines();
  EXPECT_EQ(count(file, "Binary Images:"), 2u);
  EXPECT_EQ(count(file, ",before"), 1u);
  EXPECT_EQ(count(file, "while closed"), 0u);
}

TEST_F(GXLogTest, RingContentGoesIntoAFileOpenedLater) {
  apply([](GXNameValuePair& s) {
    s.set("LogBufferLevel", 3);
    s.set("LogBufferSize", 4096);
  });
  log()->print("Generic", false, kGXLogStatus, kCaller, "early record\n");
  applyFile(3);
  size_t found = 0;
  for (const auto& line : fileLines())
    if (auto r = parseRecord(line, false); r && r->level == "STATUS" && r->message == "early record") ++found;
  EXPECT_EQ(found, 1u);
}

TEST_F(GXLogTest, EmptyLogFileFallsBackToFolderAndPrefix) {
  const std::string folder = root_ + "/rotated";
  apply([&](GXNameValuePair& s) {
    s.set("LogFileLevel", 3);
    s.set("LogFile", std::string());
    s.set("LogFileDirectory", folder);
    s.set("LogFilePrefix", std::string("pfx"));
  });
  EXPECT_EQ(log()->getCurrentFilePath(), folder + "/pfx.log");
  EXPECT_TRUE(std::filesystem::exists(folder + "/pfx.log"));
}

// A path under a plain file cannot be opened; a FIFO would block the open
// until a reader came. Neither becomes the log file.
TEST_F(GXLogTest, FileThatCannotOpenIsReportedAndTheOtherSinksGoOn) {
  std::ofstream(root_ + "/plain") << "x";
  const std::string fifo = root_ + "/fifo.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& bad : {root_ + "/plain/sub/test.log", fifo}) {
    clearSyslog();
    apply([&](GXNameValuePair& s) {
      s.set("LogFileLevel", 3);
      s.set("LogFile", bad);
      s.set("LogConsoleLevel", 2);
    });
    EXPECT_EQ(log()->getLogFile(), nullptr) << bad;
    bool reported = false;
    for (const auto& [priority, text] : syslog())
      reported |= priority == plat::syslog::kError && text.rfind("ERROR,GXLog,could not open locations log " + bad +
                                                                     ", errno ", 0) == 0;
    EXPECT_TRUE(reported) << bad;
    clearSyslog();
    log()->print("Generic", false, kGXLogStatus, kCaller, "still here\n");
    EXPECT_TRUE(syslogHas(plat::syslog::kNotice, "still here\n")) << bad;
  }
}

// The log holds locations: it is made private, and a name that leads into
// another file (a link, a second name of it) is not written through.
TEST_F(GXLogTest, LogFileIsMadePrivateAndNeverWrittenThroughALinkOrASecondName) {
  applyFile(3);
  struct stat info {};
  ASSERT_EQ(stat(logPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string target = root_ + "/target";
  const std::string missing = root_ + "/missing";
  struct Case {
    const char* what;
    std::function<int(const std::string&)> make;
  } cases[] = {
      {"symlink to a file", [&](const std::string& at) { return symlink(target.c_str(), at.c_str()); }},
      {"symlink to nothing", [&](const std::string& at) { return symlink(missing.c_str(), at.c_str()); }},
      {"hard link", [&](const std::string& at) { return link(target.c_str(), at.c_str()); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::ofstream(target) << "someone else's\n";
    const std::string at = root_ + "/link" + std::to_string(n++) + ".log";
    ASSERT_EQ(c.make(at), 0) << c.what;
    log()->resetForTesting();  // a refused path would leave the last file open
    apply([&](GXNameValuePair& s) {
      s.set("LogFileLevel", 3);
      s.set("LogFile", at);
    });
    EXPECT_EQ(log()->getLogFile(), nullptr) << c.what;
    log()->print("Generic", false, kGXLogStatus, kCaller, "location\n");
    GXLogFlush();
    EXPECT_EQ(readFile(target), "someone else's\n") << c.what;
    EXPECT_FALSE(std::filesystem::exists(missing)) << c.what;
  }
}

// A root daemon opens a log path of the mobile user's choosing with that
// user's rights: it makes nothing and appends to nothing that user could not.
TEST_F(GXLogTest, RootOpensAChosenLogFileWithTheMobileUsersRights) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no unprivileged user";
  const uid_t nobodyUid = nobody->pw_uid;
  setenv("PLATFORM_MOBILE_USER", "nobody", 1);
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  const std::string rootFile = root_ + "/root.log";
  std::ofstream(rootFile) << "root's\n";
  ASSERT_EQ(chmod(rootFile.c_str(), 0600), 0);
  const std::string shared = root_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);

  struct Case {
    std::string path;
    bool opens;
  } cases[] = {{rootFile, false}, {root_ + "/made/by/root.log", false}, {shared + "/new/user.log", true}};
  for (const Case& c : cases) {
    apply([&](GXNameValuePair& s) {
      s.set("LogFileLevel", 3);
      s.set("LogFile", c.path);
    });
    EXPECT_EQ(log()->getLogFile() != nullptr, c.opens) << c.path;
    log()->print("Generic", false, kGXLogStatus, kCaller, "location\n");
    GXLogFlush();
  }
  EXPECT_EQ(readFile(rootFile), "root's\n");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/made"));
  struct stat info {};
  ASSERT_EQ(stat((shared + "/new/user.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobodyUid);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((shared + "/new").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobodyUid);
  // The thread's own rights are back.
  EXPECT_EQ(setfsuid(static_cast<uid_t>(-1)), 0);
}

TEST_F(GXLogTest, FlushEachRecordPutsEveryRecordInTheFileAtOnce) {
  applyFile(3, [](GXNameValuePair& s) { s.set("LogFileFlush", true); });
  EXPECT_TRUE(syslogHas(plat::syslog::kNotice,
                        "NOTICE,GXLog,logging locations to " + logPath() + " and flushing immediately\n"));
  log()->print("Generic", false, kGXLogStatus, kCaller, "unflushed\n");
  EXPECT_NE(readFile(logPath()).find(",unflushed\n"), std::string::npos);
}

TEST_F(GXLogTest, StackLevelAddsTheCallStackAfterTheRecord) {
  applyFile(3, [](GXNameValuePair& s) { s.set("LogStackLevel", 2); });
  log()->print("Generic", false, kGXLogStatus, kCaller, "with stack\n");
  log()->print("Generic", false, kGXLogInfo, kCaller, "without stack\n");
  const auto file = fileLines();
  size_t at = 0;
  while (at < file.size() && file[at].find(",with stack") == std::string::npos) ++at;
  ASSERT_LT(at, file.size());
  int expected = 4;  // frames 0 to 3 are the logger's own
  size_t next = at + 1;
  for (; next < file.size(); ++next) {
    auto r = parseRecord(file[next], false);
    if (!r || r->level != "STATUS" || r->category != "STACK") break;
    const size_t tab = r->message.find('\t');
    ASSERT_NE(tab, std::string::npos) << file[next];
    EXPECT_EQ(r->message.substr(0, tab), std::to_string(expected++));
    EXPECT_NE(r->message.find("0x", tab), std::string::npos) << file[next];
  }
  EXPECT_GT(expected, 5);
  ASSERT_LT(next, file.size());
  EXPECT_NE(file[next].find(",without stack"), std::string::npos);
}

TEST_F(GXLogTest, RecordsFromManyThreadsNeverInterleave) {
  applyFile(3, [](GXNameValuePair& s) {
    s.set("LogBufferLevel", 3);
    s.set("LogBufferSize", 1 << 20);
  });
  constexpr int kThreads = 4, kRecords = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kRecords; ++i)
        GXLogPrint("Generic", false, kGXLogStatus, kCaller, "thread %d record %d %s\n", t, i,
                   std::string(40 + i % 50, 'p').c_str());
    });
  for (auto& thread : threads) thread.join();
  auto countOurs = [](const std::vector<std::string>& all, bool fileLayout) {
    int n = 0;
    for (const auto& line : all) {
      if (line.find("thread ") == std::string::npos) continue;
      auto r = parseRecord(line, fileLayout);
      EXPECT_TRUE(r && r->message.rfind("thread ", 0) == 0) << line;
      ++n;
    }
    return n;
  };
  EXPECT_EQ(countOurs(fileLines(), true), kThreads * kRecords);
  EXPECT_EQ(countOurs(lines(ringText()), false), kThreads * kRecords);
}

TEST_F(GXLogTest, WriteBacktraceSkipsTheRequestedFrames) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  log()->writeBacktrace(0, out);
  log()->writeBacktrace(0, nullptr);  // no stream: nothing
  fclose(out);
  const auto all = lines(std::string(text, size));
  free(text);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].rfind("STATUS,STACK,Time,", 0), 0u);
  EXPECT_NE(all[0].find(",1\t"), std::string::npos);
}

}  // namespace
