#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataGzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace {

constexpr size_t kDeflateStep = 16384;

// One compressor per thread, reset between values: setting one up allocates
// and clears some 400 KiB, which for the many small values of a sync cost far
// more than compressing them. A reset stream writes what a new one would.
struct Deflater {
  z_stream stream{};
  bool ready = false;
  Deflater() { ready = deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ready) deflateEnd(&stream);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

}  // namespace

std::optional<DataGzip::Bytes> DataGzip::gzipDeflate(const Bytes& data) {
  if (data.empty()) return data;
  if (data.size() > UINT_MAX) return std::nullopt;
  thread_local Deflater deflater;
  if (!deflater.ready || deflateReset(&deflater.stream) != Z_OK) return std::nullopt;
  z_stream& stream = deflater.stream;
  Bytes out(kDeflateStep);
  stream.next_in = const_cast<Bytes::value_type*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  do {
    if (stream.total_out >= out.size()) out.resize(out.size() + kDeflateStep);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    rc = deflate(&stream, Z_FINISH);
  } while (rc == Z_OK && stream.avail_out == 0);
  const bool done = rc == Z_STREAM_END;
  out.resize(stream.total_out);
  stream.next_in = nullptr;
  stream.next_out = nullptr;
  if (!done) return std::nullopt;
  return out;
}

std::optional<DataGzip::Bytes> DataGzip::gzipInflate(const Bytes& data) {
  if (data.empty()) return data;
  if (data.size() > UINT_MAX) return std::nullopt;
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
  const size_t half = data.size() / 2;
  const size_t step = half > 0 ? half : 1;
  // Never more room than the cap: a long stream (stored blocks) must not
  // fit output past it in its first buffer.
  Bytes out(std::min(data.size() + half, kMaxInflatedBytes));
  stream.next_in = const_cast<Bytes::value_type*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  bool ok = false;
  for (;;) {
    if (stream.total_out >= out.size()) {
      if (out.size() >= kMaxInflatedBytes) break;
      out.resize(std::min(out.size() + step, kMaxInflatedBytes));
    }
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    const int rc = inflate(&stream, Z_SYNC_FLUSH);
    if (rc == Z_STREAM_END) {
      ok = true;
      break;
    }
    // Z_BUF_ERROR with room left means the input ran out: a truncated stream.
    if (rc != Z_OK) break;
  }
  const size_t produced = stream.total_out;
  if (inflateEnd(&stream) != Z_OK || !ok) return std::nullopt;
  out.resize(produced);
  return out;
}
