#include "platform/ipc/Frame.h"

#include "platform/value/Value.h"

namespace plat::ipc {

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

Status encodeFrame(FrameKind frameKind, uint64_t serial, std::string_view name, const std::vector<uint8_t>* info,
                   std::vector<uint8_t>& out) {
  const auto kind = static_cast<uint16_t>(frameKind);
  if (kind < 1 || kind > 4) return invalidArgumentError("unknown frame kind");
  if (name.find('\0') != std::string_view::npos || !Value::isValidUtf8(name))
    return invalidArgumentError("message name is not UTF-8 text");
  const size_t infoSize = info ? info->size() : 0;
  if (name.size() > kMaxFrameBody || infoSize > kMaxFrameBody - name.size())
    return invalidArgumentError("frame body exceeds the 16 MiB limit");
  const auto body = static_cast<uint32_t>(name.size() + infoSize);
  out.reserve(out.size() + kFrameHeaderSize + body);
  put32(out, kFrameMagic);
  put32(out, body);
  put16(out, kind);
  put16(out, info ? kFrameFlagInfo : 0);
  put32(out, static_cast<uint32_t>(name.size()));
  put64(out, serial);
  out.insert(out.end(), name.begin(), name.end());
  if (info) out.insert(out.end(), info->begin(), info->end());
  return Status();
}

Status encodeFrame(const Frame& frame, std::vector<uint8_t>& out) {
  return encodeFrame(frame.kind, frame.serial, frame.name, frame.hasInfo ? &frame.info : nullptr, out);
}

}  // namespace plat::ipc
