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

bool refuse(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool encodeFrame(const Frame& frame, std::vector<uint8_t>& out, std::string* error) {
  const auto kind = static_cast<uint16_t>(frame.kind);
  if (kind < 1 || kind > 4) return refuse(error, "unknown frame kind");
  if (frame.name.find('\0') != std::string::npos || !Value::isValidUtf8(frame.name))
    return refuse(error, "message name is not UTF-8 text");
  const size_t info = frame.hasInfo ? frame.info.size() : 0;
  if (frame.name.size() > kMaxFrameBody || info > kMaxFrameBody - frame.name.size())
    return refuse(error, "frame body exceeds the 16 MiB limit");
  const auto body = static_cast<uint32_t>(frame.name.size() + info);
  out.reserve(out.size() + kFrameHeaderSize + body);
  put32(out, kFrameMagic);
  put32(out, body);
  put16(out, kind);
  put16(out, frame.hasInfo ? kFrameFlagInfo : 0);
  put32(out, static_cast<uint32_t>(frame.name.size()));
  put64(out, frame.serial);
  out.insert(out.end(), frame.name.begin(), frame.name.end());
  if (frame.hasInfo) out.insert(out.end(), frame.info.begin(), frame.info.end());
  return true;
}

}  // namespace plat::ipc
