/*
 * Writes frames in their wire form. encodeFrameHeader() makes the checks and fills the fixed
 * header; encodeFrame() has it fill a local array before touching `out`, then grows `out` once and
 * copies header, name and info behind what it already holds.
 */
#include "platform/ipc/Frame.h"

#include <cstring>

#include "platform/value/Value.h"

namespace plat::ipc {

namespace {

// Writes the lowest `bytes` bytes of v, least significant first on any host, and returns the
// position after them: 0x0102 in 2 bytes becomes 02 01.
uint8_t* putLittle(uint8_t* w, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) *w++ = static_cast<uint8_t>(v >> (8 * i));
  return w;
}

}  // namespace

Status encodeFrameHeader(FrameKind frameKind, uint64_t serial, std::string_view name, size_t infoSize, bool hasInfo,
                         uint8_t (&header)[kFrameHeaderSize]) {
  const auto kind = static_cast<uint16_t>(frameKind);
  if (kind < 1 || kind > 4) return invalidArgumentError("unknown frame kind");
  if (name.find('\0') != std::string_view::npos || !Value::isValidUtf8(name))
    return invalidArgumentError("message name is not UTF-8 text");
  // The name is compared first, so the subtraction cannot wrap below zero.
  if (name.size() > kMaxFrameBody || infoSize > kMaxFrameBody - name.size())
    return invalidArgumentError("frame body exceeds the 16 MiB limit");
  uint8_t* w = header;
  w = putLittle(w, kFrameMagic, 4);
  w = putLittle(w, name.size() + infoSize, 4);
  w = putLittle(w, kind, 2);
  // Info that is present but empty still sets the flag, so the reader can tell it from none.
  w = putLittle(w, hasInfo ? kFrameFlagInfo : 0, 2);
  w = putLittle(w, name.size(), 4);
  putLittle(w, serial, 8);
  return Status();
}

Status encodeFrame(FrameKind frameKind, uint64_t serial, std::string_view name, const std::vector<uint8_t>* info,
                   std::vector<uint8_t>& out) {
  const size_t infoSize = info ? info->size() : 0;
  uint8_t header[kFrameHeaderSize];
  if (Status s = encodeFrameHeader(frameKind, serial, name, infoSize, info != nullptr, header); !s.ok()) return s;
  const size_t at = out.size();
  out.resize(at + kFrameHeaderSize + name.size() + infoSize);
  uint8_t* w = out.data() + at;
  std::memcpy(w, header, kFrameHeaderSize);
  w += kFrameHeaderSize;
  if (!name.empty()) std::memcpy(w, name.data(), name.size());
  if (infoSize) std::memcpy(w + name.size(), info->data(), infoSize);
  return Status();
}

Status encodeFrame(const Frame& frame, std::vector<uint8_t>& out) {
  return encodeFrame(frame.kind, frame.serial, frame.name, frame.hasInfo ? &frame.info : nullptr, out);
}

}  // namespace plat::ipc
