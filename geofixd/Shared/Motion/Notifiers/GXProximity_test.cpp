/*
 * Follows the proximity callback through the notifier's life, using a sensor interface that only
 * stores what it is given. The test plays the sensor by calling the stored callback itself, and
 * checks the stored pointer after each change of spectators.
 */
#include "geofixd/Shared/Motion/Notifiers/GXProximity.h"

#include <gtest/gtest.h>

#include <vector>

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/GXSensorInterface.h"

namespace {

// The base sensor interface keeps the proximity callback it is given: this
// shows what the notifier installed.
class KeptCallback : public GXSensorInterface {
 public:
  ProximityCallback callback() const { return proximity_.callback; }
  void* context() const { return proximity_.context; }
};

std::vector<uint32_t> gEvents;
void onEvent(const uint32_t& value, void*) { gEvents.push_back(value); }

TEST(ProximityTest, TheFirstSpectatorInstallsTheCallbackAndTheLastRemovesIt) {
  // Declared outside the inner scope so that it can still be examined after the notifier is
  // destroyed.
  KeptCallback sensors;
  {
    GXProximity proximity(&sensors);
    GXMotionNotifier::CallbackDispatcher<uint32_t> a(&onEvent, nullptr);
    GXMotionNotifier::CallbackDispatcher<uint32_t> b(&onEvent, nullptr);
    EXPECT_EQ(sensors.callback(), nullptr);
    ASSERT_TRUE(proximity.addDispatcher(0, &a, -1));
    EXPECT_EQ(sensors.callback(), &GXProximity::onProximityData);
    EXPECT_EQ(sensors.context(), &proximity);
    ASSERT_TRUE(proximity.addDispatcher(0, &b, -1));
    // Delivered on the motion thread, as real events are. The null timestamp is fine because
    // onProximityData ignores it. One event reaches both dispatchers, so 0x10 is recorded twice.
    GXMotionCore::runSync([&] { sensors.callback()(sensors.context(), 0x10, nullptr); });
    EXPECT_EQ(gEvents, (std::vector<uint32_t>{0x10, 0x10}));
    proximity.removeDispatcher(0, &a);
    EXPECT_NE(sensors.callback(), nullptr);
    proximity.removeDispatcher(0, &b);
    EXPECT_EQ(sensors.callback(), nullptr);
    // Goes from none to one spectator again, then leaves one registered for the destructor check
    // below.
    ASSERT_TRUE(proximity.addDispatcher(0, &a, -1));
    proximity.removeDispatcher(0, &a);
    ASSERT_TRUE(proximity.addDispatcher(0, &a, -1));
  }
  // The destructor removed it while a spectator was still there.
  EXPECT_EQ(sensors.callback(), nullptr);
}

}  // namespace
