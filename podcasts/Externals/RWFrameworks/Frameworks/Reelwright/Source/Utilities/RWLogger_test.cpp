/*
 * Drives RWLogger through its public methods and checks what reaches standard output, the system
 * log and the log file. Most tests make a logger of their own under a controlled environment,
 * because the variables are read only at construction, and capture its output with Sinks. Captured
 * lines are taken apart with regular expressions, as time stamp, process and thread differ from
 * run to run. The rolling and pruning tests call the static functions on files in a temporary
 * root, and those functions log through the shared logger.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

#include <fcntl.h>
#include <regex.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/syslog/Syslog.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

// A file that cannot be opened reads as an empty string, so a check that some text is absent also
// passes when there is no file.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Standard output and the system log of the lines written while it lives.
class Sinks {
 public:
  // The capture file lies under root_, so root_ has to be declared before stdout_: members are
  // built in order of declaration and destroyed in reverse.
  Sinks() : stdout_(root_.root() + "/stdout") {
    plat::syslog::setObserverForTesting([this](int priority, std::string_view text) {
      std::lock_guard<std::mutex> lock(mutex_);
      syslog_.emplace_back(priority, std::string(text));
    });
  }
  // The observer holds this. It is removed in the destructor's body, before the members it writes
  // to are destroyed.
  ~Sinks() { plat::syslog::setObserverForTesting(nullptr); }
  std::string stdoutText() { return stdout_.text(); }
  std::vector<std::pair<int, std::string>> syslog() {
    std::lock_guard<std::mutex> lock(mutex_);
    return syslog_;
  }
  std::string folder() const { return root_.root(); }

 private:
  plat::testing::ScopedPlatformRoot root_;
  rw_testing::StdoutCapture stdout_;
  std::mutex mutex_;
  std::vector<std::pair<int, std::string>> syslog_;
};

// A logger made under the given environment, which it reads once.
std::unique_ptr<RWLogger> loggerWith(std::initializer_list<std::pair<const char*, const char*>> env) {
  // Clears what the shell running the tests may have set, so that only the pairs passed in count.
  for (const char* name : {"RWLogFilter", "RWLogRuntimeOverride", "RWLogRuntimeOverridePattern"}) unsetenv(name);
  for (const auto& [name, value] : env) setenv(name, value, 1);
  auto logger = std::make_unique<RWLogger>();
  // Cleared again so that a logger made later, the lazily built shared one included, does not pick
  // up this test's settings.
  for (const char* name : {"RWLogFilter", "RWLogRuntimeOverride", "RWLogRuntimeOverridePattern"}) unsetenv(name);
  return logger;
}

// POSIX extended match of the whole text; the groups, or nullopt.
std::optional<std::vector<std::string>> match(const std::string& text, const std::string& pattern) {
  regex_t re;
  // The anchors are added without parentheses, so a pattern with a top-level "|" has to bring its
  // own, or each anchor would bind to one branch only.
  if (regcomp(&re, ("^" + pattern + "$").c_str(), REG_EXTENDED) != 0) return std::nullopt;
  regmatch_t m[8];
  const bool ok = regexec(&re, text.c_str(), 8, m, 0) == 0;
  regfree(&re);
  if (!ok) return std::nullopt;
  std::vector<std::string> groups;
  // The result has eight entries whatever the pattern: index 0 is the whole text, the groups
  // follow from 1, and unused ones are empty.
  for (const auto& g : m) groups.push_back(g.rm_so < 0 ? "" : text.substr(g.rm_so, g.rm_eo - g.rm_so));
  return groups;
}

// Lower case without leading zeros, the same form as the "%x" in the logged lines.
std::string hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

TEST(RWLoggerTest, EveryLineHasItsFullFormAndTheSystemLogItsShortOne) {
  Sinks sinks;
  auto logger = loggerWith({});
  logger->logFile("/src/dir/BWLibrary.cpp", 42, "fetched %lu podcasts for %@", 3ul, "key");
  logger->logFunction("void BWLibrary::fetch()", "done");
  logger->logFile("/src/x.cpp", 7, nullptr);
  logger->logFunction("void f()", nullptr);
  const std::string out = sinks.stdoutText();
  const std::string thread = hex(RWLogger::threadNumber());
  // Groups: 1 time stamp, 2 process name, 3 process id, 4 thread, 5 text. The process name may not
  // contain a space here.
  const std::string line =
      "([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}) ([^ ]+)\\[([0-9]+):([0-9a-f]+)\\] (.*)";
  std::vector<std::string> texts;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    auto m = match(l, line);
    ASSERT_TRUE(m) << l;
    EXPECT_EQ((*m)[3], std::to_string(::getpid()));
    // The thread number taken in the test can be compared because logString formats on the calling
    // thread.
    EXPECT_EQ((*m)[4], thread);
    texts.push_back((*m)[5]);
  }
  // The folder is cut from the file path but the function signature stays whole, and a null format
  // still yields a line.
  EXPECT_EQ(texts, (std::vector<std::string>{"[BWLibrary.cpp:42] fetched 3 podcasts for key",
                                             "void BWLibrary::fetch() done", "[x.cpp:7] <nil>", "void f() <nil>"}));
  auto logged = sinks.syslog();
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0].first, plat::syslog::kWarning);
  EXPECT_EQ(logged[0].second, "(" + thread + ") [BWLibrary.cpp:42] fetched 3 podcasts for key\n");
}

// Values from outside (a feed's title, a server's message) can hold line
// breaks and terminal controls: each call still writes one line, and none can
// pass for a line of its own. A text without them is written as it is.
TEST(RWLoggerTest, ControlCharactersInATextAreEscapedSoEachCallIsOneLine) {
  Sinks sinks;
  auto logger = loggerWith({});
  // The argument mixes a line feed, carriage return, escape, tab and backslash. Once one control
  // character is present the whole text is escaped, so the backslash is doubled too.
  logger->logFile("/src/BWBaseFeedManager.cpp", 317, "Feed has zero items, skipping update to %@",
                  "Evil\n2027-01-02 06:00:00.000 podcasts[1:1] [BWFake.cpp:1] forged\r\x1b[31mred\t\\");
  // A backslash alone does not trigger escaping, so this path has to come out with its single
  // backslash.
  logger->logFile("/src/x.cpp", 1, "plain %@", "C:\\path");
  const std::string out = sinks.stdoutText();
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Two calls, two lines; a line feed let through would make three.
  ASSERT_EQ(lines.size(), 2u) << out;
  const std::string escaped =
      "[BWBaseFeedManager.cpp:317] Feed has zero items, skipping update to "
      "Evil\\n2027-01-02 06:00:00.000 podcasts[1:1] [BWFake.cpp:1] forged\\r\\x1b[31mred\\t\\\\";
  EXPECT_NE(lines[0].find(escaped), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("] [x.cpp:1] plain C:\\path"), std::string::npos) << lines[1];
  auto logged = sinks.syslog();
  ASSERT_EQ(logged.size(), 2u);
  const std::string thread = hex(RWLogger::threadNumber());
  EXPECT_EQ(logged[0].second, "(" + thread + ") " + escaped + "\n");
}

// Only the first of the three texts contains "Feed". The second differs in case alone, which shows
// that the filter is case-sensitive, unlike the override string.
TEST(RWLoggerTest, TheFilterSuppressesOnEverySinkTheFileIncluded) {
  Sinks sinks;
  auto logger = loggerWith({{"RWLogFilter", "Feed"}});
  const std::string file = sinks.folder() + "/app.log";
  logger->setAuxPath(file);
  logger->logString("Feed update started");
  logger->logString("feed update (lower case) is not matched");
  logger->logString("Library opened");
  EXPECT_EQ(sinks.syslog().size(), 1u);
  const std::string out = sinks.stdoutText();
  EXPECT_NE(out.find("Feed update started"), std::string::npos);
  EXPECT_EQ(out.find("Library opened"), std::string::npos);
  EXPECT_EQ(out.find("lower case"), std::string::npos);
  const std::string written = readText(file);
  EXPECT_NE(written.find("Feed update started"), std::string::npos);
  EXPECT_EQ(written.find("Library opened"), std::string::npos);
}

TEST(RWLoggerTest, TheLogFileIsAppendedToAndCanTakeEveryLineAlone) {
  Sinks sinks;
  auto logger = loggerWith({});
  const std::string file = sinks.folder() + "/app.log";
  { std::ofstream(file) << "kept\n"; }
  logger->setAuxPath(file);
  logger->logString("to all three");
  logger->setLogToFileOnly(true);
  logger->logString("to the file alone");
  // O_CREAT makes a file but no folders, so this open fails. The earlier file is closed
  // nonetheless, and the file-only flag stays set.
  logger->setAuxPath(sinks.folder() + "/missing-folder/x.log");
  EXPECT_FALSE(logger->hasOpenLogFile());
  logger->logString("no file: stdout again");
  const std::string written = readText(file);
  // rfind with position 0 tests for a prefix: the text that was in the file before is still at its
  // start.
  EXPECT_EQ(written.rfind("kept\n", 0), 0u);
  EXPECT_NE(written.find("to all three"), std::string::npos);
  EXPECT_NE(written.find("to the file alone"), std::string::npos);
  const std::string out = sinks.stdoutText();
  EXPECT_NE(out.find("to all three"), std::string::npos);
  EXPECT_EQ(out.find("to the file alone"), std::string::npos);
  EXPECT_NE(out.find("no file: stdout again"), std::string::npos);
  // The first and the last line; the middle one went to the file alone.
  EXPECT_EQ(sinks.syslog().size(), 2u);
}

// A line cut short (a full disk) is taken back: the next line does not run
// on from it, and the file holds whole lines only.
TEST(RWLoggerTest, ALineCutShortLeavesNoBrokenLineInTheFile) {
  Sinks sinks;
  auto logger = loggerWith({});
  const std::string file = sinks.folder() + "/app.log";
  logger->setAuxPath(file);
  logger->setLogToFileOnly(true);
  logger->logString("first");
  const auto size = std::filesystem::file_size(file);
  // The time stamp alone takes 23 characters, so 10 bytes of room let the write begin but not
  // finish, which is the case that needs taking back.
  ASSERT_TRUE(plat::testing::withFileSizeLimit(size + 10, [&] { logger->logString("cut short"); }));
  logger->logString("third");
  // The twelve characters after the date are the time with milliseconds, as in "06:00:00.000".
  // Only the text is a group, hence index 1 below.
  const std::string form = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]{12} [^ ]+\\[[0-9]+:[0-9a-f]+\\] (.*)";
  std::vector<std::string> texts;
  std::istringstream in(readText(file));
  for (std::string line; std::getline(in, line);) {
    auto m = match(line, form);
    ASSERT_TRUE(m) << line;
    texts.push_back((*m)[1]);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "third"}));
}

// What another user left in the log's place in a shared folder takes no lines.
TEST(RWLoggerTest, TheLogFileIsNeverALinkOrAFifo) {
  Sinks sinks;
  auto logger = loggerWith({});
  const std::string dir = sinks.folder();
  { std::ofstream(dir + "/victim") << "theirs\n"; }
  std::filesystem::create_symlink(dir + "/victim", dir + "/linked.log");
  // The target does not exist: an open that followed the link with O_CREAT would create it, which
  // the check for "made-elsewhere" would catch.
  std::filesystem::create_symlink(dir + "/made-elsewhere", dir + "/dangling.log");
  // Nobody reads this FIFO, so a plain blocking open for writing would hang the test instead of
  // failing it.
  ASSERT_EQ(::mkfifo((dir + "/fifo.log").c_str(), 0666), 0);
  for (const char* name : {"linked.log", "dangling.log", "fifo.log"}) {
    SCOPED_TRACE(name);
    logger->setAuxPath(dir + "/" + name);
    EXPECT_FALSE(logger->hasOpenLogFile());
    logger->logString("not for them");
  }
  EXPECT_EQ(readText(dir + "/victim"), "theirs\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/made-elsewhere"));
  // With no file open the lines are not lost; they still go to standard output.
  EXPECT_NE(sinks.stdoutText().find("not for them"), std::string::npos);
}

TEST(RWLoggerTest, RuntimeOverridesByNameAndPattern) {
  auto everything = loggerWith({{"RWLogRuntimeOverride", "MAXDEBUG"}});
  EXPECT_TRUE(everything->shouldOverrideCondition("MAXDEBUG", "/a/BWLibrary.cpp"));
  EXPECT_TRUE(everything->shouldOverrideCondition("MAXDEBUG", "/a/Other.mm"));

  // Lower case on purpose: the string is matched without regard to case, and it switches on this
  // one file, not the condition.
  auto oneFile = loggerWith({{"RWLogRuntimeOverride", "bwlibrary"}});
  EXPECT_TRUE(oneFile->shouldOverrideCondition("MAXDEBUG", "/a/BWLibrary.cpp"));
  EXPECT_FALSE(oneFile->shouldOverrideCondition("MAXDEBUG", "/a/BWEpisode.cpp"));

  auto none = loggerWith({});
  EXPECT_FALSE(none->shouldOverrideCondition("MAXDEBUG", "/a/BWLibrary.cpp"));
  none->addRuntimeOverride("BWFeed");
  // The repeat adds nothing, and the next name is joined without a separator, giving
  // "BWFeedBWEpisode".
  none->addRuntimeOverride("BWFeed");
  none->addRuntimeOverride("BWEpisode");
  EXPECT_EQ(none->runtimeOverride(), "BWFeedBWEpisode");
  EXPECT_TRUE(none->shouldOverrideCondition("MAXDEBUG", "/a/BWEpisode.cpp"));
  none->removeRuntimeOverride("BWFeed");
  EXPECT_EQ(none->runtimeOverride(), "BWEpisode");

  // The pattern is tried on the base name, without folder or extension, so "$" falls right after
  // "BWLibrary" and shuts out "BWLibraryMigrator".
  auto pattern = loggerWith({{"RWLogRuntimeOverridePattern", "^BW(Feed|Library)$"}});
  EXPECT_TRUE(pattern->shouldOverrideCondition("MAXDEBUG", "/a/BWLibrary.cpp"));
  EXPECT_FALSE(pattern->shouldOverrideCondition("MAXDEBUG", "/a/BWLibraryMigrator.cpp"));
  // Unanchored, so it is found inside "MAXDEBUG" and switches on every file tested under that
  // condition.
  auto patternOnCondition = loggerWith({{"RWLogRuntimeOverridePattern", "DEBUG"}});
  EXPECT_TRUE(patternOnCondition->shouldOverrideCondition("MAXDEBUG", "/a/x.cpp"));
}

TEST(RWLoggerTest, AnInvalidPatternIsReportedAndTheNameListStillWorks) {
  Sinks sinks;
  // "BW((" has unclosed groups, so regcomp rejects it. The report is written by the constructor
  // itself, which is why Sinks has to exist before the logger.
  auto logger = loggerWith({{"RWLogRuntimeOverridePattern", "BW(("}, {"RWLogRuntimeOverride", "BWFeed"}});
  EXPECT_FALSE(logger->shouldOverrideCondition("MAXDEBUG", "/a/BWLibrary.cpp"));
  EXPECT_TRUE(logger->shouldOverrideCondition("MAXDEBUG", "/a/BWFeed.cpp"));
  const std::string out = sinks.stdoutText();
  EXPECT_NE(out.find("] Invalid RegexPattern: BW(( -- Error: "), std::string::npos) << out;
}

// At 99 bytes with a limit of 100 the log stays; the hundredth byte makes it roll, as the limit
// itself counts as reached.
TEST(RWLoggerTest, RollingAtExactlyTheLimitAndPruningByAge) {
  plat::testing::ScopedPlatformRoot root;
  const std::string file = root.root() + "/app.log";
  { std::ofstream(file) << std::string(99, 'x'); }
  RWLogger::rollLogPath(file, 100);
  EXPECT_TRUE(std::filesystem::exists(file));
  { std::ofstream(file, std::ios::app) << 'x'; }
  RWLogger::rollLogPath(file, 100);
  EXPECT_FALSE(std::filesystem::exists(file));
  std::vector<std::string> rolled;
  for (const auto& e : std::filesystem::directory_iterator(root.root())) rolled.push_back(e.path().filename());
  ASSERT_EQ(rolled.size(), 1u);
  EXPECT_TRUE(match(rolled[0], "Rolled-[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}-app\\.log"))
      << rolled[0];
  RWLogger::rollLogPath(root.root() + "/absent.log", 0);  // nothing there: nothing happens

  // Prune: old rolled files of this log go; new ones, other logs' and the log stay.
  const std::string old = root.root() + "/Rolled-2020-01-01 00:00:00.000-app.log";
  const std::string otherLog = root.root() + "/Rolled-2020-01-01 00:00:00.000-other.log";
  // The log is written anew because the roll above moved it away.
  for (const auto& p : {old, otherLog, file}) std::ofstream(p) << "x";
  // UTIME_OMIT leaves the access time alone; the modification time goes back two hours, past the
  // one-hour limit used below.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 7200, 0}};
  for (const auto& p : {old, otherLog, file}) ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  RWLogger::deleteRolledLogsForLogPath(file, 3600);
  EXPECT_FALSE(std::filesystem::exists(old));
  // Both ends of this name match, but it was written moments ago, so age alone keeps it.
  EXPECT_TRUE(std::filesystem::exists(root.root() + "/" + rolled[0]));
  // As old as the deleted file, but it ends in another log's name. The log below is just as old
  // and is kept because it lacks the prefix.
  EXPECT_TRUE(std::filesystem::exists(otherLog));
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(RWLoggerTest, PruningCountsAgeToTheFractionOfASecond) {
  // Written a millisecond ago: at least 0 seconds old, whatever part of the
  // current second the prune runs in.
  plat::testing::ScopedPlatformRoot root;
  const std::string file = root.root() + "/app.log";
  const std::string rolled = root.root() + "/Rolled-2020-01-01 00:00:00.000-app.log";
  std::ofstream(rolled) << "x";
  struct timespec now {};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
  // Subtracting in whole nanoseconds handles the borrow from the seconds: with tv_nsec at 400000,
  // one millisecond earlier is the previous second at 999400000.
  const long long nanos = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec - 1000000LL;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(nanos / 1000000000LL), nanos % 1000000000LL}};
  ASSERT_EQ(::utimensat(AT_FDCWD, rolled.c_str(), times, 0), 0);
  // If now were cut to whole seconds, a file written at 10.499 and pruned at 10.500 would seem
  // 0.499 seconds in the future and survive a limit of 0.
  RWLogger::deleteRolledLogsForLogPath(file, 0);
  EXPECT_FALSE(std::filesystem::exists(rolled));
}

}  // namespace
