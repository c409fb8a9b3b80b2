// plat::hid::IioScanDecoder: the records of a kernel IIO device's buffer
// ("/dev/iio:deviceN"), laid out by its enabled scan elements.
//
// Each channel's type is the kernel's text from scan_elements/<channel>_type,
// "<le|be>:<s|u><bits>/<storage bits>>><shift>" (an optional "X<repeat>" after
// the storage bits is refused: no motion sensor uses it). Storage is 8, 16, 32
// or 64 bits and holds the bits; the shift leaves them inside it. A record
// holds the enabled channels in ascending index, each at an offset aligned to
// its own storage size, the record padded to its largest storage size (the
// kernel's layout). decode() turns one record into each channel's value,
// sign-extended and shifted, as a 64-bit integer (the caller applies scale
// and offset). Every size is checked before a byte is read: outside bytes.
//
//   auto type = plat::hid::IioScanDecoder::parseType("le:s16/16>>0");
//   plat::hid::IioScanDecoder decoder({{0, *type}, {1, *type}, {2, *type}});
//   std::vector<int64_t> values;
//   if (decoder.decode(bytes, size, values).ok()) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"

namespace plat::hid {

class IioScanDecoder {
 public:
  struct Type {
    bool bigEndian = false;
    bool isSigned = false;
    unsigned bits = 0;
    unsigned storageBits = 0;
    unsigned shift = 0;
  };
  struct Channel {
    unsigned index = 0;
    Type type;
  };

  static StatusOr<Type> parseType(std::string_view text);

  // Channels in any order; a repeated index is a fault reported by decode().
  explicit IioScanDecoder(std::vector<Channel> channels);

  // Bytes of one record; 0 when the channels are unusable.
  size_t recordSize() const { return recordSize_; }
  // One record at `bytes` (`size` must be recordSize()); the values in
  // ascending channel index.
  Status decode(const uint8_t* bytes, size_t size, std::vector<int64_t>& values) const;

 private:
  std::vector<Channel> channels_;
  std::vector<size_t> offsets_;
  size_t recordSize_ = 0;
  Status fault_;
};

}  // namespace plat::hid
