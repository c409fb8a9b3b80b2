/*
 * Turns the text of channel types into a record layout and unpacks records by it. parseType()
 * checks one type; the constructor sorts the channels and works out offsets and the record size
 * once, and decode() then reads with them. A channel set that cannot be laid out leaves its reason
 * in fault_, which decode() returns, and a record size of 0.
 */
#include "platform/hid/IioScanDecoder.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace plat::hid {
namespace {

Status bad(std::string why) { return Status(StatusCode::kInvalidArgument, std::move(why)); }

// A decimal number at the start of `text`, consumed; false when there is none
// or it exceeds 64.
bool smallNumber(std::string_view& text, unsigned& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // Overflow shows up in ec. The limit of 64 also keeps the later sum of bits and shift small, so
  // it cannot wrap round.
  if (ec != std::errc() || ptr == text.data() || out > 64) return false;
  text.remove_prefix(static_cast<size_t>(ptr - text.data()));
  return true;
}

bool consume(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

}  // namespace

StatusOr<IioScanDecoder::Type> IioScanDecoder::parseType(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  Type t;
  if (consume(text, "le:")) {
    t.bigEndian = false;
  } else if (consume(text, "be:")) {
    t.bigEndian = true;
  } else {
    return bad("channel type must start with le: or be:");
  }
  if (consume(text, "s")) {
    t.isSigned = true;
  } else if (!consume(text, "u")) {
    return bad("channel type needs s or u");
  }
  if (!smallNumber(text, t.bits) || !consume(text, "/") || !smallNumber(text, t.storageBits) ||
      !consume(text, ">>") || !smallNumber(text, t.shift) || !text.empty())
    return bad("channel type is not <bits>/<storage>>><shift>");
  if (t.storageBits != 8 && t.storageBits != 16 && t.storageBits != 32 && t.storageBits != 64)
    return bad("storage must be 8, 16, 32 or 64 bits");
  // "le:s16/16>>1" fails here, since 16 + 1 exceeds 16.
  if (t.bits == 0 || t.bits + t.shift > t.storageBits) return bad("bits and shift do not fit the storage");
  return t;
}

IioScanDecoder::IioScanDecoder(std::vector<Channel> channels) : channels_(std::move(channels)) {
  std::sort(channels_.begin(), channels_.end(), [](const Channel& a, const Channel& b) { return a.index < b.index; });
  size_t offset = 0, largest = 1;
  for (size_t i = 0; i < channels_.size(); ++i) {
    const Type& t = channels_[i].type;
    if (i > 0 && channels_[i - 1].index == channels_[i].index) {
      fault_ = bad("channel index " + std::to_string(channels_[i].index) + " given twice");
      return;
    }
    const size_t bytes = t.storageBits / 8;
    const bool storage = t.storageBits == 8 || t.storageBits == 16 || t.storageBits == 32 || t.storageBits == 64;
    // Checked again because a Type can be filled in by hand without parseType(). It also keeps
    // bytes from being 0 in the division below.
    if (!storage || t.bits == 0 || t.bits + t.shift > t.storageBits) {
      fault_ = bad("channel " + std::to_string(channels_[i].index) + " has an unusable type");
      return;
    }
    // Rounds up to a multiple of the channel's own size: after three 16-bit channels the offset is
    // 6, and a 64-bit one goes to (6 + 7) / 8 * 8 = 8.
    offset = (offset + bytes - 1) / bytes * bytes;
    offsets_.push_back(offset);
    offset += bytes;
    largest = std::max(largest, bytes);
  }
  if (channels_.empty()) {
    fault_ = bad("no channels enabled");
    return;
  }
  // Tail padding keeps the next record aligned: a 64-bit channel followed by a 16-bit one ends at
  // 10 and takes 16 bytes.
  recordSize_ = (offset + largest - 1) / largest * largest;
}

Status IioScanDecoder::decode(const uint8_t* bytes, size_t size, std::vector<int64_t>& values) const {
  // Cleared before the checks, so a failed call leaves no values of an earlier record.
  values.clear();
  if (!fault_.ok()) return fault_;
  if (!bytes || size != recordSize_) return bad("record of " + std::to_string(size) + " bytes, not " +
                                                std::to_string(recordSize_));
  for (size_t i = 0; i < channels_.size(); ++i) {
    const Type& t = channels_[i].type;
    const size_t n = t.storageBits / 8;
    const uint8_t* p = bytes + offsets_[i];
    uint64_t raw = 0;
    for (size_t b = 0; b < n; ++b) {
      // Takes the most significant byte first in either order, so the result does not depend on
      // the host.
      const uint8_t byte = t.bigEndian ? p[b] : p[n - 1 - b];
      raw = (raw << 8) | byte;
    }
    raw >>= t.shift;
    // A shift by 64 would be undefined, so full-width values skip the mask; the sign extension
    // below has the same guard.
    if (t.bits < 64) raw &= (uint64_t{1} << t.bits) - 1;
    int64_t value = 0;
    if (t.isSigned && t.bits < 64 && (raw >> (t.bits - 1)) & 1) {
      // Sets the bits above the value: 0xFFFE in 16 bits becomes 0xFFFFFFFFFFFFFFFE, which is -2.
      value = static_cast<int64_t>(raw | ~((uint64_t{1} << t.bits) - 1));
    } else {
      value = static_cast<int64_t>(raw);
    }
    values.push_back(value);
  }
  return Status();
}

}  // namespace plat::hid
