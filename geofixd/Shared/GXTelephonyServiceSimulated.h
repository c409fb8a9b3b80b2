// GXTelephonyServiceSimulated: the telephony service that can be driven from
// injected cells instead of the radio. The adapter creates it as the one
// instance vended as "GXTelephonyService".
//
// Contract:
// - While no simulation runs every override hands the call to the real
//   service; clients see no difference.
// - While simulating, the real service's notifications are held back; the
//   queries answer from the current simulated cell and the forced
//   registration status. Start and stop each post
//   "kGXTelephonyServiceSimulatedNotification" (no info, not kept).
// - Injected cells fall due on the timeline of the injected data, shifted so
//   that the earliest of a batch queued on an empty list is due at the moment
//   of queuing. One cell becomes current per check; each posts the server's
//   registration-cell-changed notification with an empty dictionary. A silo
//   timer runs the next check when the next cell is due; it is parked while
//   no simulation runs.
// - Injected data (pending and current cells, forced registration) survives
//   stop and start.
// - The simulation operations may be called from any thread: each runs
//   synchronously in the service's silo under the notifier's mutex.
//
//   auto* sim = GXTelephonyServiceSimulated::instance();
//   GXTelephonyServiceSimulated::SimulatedCellMap cells{{0.0, {310, 410, 7, 99}}};
//   sim->appendSimulatedCells(cells);
//   sim->startSimulation();
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "geofixd/Shared/GXTelephonyService.h"

class GXTelephonyServiceSimulated : public GXTelephonyService {
 public:
  struct SimulatedCell {
    int32_t mcc = -1;
    int32_t mnc = -1;
    int32_t lac = -1;
    int32_t ci = -1;
    bool operator==(const SimulatedCell&) const = default;
  };
  // Time (seconds on the injected data's timeline) -> cell.
  using SimulatedCellMap = std::multimap<double, SimulatedCell>;
  using Clock = std::function<double()>;

  static constexpr const char* kSimulationNotification = "kGXTelephonyServiceSimulatedNotification";

  // Runs inside `silo`; the real service's construction comes first. `clock`
  // gives the reference time (tests pass their own).
  GXTelephonyServiceSimulated(std::shared_ptr<GXSilo> silo, int hardwareType, Clock clock = {});
  ~GXTelephonyServiceSimulated() override;

  // Makes sure the vendor runs "GXTelephonyService" and returns the instance
  // its construction recorded (null when it cannot run).
  static GXTelephonyServiceSimulated* instance();

  void startSimulation();
  void stopSimulation();
  void setRegistered(const bool& registered);
  void appendSimulatedCells(const SimulatedCellMap& cells);
  // Empties the pending cells; the current cell and the timer stay.
  void clearSimulatedCells();
  // Applies the next due cell now (what the timer does when it fires).
  void checkNextCell();
  // The cell timer's next fire time (kNever: parked); for diagnostics.
  double nextCellCheckTime();

  // ---- overrides ----
  bool getRegistrationStatus(std::string& status) override;
  bool getServingMcc(int32_t& mcc) override;
  bool getLastKnownServingMcc(int32_t& mcc) override;
  bool getServingMnc(int32_t& mnc) override;
  bool getServingCellLacCi(int32_t& lac, int32_t& ci) override;
  bool isSimulationActive() override;
  // The same, callable from any thread.
  bool isSimulating();
  void notifyClients(const std::string& name, const plat::ValueRef& info) override;
  void notifyAllClients(const std::string& name, const plat::ValueRef& info) override;
  // The current simulated cell; false while not simulating or before the
  // first cell.
  virtual bool getServingCell(SimulatedCell& cell);

 protected:
  double now() const override;

 private:
  // Publishes only while simulating (forced) or only while not (real events).
  void notifyClients(const std::string& name, const plat::ValueRef& info, const bool& forced);
  void sendSimulationNotification();
  void checkNextCell_nl();

  Clock fClock;
  bool fSimulating = false;
  bool fRegistered = true;
  SimulatedCell fCurrentCell;
  SimulatedCellMap fPendingCells;
  double fTimeOffset = 0;
  std::shared_ptr<GXTimer> fCellTimer;
};
