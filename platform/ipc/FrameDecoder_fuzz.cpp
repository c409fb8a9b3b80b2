// Any byte stream gives frames or one error, never a crash or an allocation
// beyond the frame cap; the info of each frame goes through the archive
// decoder as a receiver would hand it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ipc/FrameDecoder.h"
#include "platform/ipc/KeyedArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses how the stream is cut into reads.
  const size_t step = size > 0 ? (data[0] % 61) + 1 : 1;
  plat::ipc::FrameDecoder decoder;
  plat::ipc::Frame frame;
  std::string error;
  for (size_t at = 0; at < size; at += step) {
    const size_t n = size - at < step ? size - at : step;
    decoder.feed(data + at, n);
    plat::ipc::FrameDecoder::Status status;
    while ((status = decoder.next(frame, error)) == plat::ipc::FrameDecoder::Status::kFrame) {
      if (frame.hasInfo) {
        plat::ipc::unarchive(frame.info.data(), frame.info.size(), {"GXArchivedPoint"}).status().ignoreError();
      }
    }
    if (status == plat::ipc::FrameDecoder::Status::kError) break;
    // Never more than one frame's worth held between reads.
    if (decoder.buffered() > plat::ipc::kFrameHeaderSize + plat::ipc::kMaxFrameBody + step) __builtin_trap();
  }
  return 0;
}
