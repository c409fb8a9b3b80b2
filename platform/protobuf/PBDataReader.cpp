/*
 * Reads wire values by moving pos_ forward over one buffer, checking against end_ before it takes
 * a byte. placeMark and recallMark shift end_ for nested messages, so the same reads serve both
 * levels. A read that runs short raises error_, which nothing here clears, so a caller can test it
 * once after several reads.
 */
#include "platform/protobuf/PBDataReader.h"

namespace plat {

uint64_t PBDataReader::readVarintSlow() {
  uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (pos_ >= end_) {
      error_ = true;
      return 0;
    }
    const uint8_t b = static_cast<uint8_t>(data_[pos_++]);
    // Seven bits per byte, lowest group first: 0xAC 0x02 gives 0x2C | (2 << 7) = 300.
    value |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  return 0;  // ten bytes and still going: not a varint we accept
}

uint8_t PBDataReader::readByte() {
  if (pos_ >= end_) {
    error_ = true;
    return 0;
  }
  return static_cast<uint8_t>(data_[pos_++]);
}

std::string_view PBDataReader::readLengthDelimited() {
  const uint64_t length = readVarint();
  if (error_) return {};
  // Compares with the bytes left, since pos_ + length could wrap for a huge length.
  if (length > end_ - pos_) {
    error_ = true;
    return {};
  }
  std::string_view v = data_.substr(pos_, static_cast<size_t>(length));
  pos_ += static_cast<size_t>(length);
  return v;
}

bool PBDataReader::placeMark(Mark& mark) {
  const uint64_t length = readVarint();
  if (error_) return false;
  if (length > end_ - pos_) {
    error_ = true;
    return false;
  }
  mark.end = end_;
  end_ = pos_ + static_cast<size_t>(length);
  return true;
}

void PBDataReader::recallMark(const Mark& mark) {
  // Jumps to the nested end even if the message was read in part, so its leftovers are not taken
  // for outer fields.
  pos_ = end_;
  end_ = mark.end;
}

bool PBDataReader::skip(size_t n) {
  if (n > end_ - pos_) {
    error_ = true;
    return false;
  }
  pos_ += n;
  return true;
}

bool PBDataReader::skipValue(uint32_t wireType) {
  switch (wireType) {
    case kVarint:
      readVarint();
      return !error_;
    case kFixed64:
      return skip(8);
    case kLengthDelimited:
      readLengthDelimited();
      return !error_;
    case kFixed32:
      return skip(4);
    case kStartGroup: {
      // Iterative, so nested groups cost no stack; ends at the matching end key.
      size_t depth = 1;
      while (depth > 0) {
        if (pos_ >= end_) {
          error_ = true;
          return false;
        }
        const uint64_t key = readVarint();
        if (error_) return false;
        const uint32_t type = static_cast<uint32_t>(key & 7);
        if (type == kEndGroup) {
          --depth;
        } else if (type == kStartGroup) {
          ++depth;
        } else if (!skipValue(type)) {
          return false;
        }
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace plat
