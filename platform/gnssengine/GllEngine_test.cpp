// The engine as the daemon meets it: the shared object, loaded by path.
#include "platform/gnssengine/GllEngine.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using ::testing::HasSubstr;

// With GX_BINARY_DIR unset, "libgll.dylib" gives ./lib/gnss/libgll.dylib, relative to the working
// directory.
std::string libraryPath(const char* name) {
  const char* dir = std::getenv("GX_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/lib/gnss/" + name;
}

// Frames a body as NMEA: the checksum is the XOR of the characters between $ and *, in two hex
// digits. For "GP", 47 ^ 50 = 17, giving $GP*17 and CR LF.
std::string sentence(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= uint8_t(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// Three epochs a second apart, with noise between them.
std::string recording() {
  std::string out;
  for (int i = 0; i < 3; ++i) {
    // i fills the last digit of the seconds: 101500.00, 101501.00, 101502.00. GGA and RMC carry
    // the same time, so they belong to one epoch.
    const std::string t = "10150" + std::to_string(i) + ".00";
    out += sentence("GPGGA," + t + ",4807.038,N,01131.000,E,1,07,1.0,500.0,M,47.0,M,,");
    out += sentence("GPGSA,A,3,04,05,09,,,,,,,,,,2.0,1.2,1.6");
    // Satellite 04 has C/N0 46 and satellite 05 has 31, the values behind svCount 2 and svs[1].cn0
    // in the file test.
    out += sentence("GPGSV,1,1,02,04,40,083,46,05,17,308,31");
    out += sentence("GPRMC," + t + ",A,4807.038,N,01131.000,E,2.0,90.0,040127,,,A");
    // The body XORs to 1D, not 00, which yields the "bad checksum" drop the file test finds in the
    // journal.
    out += "$GPGGA,bad*00\r\n";  // wrong checksum
    out += "noise\r\n";
  }
  return out;
}

// The requestor the test plays: one periodic fix request.
struct Requestor {
  // Guards fixes, calls and destroyed, which the engine thread writes while the test thread waits
  // on them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<GL_FIX_STATUS> fixes;
  std::vector<std::string> calls;
  bool destroyed = false;
  GlctRequest* request = nullptr;
  decltype(&GlctReqCreateDefault) create = nullptr;
  decltype(&GlctReqStart) start = nullptr;

  void note(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
    changed.notify_all();
  }
  // The predicate runs with the mutex held, so it must read the fields directly; calling note() in
  // it would deadlock. False means 60 seconds passed without it holding.
  template <class Pred>
  bool waitFor(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), pred);
  }
};
// The table's entries are plain function pointers, so the lambdas capture nothing and reach the
// test's requestor through this global. It must be set before a session starts.
Requestor* requestor = nullptr;

// Fills the table through which the engine calls back: create, config for each GX- pair, then
// start. The entries leave notes, so a test can check the order.
void registration(GpsHalConfig*, GlcReqMgrHandler* table, uint16_t flag) {
  requestor->note("registration " + std::to_string(flag));
  table->create = [](GpsHalConfig*) -> GlAppReqHdlr* {
    requestor->note("create");
    return requestor;
  };
  table->config = [](GlAppReqHdlr*, const char* key, const char* value) {
    requestor->note(std::string("config ") + key + " " + value);
  };
  table->start = [](GlAppReqHdlr*, GlEngine* engine) {
    requestor->note("start");
    GlctRequest* r = requestor->create(GLCT_REQ_FIX_PERIODIC, engine);
    // Context and callbacks are in place before the request is started, since the engine may use
    // them from then on.
    r->context = requestor;
    r->onFix = [](void* ctx, const GL_FIX_STATUS* fix) {
      auto* self = static_cast<Requestor*>(ctx);
      std::lock_guard lock(self->mutex);
      self->fixes.push_back(*fix);
      self->changed.notify_all();
    };
    r->onStarted = [](void* ctx) { static_cast<Requestor*>(ctx)->note("started"); };
    requestor->request = r;
    requestor->start(engine, r);
  };
  table->event = [](GlAppReqHdlr*, void*, const GPSCTRL_EVENT*) { requestor->note("event"); };
  table->destroy = [](GlAppReqHdlr*, void*) {
    std::lock_guard lock(requestor->mutex);
    requestor->destroyed = true;
    requestor->changed.notify_all();
  };
}

// Each test gets its own root, requestor and library handle. A test writes the config, runs a
// session and ends it with endSession() before TearDown closes the library.
class GllEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(libraryPath("libgll.dylib").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    requestor = &requestor_;
    requestor_.create = reinterpret_cast<decltype(&GlctReqCreateDefault)>(dlsym(handle_, "GlctReqCreateDefault"));
    requestor_.start = reinterpret_cast<decltype(&GlctReqStart)>(dlsym(handle_, "GlctReqStart"));
    run_ = reinterpret_cast<decltype(&GpsRun_104550)>(dlsym(handle_, "GpsRun_104550"));
    exit_ = reinterpret_cast<decltype(&GlctExit)>(dlsym(handle_, "GlctExit"));
    kick_ = reinterpret_cast<decltype(&GpsHalKickGll)>(dlsym(handle_, "GpsHalKickGll"));
    auto set = reinterpret_cast<decltype(&GllSetRequestorRegistrationCallback)>(
        dlsym(handle_, "GllSetRequestorRegistrationCallback"));
    ASSERT_TRUE(requestor_.create && requestor_.start && run_ && exit_ && kick_ && set);
    set(&registration);
    // Mode 0755, whatever the umask, meets GllTrust's rule that group and others cannot write to
    // the folder.
    const std::string folder = root_.path("/etc/gnss");
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, so the handle may be null. The global is cleared after
    // the close because the callbacks go through it.
    if (handle_) dlclose(handle_);
    requestor = nullptr;
  }
  void writeConfig(const std::string& text) {
    const std::string path = root_.path("/etc/gnss/gll.conf");
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0644);
  }
  // destroy is the session's last callback, so once it is seen the test may read fixes and calls
  // without the lock.
  void endSession() {
    exit_(nullptr);
    ASSERT_TRUE(requestor_.waitFor([&] { return requestor_.destroyed; }));
  }

  plat::testing::ScopedPlatformRoot root_;
  Requestor requestor_;
  void* handle_ = nullptr;
  decltype(&GpsRun_104550) run_ = nullptr;
  decltype(&GlctExit) exit_ = nullptr;
  decltype(&GpsHalKickGll) kick_ = nullptr;
};

// awk keeps nm's third column, the symbol name. The two builds must differ by GlctReqStopAll: 28
// names with it, 27 without. If nm fails, the set is empty and the count check fails.
TEST(GllLibrary, ExportsExactlyItsEntryPointsAndDataObjects) {
  for (const char* name : {"libgll.dylib", "libgll-without-stop-all.dylib"}) {
    const std::string command = "nm -D --defined-only " + libraryPath(name) + " | awk '{print $3}' | sort";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
      std::string n(line);
      if (!n.empty() && n.back() == '\n') n.pop_back();
      if (!n.empty()) names.insert(n);
    }
    ::pclose(pipe);
    const bool full = std::string(name) == "libgll.dylib";
    EXPECT_EQ(names.size(), full ? 28u : 27u) << name;
    for (const char* n : {"GlctReqStart", "GpsRun_104550", "_otHalPlatf", "_dfltGllConfig", "_dfltFarStart",
                          "GllSetRequestorRegistrationCallback", "GpsHalRefFreqResponse"})
      EXPECT_EQ(names.count(n), 1u) << name << " " << n;
    EXPECT_EQ(names.count("GlctReqStopAll"), full ? 1u : 0u) << name;
  }
}

TEST_F(GllEngineTest, RelaysARecordingAsFixesAndEndsWithDestroy) {
  const std::string drive = root_.path("/drive.nmea");
  std::ofstream(drive) << recording();
  const std::string journal = root_.path("/journal.jsonl");
  writeConfig("source file " + drive + " 1000\njournal " + journal +
              "\nleapSeconds 18\nGX-fix-periodic 1\nGX-periodic-interval 1000\n");
  ASSERT_EQ(run_(nullptr), 0);
  EXPECT_EQ(run_(nullptr), -1);  // one session at a time
  ASSERT_TRUE(requestor_.waitFor([&] { return requestor_.fixes.size() == 3; }));
  kick_();
  ASSERT_TRUE(requestor_.waitFor([&] {
    return std::find(requestor_.calls.begin(), requestor_.calls.end(), "event") != requestor_.calls.end();
  }));
  endSession();

  // Only the GX- pairs reach config, in file order; source, journal and leapSeconds do not. Fixes
  // are not noted in calls, so they cannot shift these six.
  const std::vector<std::string> head(requestor_.calls.begin(), requestor_.calls.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::string>{"registration 0", "create", "config GX-fix-periodic 1",
                                            "config GX-periodic-interval 1000", "start", "started"}));
  for (size_t i = 0; i < 3; ++i) {
    const GL_FIX_STATUS& fix = requestor_.fixes[i];
    EXPECT_EQ(fix.valid, 1);
    EXPECT_EQ(fix.utcSecond, i);
    EXPECT_EQ(fix.svCount, 2u);
    EXPECT_EQ(fix.svs[1].cn0, 31);
    EXPECT_EQ(fix.leapSeconds, 18);
  }
  EXPECT_EQ(requestor_.fixes[1].gpsTowMs - requestor_.fixes[0].gpsTowMs, 1000u);

  std::ifstream in(journal);
  std::stringstream text;
  text << in.rdbuf();
  // The requestor starts its request inside the table's start, on the engine thread, hence
  // "engine". GlctExit comes from the test's thread, so its check names no thread.
  EXPECT_THAT(text.str(), HasSubstr("\"thread\":\"engine\",\"call\":\"GlctReqStart\""));
  EXPECT_THAT(text.str(), HasSubstr("\"call\":\"dropped\",\"reason\":\"bad checksum\""));
  EXPECT_THAT(text.str(), HasSubstr("\"call\":\"GlctExit\""));
}

TEST_F(GllEngineTest, ReadsASerialPtyAndReopensItWhenItCloses) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // ptsname returns a static buffer, so the name is copied at once. The slave can be opened only
  // after grantpt and unlockpt.
  const std::string slave = ::ptsname(master);
  const std::string journal = root_.path("/journal.jsonl");
  writeConfig("source serial " + slave + " 115200\njournal " + journal + "\n");
  ASSERT_EQ(run_(nullptr), 0);
  // Written once the engine holds the device, so nothing is lost to the open.
  ASSERT_TRUE(requestor_.waitFor([&] { return requestor_.request != nullptr; }));
  const std::string bytes = recording();
  auto journalHas = [&](const char* text) {
    std::ifstream in(journal);
    std::stringstream all;
    all << in.rdbuf();
    return all.str().find(text) != std::string::npos;
  };
  ASSERT_TRUE(plat::testing::eventually([&] { return journalHas("serial opened"); }));
  ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  // The third epoch closes only when a later time comes.
  ASSERT_TRUE(requestor_.waitFor([&] { return requestor_.fixes.size() == 2; }));
  // The far end goes away: the engine closes the device and tries it again.
  ::close(master);
  EXPECT_TRUE(plat::testing::eventually([&] { return journalHas("serial closed"); }));
  // With the master closed the slave cannot be opened, so the retry appears as a failure.
  EXPECT_TRUE(plat::testing::eventually([&] { return journalHas("serial not opened"); }));
  endSession();
  EXPECT_EQ(requestor_.fixes[0].utcSecond, 0);
  // NMEA packs degrees and minutes together: 4807.038 is 48 degrees and 7.038 minutes, or 48.1173
  // degrees.
  EXPECT_NEAR(requestor_.fixes[1].latitude, 48 + 7.038 / 60, 1e-9);
}

}  // namespace
