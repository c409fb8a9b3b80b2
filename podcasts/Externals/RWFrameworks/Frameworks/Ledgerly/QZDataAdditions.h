// Data(QZAdditions): the key-value wire's value compression and MD5 texts.
//
// The compression is raw DEFLATE (no gzip or zlib framing, in spite of the
// names), shared with the media library's DataGzip: inflating refuses output
// beyond DataGzip::kMaxInflatedBytes, so a small hostile value cannot expand
// without bound. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QZDataAdditions {
 public:
  using Bytes = std::vector<uint8_t>;

  // Empty input comes back unchanged; nullopt on any failure.
  static std::optional<Bytes> QZDataByDeflatingWithGZip(const Bytes& data);
  static std::optional<Bytes> QZDataByInflatingWithGZip(const Bytes& data);
  // Two lower-case hexadecimal digits a byte; "" for no bytes.
  static std::string QZStringFromDigestData(const Bytes& digest);
  // 32 lower-case hexadecimal digits of the MD5 of the UTF-8 bytes; nullopt
  // for the empty string.
  static std::optional<std::string> QZStringByMD5HashingString(std::string_view string);
};
