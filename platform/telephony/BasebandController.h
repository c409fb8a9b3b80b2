// plat::telephony::BasebandController: a reference to the baseband
// controller of the stand-in telephony server, through which the baseband's
// messages reach a client (reset started 0xE3FF8000, reset ended
// 0xE3FF8001).
//
// Contract: create() answers null while no telephony server runs (the
// device has no baseband to talk to). A reference registered with
// registerForMessages() receives every message the server sends
// (TelephonyServer::postBasebandMessage, or the recording's timeline) as a
// task of the main queue, so callbacks run on the main thread while it runs
// the run loop; none arrives once the reference is gone. Thread safe.
//
//   auto baseband = plat::telephony::BasebandController::create();
//   if (baseband) baseband->registerForMessages([](uint32_t type, int64_t) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace plat::telephony {

inline constexpr uint32_t kBasebandResetStarted = 0xE3FF8000u;
inline constexpr uint32_t kBasebandResetEnded = 0xE3FF8001u;

class BasebandController : public std::enable_shared_from_this<BasebandController> {
 public:
  using Callback = std::function<void(uint32_t messageType, int64_t argument)>;

  static std::shared_ptr<BasebandController> create();
  ~BasebandController();
  BasebandController(const BasebandController&) = delete;
  BasebandController& operator=(const BasebandController&) = delete;

  // False for an empty callback or when one is registered already.
  bool registerForMessages(Callback callback);

  // The server's side: queues `messageType` to every registered reference.
  static void deliver(uint32_t messageType, int64_t argument = 0);

 private:
  BasebandController() = default;

  std::mutex fMutex;
  Callback fCallback;
  bool fRegistered = false;
};

}  // namespace plat::telephony
