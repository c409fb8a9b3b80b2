/*
 * Checks who loses a place at the limit, when newcomers are refused, how often notes are logged,
 * who is exempt, and that tickets survive their limits. The fixture holds the tickets as a
 * listener would, and its closers drop them again, so each eviction also runs the ticket's release
 * path.
 */
#include "platform/ipc/PeerLimits.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat::ipc {
namespace {

constexpr uid_t kAlice = 40001;
constexpr uid_t kBob = 40002;

struct Fixture {
  explicit Fixture(size_t limit, std::chrono::milliseconds noteInterval = std::chrono::minutes(1)) {
    PeerLimits::Settings settings;
    settings.maxConnectionsPerUser = limit;
    settings.noteInterval = noteInterval;
    // The logger and the closers capture this, so a fixture must stay where it was built.
    limits = PeerLimits::create(settings, [this](const std::string& s) { notes.push_back(s); });
  }
  // A counted connection whose closer records it and gives its place back.
  std::shared_ptr<PeerLimits::Ticket> open(uid_t uid, int id) {
    auto ticket = limits->admit(uid);
    if (!ticket) return nullptr;
    ticket->setCloser([this, id] {
      closed.push_back(id);
      // Usually drops the last copy of the ticket, which locks the limits' mutex in its
      // destructor; this would hang if admit ran closers under that lock.
      held.erase(id);
    });
    held[id] = ticket;
    return ticket;
  }
  std::shared_ptr<PeerLimits> limits;
  std::vector<std::string> notes;
  std::vector<int> closed;
  std::map<int, std::shared_ptr<PeerLimits::Ticket>> held;
};

TEST(PeerLimitsTest, AUserAtTheLimitLosesItsLongestIdleConnectionAndNobodyElses) {
  Fixture f(3);
  f.open(kBob, 100);
  f.open(kAlice, 1);
  f.open(kAlice, 2);
  f.open(kAlice, 3);
  // Touching 1 and 3 leaves 2 with the oldest activity, although 1 was opened before it.
  f.held[1]->noteActivity();
  f.held[3]->noteActivity();
  ASSERT_TRUE(f.open(kAlice, 4));
  EXPECT_EQ(f.closed, std::vector<int>{2});
  EXPECT_EQ(f.limits->connectionsOf(kAlice), 3u);
  // Each newcomer keeps Alice at her limit; Bob still gets in.
  for (int id = 5; id < 20; ++id) ASSERT_TRUE(f.open(kAlice, id));
  EXPECT_EQ(f.limits->connectionsOf(kAlice), 3u);
  ASSERT_TRUE(f.open(kBob, 101));
  EXPECT_EQ(f.limits->connectionsOf(kBob), 2u);
  EXPECT_EQ(f.held.count(100), 1u);
  // Sixteen closings, one note.
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_NE(f.notes[0].find("uid 40001"), std::string::npos) << f.notes[0];
}

TEST(PeerLimitsTest, BusyConnectionsStayAndTheNewcomerIsRefusedWithOneNotePerInterval) {
  // Ten refusals follow in each round: a minute's interval lets only the first note through, while
  // zero lets through all ten.
  for (auto interval : {std::chrono::milliseconds(60000), std::chrono::milliseconds(0)}) {
    Fixture f(2, interval);
    f.open(kAlice, 1)->setBusy(true);
    f.open(kAlice, 2)->setBusy(true);
    for (int id = 3; id < 13; ++id) EXPECT_FALSE(f.open(kAlice, id));
    EXPECT_TRUE(f.closed.empty());
    EXPECT_EQ(f.notes.size(), interval.count() == 0 ? 10u : 1u);
    // A connection without a closer yet is never chosen either.
    f.held[1]->setBusy(false);
    f.held.erase(2);  // gone: its place is free
    // Takes the place left by 2 without closing anything. The user is then full again with 1, idle
    // and closable, and this ticket, which has no closer, so opening 20 can only close 1.
    auto bare = f.limits->admit(kAlice);
    ASSERT_TRUE(bare);
    ASSERT_TRUE(f.open(kAlice, 20));
    EXPECT_EQ(f.closed, std::vector<int>{1});
  }
}

TEST(PeerLimitsTest, RootAndTheProcessOwnUserAreNeverCounted) {
  Fixture f(1);
  std::vector<std::shared_ptr<PeerLimits::Ticket>> tickets;
  for (uid_t uid : {uid_t{0}, ::geteuid()}) {
    for (int i = 0; i < 5; ++i) {
      auto t = f.limits->admit(uid);
      ASSERT_TRUE(t);
      // An uncounted ticket discards its closer, so the failure inside would show only if the user
      // were counted after all.
      t->setCloser([&] { FAIL() << "an exempt connection was closed"; });
      tickets.push_back(t);
    }
    EXPECT_EQ(f.limits->connectionsOf(uid), 0u);
  }
  EXPECT_TRUE(f.notes.empty());
}

TEST(PeerLimitsTest, TicketsOutliveTheirLimits) {
  Fixture f(1);
  auto t = f.open(kAlice, 1);
  f.held.clear();
  // Destroys the limits while t still holds its entry. The calls below touch only that entry, and
  // the destructor finds no limits to release to.
  f.limits.reset();
  t->noteActivity();
  t->setBusy(true);
  t.reset();
}

}  // namespace
}  // namespace plat::ipc
