// plat::SystemPower: system sleep and wake messages, with the acknowledgement
// the system waits for before it sleeps.
//
// This machine's power source is simulated: the project's control command
// (`gx-power will-sleep | can-sleep | will-not-sleep | will-power-on |
// has-powered-on`) announces a power change to every process of the device
// through the system-wide notification centre, and waits for the answer of
// the acknowledging process. The real backend, systemd-logind's
// PrepareForSleep signal and its delay inhibitor lock on the system bus, is
// not built here.
//
// Wire (names of plat::SystemNotificationCenter, under the same root):
// - the command (announce()) sets the state word of kRequestNotification to
//   (identifier << 8 | kind) and posts it, the identifier one past the last
//   word's, in one step under the centre's lock: identifiers are positive and
//   increase per announcement, also for commands run at once;
// - a registered process answers by setting the state word of
//   kAcknowledgeNotification to the identifier and posting it.
//
// Contract:
// - Callbacks run on the main thread (from plat::RunLoop::main()), one
//   message at a time, in the order they were announced; a burst of
//   announcements that coalesce in the centre delivers only the last one.
// - deliver() hands a message to the registered callbacks on the calling
//   thread, as if it had been announced (for tests and for in-process
//   drivers). acknowledge() answers an identifier; every acknowledgement is
//   also recorded, the latest readable with acknowledgements() (tests read it).
// - Thread-safe; shared() is one per process, never destroyed.
//
//   auto& power = plat::SystemPower::shared();
//   auto token = power.registerForMessages([&](plat::SystemPower::Message kind, int64_t id) {
//     if (kind == plat::SystemPower::kWillSleep) power.acknowledge(id);
//   });
//   ...
//   power.unregister(token);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace plat {

class SystemPower {
 public:
  enum Message : int {
    kCanSleep = 1,      // may the system sleep? (answer at once)
    kWillSleep = 2,     // the system will sleep once acknowledged
    kWillNotSleep = 3,  // the sleep announced before will not happen
    kWillPowerOn = 4,   // the system is waking
    kHasPoweredOn = 5,  // the system is fully awake
  };
  using Callback = std::function<void(Message kind, int64_t identifier)>;
  // Never 0.
  using Token = uint64_t;

  static constexpr const char* kRequestNotification = "com.zarvo.platform.power.request";
  static constexpr const char* kAcknowledgeNotification = "com.zarvo.platform.power.acknowledge";

  static SystemPower& shared();

  // 0 when the system-wide observation cannot be set up; no messages then.
  Token registerForMessages(Callback callback);
  void unregister(Token token);

  // Tells the announcer that the change `identifier` may happen.
  void acknowledge(int64_t identifier);
  // The last kKeptAcknowledgements identifiers acknowledged by this process,
  // oldest first.
  static constexpr size_t kKeptAcknowledgements = 256;
  std::vector<int64_t> acknowledgements() const;
  void clearAcknowledgementsForTesting();

  // Calls the registered callbacks now, on this thread.
  void deliver(Message kind, int64_t identifier);

  // Announces `kind` to every process of the device; its identifier, or
  // nullopt when the notification folder cannot be written.
  static std::optional<int64_t> announce(Message kind);

  // The state word that announces (kind, identifier), and back.
  static uint64_t encodeRequest(Message kind, int64_t identifier);
  static bool decodeRequest(uint64_t word, Message& kind, int64_t& identifier);

 private:
  void onRequest();

  mutable std::mutex mutex_;
  Token nextToken_ = 1;
  std::map<Token, Callback> callbacks_;
  uint64_t observer_ = 0;
  std::vector<int64_t> acknowledged_;
};

}  // namespace plat
