/*
 * Runs real downloads from a local HTTPS server into files and checks the report, the state and
 * the log. Transfers are started and inspected inside silo_, while the test thread polls atomics
 * that the completion callback sets. That callback runs before the download's closing cancel(), so
 * an empty silo_->sync() follows the wait wherever a test needs the whole turn to be over. Tests
 * of deadlines move a ManualClock by hand instead of waiting.
 */
#include "geofixd/Shared/GXFileDownloadHttp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"
#include "platform/clock/ManualClock.h"
#include "platform/http/TrustAnchors.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/power/PowerRegistry.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PeakResident.h"

// Freed chunks should not look like held memory in the flat-memory test.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }

namespace {

using ::testing::HasSubstr;
using plat::testing::eventually;
using plat::testing::peakResidentKiB;

struct Owner {
  // Counts up last in onDone(), so a test that sees the new count also sees the success value of
  // that report.
  std::atomic<int> calls{0};
  std::atomic<bool> success{false};
  static void onDone(GXFileDownload*, bool ok, void* context) {
    auto* self = static_cast<Owner*>(context);
    self->success = ok;
    ++self->calls;
  }
};

class GXFileDownloadHttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One server serves the whole suite. certs_ and server_ point into local_, so deleting local_
    // ends all three.
    local_ = new plat::testing::LocalHttpsServer();
    certs_ = &local_->certs;
    server_ = &local_->server;
  }
  static void TearDownTestSuite() { delete local_; }
  void SetUp() override {
    plat::testing::installTrustAnchors(certs_->ca());
    // The last argument turns automatic redirects on, which the /redirect/3 case depends on.
    download_ = std::make_unique<GXFileDownloadHttp>(silo_, &Owner::onDone, &owner_, true);
  }
  void TearDown() override {
    // Destroyed inside the silo, where its callbacks run, so none can be halfway through on
    // another thread.
    silo_->sync([&] { download_.reset(); });
  }
  std::string path(const std::string& name) const { return logFile_.root() + "/" + name; }

  // True means only that the transfer was sent; its outcome arrives in owner_. Each start writes
  // to the same path and so truncates what the previous transfer left there.
  bool start(const std::string& urlPath, double timeout = 30.0) {
    bool ok = false;
    silo_->sync([&] { ok = download_->download(server_->url(urlPath).c_str(), path("file").c_str(), timeout); });
    return ok;
  }

  static plat::testing::LocalHttpsServer* local_;
  static plat::testing::TestCertificates* certs_;
  static plat::testing::HttpsTestServer* server_;
  GXTestLogFile logFile_{kGXLogStatus};
  std::shared_ptr<GXDispatchSilo> silo_ = GXDispatchSilo::create("GXFileDownloadTestSilo");
  // Declared before download_ and so destroyed after it: the download holds a pointer to owner_ as
  // its callback context.
  Owner owner_;
  std::unique_ptr<GXFileDownloadHttp> download_;
};

plat::testing::LocalHttpsServer* GXFileDownloadHttpTest::local_ = nullptr;
plat::testing::TestCertificates* GXFileDownloadHttpTest::certs_ = nullptr;
plat::testing::HttpsTestServer* GXFileDownloadHttpTest::server_ = nullptr;

TEST_F(GXFileDownloadHttpTest, OnlyA200WithABodySucceedsAndEachTransferReportsOnce) {
  struct Case {
    std::string path;
    bool success;
    int32_t code;
    uint64_t bytes;
  };
  // The byte counts are also the expected file sizes, since the body of a failed response is kept:
  // /status/404 leaves 11 bytes. Code -1 means that no response head was passed at the end, even
  // where body bytes had come in, as with /short and its 10 bytes.
  const std::vector<Case> cases = {
      {"/ok?size=200000&chunk=7000", true, 200, 200000},
      {"/empty", false, 200, 0},
      {"/status/204", false, 204, 0},
      {"/status/206", false, 206, 11},
      {"/status/404", false, 404, 11},
      {"/status/500", false, 500, 11},
      {"/redirect/3", true, 200, 5},
      {"/loop", false, -1, 0},
      {"/short", false, -1, 10},
      {"/noclen", false, 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Reset before the start, as the wait below ends at the first count above 0 and would
    // otherwise pass on the previous case's report.
    owner_.calls = 0;
    ASSERT_TRUE(start(c.path));
    ASSERT_TRUE(eventually([&] { return owner_.calls.load() > 0; }));
    // Lets the reporting turn finish, with its cancel(), so that the request is idle when checked.
    silo_->sync([] {});
    EXPECT_EQ(owner_.calls.load(), 1);
    EXPECT_EQ(owner_.success.load(), c.success);
    silo_->sync([&] {
      EXPECT_EQ(download_->responseCode(), c.code);
      EXPECT_EQ(download_->bodySizeBytes(), c.bytes);
      EXPECT_FALSE(download_->request().isInProgress());
      EXPECT_FALSE(download_->isFileOpen());
    });
    EXPECT_EQ(std::filesystem::file_size(path("file")), c.bytes);
  }
  EXPECT_THAT(logFile_.text(), HasSubstr("HTTP: response is not OK - 404"));
}

TEST_F(GXFileDownloadHttpTest, AStalledServerEndsAtTheRequestsTimeOutWithTheAssertionReleased) {
  plat::ManualClock clock;
  silo_->sync([&] { download_->request().fNeedsPowerAssertion = true; });
  ASSERT_TRUE(start("/stall", 20));
  auto held = plat::power::heldAssertions();
  ASSERT_EQ(held.size(), 1u);
  // The assertion carries a time-out of 60, separate from the 20 given to the request.
  EXPECT_EQ(held[0].timeout, 60);
  EXPECT_THAT(held[0].name, HasSubstr("GXHttpRequest"));
  // The two steps bracket the deadline: at 19.5 nothing may have been reported, at 20 the transfer
  // must fail. The sync in between gives a timer that fired too early the chance to show itself.
  clock.advance(19.5);
  silo_->sync([] {});
  EXPECT_EQ(owner_.calls.load(), 0);
  clock.advance(0.5);
  ASSERT_TRUE(eventually([&] { return owner_.calls.load() > 0; }));
  silo_->sync([] {});
  EXPECT_EQ(owner_.calls.load(), 1);
  EXPECT_FALSE(owner_.success.load());
  EXPECT_TRUE(plat::power::heldAssertions().empty());
  EXPECT_THAT(logFile_.text(), HasSubstr("Http request timed out. Cancelling download."));
}

// The first transfer starts at 0 with its deadline at 20 and completes at once. The second starts
// at 10, so its deadline is 30. The clock then passes 20, where a leftover timer of the first
// would end the second, and stops at 29.5 with the count still 1; only the step to 30 may bring
// the second report.
TEST_F(GXFileDownloadHttpTest, EachTransferTimesOutAtItsOwnDeadlineNotAtAnEarlierOnes) {
  plat::ManualClock clock;
  ASSERT_TRUE(start("/ok?size=10", 20));
  ASSERT_TRUE(eventually([&] { return owner_.calls.load() > 0; }));
  silo_->sync([] {});
  clock.advance(10);
  ASSERT_TRUE(start("/stall", 20));
  // The first transfer's deadline passes while the second runs.
  clock.advance(10);
  silo_->sync([] {});
  clock.advance(9.5);
  silo_->sync([] {});
  EXPECT_EQ(owner_.calls.load(), 1);
  clock.advance(0.5);
  ASSERT_TRUE(eventually([&] { return owner_.calls.load() > 1; }));
  silo_->sync([] {});
  EXPECT_EQ(owner_.calls.load(), 2);
  EXPECT_FALSE(owner_.success.load());
  EXPECT_THAT(logFile_.text(), HasSubstr("Http request timed out. Cancelling download."));
}

TEST_F(GXFileDownloadHttpTest, ATimeOutOfZeroIsLoggedAndTheTransferStillRuns) {
  ASSERT_TRUE(start("/ok?size=10", 0));
  ASSERT_TRUE(eventually([&] { return owner_.calls.load() > 0; }));
  // Only atomics and the log are read here, so no sync is needed after the wait.
  EXPECT_TRUE(owner_.success.load());
  EXPECT_THAT(logFile_.text(), HasSubstr("Timeout interval <= 0."));
}

// The connection's record is asked for only while records of its level are
// kept, as they are here.
TEST_F(GXFileDownloadHttpTest, AnEstablishedConnectionIsLoggedBeforeTheResponse) {
  ASSERT_TRUE(start("/ok?size=10"));
  ASSERT_TRUE(eventually([&] { return owner_.calls.load() > 0; }));
  const std::string log = logFile_.text();
  const size_t connected = log.find("Http connection successfully established.");
  ASSERT_NE(connected, std::string::npos);
  EXPECT_LT(connected, log.find("Http read complete."));
}

// The first transfer ends through cancel(), the second because the third start finds it in
// progress. A final count of 1 shows that neither of them reported.
TEST_F(GXFileDownloadHttpTest, CancelAndARestartReportOnlyTheLastTransfer) {
  ASSERT_TRUE(start("/stall"));
  silo_->sync([&] { download_->cancel(); });
  ASSERT_TRUE(start("/stall"));
  ASSERT_TRUE(start("/ok?size=1000"));
  ASSERT_TRUE(eventually([&] { return owner_.calls.load() > 0; }));
  silo_->sync([] {});
  EXPECT_EQ(owner_.calls.load(), 1);
  EXPECT_TRUE(owner_.success.load());
  EXPECT_THAT(logFile_.text(), HasSubstr("download in progress - canceling"));
}

// A body small enough to stay in the stream's buffer meets the full disk
// only when the file is closed: the download still fails.
TEST_F(GXFileDownloadHttpTest, A200WhoseLastBytesCannotBeWrittenFails) {
  bool ok = false;
  // Opening /dev/full works, but writes to it fail with ENOSPC, which is errno 28 on Linux. The
  // 100 bytes still count as written because fwrite() only buffers them; the flush in syncFile()
  // is what fails.
  silo_->sync([&] { ok = download_->download(server_->url("/ok?size=100").c_str(), "/dev/full", 30.0); });
  ASSERT_TRUE(ok);
  ASSERT_TRUE(eventually([&] { return owner_.calls.load() > 0; }));
  silo_->sync([] {});
  EXPECT_EQ(owner_.calls.load(), 1);
  EXPECT_FALSE(owner_.success.load());
  silo_->sync([&] {
    EXPECT_EQ(download_->responseCode(), 200);
    EXPECT_EQ(download_->bodySizeBytes(), 100u);
    EXPECT_FALSE(download_->isFileOpen());
  });
  EXPECT_THAT(logFile_.text(), HasSubstr("could not finish writing the file, errno 28"));
}

// The first call fails in openFile(), where errno 2 is ENOENT for the absent directory. The second
// gets past the open and fails in setup().
TEST_F(GXFileDownloadHttpTest, RefusalsBeforeSendingReturnFalseWithoutACallback) {
  bool ok = true;
  silo_->sync([&] { ok = download_->download(server_->url("/ok").c_str(), "/nonexistent/dir/file", 10); });
  EXPECT_FALSE(ok);
  silo_->sync([&] { ok = download_->download("not a url", path("file").c_str(), 10); });
  EXPECT_FALSE(ok);
  silo_->sync([] {});
  EXPECT_EQ(owner_.calls.load(), 0);
  const std::string log = logFile_.text();
  EXPECT_THAT(log, HasSubstr("could not open /nonexistent/dir/file for writing, errno 2"));
  EXPECT_THAT(log, HasSubstr("could not setup http request"));
}

TEST_F(GXFileDownloadHttpTest, HeaderQueriesWorkOnlyInsideTheResponseCallback) {
  struct Probe {
    GXFileDownloadHttp* download = nullptr;
    std::atomic<int> calls{0};
    // Plain bools suffice: they are written before the atomic count goes up and read only after
    // the test has seen it.
    bool dateOk = false;
    bool mixedCaseOk = false;
    static void onDone(GXFileDownload* d, bool, void* context) {
      auto* self = static_cast<Probe*>(context);
      double t = 0;
      self->dateOk = d->getResponseDate(t) && t > 0;
      std::string v;
      self->mixedCaseOk = d->getInfoField("x-mixed-case", v) && v == "yes";
      ++self->calls;
    }
  } probe;
  silo_->sync([&] { download_->setCompletion(&Probe::onDone, &probe); });
  ASSERT_TRUE(start("/ok?size=10"));
  ASSERT_TRUE(eventually([&] { return probe.calls.load() > 0; }));
  EXPECT_TRUE(probe.dateOk);
  EXPECT_TRUE(probe.mixedCaseOk);
  silo_->sync([&] {
    double t = 0;
    // The same query that worked in the callback now fails, because cancel() has run since.
    EXPECT_FALSE(download_->getResponseDate(t));
  });
  EXPECT_THAT(logFile_.text(), HasSubstr("No response headers available."));
}

TEST_F(GXFileDownloadHttpTest, AHundredMegabyteBodyReachesTheFileWithFlatMemory) {
  const long before = peakResidentKiB();
  constexpr uint64_t kSize = 100ull * 1000 * 1000;
  ASSERT_TRUE(start("/ok?size=" + std::to_string(kSize), 600));
  ASSERT_TRUE(eventually([&] { return owner_.calls.load() > 0; }, std::chrono::minutes(5)));
  EXPECT_TRUE(owner_.success.load());
  EXPECT_EQ(std::filesystem::file_size(path("file")), kSize);
  // The limit is 61440 KiB of growth. Holding the body in memory would take about 97656 KiB and
  // break it.
  EXPECT_LT(peakResidentKiB() - before, 60 * 1024);
}

}  // namespace
