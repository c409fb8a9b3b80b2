/*
 * Takes a local client through creation, registration, one published estimate and removal, against
 * the process-wide estimator. Fake sensor interfaces decide whether a gyro is present.
 */
#include "geofixd/Shared/Motion/SensorCalibration/GXGyroBiasEstimatorClientLocal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/GXSensorInterface.h"
#include "geofixd/Shared/Motion/SensorCalibration/GXGyroBiasEstimator.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

using ::testing::HasSubstr;

class WithGyro : public GXSensorInterface {
 public:
  explicit WithGyro(bool gyro) : gyro_(gyro) {}
  bool isGyroAvailable() override { return gyro_; }

 private:
  bool gyro_;
};

// `info` is the address of the test's own float, which shows that the pointer given at
// registration comes back unchanged.
void onBias(const GXMotionTypeGyroBiasAndVariance& record, void* info) {
  *static_cast<float*>(info) = record.bias.z;
}

TEST(GyroBiasEstimatorClientLocalTest, MadeOnlyWithAGyroAndReceivesEstimatesWhileRegistered) {
  WithGyro none(false);
  EXPECT_EQ(GXGyroBiasEstimatorClientLocal::createIfGyro(&none), nullptr);
  WithGyro gyro(true);
  // createIfGyro returns a new object that the caller owns.
  std::unique_ptr<GXGyroBiasEstimatorClientLocal> client(GXGyroBiasEstimatorClientLocal::createIfGyro(&gyro));
  ASSERT_TRUE(client);
  float z = 0;
  client->registerWithGyroBiasEstimatorPrivate(&onBias, true, &z);
  // The estimator is shared by the whole process, so this count holds only while no other client
  // is registered.
  EXPECT_EQ(GXGyroBiasEstimator::instance()->numberOfClients(), 1u);
  GXLogCapture log;
  GXMotionTypeGyroBiasAndVariance record;
  record.bias.z = 0.25f;
  // publish belongs on the motion thread; the synchronous hop also means z is written before it is
  // checked.
  GXMotionCore::runSync([&] { GXGyroBiasEstimator::instance()->publish(record); });
  EXPECT_EQ(z, 0.25f);
  EXPECT_THAT(log.text(), HasSubstr("GyroBias received by DeviceMotion in daemon"));
  client->unregister();
  EXPECT_EQ(GXGyroBiasEstimator::instance()->numberOfClients(), 0u);
}

}  // namespace
