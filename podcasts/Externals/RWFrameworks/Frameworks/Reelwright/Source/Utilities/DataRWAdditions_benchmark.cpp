// MD5 of 20 MB: md5 (64 KiB pieces, then hex) beside one OpenSSL digest call.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataEncodingsTestSupport.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataRWAdditions.h"

namespace {

// Made once and shared, so both benchmarks hash the same bytes.
const DataRWAdditions::Bytes& sample() {
  static const DataRWAdditions::Bytes bytes = encodings_testing::sampleBytes(20u << 20);
  return bytes;
}

void BM_Md5(benchmark::State& state) {
  // At 64 KiB a piece, the 20 MiB sample takes 320 update calls in each round.
  for (auto _ : state) benchmark::DoNotOptimize(DataRWAdditions::md5(sample()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample().size()));
}
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond);

void BM_OpenSslMd5(benchmark::State& state) {
  for (auto _ : state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // Hashes the whole sample in one call and leaves the digest in binary, so the gap to BM_Md5
    // shows what the pieces and the hexadecimal text cost.
    EVP_Digest(sample().data(), sample().size(), digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample().size()));
}
BENCHMARK(BM_OpenSslMd5)->Unit(benchmark::kMillisecond);

}  // namespace
