// Data(Gzip): raw deflate streams (RFC 1951: no gzip or zlib header or
// trailer), the form of the key-value store's values.
//
// gzipDeflate compresses at level 9 with a 32 KiB window (window bits -15)
// and memory level 9. gzipInflate expands a raw stream only (a gzip or zlib
// header is an error) and refuses output beyond kMaxInflatedBytes: its input
// comes from a network service, and a small stream can expand without bound.
// Both answer the input itself when it is empty, nullopt on any failure
// (never a partial result). Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class DataGzip {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr size_t kMaxInflatedBytes = size_t{16} << 20;

  static std::optional<Bytes> gzipInflate(const Bytes& data);
  static std::optional<Bytes> gzipDeflate(const Bytes& data);
};
