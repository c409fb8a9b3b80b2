// Decoding a large server answer (1000 access points, 100 cells) with our
// message classes, beside protoc's generated lite parsing of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "geofixd/External/QLS/QLSLocationResponse.h"
#include "geofixd/External/QLS/qls.pb.h"

namespace {

// Values depend on i alone, so the input is the same on every run.
std::shared_ptr<QLSLocation> location(int i) {
  auto l = std::make_shared<QLSLocation>();
  // The LL suffix keeps the sum in 64 bits. At i = 999 the offset is 1232766, about 0.0123
  // degrees.
  l->setLatitude(3770000000LL + i * 1234);
  l->setLongitude(-12240000000LL - i * 4321);
  l->setAccuracy(20 + i % 50);
  l->setConfidence(70);
  l->setScore(static_cast<uint32_t>(i % 100));
  l->setReach(100 + i % 30);
  l->setInfoMask(static_cast<uint32_t>(i % 4));
  return l;
}

const std::string& answer() {
  // Built once, on the first call. Both benchmarks call answer() before their timed loop, so
  // encoding stays out of the measurement.
  static const std::string bytes = [] {
    QLSLocationResponse r;
    for (int i = 0; i < 1000; ++i) {
      auto ap = std::make_shared<QLSWirelessAP>();
      char mac[24];
      // Splitting i into high and low bytes keeps the addresses distinct: i = 300 gives
      // a0:74:1:2c:3:4.
      std::snprintf(mac, sizeof(mac), "%x:%x:%x:%x:%x:%x", 0xa0, 0x10 + i % 200, i >> 8, i & 0xff, 3, 4);
      ap->setMacID(std::string(mac));
      ap->setLocation(location(i));
      ap->setChannel(static_cast<uint32_t>(1 + i % 11));
      r.addWirelessAP(ap);
    }
    for (int i = 0; i < 100; ++i) {
      auto c = std::make_shared<QLSCellTower>();
      c->setMcc(310);
      c->setMnc(26);
      // Ten neighbouring cells share an area: i = 57 gives lacID 1005 and cellID 50057.
      c->setLacID(1000 + i / 10);
      c->setCellID(50000 + i);
      c->setLocation(location(i));
      r.addCellTower(c);
    }
    return r.data();
  }();
  return bytes;
}

void BM_QLSDecode(benchmark::State& state) {
  const std::string& bytes = answer();
  for (auto _ : state) {
    // Must be new on each pass: decoding appends, so a reused message would hold 2000 access
    // points on the second pass and fail the check below.
    QLSLocationResponse r;
    plat::PBDataReader reader(bytes);
    // The count check keeps a decode that stops early from passing as a fast one.
    if (!r.readFrom(reader) || r.wirelessAPsCount() != 1000) state.SkipWithError("decode failed");
    // Keeps the optimizer from dropping the decode as unused work.
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_QLSDecode);

// Floor: the generated lite classes of qls.proto.
void BM_ProtocLiteParse(benchmark::State& state) {
  const std::string& bytes = answer();
  for (auto _ : state) {
    qls_wire::QLSLocationResponse r;
    if (!r.ParseFromString(bytes) || r.wirelessaps_size() != 1000) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
  // Same byte total per pass as above, so the two throughputs compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ProtocLiteParse);

}  // namespace
