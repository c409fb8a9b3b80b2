// plat::ipc::PeerLimits: how many connections each user may hold on the
// listening sockets of a process, shared by all of them (StreamListener,
// SeqpacketPort).
//
// Every accepted peer asks admit() for a place under its uid. Root and the
// process's own user are exempt. A user at maxConnectionsPerUser loses the
// connection of theirs that has been idle longest (nothing received, no
// request being served) to make room; when every one of them is busy the
// newcomer is refused. One user's connections never take another user's
// places. Closing and refusing are noted through the logger at most once per
// user per noteInterval, with what happened since the last note, so a peer
// that keeps trying does not grow the log.
//
// Message-port connections that have sent nothing for portIdleTimeout are
// closed by their port (SeqpacketPort reads the setting at accept).
//
// The process's limits are shared(); a process configures them once at
// start, before its listeners accept (the daemon from its settings).
// Thread-safe. The closer of a connection runs on the thread that calls
// admit() (the reactor's), never under the limits' lock.
//
//   plat::ipc::PeerLimits::shared().configure(settings, [](const std::string& s) { log(s); });
//   auto ticket = plat::ipc::PeerLimits::shared().admit(peer.uid());
//   if (!ticket) refuse(); else ticket->setCloser([] { close(); });
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace plat::ipc {

class PeerLimits : public std::enable_shared_from_this<PeerLimits> {
 public:
  struct Settings {
    size_t maxConnectionsPerUser = 256;
    std::chrono::milliseconds portIdleTimeout{std::chrono::seconds(60)};  // zero: none
    std::chrono::milliseconds noteInterval{std::chrono::minutes(1)};
  };
  using Logger = std::function<void(const std::string&)>;
  using Clock = std::chrono::steady_clock;

  // A connection's place; released when the last copy goes.
  class Ticket {
   public:
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    // How the limits end this connection to make room for a newer one of
    // the same user. Until it is set the connection is never chosen.
    void setCloser(std::function<void()> closer);
    // Bytes arrived from the peer.
    void noteActivity();
    // A request is being served (a busy connection is not closed for room).
    void setBusy(bool busy);

    struct Entry;
    explicit Ticket(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}

   private:
    std::shared_ptr<Entry> entry_;
  };

  static std::shared_ptr<PeerLimits> create(Settings settings, Logger logger);
  static PeerLimits& shared();

  void configure(Settings settings, Logger logger);
  Settings settings() const;

  // Null when the connection is refused. Exempt users get a ticket that
  // counts nowhere.
  std::shared_ptr<Ticket> admit(uid_t uid);
  // Connections counted for `uid` now.
  size_t connectionsOf(uid_t uid) const;

  PeerLimits(Settings settings, Logger logger);

 private:
  friend class Ticket;
  struct User;
  void release(Ticket::Entry& entry);
  std::string note(uid_t uid, User& user);

  mutable std::mutex mutex_;
  Settings settings_;
  Logger logger_;
  uid_t self_;
  std::unordered_map<uid_t, std::shared_ptr<User>> users_;
};

}  // namespace plat::ipc
