// plat::ipc frames: the unit of the named stream channel.
//
// Each frame is a 24-byte little-endian header followed by a body:
//
//   offset size  field
//        0    4  magic 0x4D4E5847 ("GXNM" in memory order)
//        4    4  body length (name + info), at most kMaxFrameBody
//        8    2  kind: 1 message, 2 message wanting a reply, 3 reply,
//                4 error reply
//       10    2  flags: bit 0 info present, bit 1 info is a shared-memory
//                region whose descriptor travels with the frame
//                (SCM_RIGHTS; replies only, daemon to client, body = the
//                name alone; see SharedMemoryRegion.h)
//       12    4  name length
//       16    8  serial: the sender's counter; for kinds 3 and 4 the serial
//                of the message answered
//       24       name (UTF-8, no NUL), then the info bytes (a binary property
//                list whose root is a dictionary; see KeyedArchive.h)
//
// An error reply carries the error's description as its name and no info.
// encodeFrame is stateless and thread-safe; decoding is FrameDecoder's job.
//
//   plat::ipc::Frame f;
//   f.kind = plat::ipc::FrameKind::kMessage;
//   f.name = "kGXConnectionMessagePing";
//   std::vector<uint8_t> bytes;
//   if (plat::Status s = plat::ipc::encodeFrame(f, bytes); !s.ok()) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "platform/status/Status.h"

namespace plat::ipc {

class SharedMemoryRegion;

inline constexpr uint32_t kFrameMagic = 0x4D4E5847;
inline constexpr size_t kFrameHeaderSize = 24;
// Larger bodies close the connection; nothing bigger is ever buffered.
inline constexpr uint32_t kMaxFrameBody = 16u << 20;

enum class FrameKind : uint16_t {
  kMessage = 1,
  kMessageWantsReply = 2,
  kReply = 3,
  kErrorReply = 4,
};

inline constexpr uint16_t kFrameFlagInfo = 1u << 0;
inline constexpr uint16_t kFrameFlagSharedMemory = 1u << 1;

struct Frame {
  FrameKind kind = FrameKind::kMessage;
  uint64_t serial = 0;
  std::string name;
  // Present when the info flag is set; may then be empty.
  bool hasInfo = false;
  std::vector<uint8_t> info;
  // The shared-memory flag: the info is a region, not bytes. The decoder
  // sets the flag; the connection attaches the region that came with it.
  bool sharedMemory = false;
  std::shared_ptr<SharedMemoryRegion> region;
};

// Appends the frame's bytes to `out`. An invalid-argument error (out
// unchanged) for an unknown kind, a name that is not UTF-8 or holds a NUL,
// or a body over kMaxFrameBody.
Status encodeFrame(const Frame& frame, std::vector<uint8_t>& out);
// The same from parts, so a sender need not copy its info into a Frame;
// `info` null means no info.
Status encodeFrame(FrameKind kind, uint64_t serial, std::string_view name, const std::vector<uint8_t>* info,
                   std::vector<uint8_t>& out);
// The 24-byte header alone, for a sender that writes the name and the info
// from where they are: checked as encodeFrame checks them.
Status encodeFrameHeader(FrameKind kind, uint64_t serial, std::string_view name, size_t infoSize, bool hasInfo,
                         uint8_t (&header)[kFrameHeaderSize]);
// Offset of the flags in an encoded frame.
inline constexpr size_t kFrameFlagsOffset = 10;
// Offset of the serial in an encoded frame, for a sender that numbers a
// frame after encoding it.
inline constexpr size_t kFrameSerialOffset = 16;

}  // namespace plat::ipc
