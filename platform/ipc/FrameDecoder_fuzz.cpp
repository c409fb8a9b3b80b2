// Any byte stream, fed or received in place, gives frames or one error, never a crash or an allocation
// beyond the frame cap; the info of each frame goes through the archive
// decoder as a receiver would hand it, read fresh and into a dictionary.
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    if ((at / step) % 2 == 0) {
      decoder.feed(data + at, n);
    } else {
      // Received in place, as the connection does: room sized to the frame
      // in progress, of which only n bytes arrive.
      size_t room = decoder.missing() < (size_t{1} << 20) ? decoder.missing() : (size_t{1} << 20);
      if (room < n) room = n;
      std::memcpy(decoder.prepare(room), data + at, n);
      decoder.commit(n);
    }
    plat::ipc::FrameDecoder::Status status;
    while ((status = decoder.next(frame, error)) == plat::ipc::FrameDecoder::Status::kFrame) {
      // The shared-memory flag comes out only on a reply without info bytes,
      // and never with a region: descriptors are the connection's.
      if (frame.sharedMemory &&
          (frame.kind != plat::ipc::FrameKind::kReply || frame.hasInfo || !frame.info.empty()))
        __builtin_trap();
      if (frame.region) __builtin_trap();
      if (frame.hasInfo) {
        // Read fresh and into a receiver's empty dictionary: the same verdict
        // and value, and nothing left behind on a refusal.
        auto fresh = plat::ipc::unarchive(frame.info.data(), frame.info.size(), {"GXArchivedPoint"});
        auto into = plat::Value::dictionary();
        auto filled = plat::ipc::unarchive(frame.info.data(), frame.info.size(), {"GXArchivedPoint"}, into);
        if (fresh.ok() != filled.ok()) __builtin_trap();
        if (fresh.ok() && (*filled != into || !into->equals(**fresh))) __builtin_trap();
        if (!fresh.ok() && (into->size() != 0 || fresh.status().message() != filled.status().message()))
          __builtin_trap();
      }
    }
    if (status == plat::ipc::FrameDecoder::Status::kError) break;
    // Never more than one frame's worth held between reads.
    if (decoder.buffered() > plat::ipc::kFrameHeaderSize + plat::ipc::kMaxFrameBody + step) __builtin_trap();
  }
  return 0;
}
