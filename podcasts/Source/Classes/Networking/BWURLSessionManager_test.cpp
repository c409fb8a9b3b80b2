#include "podcasts/Source/Classes/Networking/BWURLSessionManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/paths/Paths.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PeakResident.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/ui/AlertCenter.h"
#include "platform/urlsession/ServerTrustService.h"
#include "platform/urlsession/URLCredentialStorage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Extensions/URLSessionTaskBWAdditions.h"
#include "podcasts/Source/Classes/Networking/BWUserAgent.h"

// Freed chunks should not look like held memory in the memory bound below.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }

namespace {

using plat::testing::eventually;
using plat::testing::runMainUntil;

struct Outcome {
  bool data = false;
  std::optional<std::string> body;
  int64_t status = 0;
  std::optional<plat::StatusCode> error;
  bool userCanceledAuth = false;
  bool interactive = false;
  bool background = false;
};

// What every test manager records: each task's outcomes by original URL.
class Recording {
 public:
  void add(const plat::URLSessionTask& task, Outcome o) {
    o.userCanceledAuth = URLSessionTaskBWAdditions::userCanceledAuth(task);
    o.interactive = URLSessionTaskBWAdditions::isInteractive(task);
    o.background = URLSessionTaskBWAdditions::useBackgroundFetch(task);
    std::lock_guard<std::mutex> hold(mutex_);
    outcomes_[BWURLSessionManager::originalURLForTask(task)].push_back(std::move(o));
  }
  std::vector<Outcome> of(const std::string& url) {
    std::lock_guard<std::mutex> hold(mutex_);
    return outcomes_[url];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<Outcome>> outcomes_;
};

template <typename Derived>
class RecordingManager : public BWSingletonOf<Derived, BWURLSessionManager> {
 public:
  Recording recording;
  void taskDidCompleteWithData(plat::URLSessionTask& task, std::optional<std::string> data) override {
    Outcome o;
    o.data = true;
    o.body = std::move(data);
    o.status = BWURLSessionManager::statusCodeForTask(task);
    recording.add(task, o);
  }
  void taskDidFailWithError(plat::URLSessionTask& task, const std::optional<plat::Status>& error,
                            int64_t status) override {
    Outcome o;
    o.status = status;
    if (error) o.error = error->code();
    recording.add(task, o);
  }
};

// Feed time-outs: 60 s per request, 300 s in all.
class FeedTestManager : public RecordingManager<FeedTestManager> {
  friend class BWSingleton;
  FeedTestManager() = default;

 public:
  void configureSession(plat::URLSessionConfiguration& c) override {
    c.timeoutIntervalForRequest = 60;
    c.timeoutIntervalForResource = 300;
  }
};

class ImpatientTestManager : public RecordingManager<ImpatientTestManager> {
  friend class BWSingleton;
  ImpatientTestManager() = default;

 public:
  void configureSession(plat::URLSessionConfiguration& c) override {
    c.timeoutIntervalForRequest = 0.3;
    c.timeoutIntervalForResource = 300;
  }
};

class AbstractTestManager : public BWSingletonOf<AbstractTestManager, BWURLSessionManager> {
  friend class BWSingleton;
  AbstractTestManager() = default;
};

const bool kRegistered = BWURLSessionManager::registerManagerClass<FeedTestManager>();

std::string serverScript() {
  return plat::testing::sourceDir() + "/podcasts/Source/Classes/Networking/url_session_test_server.py";
}

class BWURLSessionManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rw_testing::useBuildTreeMainBundle();
    certs_ = new plat::testing::TestCertificates();
    leaf_ = new plat::testing::CertificatePair(certs_->server("IP:127.0.0.1,DNS:localhost"));
    http_ = new plat::testing::HttpsTestServer(*leaf_, "", {"--plain"}, serverScript());
    https_ = new plat::testing::HttpsTestServer(*leaf_, "", {}, serverScript());
  }
  static void TearDownTestSuite() {
    delete https_;
    delete http_;
    delete leaf_;
    delete certs_;
  }
  void SetUp() override {
    plat::URLCredentialStorage::shared().removeAll();
    plat::ServerTrustService::shared().removeAllExceptions();
  }

  static std::string url(const std::string& path, const std::string& host = "127.0.0.1") {
    return "http://" + host + ":" + std::to_string(http_->port()) + path;
  }
  static plat::URLProtectionSpace space(const std::string& realm,
                                        const char* method = plat::URLProtectionSpace::kHTTPBasic) {
    return {"127.0.0.1", http_->port(), "http", realm, method};
  }

  // Starts a download and waits for its one outcome, pumping the main queue
  // (alerts are answered there); `whilePending` runs on the way.
  template <typename M>
  Outcome download(M& manager, const std::string& u, bool interactive, bool background = false,
                   const std::function<void()>& whilePending = {}) {
    manager.startDownloadTaskForURL(u, interactive, background);
    EXPECT_TRUE(runMainUntil([&] {
      if (whilePending) whilePending();
      return !manager.recording.of(u).empty();
    }));
    std::vector<Outcome> all = manager.recording.of(u);
    EXPECT_EQ(all.size(), 1u) << u;
    return all.empty() ? Outcome{} : all.back();
  }

  // Answers the pending alert that has text fields (a login) with the action
  // and texts given; counts the logins answered.
  static void answerLogin(size_t action, const std::vector<std::string>& texts, int* answered) {
    answerPending("fields", 2, action, texts, answered);
  }
  // Answers each pending alert whose `list` ("fields", "actions") has
  // `count` entries.
  static void answerPending(const char* list, size_t count, size_t action, const std::vector<std::string>& texts,
                            int* answered) {
    const plat::ValueRef pending = plat::ui::AlertCenter::shared().list();
    for (const plat::ValueRef& a : pending->elements()) {
      if (a->entry(list)->size() != count) continue;
      int64_t id = 0;
      a->entry("id")->numberAs(id);
      if (plat::ui::AlertCenter::shared().answer(static_cast<uint64_t>(id), action, texts).ok()) ++*answered;
    }
  }

  plat::testing::ScopedPlatformRoot root_;
  static plat::testing::TestCertificates* certs_;
  static plat::testing::CertificatePair* leaf_;
  static plat::testing::HttpsTestServer* http_;
  static plat::testing::HttpsTestServer* https_;
};

plat::testing::TestCertificates* BWURLSessionManagerTest::certs_ = nullptr;
plat::testing::CertificatePair* BWURLSessionManagerTest::leaf_ = nullptr;
plat::testing::HttpsTestServer* BWURLSessionManagerTest::http_ = nullptr;
plat::testing::HttpsTestServer* BWURLSessionManagerTest::https_ = nullptr;

TEST_F(BWURLSessionManagerTest, OnlyStatus200IsDataInBothSessions) {
  auto& m = FeedTestManager::sharedInstance();
  struct Case {
    std::string path;
    bool data;
    int64_t status;
  } cases[] = {
      {"/feed", true, 200},        {"/status/304", false, 304}, {"/status/206", false, 206},
      {"/status/201", false, 201}, {"/status/404", false, 404}, {"/status/500", false, 500},
      {"/drop", false, -1},        {"/redirect/3", true, 200},  {"/to-spaced", true, 200},
  };
  for (bool background : {false, true}) {
    for (const Case& c : cases) {
      const std::string u = url(c.path + (background ? "?bg=1" : ""));
      Outcome o = download(m, u, false, background);
      EXPECT_EQ(o.data, c.data) << u;
      EXPECT_EQ(o.status, c.status) << u;
      EXPECT_EQ(o.background, background) << u;
      if (c.data) {
        EXPECT_NE(o.body.value_or("").find("<rss"), std::string::npos) << u;
      }
      if (c.status == -1) {
        EXPECT_TRUE(o.error.has_value()) << u;
      }
    }
  }
  auto fg = m.sessionForForegroundDownloads();
  auto bg = m.sessionForBackgroundDownloads();
  ASSERT_TRUE(fg && bg);
  EXPECT_EQ(bg->configuration().identifier, m.className());
  EXPECT_FALSE(fg->configuration().isBackground());
  EXPECT_EQ(fg->configuration().timeoutIntervalForRequest, 60);
  EXPECT_EQ(bg->configuration().timeoutIntervalForResource, 300);
  EXPECT_EQ(fg->configuration().requestCachePolicy,
            plat::URLSessionConfiguration::CachePolicy::kReloadIgnoringLocalCacheData);
}

TEST_F(BWURLSessionManagerTest, RequestTimeOutEndsAStalledDownload) {
  auto& m = ImpatientTestManager::sharedInstance();
  for (bool background : {false, true}) {
    Outcome o = download(m, url(std::string("/stall?bg=") + (background ? "1" : "0")), false, background);
    EXPECT_FALSE(o.data);
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.error, plat::StatusCode::kDeadlineExceeded);
  }
}

// Whatever its status, an answer's body stops at the limit of what would be
// read: past it nothing more reaches the disk.
TEST_F(BWURLSessionManagerTest, AnEndlessBodyEndsTheTaskAtTheLimit) {
  auto& m = FeedTestManager::sharedInstance();
  for (const char* path : {"/endless/200", "/endless/500"}) {
    Outcome o = download(m, url(path), false, false);
    EXPECT_FALSE(o.data) << path;
    EXPECT_EQ(o.status, -1) << path;
    EXPECT_EQ(o.error, plat::StatusCode::kResourceExhausted) << path;
  }
}

// A body the server compressed is the resource once decoded, also when the
// request did not ask for the coding; the body limit counts decoded bytes.
TEST_F(BWURLSessionManagerTest, ACompressedBodyArrivesDecodedWithinTheLimit) {
  auto& m = FeedTestManager::sharedInstance();
  for (const char* coding : {"gzip", "deflate"}) {
    const std::string u = url(std::string("/encoded/") + coding);
    Outcome o = download(m, u, false, false);
    EXPECT_TRUE(o.data) << u;
    EXPECT_EQ(o.body.value_or(""), "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title></channel></rss>")
        << u;
  }
  Outcome o = download(m, url("/encoded/bomb"), false, false);
  EXPECT_FALSE(o.data);
  EXPECT_EQ(o.error, plat::StatusCode::kResourceExhausted);
}

// A compressed body is decoded only as fast as the task writes it: bombs
// arriving at once hold about as little of their decoded bytes in memory as
// plain bodies do, and a body in more than one coding, where each layer
// multiplies the one inside, is refused.
TEST_F(BWURLSessionManagerTest, CompressedBombsAtOnceHoldLittleMemory) {
  auto& m = FeedTestManager::sharedInstance();
  // The server makes its bombs once, before the peak is measured.
  download(m, url("/encoded/bomb?made=1"), false, false);
  download(m, url("/encoded/chain?made=1"), false, false);
  std::vector<std::string> bombs;
  for (int i = 0; i < 6; ++i) bombs.push_back(url("/encoded/bomb?at-once=" + std::to_string(i)));
  const std::string chain = url("/encoded/chain");
  plat::testing::resetPeakResident();
  const long before = plat::testing::peakResidentKiB();
  for (const std::string& u : bombs) m.startDownloadTaskForURL(u, false, false);
  m.startDownloadTaskForURL(chain, false, false);
  EXPECT_TRUE(runMainUntil([&] {
    for (const std::string& u : bombs)
      if (m.recording.of(u).empty()) return false;
    return !m.recording.of(chain).empty();
  }, std::chrono::minutes(3)));
  const long grown = plat::testing::peakResidentKiB() - before;
  for (const std::string& u : bombs) {
    std::vector<Outcome> o = m.recording.of(u);
    ASSERT_EQ(o.size(), 1u) << u;
    EXPECT_FALSE(o[0].data) << u;
    EXPECT_EQ(o[0].error, plat::StatusCode::kResourceExhausted) << u;
  }
  std::vector<Outcome> o = m.recording.of(chain);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_FALSE(o[0].data);
  EXPECT_EQ(o[0].status, -1);
  EXPECT_EQ(o[0].error, plat::StatusCode::kUnimplemented);
  EXPECT_LT(grown, 48 * 1024) << "KiB more at the peak";
}

// Downloads wait in the root's temporary folder, which other users may
// write: a download folder someone planted there (a link to a folder of
// theirs, one open to others, not a folder at all) is never written to or
// read from, as its owner could read or swap a finished download before it
// is read. The task fails instead; a folder of our own serves again.
TEST_F(BWURLSessionManagerTest, ADownloadFolderThatIsNotOursFailsTheTask) {
  namespace fs = std::filesystem;
  auto& m = FeedTestManager::sharedInstance();
  const fs::path folder = plat::paths::map("/tmp/com.zarvo.urlsession");
  const fs::path theirs = plat::paths::map("/elsewhere");
  fs::create_directories(theirs);
  fs::create_directories(folder.parent_path());
  struct Case {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"link", [&] { fs::create_directory_symlink(theirs, folder); }},
      {"open", [&] {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms(0777));
       }},
      {"file", [&] { std::ofstream(folder.string()) << "x"; }},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder);
    c.plant();
    const std::string u = url(std::string("/feed?planted=") + c.name);
    Outcome o = download(m, u, false);
    EXPECT_FALSE(o.data) << c.name;
    EXPECT_EQ(o.status, -1) << c.name;
    EXPECT_EQ(o.error, plat::StatusCode::kPermissionDenied) << c.name;
    EXPECT_TRUE(fs::is_empty(theirs)) << c.name;
  }
  fs::remove_all(folder);
  Outcome o = download(m, url("/feed?planted=none"), false);
  EXPECT_TRUE(o.data);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(BWURLSessionManagerTest, StoredCredentialAnswersALoginWithoutAPrompt) {
  auto& m = FeedTestManager::sharedInstance();
  struct Scheme {
    const char* path;
    const char* method;
  } schemes[] = {{"/auth/", plat::URLProtectionSpace::kHTTPBasic}, {"/digest/", plat::URLProtectionSpace::kHTTPDigest}};
  for (const Scheme& scheme : schemes) {
    plat::URLCredentialStorage::shared().setCredential(
        plat::URLCredential::withUser("reader", "secret", plat::URLCredential::Persistence::kPermanent),
        space("stored", scheme.method));
    size_t alertsBefore = plat::ui::AlertCenter::shared().pendingCount();
    Outcome o = download(m, url(std::string(scheme.path) + "stored"), true);
    EXPECT_TRUE(o.data) << scheme.method;
    EXPECT_FALSE(o.userCanceledAuth);
    EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), alertsBefore);

    // Without a credential a background download asks nobody and fails.
    o = download(m, url(std::string(scheme.path) + "nobody"), false);
    EXPECT_FALSE(o.data);
    EXPECT_EQ(o.status, 401) << scheme.method;
    EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), alertsBefore);
  }
}

TEST_F(BWURLSessionManagerTest, InteractiveLoginPromptsAndCancelEndsTheTask) {
  auto& m = FeedTestManager::sharedInstance();
  // The stored password is refused: the person is asked instead of a retry.
  plat::URLCredentialStorage::shared().setCredential(
      plat::URLCredential::withUser("reader", "stale", plat::URLCredential::Persistence::kPermanent), space("cancel"));
  int answered = 0;
  Outcome o = download(m, url("/auth/cancel"), true, false, [&] { answerLogin(1, {"", ""}, &answered); });
  EXPECT_EQ(answered, 1);
  EXPECT_FALSE(o.data);
  EXPECT_EQ(o.status, 401);
  EXPECT_TRUE(o.userCanceledAuth);

  // Signing in with the right password fetches it and keeps the credential.
  answered = 0;
  o = download(m, url("/auth/signin"), true, false, [&] { answerLogin(0, {"reader", "secret"}, &answered); });
  EXPECT_EQ(answered, 1);
  EXPECT_TRUE(o.data);
  auto kept = plat::URLCredentialStorage::shared().credentialsForProtectionSpace(space("signin"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.begin()->second.password, "secret");
}

TEST_F(BWURLSessionManagerTest, ThreeRefusedLoginsEndTheLoop) {
  auto& m = FeedTestManager::sharedInstance();
  int answered = 0;
  Outcome o = download(m, url("/auth/wrong"), true, false, [&] { answerLogin(0, {"reader", "wrong"}, &answered); });
  // Asked while the failure count is at most 2; the fourth challenge is
  // rejected at once.
  EXPECT_EQ(answered, 3);
  EXPECT_FALSE(o.data);
  EXPECT_EQ(o.status, 401);
  EXPECT_TRUE(o.userCanceledAuth);
}

TEST_F(BWURLSessionManagerTest, CredentialsStayWithTheirHostAcrossRedirects) {
  auto& m = FeedTestManager::sharedInstance();
  plat::URLCredentialStorage::shared().setCredential(
      plat::URLCredential::withUser("reader", "secret", plat::URLCredential::Persistence::kPermanent), space("hop"));
  Outcome o = download(m, url("/auth/hop/to-other"), false);
  EXPECT_TRUE(o.data);
  EXPECT_EQ(o.body, "auth=no");
}

// A feed that sends the person on to another host, which asks for a login:
// the prompt names the host the password goes to, not the feed's.
TEST_F(BWURLSessionManagerTest, TheLoginPromptNamesTheHostThatAsks) {
  auto& m = FeedTestManager::sharedInstance();
  std::string message;
  int answered = 0;
  Outcome o = download(m, url("/to-other-login/elsewhere"), true, false, [&] {
    const plat::ValueRef pending = plat::ui::AlertCenter::shared().list();
    for (const plat::ValueRef& a : pending->elements())
      if (a->entry("fields")->size() == 2) message = a->entry("message")->str();
    answerLogin(1, {"", ""}, &answered);
  });
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(o.status, 401);
  EXPECT_NE(message.find("localhost"), std::string::npos) << message;
  EXPECT_EQ(message.find("127.0.0.1"), std::string::npos) << message;
}

TEST_F(BWURLSessionManagerTest, SelfSignedServerPromptsOnlyInteractiveTasksAndAlwaysTrustHolds) {
  auto& m = FeedTestManager::sharedInstance();
  const std::string base = "https://127.0.0.1:" + std::to_string(https_->port());
  size_t alertsBefore = plat::ui::AlertCenter::shared().pendingCount();
  Outcome o = download(m, base + "/feed?background", false, true);
  EXPECT_FALSE(o.data);
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(o.error, plat::StatusCode::kCancelled);
  EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), alertsBefore);

  // The person chooses "always trust" (the third action).
  int answered = 0;
  auto answerTrust = [&] { answerPending("actions", 3, 2, {}, &answered); };
  o = download(m, base + "/feed?interactive", true, false, answerTrust);
  EXPECT_EQ(answered, 1);
  EXPECT_TRUE(o.data);

  // The host's key is trusted from now on, for every task.
  o = download(m, base + "/feed?later", false, true);
  EXPECT_TRUE(o.data);
  EXPECT_EQ(answered, 1);
}

// A person who cancels the prompt is not talked to the server; one who continues once trusts it for that download
// only, so a task that cannot ask is refused again.
TEST_F(BWURLSessionManagerTest, AServerTrustedOnceOrNotAtAllIsNotTrustedLater) {
  auto& m = FeedTestManager::sharedInstance();
  const std::string base = "https://127.0.0.1:" + std::to_string(https_->port());
  struct Step {
    const char* query;
    bool interactive;
    std::optional<size_t> answer;  // "Cancel", "Continue"
    bool data;
  };
  const Step steps[] = {
      {"cancelled", true, 0, false},
      {"continued", true, 1, true},
      {"unasked", false, std::nullopt, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.query);
    int answered = 0;
    const size_t alertsBefore = plat::ui::AlertCenter::shared().pendingCount();
    auto answerTrust = [&] {
      if (s.answer) answerPending("actions", 3, *s.answer, {}, &answered);
    };
    Outcome o = download(m, base + "/feed?" + s.query, s.interactive, !s.interactive, answerTrust);
    EXPECT_EQ(answered, s.answer ? 1 : 0);
    EXPECT_EQ(static_cast<bool>(o.data), s.data);
    if (!s.data) {
      EXPECT_EQ(o.error, plat::StatusCode::kCancelled);
    }
    EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), alertsBefore);
  }
}

TEST_F(BWURLSessionManagerTest, BackgroundWakeUpMakesTheSessionsAndCallsTheHandlerOnce) {
  BWURLSessionManager* m = BWURLSessionManager::sharedManagerNamed(FeedTestManager::sharedInstance().className());
  ASSERT_EQ(m, &FeedTestManager::sharedInstance());
  EXPECT_EQ(BWURLSessionManager::sharedManagerNamed("NoSuchManager"), nullptr);
  int calls = 0;
  bool onMain = false;
  m->setSessionCompletionHandler([&] {
    ++calls;
    onMain = plat::SerialQueue::main()->isCurrent();
  });
  EXPECT_TRUE(m->sessionForBackgroundDownloads());
  EXPECT_TRUE(runMainUntil([&] { return calls > 0; }));
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(m->sessionCompletionHandler());
  // Later downloads do not call it again.
  download(FeedTestManager::sharedInstance(), url("/feed?after-wake"), false, true);
  EXPECT_EQ(calls, 1);
  // Two wake-ups in a row: each waiter is answered once, whether or not the
  // first one's events were delivered before the second arrived.
  int first = 0, second = 0;
  m->setSessionCompletionHandler([&] { ++first; });
  m->setSessionCompletionHandler([&] { ++second; });
  EXPECT_TRUE(runMainUntil([&] { return first > 0 && second > 0; }));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(calls, 1);
}

TEST_F(BWURLSessionManagerTest, AbstractOperationsNameTheMissingOverride) {
  auto& m = AbstractTestManager::sharedInstance();
  plat::URLSessionConfiguration c;
  try {
    m.configureSession(c);
    FAIL();
  } catch (const BWURLSessionManager::ProgrammingError& e) {
    EXPECT_STREQ(e.what(), "Subclasses must implement configureSession:");
  }
  auto& feeds = FeedTestManager::sharedInstance();
  feeds.loadSessionsIfNeeded();
  auto task = feeds.sessionForForegroundDownloads()->downloadTaskWithURL(url("/feed"));
  EXPECT_THROW(m.taskDidFailWithError(*task, std::nullopt, 0), BWURLSessionManager::ProgrammingError);
  EXPECT_THROW(m.taskDidCompleteWithData(*task, std::string()), BWURLSessionManager::ProgrammingError);
}

TEST(BWUserAgent, IsBundleNameSlashShortVersion) {
  rw_testing::useBuildTreeMainBundle();
  EXPECT_EQ(BWUserAgent::userAgent(), "podcasts/1.0");
}

}  // namespace
