/*
 * Buffers stream bytes and cuts them into frames. feed(), or prepare() with commit(), appends to
 * buffer_; next() parses at offset_ and moves it past each frame, and the consumed bytes stay
 * until a later append calls compact(). Name and info are copied out, so a frame does not depend
 * on the buffer. The first fault goes through fail(), which drops the bytes and makes later next()
 * calls repeat its reason.
 */
#include "platform/ipc/FrameDecoder.h"

#include <algorithm>
#include <cstring>

#include "platform/value/Value.h"

namespace plat::ipc {

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Starts at the highest byte, so 01 02 00 00 reads as 0x0201 on any host.
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// Waiting until half is consumed means an erase never moves more than about what it drops: of 100
// bytes, offset 40 stays, offset 50 moves the other 50.
void FrameDecoder::compact() {
  // Drop consumed bytes before growing, so the buffer stays near one frame.
  if (offset_ > 0 && (offset_ == buffer_.size() || offset_ >= buffer_.size() / 2)) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
    offset_ = 0;
  }
  // After a large frame, give its room back once nothing is held.
  if (buffer_.empty() && buffer_.capacity() > (size_t{1} << 20)) buffer_.shrink_to_fit();
}

void FrameDecoder::feed(const uint8_t* bytes, size_t length) {
  if (failed_ || length == 0) return;
  compact();
  buffer_.insert(buffer_.end(), bytes, bytes + length);
}

// The room counts in buffer_.size() at once, so commit() has to follow before the next feed(),
// prepare() or next().
uint8_t* FrameDecoder::prepare(size_t length) {
  compact();
  const size_t at = buffer_.size();
  buffer_.resize(at + length);
  prepared_ = length;
  return buffer_.data() + at;
}

void FrameDecoder::commit(size_t length) {
  // prepare() left its room at the end; keep what was received of it.
  const size_t keep = std::min(length, prepared_);
  // On an empty buffer, prepare(4096) and commit(30) leave 4096 - 4096 + 30 = 30 bytes.
  buffer_.resize(buffer_.size() - prepared_ + keep);
  prepared_ = 0;
  if (failed_) buffer_.clear();
}

size_t FrameDecoder::missing() const {
  const size_t available = buffer_.size() - offset_;
  if (available < kFrameHeaderSize) return kFrameHeaderSize - available;
  // next() may not have judged this length yet, so it is capped: a header announcing 0xFFFFFFFF
  // asks for 16 MiB at most.
  const uint32_t body = std::min<uint32_t>(get32(buffer_.data() + offset_ + 4), kMaxFrameBody);
  const size_t whole = kFrameHeaderSize + body;
  return whole > available ? whole - available : 0;
}

FrameDecoder::Status FrameDecoder::fail(std::string why, std::string& error) {
  failed_ = true;
  failure_ = std::move(why);
  error = failure_;
  buffer_.clear();
  buffer_.shrink_to_fit();
  offset_ = 0;
  return Status::kError;
}

FrameDecoder::Status FrameDecoder::next(Frame& frame, std::string& error) {
  if (failed_) {
    error = failure_;
    return Status::kError;
  }
  const size_t available = buffer_.size() - offset_;
  if (available < kFrameHeaderSize) return Status::kNeedMore;
  const uint8_t* h = buffer_.data() + offset_;
  if (get32(h) != kFrameMagic) return fail("bad frame magic", error);
  const uint32_t body = get32(h + 4);
  const uint16_t kind = get16(h + 8);
  const uint16_t flags = get16(h + 10);
  const uint32_t nameLength = get32(h + 12);
  const uint64_t serial = get64(h + 16);
  if (body > kMaxFrameBody)
    return fail("frame body of " + std::to_string(body) + " bytes exceeds the 16 MiB limit", error);
  if (kind < 1 || kind > 4) return fail("unknown frame kind " + std::to_string(kind), error);
  if (flags & ~(kFrameFlagInfo | kFrameFlagSharedMemory)) return fail("unknown frame flags", error);
  const bool sharedMemory = (flags & kFrameFlagSharedMemory) != 0;
  // A region answers a request; its bytes travel beside the frame.
  if (sharedMemory && static_cast<FrameKind>(kind) != FrameKind::kReply)
    return fail("shared-memory flag on a frame that is not a reply", error);
  if (sharedMemory && (flags & kFrameFlagInfo)) return fail("shared-memory frame with info bytes", error);
  if (nameLength > body) return fail("name length exceeds the frame body", error);
  const bool hasInfo = (flags & kFrameFlagInfo) != 0;
  if (!hasInfo && nameLength != body) return fail("frame body holds bytes beyond the name but no info", error);
  if (static_cast<FrameKind>(kind) == FrameKind::kErrorReply && hasInfo)
    return fail("error reply with info", error);
  // Nothing is consumed yet, so the next call parses the same header again.
  if (available - kFrameHeaderSize < body) return Status::kNeedMore;

  const char* name = reinterpret_cast<const char*>(h + kFrameHeaderSize);
  std::string_view nameView(name, nameLength);
  if (nameView.find('\0') != std::string_view::npos || !Value::isValidUtf8(nameView))
    return fail("message name is not UTF-8 text", error);

  // Written only after the last check: kNeedMore and kError leave the caller's frame as it was.
  frame.kind = static_cast<FrameKind>(kind);
  frame.serial = serial;
  frame.name.assign(nameView);
  frame.hasInfo = hasInfo;
  frame.info.assign(h + kFrameHeaderSize + nameLength, h + kFrameHeaderSize + body);
  frame.sharedMemory = sharedMemory;
  // A caller may reuse one Frame, so the region of the previous one has to go.
  frame.region.reset();
  offset_ += kFrameHeaderSize + body;
  return Status::kFrame;
}

}  // namespace plat::ipc
