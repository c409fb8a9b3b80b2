// Coprocessor replies as they arrive from the device: any bytes through the
// dispatch, and the readers a driver applies to what it accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "geofixd/Daemon/IO/MVMotionCoprocessorReply.h"

namespace {

// Applies the decoders to accepted buffers and aborts when a result breaks its bound, which the
// fuzzer reports as a crash.
class Reader : public MVMotionCoprocessorReply::Visitor {
 public:
  // The operations receive no length, so the input's size is kept here for segment() and the
  // payload loop.
  explicit Reader(size_t length) : length_(length) {}
  void visitLog(const uint8_t* reply) override {
    // Sixteen words of five characters are the most logText() may return.
    if (const auto text = MVMotionCoprocessorReply::logText(reply); text && text->size() > 80) std::abort();
  }
  void visitOldSteps(const uint8_t* reply) override { segment(reply); }
  void visitOldActivity(const uint8_t* reply) override {
    segment(reply);
    // Starts behind the 12-byte segment header; the mask yields 0 to 15, including the invalid 15.
    for (size_t i = 12; i < length_; ++i) (void)MVMotionCoprocessorReply::compactMotionType(reply[i] & 0x0F);
  }
  void visitOldPedometerData(const uint8_t* reply) override { segment(reply); }

 private:
  void segment(const uint8_t* reply) {
    const auto header = MVMotionCoprocessorReply::segmentHeader(reply, length_);
    if (header && header->size > MVMotionCoprocessorReply::kSegmentPayloadSize) std::abort();
  }
  size_t length_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader reader(size);
  const bool accepted = MVMotionCoprocessorReply::visit(reader, data, size);
  // visit() must accept exactly when the table's length equals the input's size. The size test
  // comes first so that data[0] is not read from empty input.
  if (accepted != (size > 0 && MVMotionCoprocessorReply::lengthOf(data[0]) == size)) std::abort();
  return 0;
}
