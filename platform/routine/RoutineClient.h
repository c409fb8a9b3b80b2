// plat::routine::RoutineClient: the daemon's client of the routine daemon
// (habitd), which Linux lacks: places of interest, routine modes, predicted
// places, visit and scenario-trigger monitoring, over the named stream
// channel "com.zarvo.habitd" (messages in RoutineWire.h).
//
// Contract: made with the serial queue on which every reply and handler
// runs. It connects on first use and again after the routine daemon went
// away; monitoring asked for is asked again on each new connection. A fetch
// that cannot reach habitd, or that it refuses, replies at once with an
// error text (mode -1, no places). Replies and messages are checked
// (RoutineWire.h): what is dropped goes to the warning handler. Thread safe.
//
//   auto client = plat::routine::RoutineClient::create(queue, [](const std::string& w) { log(w); });
//   client->fetchRoutineMode(lat, lon, [](int32_t mode, const std::string& error) {});
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/routine/RoutineWire.h"

namespace plat {
class SerialQueue;
namespace ipc {
class StreamConnection;
}
}  // namespace plat

namespace plat::routine {

class RoutineClient : public std::enable_shared_from_this<RoutineClient> {
 public:
  using Warn = std::function<void(const std::string& warning)>;
  using ModeReply = std::function<void(int32_t mode, const std::string& error)>;
  using PlacesReply = std::function<void(std::vector<wire::Place> places, const std::string& error)>;
  // A visit, or none with an error text.
  using VisitHandler = std::function<void(std::optional<wire::Visit> visit, const std::string& error)>;
  using TriggerHandler = std::function<void(std::optional<int32_t> type, const std::string& error)>;

  static std::shared_ptr<RoutineClient> create(std::shared_ptr<SerialQueue> queue, Warn warn);
  ~RoutineClient();
  RoutineClient(const RoutineClient&) = delete;
  RoutineClient& operator=(const RoutineClient&) = delete;

  void fetchRoutineMode(double latitude, double longitude, ModeReply reply);
  void fetchPlacesNear(double latitude, double longitude, double distance, PlacesReply reply);
  void fetchPlacesOfType(int32_t type, PlacesReply reply);
  void fetchAllPlaces(PlacesReply reply);
  void fetchNextPredictedPlaces(double latitude, double longitude, double start, double interval, PlacesReply reply);
  void fetchPredictedPlaces(double date, PlacesReply reply);

  void startVisits(VisitHandler handler);
  void stopVisits();
  void startScenarioTrigger(int32_t type, TriggerHandler handler);
  void stopScenarioTrigger(int32_t type);

 private:
  RoutineClient(std::shared_ptr<SerialQueue> queue, Warn warn);
  // The connection, made when there is none; null when habitd is away.
  std::shared_ptr<ipc::StreamConnection> connection();
  void onMessage(const std::string& name, const ValueRef& info);
  void request(const char* name, ValueRef info, std::function<void(ValueRef reply, const std::string& error)> done);
  void fetchPlaces(const char* name, ValueRef info, PlacesReply reply);
  void warnAll(const std::vector<std::string>& problems);

  std::shared_ptr<SerialQueue> fQueue;
  Warn fWarn;
  std::mutex fMutex;
  std::shared_ptr<ipc::StreamConnection> fConnection;
  VisitHandler fVisits;
  std::map<int32_t, TriggerHandler> fTriggers;
};

}  // namespace plat::routine
