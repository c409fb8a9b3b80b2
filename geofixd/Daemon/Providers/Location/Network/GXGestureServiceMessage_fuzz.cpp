// Feeds arbitrary bytes from the sensor hardware through the gesture message
// check and dispatch: no input may crash them, a copied message keeps its
// bytes, and only a valid message of types 1 to 5 reaches one operation.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geofixd/Daemon/Providers/Location/Network/GXGestureServiceMessage.h"

namespace {

class Counter : public GXGestureServiceMessageVisitor {
 public:
  void onMessageType1(const GXGestureServiceMessage& m) override { note(1, m); }
  void onMessageType2(const GXGestureServiceMessage& m) override { note(2, m); }
  void onMessageType3(const GXGestureServiceMessage& m) override { note(3, m); }
  void onMessageType4(const GXGestureServiceMessage& m) override { note(4, m); }
  void onMessageType5(const GXGestureServiceMessage& m) override { note(5, m); }
  int calls = 0;

 private:
  void note(int operation, const GXGestureServiceMessage& m) {
    if (m.type() != operation) __builtin_trap();
    ++calls;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const GXGestureServiceMessage m = GXGestureServiceDecodeMessage(data, size);
  const bool shouldCopy = size != 0 && GXGestureServiceMessageSize(data[0]) == size;
  if (m.isValid() != shouldCopy) __builtin_trap();
  if (shouldCopy && std::memcmp(m.bytes.data(), data, size) != 0) __builtin_trap();
  Counter counter;
  GXGestureServiceDispatchMessage(m, counter);
  if (counter.calls != (shouldCopy ? 1 : 0)) __builtin_trap();
  return 0;
}
