// Raw deflate of 20 MB: gzipDeflate beside zlib called directly with the same
// settings into one buffer of deflateBound's size.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataEncodingsTestSupport.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataGzip.h"

namespace {

// Built once, on first use, and shared by both benchmarks so that they compress the same
// 20,971,520 bytes.
const DataGzip::Bytes& sample() {
  static const DataGzip::Bytes bytes = encodings_testing::sampleBytes(20u << 20);
  return bytes;
}

void BM_GzipDeflate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DataGzip::gzipDeflate(sample()));
  // Counts input bytes, not compressed ones, so the reported rates of the two benchmarks can be
  // compared directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample().size()));
}
BENCHMARK(BM_GzipDeflate)->Unit(benchmark::kMillisecond);

void BM_ZlibDeflate(benchmark::State& state) {
  for (auto _ : state) {
    z_stream s{};
    // A new stream is set up in each round here, whereas gzipDeflate resets the one its thread
    // keeps.
    deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // With deflateBound's room a single Z_FINISH call can finish the stream, so the buffer never
    // has to grow.
    DataGzip::Bytes out(deflateBound(&s, sample().size()));
    s.next_in = const_cast<uint8_t*>(sample().data());
    s.avail_in = static_cast<uInt>(sample().size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample().size()));
}
BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond);

}  // namespace
