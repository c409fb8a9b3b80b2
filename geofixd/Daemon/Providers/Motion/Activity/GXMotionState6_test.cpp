#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState6.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using A = GXMotionActivity;
using N = GXMotionState_Type::Notification;
using Sample = GXMotionState6::Sample;
namespace rec = plat::hid::testing;

// Namespace-scope initialisers run in order of definition within a file, so the platform root
// environment is created before the service table below it. Keep that order.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] { GXDaemonServices::registerClasses(); }));

// Only `x` normally varies. `y` and `z` keep their defaults, so an interpolated sample differs
// from its neighbours in `x` and time alone.
Sample sample(double t, float x, float y = 0.1f, float z = -1.0f) {
  Sample s{t, {}};
  s.acceleration.x = x;
  s.acceleration.y = y;
  s.acceleration.z = z;
  return s;
}

// `n` samples `step` apart from `t0`; x grows with the index so that an
// interpolated value shows where it was taken.
std::vector<Sample> batch(double t0, double step, int n, int firstIndex = 0) {
  // Times are computed as `t0 + i * step` rather than summed, so rounding does not build up.
  // `batch(1, 0.01, 10)` runs from 1.00 to 1.09. A `firstIndex` of 10 continues the `x` ramp of a
  // preceding batch of ten, from 0.10 to 0.19.
  std::vector<Sample> out;
  for (int i = 0; i < n; ++i) out.push_back(sample(t0 + i * step, 0.01f * static_cast<float>(firstIndex + i)));
  return out;
}

// Address and name are the same for each type, so a change in the service's answer can come only
// from `type` or from the notification it is sent with.
GXBluetoothService_Type::NotificationData device(uint32_t type) {
  GXBluetoothService_Type::NotificationData d;
  d.device.address = "00:11:22:33:44:55";
  d.device.name = "device";
  d.device.deviceType = type;
  return d;
}

// The service over an accelerometer of its own on a recording the test
// writes (no sample reaches it unless the test moves the clock), with
// clients in the service's silo.
struct Service {
  // Members are built top to bottom and destroyed in reverse, so the clock exists before anything
  // that may read the time and outlives it too.
  plat::ManualClock clock;
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXMotionState6TestSilo");
  std::unique_ptr<GXSensorStandInFixture::StandIn> standIn;
  std::unique_ptr<GXAccelerometer> accelerometer;
  std::unique_ptr<GXMotionState6> service;
  // Slots are emptied and not erased on unsubscribing, so an index returned by `subscribe` stays
  // valid for the fixture's lifetime.
  std::vector<std::unique_ptr<GXMotionState_Type::Client>> clients;
  // Pairs of notification number and activity in order of delivery, from all clients together. The
  // callbacks append in the silo; the test thread reads after a drain.
  std::vector<std::pair<int32_t, A>> received;

  Service() {
    // Once per process: services the inputs started (the client manager)
    // read the platform's caches on their own threads.
    static const bool device = [] {
      GXSensorStandInFixture::useDevice(true);
      return true;
    }();
    (void)device;
    rec::RecordingSpec spec;
    spec.sensors = {rec::kAccelerometer};
    standIn = std::make_unique<GXSensorStandInFixture::StandIn>(rec::writeRecording("/var/rec", spec));
    accelerometer = std::make_unique<GXAccelerometer>(standIn->sensors.get());
    in([&] { service = std::make_unique<GXMotionState6>(silo, accelerometer.get()); });
  }
  // Takes down users before what they use: clients hold a raw pointer to the service, and the
  // service one to the accelerometer. The drain between lets callbacks already queued finish while
  // `this` and the service still exist. Leaving it to the members' own destructors would keep the
  // order but run the clients' and the service's teardown outside the silo.
  ~Service() {
    in([&] { clients.clear(); });
    drain();
    in([&] { service.reset(); });
    accelerometer.reset();
    standIn.reset();
  }
  // Returns only after `f` has run, which is why the lambdas may capture locals by reference. A
  // fatal assertion inside `f` leaves only `f`; the test body goes on after the call.
  template <class F>
  void in(F f) {
    silo->sync(f);
  }
  // An empty block waits for work queued before it. Repeating it covers a delivery that itself
  // queues another block, up to three rounds; a longer chain would need more rounds.
  void drain() {
    for (int i = 0; i < 3; ++i) in([] {});
  }
  // A client of `n`; its index in `clients`.
  size_t subscribe(N n) {
    // Creation and registration happen in one silo block, so no batch can come between them. The
    // drain that follows also brings in whatever the registration itself delivers, such as the
    // unknown a client of 3 gets at once.
    in([&] {
      auto client = std::make_unique<GXMotionState_Type::Client>(
          service.get(), silo,
          [this](int32_t, const N& notification, const GXMotionState_Type::NotificationData& d, void*) {
            received.emplace_back(static_cast<int32_t>(notification), d.activity);
          },
          this);
      client->registerForNotification(n);
      clients.push_back(std::move(client));
    });
    drain();
    return clients.size() - 1;
  }
  void unsubscribe(size_t index) {
    // Destroying the client is what ends its registration. When it was the last sensing client,
    // this also stops the accelerometer and publishes unknown, which the drain then delivers to
    // those still listening.
    in([&] { clients[index].reset(); });
    drain();
  }
  int32_t reportInterval() { return standIn->lastSet(GXEvhidManager::kEventTypeAccelerometer, "ReportInterval"); }
  // Calls the handler directly and bypasses the dispatcher, so batches may have any size or rate,
  // and they reach the classifier even when no client has started sensing.
  void feed(const std::vector<Sample>& samples) {
    in([&] { service->onAccelerometerData(samples.data(), samples.size()); });
    drain();
  }
  // Keeps the order of delivery, so `back()` is the latest activity heard on that notification.
  // Call it after a drain, as it reads the list outside the silo.
  std::vector<A> of(int32_t notification) const {
    std::vector<A> out;
    for (const auto& [n, a] : received)
      if (n == notification) out.push_back(a);
    return out;
  }
  // A car connected: the next batch reads the classifier's unknown as driving.
  void knownActivity() {
    // The connection must come before the batch, or the classifier's low-confidence unknown would
    // stay unknown. The batch ends at 1.09, so batches fed afterwards need later timestamps to
    // follow on.
    in([&] { service->onBluetoothNotification(GXBluetoothService_Type::kNotificationConnect, device(22)); });
    feed(batch(1, 0.01, 10));
  }
};

TEST(GXMotionState6Resampler, BatchesNear70HzLieOnOneGridAcrossBatches) {
  Service s;
  const double t0 = 500;
  const std::vector<Sample> first = batch(t0, 1.0 / 70, 10);
  std::vector<Sample> out;
  s.in([&] {
    ASSERT_TRUE(s.service->prepareBatch(first.data(), first.size(), out));
    // Ten samples at 70 Hz span 9/70 = 0.1286 s, so the grid times 0, 0.02 and so on to 0.12 fit:
    // seven outputs. The next one, 0.14, lies past the last input and has to wait for the next
    // batch.
    ASSERT_EQ(out.size(), 7u);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i].timestamp, t0 + 0.02 * static_cast<double>(i), 1e-9) << i;
    // The first output is the first input.
    EXPECT_EQ(out[0].acceleration.x, first[0].acceleration.x);
    EXPECT_EQ(out[0].acceleration.z, first[0].acceleration.z);
    // Linear between the two inputs around each grid time (x = 0.01 × index).
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i].acceleration.x, 0.01 * 0.02 * 70 * static_cast<double>(i), 1e-5) << i;
    EXPECT_NEAR(s.service->lastOutputTime(), t0 + 0.12, 1e-9);

    // Starts at 10/70 = 0.1429 s, after the pending grid time 0.14. That output can be
    // interpolated only between the first batch's last sample, at 0.1286, and this batch's first,
    // so the service has to keep both the previous sample and the last output time between calls.
    const std::vector<Sample> second = batch(t0 + 10.0 / 70, 1.0 / 70, 10, 10);
    ASSERT_TRUE(s.service->prepareBatch(second.data(), second.size(), out));
    ASSERT_FALSE(out.empty());
    EXPECT_NEAR(out[0].timestamp, t0 + 0.14, 1e-9);
    for (size_t i = 1; i < out.size(); ++i) EXPECT_NEAR(out[i].timestamp - out[i - 1].timestamp, 0.02, 1e-9);
    EXPECT_LE(out.size(), second.size());
  });
}

TEST(GXMotionState6Resampler, OtherRatesPassAndAStepBackCutsTheBatch) {
  struct Case {
    const char* name;
    std::vector<Sample> in;
    size_t kept;  // leading samples passed unchanged
  };
  // The fourth sample moves from 20.03 to 20.019, just before the third at 20.02. Samples 0 to 2
  // are kept, and everything from the step on is discarded, even the later samples whose times are
  // in order again.
  std::vector<Sample> stepBack = batch(20, 0.01, 10);
  stepBack[3].timestamp = stepBack[2].timestamp - 0.001;
  // Equal neighbours are not a step back. They matter only to the resampler, which this 100 Hz
  // batch never enters.
  std::vector<Sample> equal = batch(30, 0.01, 10);
  equal[5].timestamp = equal[4].timestamp;
  // 60 and 80 Hz lie on either side of the band from 64 to 73 Hz, so both pass as they are. A
  // single sample has no interval to take a rate from and passes too.
  const Case cases[] = {
      {"100 Hz", batch(0, 0.01, 10), 10},
      {"50 Hz", batch(10, 0.02, 10), 10},
      {"a step back at the fourth", stepBack, 3},
      {"equal times pass the order check", equal, 10},
      {"one sample", batch(40, 0.01, 1), 1},
      {"80 Hz", batch(50, 1.0 / 80, 10), 10},
      {"60 Hz", batch(60, 1.0 / 60, 10), 10},
  };
  for (const Case& c : cases) {
    // A new service for each case, so that no previous sample or grid is carried over from the
    // case before.
    Service s;
    GXLogCapture log;
    std::vector<Sample> out;
    s.in([&] { EXPECT_TRUE(s.service->prepareBatch(c.in.data(), c.in.size(), out)) << c.name; });
    ASSERT_EQ(out.size(), c.kept) << c.name;
    for (size_t i = 0; i < c.kept; ++i) {
      EXPECT_EQ(out[i].timestamp, c.in[i].timestamp) << c.name;
      EXPECT_EQ(out[i].acceleration.x, c.in[i].acceleration.x) << c.name;
    }
    const bool cut = c.kept < c.in.size();
    // The count in the message is that of the batch as it arrived, 10, not of the samples kept.
    EXPECT_EQ(log.text().find("not montonically increasing in 10 samples") != std::string::npos, cut) << c.name;
    // Still the initial -1: a batch that passes unchanged neither starts nor moves the grid.
    s.in([&] { EXPECT_EQ(s.service->lastOutputTime(), -1) << c.name; });
  }
}

TEST(GXMotionState6Resampler, ATimeTheGridMeetsTwiceDropsTheBatch) {
  Service s;
  // Dense at first and then one late sample: 70 per second on average, so
  // the grid lags behind the last sample...
  std::vector<Sample> first = batch(100, 0.001, 9);
  // Ten samples over 9/70 s make nine intervals and an average of 70 Hz, inside the band although
  // no single spacing is near 1/70 s.
  first.push_back(sample(100 + 9.0 / 70, 0.5f));
  // ...which the next batch repeats.
  std::vector<Sample> second{sample(first.back().timestamp, 0.6f)};
  // The loop's first sample has the same time as the one already there, so the tail of the first
  // batch and the head of this one share one timestamp. Nine intervals over 8/62 = 0.129 s give
  // about 69.8 Hz, which keeps the batch in the band and sends it to the resampler.
  for (const Sample& x : batch(first.back().timestamp, 1.0 / 62, 9)) second.push_back(x);
  GXLogCapture log;
  std::vector<Sample> out;
  s.in([&] {
    ASSERT_TRUE(s.service->prepareBatch(first.data(), first.size(), out));
    // Outputs at 100 and 100.02 only. The dense samples end at 100.008, before the second grid
    // time, and the late sample may yield no more than one output. The grid is left at 100.02
    // while the input has reached 100.129.
    EXPECT_EQ(out.size(), 2u);
    // The next grid time, 100.04, is already behind these samples, so the resampler is asked for a
    // value between two inputs with the same time. There is no interval to interpolate over, and
    // the whole batch is refused with nothing in `out`.
    EXPECT_FALSE(s.service->prepareBatch(second.data(), second.size(), out));
    EXPECT_TRUE(out.empty());
  });
  EXPECT_THAT(log.text(), HasSubstr("Accelerometer samples with the same timestamp"));
}

TEST(GXMotionState6, ACarPushesLowConfidenceStatesTowardsDriving) {
  struct Case {
    int32_t type, confidence, exitState;
    int32_t wantType, wantConfidence;
  };
  // In these rows a non-zero exit state blocks the change. Slow walking, frozen and static give
  // way below high confidence, unknown only at low. Frozen and static turn into their in-vehicle
  // forms, the others into driving, and a low confidence that is overridden rises to medium.
  // Walking and running stay as they are.
  const Case cases[] = {
      {A::kTypeWalkingSlow, A::kConfidenceHigh, 0, A::kTypeWalkingSlow, A::kConfidenceHigh},
      {A::kTypeWalkingSlow, A::kConfidenceMedium, 0, A::kTypeDriving, A::kConfidenceMedium},
      {A::kTypeWalkingSlow, A::kConfidenceLow, 1, A::kTypeWalkingSlow, A::kConfidenceLow},
      {A::kTypeUnknown, A::kConfidenceLow, 0, A::kTypeDriving, A::kConfidenceMedium},
      {A::kTypeUnknown, A::kConfidenceMedium, 0, A::kTypeUnknown, A::kConfidenceMedium},
      {A::kTypeUnknown, A::kConfidenceLow, 2, A::kTypeUnknown, A::kConfidenceLow},
      {A::kTypeFrozen, A::kConfidenceMedium, 0, A::kTypeInVehicleFrozen, A::kConfidenceMedium},
      {A::kTypeStatic, A::kConfidenceLow, 0, A::kTypeInVehicleStatic, A::kConfidenceMedium},
      {A::kTypeStatic, A::kConfidenceHigh, 0, A::kTypeStatic, A::kConfidenceHigh},
      {A::kTypeDriving, A::kConfidenceLow, 0, A::kTypeDriving, A::kConfidenceMedium},
      {A::kTypeInVehicleStatic, A::kConfidenceLow, 0, A::kTypeInVehicleStatic, A::kConfidenceMedium},
      {A::kTypeWalking, A::kConfidenceLow, 0, A::kTypeWalking, A::kConfidenceLow},
      {A::kTypeRunning, A::kConfidenceMedium, 0, A::kTypeRunning, A::kConfidenceMedium},
  };
  for (const Case& c : cases) {
    A a = A::getInit();
    a.type = c.type;
    a.confidence = c.confidence;
    a.exitState = c.exitState;
    GXLogCapture log;
    // Static, so it needs no service, silo or connected car; whether a car is connected is for the
    // caller to check.
    GXMotionState6::overrideContextWithDriving(a);
    EXPECT_EQ(a.type, c.wantType) << c.type << "/" << c.confidence << "/" << c.exitState;
    EXPECT_EQ(a.confidence, c.wantConfidence) << c.type << "/" << c.confidence << "/" << c.exitState;
    // A raised confidence counts as a change even when the type stays, as in driving from low to
    // medium, and is logged as well.
    const bool changed = c.type != c.wantType || c.confidence != c.wantConfidence;
    EXPECT_EQ(log.text().find("MotionState,overriding state") != std::string::npos, changed) << c.type;
  }
}

TEST(GXMotionState6, OnlyACarDeviceKeepsTheServiceInTheCar) {
  struct Step {
    int32_t notification;
    uint32_t deviceType;
    bool inCar;
  };
  // The steps run on one service, so each starts from the flag the step before left. The latest
  // connection decides: a headset clears the flag although the car never disconnected. The last
  // step starts with the flag clear and would set it if that notification were treated as a
  // connection.
  const std::vector<Step> steps = {
      {GXBluetoothService_Type::kNotificationConnect, 22, true},
      {GXBluetoothService_Type::kNotificationConnect, 1028, false},  // a headset after the car
      {GXBluetoothService_Type::kNotificationConnect, 17, true},
      {GXBluetoothService_Type::kNotificationDisconnect, 17, false},
      {GXBluetoothService_Type::kNotificationConnect, 16, false},
      {GXBluetoothService_Type::kNotification2WayAudioConnect, 22, false},  // not followed
  };
  Service s;
  s.subscribe(GXMotionState_Type::kNotificationMovementFine);
  for (const Step& step : steps) {
    s.in([&] {
      s.service->onBluetoothNotification(step.notification, device(step.deviceType));
      EXPECT_EQ(s.service->inCar(), step.inCar) << step.notification << "/" << step.deviceType;
    });
  }
  // In the car, a batch publishes the activity pushed to driving, marked as
  // connected; out of it, the classifier's own.
  s.knownActivity();
  ASSERT_FALSE(s.of(1).empty());
  EXPECT_EQ(s.of(1).back().type, A::kTypeDriving);
  EXPECT_TRUE(s.of(1).back().isVehicleConnected);
  // The published activity carries the time of the batch's last sample, 1 + 9 × 0.01.
  EXPECT_NEAR(s.of(1).back().timestamp, 1.09, 1e-9);
  s.in([&] { s.service->onBluetoothNotification(GXBluetoothService_Type::kNotificationDisconnect, device(22)); });
  // Only the disconnection separates this batch from the previous one in kind, so the different
  // type and the cleared vehicle mark both come from the car flag.
  s.feed(batch(2, 0.01, 10));
  EXPECT_NE(s.of(1).back().type, A::kTypeDriving);
  EXPECT_FALSE(s.of(1).back().isVehicleConnected);
}

// One entry of a recorded stack, due at `time`. Event 1 is a connection and gets event type 0; the
// disconnection, 12, gets 1.
plat::ValueRef serviceEvent(double time, int event, uint32_t type) {
  using V = plat::Value;
  // Adding 10 to the remainder keeps the last pair at two digits and gives the types used here
  // different devices: 22 ends in 32, 1028 in 48 and 17 in 27.
  const std::string address = "00:11:22:33:44:" + std::to_string(10 + type % 90);
  plat::ValueRef device = V::dictionary({{"Address", V::string(address)},
                                         {"Name", V::string("device")},
                                         {"DefaultName", V::string("device")},
                                         {"DeviceType", V::int32(static_cast<int32_t>(type))},
                                         {"DeviceClass", V::int32(0)}});
  return V::dictionary({{"Time", V::float64(time)},
                        {"Service", V::dictionary({{"Device", device},
                                                   {"EventType", V::int32(event == 1 ? 0 : 1)},
                                                   {"Event", V::int32(event)}})}});
}

// The same through the Bluetooth service on a recorded stack: a car of type
// 22 connects, then a headset, then a car of type 17 comes and goes.
TEST(GXMotionState6, TheRecordedStacksCarConnectionsReachTheService) {
  const std::string recording = "/var/mobile/Library/geofixd/motion-bluetooth.plist";
  ASSERT_TRUE(GXTestWritePlist(recording, plat::Value::dictionary({{"Events", plat::Value::array({
                                                                         serviceEvent(10, 1, 22),
                                                                         serviceEvent(20, 1, 1028),
                                                                         serviceEvent(30, 1, 17),
                                                                         serviceEvent(40, 12, 17),
                                                                     })}})));
  // Must be set before a sensing client subscribes, because that registers the inputs and with
  // them brings in the Bluetooth service that plays the recording.
  GXDaemonSettings::instance()->set("BluetoothRecording", recording);
  Service s;
  s.subscribe(GXMotionState_Type::kNotificationMovementFine);
  // The recording's timeline starts with the service: the clock moves only
  // once it runs.
  bool running = false;
  GXBluetoothService::doSync([&](GXBluetoothService* service) { running = service != nullptr; });
  ASSERT_TRUE(running);
  auto inCar = [&] {
    bool out = false;
    s.in([&] { out = s.service->inCar(); });
    return out;
  };
  EXPECT_FALSE(inCar());
  struct Step {
    double time;
    bool inCar;
  };
  // Each advance of 10 reaches exactly the next recorded event. The event arrives through the
  // Bluetooth service's own silo, so the flag is polled until it changes instead of being read
  // once.
  for (const Step step : {Step{10, true}, Step{20, false}, Step{30, true}, Step{40, false}}) {
    s.clock.advance(10);
    EXPECT_TRUE(plat::testing::eventually([&] { return inCar() == step.inCar; })) << step.time;
  }
  // The settings instance outlives the test, so the entry is taken out for the tests that follow.
  GXDaemonSettings::instance()->remove("BluetoothRecording", -1);
}

// The rates each notification's clients ask of the accelerometer, as the
// sensor stand-in was told them ("ReportInterval", microseconds; -2 when
// never told, 0 when stopped).
TEST(GXMotionState6, SensingFollowsTheClientsNotifications) {
  struct Case {
    const char* name;
    std::vector<N> notifications;
    int32_t reportInterval;
    bool sensing;
  };
  // 100000 is the coarse 0.1 s and 20000 the fine 0.02 s. With both kinds of client the fine rate
  // wins in either order, so a later coarse client must not slow the sensor down.
  const Case cases[] = {
      {"coarse", {GXMotionState_Type::kNotificationMovementCoarse}, 100000, true},
      {"fine", {GXMotionState_Type::kNotificationMovementFine}, 20000, true},
      {"spectator", {GXMotionState_Type::kNotificationMovementSpectator}, -2, false},
      {"dominant", {GXMotionState_Type::kNotificationDominantActivity}, -2, false},
      {"coarse then fine",
       {GXMotionState_Type::kNotificationMovementCoarse, GXMotionState_Type::kNotificationMovementFine}, 20000, true},
      {"fine then coarse",
       {GXMotionState_Type::kNotificationMovementFine, GXMotionState_Type::kNotificationMovementCoarse}, 20000, true},
  };
  for (const Case& c : cases) {
    Service s;
    for (N n : c.notifications) s.subscribe(n);
    EXPECT_EQ(s.reportInterval(), c.reportInterval) << c.name;
    s.in([&] {
      EXPECT_EQ(s.service->sensing(), c.sensing) << c.name;
      EXPECT_EQ(s.service->inputsSubscribed(), c.sensing) << c.name;
    });
  }
}

TEST(GXMotionState6, TheLastSensingClientStopsTheAccelerometerAndPublishesUnknown) {
  Service s;
  const size_t fine = s.subscribe(GXMotionState_Type::kNotificationMovementFine);
  const size_t coarse = s.subscribe(GXMotionState_Type::kNotificationMovementCoarse);
  const size_t spectator = s.subscribe(GXMotionState_Type::kNotificationMovementSpectator);
  EXPECT_EQ(s.reportInterval(), 20000);
  s.knownActivity();
  ASSERT_EQ(s.of(0).size(), 1u);
  ASSERT_EQ(s.of(2).size(), 1u);
  EXPECT_EQ(s.of(0).back().type, A::kTypeDriving);

  // With the fine client gone the coarse one still needs samples: the rate drops but sensing goes
  // on, and nothing is reset or published.
  s.unsubscribe(fine);
  EXPECT_EQ(s.reportInterval(), 100000);
  s.in([&] { EXPECT_TRUE(s.service->sensing()); });
  EXPECT_EQ(s.of(0).size(), 1u);

  // The spectator is still registered but does not count as a sensing client, so this is the last
  // one that does.
  s.unsubscribe(coarse);
  EXPECT_EQ(s.reportInterval(), 0);
  s.in([&] {
    EXPECT_FALSE(s.service->sensing());
    EXPECT_FALSE(s.service->inputsSubscribed());
    A current = A::getInit();
    s.service->getMotionActivity(current);
    EXPECT_EQ(current.type, A::kTypeUnknown);
  });
  // The spectator hears the unknown, and a new client of 0 hears nothing
  // stored.
  ASSERT_EQ(s.of(2).size(), 2u);
  EXPECT_EQ(s.of(2).back().type, A::kTypeUnknown);
  s.subscribe(GXMotionState_Type::kNotificationMovementCoarse);
  // The one entry is the driving activity heard by the earlier client of 0; the list keeps it
  // after that client is gone.
  EXPECT_EQ(s.of(0).size(), 1u);
  s.unsubscribe(spectator);
}

TEST(GXMotionState6, ADominantActivityClientOnlyEverHearsUnknown) {
  Service s;
  s.subscribe(GXMotionState_Type::kNotificationMovementFine);
  s.knownActivity();
  s.subscribe(GXMotionState_Type::kNotificationDominantActivity);
  // The car is still connected and the activity similar to the current one, so this batch
  // publishes nothing. That is why the list of types below has four entries and not five.
  s.feed(batch(2, 0.01, 10));
  s.in([&] {
    s.service->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationWake, {});
    // Connecting a car again makes sure the batch after the wake is judged in the car, whatever
    // the wake did to the flag.
    s.service->onBluetoothNotification(GXBluetoothService_Type::kNotificationConnect, device(17));
  });
  s.feed(batch(3, 0.01, 10));
  s.in([&] { s.service->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationSleep, {}); });
  s.drain();
  const std::vector<A> dominant = s.of(3);
  // At its registration, at the wake and at the sleep.
  ASSERT_EQ(dominant.size(), 3u);
  for (const A& a : dominant) EXPECT_EQ(a.type, A::kTypeUnknown);
  // The current activity went driving, unknown at the wake, known again
  // (the reset classifier's own) and unknown at the sleep.
  std::vector<int32_t> types;
  for (const A& a : s.of(1)) types.push_back(a.type);
  ASSERT_EQ(types.size(), 4u);
  EXPECT_EQ(types[0], A::kTypeDriving);
  EXPECT_EQ(types[1], A::kTypeUnknown);
  EXPECT_NE(types[2], A::kTypeUnknown);
  EXPECT_EQ(types[3], A::kTypeUnknown);
  std::vector<A> none;
  s.in([&] { EXPECT_EQ(s.service->queryMotionStates(false, 0, 1e10, none), 0u); });
  EXPECT_TRUE(none.empty());
}

TEST(GXMotionState6, GapsAndTimeoutsResetTheClassifier) {
  Service s;
  s.subscribe(GXMotionState_Type::kNotificationMovementFine);
  s.knownActivity();
  GXLocationProvider_Type::NotificationData fix;
  fix.location.type = kGXLocationTypeGPS;
  fix.location.speed = 15;
  fix.location.speedAccuracy = 0.5;
  {
    // Locations within 12 s of the last batch change nothing.
    GXLogCapture log;
    // Exactly the limit: the timeout needs more than 12 s since the last batch, so the single
    // activity from `knownActivity` remains the only one.
    s.clock.advance(12);
    s.in([&] { s.service->onLocationNotification(GXLocationProvider_Type::kNotificationLocationLeech, fix); });
    s.drain();
    EXPECT_EQ(s.of(1).size(), 1u);
    // A batch after more than 10 s resets the classifier (unknown is not
    // published for it; the batch's own classification may be).
    s.clock.advance(0.5);
    s.feed(batch(20, 0.01, 10));
    EXPECT_THAT(log.text(), HasSubstr("Resetting GXMotionCalc due to accelerometer data gap."));
    for (const A& a : s.of(1)) EXPECT_NE(a.type, A::kTypeUnknown);
  }
  GXLogCapture log;
  const size_t before = s.of(1).size();
  // The difference in the message equals this advance, so the timeout is measured on the clock
  // from the arrival of the last batch, not from the timestamps of its samples.
  s.clock.advance(12.5);
  s.in([&] { s.service->onLocationNotification(GXLocationProvider_Type::kNotificationLocationLeech, fix); });
  s.drain();
  EXPECT_THAT(log.text(), HasSubstr("Accel sensor timeout,timeDiff,12.5,issueing unknown"));
  ASSERT_EQ(s.of(1).size(), before + 1);
  EXPECT_EQ(s.of(1).back().type, A::kTypeUnknown);
  // Unknown already: a later location issues nothing more.
  s.clock.advance(5);
  // 17.5 s without a batch by now, but the current activity is already unknown, so repeated fixes
  // do not repeat the notification.
  s.in([&] { s.service->onLocationNotification(GXLocationProvider_Type::kNotificationLocationLeech, fix); });
  s.drain();
  EXPECT_EQ(s.of(1).size(), before + 1);
}

TEST(GXMotionState6, ThePowerStatusAndTheGpsSettingReachTheClassifier) {
  for (int disable : {0, 1}) {
    // Set before the service is built, since the first check reads the classifier's flag with no
    // call in between. The log capture also comes first, to catch what is logged while the service
    // comes up.
    GXDaemonSettings::instance()->set("DisableGPSForMotionContext", disable);
    GXLogCapture log;
    Service s;
    s.in([&] {
      EXPECT_EQ(s.service->classifier().fGpsDisabled, disable != 0);
      GXDaemonStatus_Type::NotificationData power;
      power.battery.connected = true;
      s.service->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationBattery, power);
      EXPECT_TRUE(s.service->classifier().fMountedInfo.isPluggedIn);
      // The same data with the flag turned off shows that the classifier follows both changes and
      // does not merely latch the first connection.
      power.battery.connected = false;
      s.service->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationBattery, power);
      EXPECT_FALSE(s.service->classifier().fMountedInfo.isPluggedIn);
    });
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Power status, connected,1."));
    EXPECT_EQ(text.find("DisableGPSForMotionContext set to true") != std::string::npos, disable != 0);
    GXDaemonSettings::instance()->remove("DisableGPSForMotionContext", -1);
  }
}

// Without a coprocessor, session clients may use motion activity only on a
// device in hardware group C.
TEST(GXMotionState6, MotionActivityIsAvailableInHardwareGroupC) {
  struct Case {
    const char* deviceType;
    bool available;
  };
  for (const Case c : {Case{"TV13,1", true}, Case{"TV6,2", false}}) {
    plat::ValueRef info = plat::Value::dictionary({{"IsSimulator", plat::Value::boolean(false)}});
    plat::ValueRef types = plat::Value::array();
    types->append(plat::Value::string(c.deviceType));
    info->setEntry("DeviceTypes", types);
    ASSERT_TRUE(GXTestWritePlist(plat::device::kInfoPath, info));
    // The platform information is cached, so without this the second case would still be answered
    // with the first case's device type.
    GXPlatformInfo::resetCachesForTesting();
    EXPECT_EQ(GXMotionState::isMotionActivityAvailable(), c.available) << c.deviceType;
  }
  // Drops the device type cached for the last case, so that it does not carry over into later
  // tests in the process.
  GXPlatformInfo::resetCachesForTesting();
}

}  // namespace
