// GXNotifierClientBase: the non-template face of every notifier client
// (GXNotifier<...>::Client).
//
// The client adapter (GXNotifierClientAdapter) calls onNotification in the
// listener's silo with the notification's signed 32-bit value and the
// publication's shared payload, which is valid only during the call.
//
//   class MyClient : public GXNotifierClientBase {
//     void onNotification(int32_t n, const std::shared_ptr<GXNotifierData>& d) override;
//   };
#pragma once

#include <cstdint>
#include <memory>

class GXNotifierData;

class GXNotifierClientBase {
 public:
  virtual ~GXNotifierClientBase() = default;

  virtual void onNotification(int32_t notification, const std::shared_ptr<GXNotifierData>& data) = 0;
};
