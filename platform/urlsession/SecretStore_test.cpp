/*
 * Checks that logins and trust exceptions outlive the object that saved them when a secret service
 * is running, and stay in memory when none can be reached. The helpers start a keyring daemon on a
 * bus of the suite's own and wait until it has taken its name. The base fixture hides the user's
 * bus and collects log text; the derived one points the process at the suite's bus and empties the
 * service after each test. Tests write through one object and read through a new one, so a hit
 * must have come by way of the service.
 */
#include "platform/urlsession/SecretStore.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/syslog/Syslog.h"
#include "platform/testing/ChildOfTest.h"
#include "platform/testing/PrivateBus.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/urlsession/ServerTrustService.h"
#include "platform/urlsession/URLCredentialStorage.h"

namespace {

using plat::SecretStore;
using plat::ServerTrust;
using plat::ServerTrustService;
using plat::URLCredential;
using plat::URLCredentialStorage;
using plat::URLProtectionSpace;
using plat::testing::PrivateBus;

// Blocks until `name` has an owner on the bus at `address`; false when the
// safeguard deadline passes first.
bool waitForName(const std::string& address, const char* name) {
  // Pushed as the thread's default before the connection and the watch are made, so that their
  // callbacks are queued here and run by the loop below. The pop at the end has to match this
  // push.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  // A separate connection, so that waiting does not make GLib open its shared session bus. If it
  // cannot be made, the wait is skipped and the result is false.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  bool appeared = false;
  bool late = false;
  if (connection) {
    // The watch also reports an owner that was there before it began, so a daemon that is faster
    // than this call is not missed.
    guint watch = g_bus_watch_name_on_connection(
        connection, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer seen) { *static_cast<bool*>(seen) = true; },
        nullptr, &appeared, nullptr);
    // The loop blocks until some source is ready; without this timer a daemon that never takes the
    // name would hang the run.
    GSource* deadline = g_timeout_source_new_seconds(120);
    // The comma expression first sets `late`, then returns G_SOURCE_REMOVE, so the timer fires
    // once.
    g_source_set_callback(
        deadline, +[](gpointer flag) -> gboolean { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &late,
        nullptr);
    g_source_attach(deadline, context);
    while (!appeared && !late) g_main_context_iteration(context, TRUE);
    // Destroying a source that has already fired does no harm; the unref gives back the reference
    // from its creation.
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_bus_unwatch_name(watch);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    // Unwatching and closing can leave work queued on this context. It is run here, without
    // blocking, before the context is let go.
    while (g_main_context_iteration(context, FALSE)) {
    }
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return appeared;
}

// gnome-keyring's secret service on `bus`, its keyrings and sockets inside
// `folder`, the login keyring made and unlocked with a password of the test's.
class PrivateSecretService {
 public:
  // Returns once the daemon owns its name or the wait has run out, so callers must look at
  // ready(). If the pipe cannot be made, pid_ stays -1 and the destructor has nothing to stop.
  PrivateSecretService(const std::string& folder, const std::string& busAddress) {
    for (const char* sub : {"/home", "/data", "/run"}) std::filesystem::create_directories(folder + sub);
    // A runtime folder is expected to be open to its owner only.
    chmod((folder + "/run").c_str(), 0700);
    std::vector<std::string> env = {"HOME=" + folder + "/home", "XDG_DATA_HOME=" + folder + "/data",
                                    "XDG_RUNTIME_DIR=" + folder + "/run", "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
                                    std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
    // Holds pointers into the strings of `env`, so it is filled once `env` is complete: growing
    // that vector later could move them. Both are built before the fork, which leaves the child
    // little more than system calls.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = plat::testing::forkChildOfTest();
    if (pid_ == 0) {
      dup2(fds[0], 0);
      close(fds[0]);
      // The child must not keep the write end: as long as it is open anywhere, reading standard
      // input never reaches its end.
      close(fds[1]);
      int devNull = open("/dev/null", O_WRONLY);
      if (devNull >= 0) {
        dup2(devNull, 1);
        dup2(devNull, 2);
      }
      char* argv[] = {const_cast<char*>("gnome-keyring-daemon"), const_cast<char*>("--foreground"),
                      const_cast<char*>("--components=secrets"), const_cast<char*>("--unlock"), nullptr};
      execvpe("gnome-keyring-daemon", argv, envp.data());
      // Reached only when the exec failed. _exit skips the exit handlers and buffered output
      // copied from the test process.
      _exit(127);
    }
    close(fds[0]);
    const std::string password = "keyring password of the test";
    ssize_t written = write(fds[1], password.data(), password.size());
    (void)written;
    // Closing the last write end marks the end of the password for the daemon.
    close(fds[1]);
    ready_ = pid_ > 0 && waitForName(busAddress, "org.freedesktop.secrets");
  }
  ~PrivateSecretService() {
    if (pid_ > 0) {
      // The wait reaps the child and makes sure it is gone before the bus and the folder it uses
      // are removed.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

bool have(const char* program) { return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

// Host, port, protocol and method are fixed, so two spaces differ by realm alone.
URLProtectionSpace space(const std::string& realm) {
  return URLProtectionSpace{"feeds.example.test", 8443, "https", realm, URLProtectionSpace::kHTTPBasic};
}

// Each test has buses and a service of its own, and no way to the user's.
class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both go, because the store falls back to the `bus` socket in XDG_RUNTIME_DIR when no address
    // is set. Only variables that were set are saved; the others stay unset after TearDown.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      if (const char* v = getenv(name)) saved_.emplace_back(name, v);
      unsetenv(name);
    }
    plat::syslog::setObserverForTesting([this](int, std::string_view text) {
      std::lock_guard<std::mutex> hold(logMutex_);
      log_ += std::string(text) + "\n";
    });
  }
  void TearDown() override {
    // The observer captures this fixture, so it has to be removed before the fixture is destroyed.
    plat::syslog::setObserverForTesting(nullptr);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    for (auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

  std::string log() {
    std::lock_guard<std::mutex> hold(logMutex_);
    return log_;
  }

  plat::testing::ScopedPlatformRoot root_;
  std::vector<std::pair<std::string, std::string>> saved_;
  std::mutex logMutex_;
  std::string log_;
};

// One bus with a secret service on it for the suite, used as the session
// bus: GLib keeps the session bus it first opened for the process's life.
class SecretServiceTest : public SecretStoreTest {
 protected:
  static void SetUpTestSuite() {
    // Leaves bus_ null, which SetUp turns into a skip. A daemon that is installed but does not
    // come up fails the test instead.
    if (!have("dbus-daemon") || !have("gnome-keyring-daemon")) return;
    suiteRoot_ = new plat::testing::ScopedPlatformRoot();
    bus_ = new PrivateBus(suiteRoot_->path("/"));
    if (!bus_->address().empty()) secrets_ = new PrivateSecretService(suiteRoot_->path("/keyring"), bus_->address());
  }
  static void TearDownTestSuite() {
    // The daemon goes first, as it is connected to the bus and keeps its files under the suite's
    // root.
    delete secrets_;
    delete bus_;
    delete suiteRoot_;
    secrets_ = nullptr;
    bus_ = nullptr;
    suiteRoot_ = nullptr;
  }
  void SetUp() override {
    SecretStoreTest::SetUp();
    if (!bus_) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    ASSERT_TRUE(secrets_ && secrets_->ready());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  }
  void TearDown() override {
    if (secrets_) {
      // Has to run before the base TearDown, which unsets the address that leads to the suite's
      // service. After a skip secrets_ is null and nothing is called.
      SecretStore::shared().removeAllLogins();
      SecretStore::shared().removeAllTrustedKeys();
    }
    SecretStoreTest::TearDown();
  }

  static inline plat::testing::ScopedPlatformRoot* suiteRoot_ = nullptr;
  static inline PrivateBus* bus_ = nullptr;
  static inline PrivateSecretService* secrets_ = nullptr;
};

TEST_F(SecretServiceTest, APermanentLoginIsFoundByAFreshStorageAndRemovedFromIt) {
  URLCredentialStorage first;
  first.setCredential(URLCredential::withUser("ann", "pw of ann", URLCredential::Persistence::kPermanent),
                      space("members"));
  first.setCredential(URLCredential::withUser("bob", "pw of bob", URLCredential::Persistence::kSynchronizable),
                      space("staff"));

  URLCredentialStorage fresh;
  auto found = fresh.credentialsForProtectionSpace(space("members"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found["ann"].password, "pw of ann");
  EXPECT_EQ(fresh.defaultCredentialForProtectionSpace(space("staff"))->password, "pw of bob");
  // Same host and port but another realm: the realm is one of the attributes searched for, so
  // nothing matches.
  EXPECT_TRUE(fresh.credentialsForProtectionSpace(space("other")).empty());
  // The service holds them, under the user's name.
  EXPECT_EQ(SecretStore().logins(space("members")), (std::map<std::string, std::string>{{"ann", "pw of ann"}}));

  // The password is left empty: the store's removal matches on space and user name.
  fresh.removeCredential(URLCredential::withUser("ann", "", URLCredential::Persistence::kPermanent),
                         space("members"));
  EXPECT_TRUE(URLCredentialStorage().credentialsForProtectionSpace(space("members")).empty());
  first.removeAll();
  EXPECT_TRUE(SecretStore().logins(space("staff")).empty());
  // An empty log shows that no call fell back to memory after a failure.
  EXPECT_EQ(log(), "");
}

TEST_F(SecretServiceTest, ASessionOnlyLoginNeverReachesTheSecretService) {
  URLCredentialStorage storage;
  storage.setCredential(URLCredential::withUser("ann", "pw", URLCredential::Persistence::kForSession),
                        space("members"));
  EXPECT_TRUE(SecretStore().logins(space("members")).empty());
  EXPECT_TRUE(URLCredentialStorage().credentialsForProtectionSpace(space("members")).empty());
}

TEST_F(SecretServiceTest, AnAlwaysTrustExceptionHoldsForAFreshServiceForThatKeyOnly) {
  const ServerTrust trusted{"feeds.example.test", 8443, "sha256//AAAA"};
  // The temporary is gone after this statement, so the exception can be found again only through
  // the service.
  ServerTrustService().addException(trusted, "https");

  ServerTrustService fresh;
  EXPECT_EQ(fresh.evaluate(trusted, "https"), ServerTrustService::Decision::kAllow);
  // The store looks up by host, port and service, and the key is the stored secret. Here the
  // lookup finds the key ending in AAAA, which differs from BBBB; with port 443 below it finds
  // nothing. Both lead to asking the user.
  EXPECT_EQ(fresh.evaluate({"feeds.example.test", 8443, "sha256//BBBB"}, "https"),
            ServerTrustService::Decision::kAskUser);
  EXPECT_EQ(fresh.evaluate({"feeds.example.test", 443, "sha256//AAAA"}, "https"),
            ServerTrustService::Decision::kAskUser);
  fresh.removeAllExceptions();
  EXPECT_EQ(ServerTrustService().evaluate(trusted, "https"), ServerTrustService::Decision::kAskUser);
  EXPECT_EQ(log(), "");
}

// No service on the bus, no bus, or a bus that is gone: everything holds in
// the process's memory only, and at once (also after the service tests, with
// GLib still holding their bus).
TEST_F(SecretStoreTest, WithoutASecretServiceEverythingStaysInMemory) {
  enum class Bus { kNone, kWithoutTheName, kGone };
  for (Bus kind : {Bus::kNone, Bus::kWithoutTheName, Bus::kGone}) {
    // Puts the kind in failure messages: 0 for no bus, 1 for a bus without the name, 2 for a bus
    // that is gone.
    SCOPED_TRACE(int(kind));
    std::optional<PrivateBus> bus;
    if (kind == Bus::kWithoutTheName) {
      // Skips this kind alone; the other two need no daemon.
      if (!have("dbus-daemon")) continue;
      bus.emplace(root_.path("/"));
      setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    } else if (kind == Bus::kGone) {
      setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root_.path("/no-bus")).c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // Taken after the bus is up, so its start is not counted in the limit below.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SecretStore::shared().available());

    URLCredentialStorage storage;
    storage.setCredential(URLCredential::withUser("ann", "secret pw", URLCredential::Persistence::kPermanent),
                          space("members"));
    EXPECT_EQ(storage.defaultCredentialForProtectionSpace(space("members"))->password, "secret pw");
    // The same storage still answers from memory, while a new one finds nothing, as no service
    // took the login.
    EXPECT_TRUE(URLCredentialStorage().credentialsForProtectionSpace(space("members")).empty());

    const ServerTrust trusted{"feeds.example.test", 8443, "sha256//AAAA"};
    ServerTrustService trust;
    trust.addException(trusted, "https");
    EXPECT_EQ(trust.evaluate(trusted, "https"), ServerTrustService::Decision::kAllow);
    EXPECT_EQ(ServerTrustService().evaluate(trusted, "https"), ServerTrustService::Decision::kAskUser);
    // Far below the bus's 25 s call time-out: nothing waited for a service to start.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  // Only a bus that is gone is a failure worth a line, and it names no secret.
  EXPECT_NE(log().find("secret service:"), std::string::npos);
  // The log has gathered lines from all the kinds by now, so this covers each failure path taken
  // above.
  EXPECT_EQ(log().find("secret pw"), std::string::npos);
}

}  // namespace
