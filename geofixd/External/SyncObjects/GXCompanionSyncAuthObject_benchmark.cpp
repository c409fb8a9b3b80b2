// Encoding and decoding the authorization record with our coder, beside the
// classes protoc generates from the same .proto, in one run.
#include <benchmark/benchmark.h>

#include "geofixd/External/SyncObjects/GXCompanionSyncAuthObject.h"
#include "geofixd/External/SyncObjects/GXCompanionSyncAuthObject.pb.h"

namespace {

// Shared by both coders, so they work on the same 41 bytes of key.
const char* const kKey = "com.zarvo.geofixd.bundle-com.example.maps";

// The record is built outside the timed loop, and clear() normally keeps the string's capacity, so
// later rounds time the encoding rather than the allocation.
void BM_OursEncode(benchmark::State& state) {
  GXCompanionSyncAuthObject r(kKey);
  r.setAuthMask(4);
  r.setClearClient(false);
  std::string out;
  for (auto _ : state) {
    out.clear();
    r.appendTo(out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_OursEncode);

void BM_ProtocEncode(benchmark::State& state) {
  gx::sync::GXCompanionSyncAuthObject r;
  r.set_clientkey(kKey);
  r.set_authmask(4);
  r.set_clearclient(false);
  std::string out;
  for (auto _ : state) {
    out.clear();
    r.AppendToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ProtocEncode);

// Both decoders get these bytes from our own writer: 2 for the key's tag and length, 41 of key and
// 4 for mask and flag, 47 in all.
std::string wire() {
  GXCompanionSyncAuthObject r(kKey);
  r.setAuthMask(4);
  r.setClearClient(false);
  return r.data();
}

void BM_OursDecode(benchmark::State& state) {
  const std::string bytes = wire();
  for (auto _ : state) {
    // A fresh record each round, since readFrom() adds to what a record already holds.
    GXCompanionSyncAuthObject r;
    // Checking the mask keeps a failed or empty decode from passing as a fast one.
    if (!r.readFrom(bytes.data(), bytes.size()) || r.authMask() != 4) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_OursDecode);

void BM_ProtocDecode(benchmark::State& state) {
  const std::string bytes = wire();
  for (auto _ : state) {
    gx::sync::GXCompanionSyncAuthObject r;
    if (!r.ParseFromString(bytes) || r.authmask() != 4) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ProtocDecode);

}  // namespace
