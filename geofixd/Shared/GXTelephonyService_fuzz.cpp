// The telephony server's cell-monitor array as the service reads it (the
// serving, detected and CDMA lists, with their derived MCCs): any bytes give
// cells or clear records, and every cell that comes out reads safely.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geofixd/Shared/GXTelephonyService.h"
#include "platform/plist/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::ValueRef root = plat::plist::decode(data, size);
  if (!root) return 0;
  if (root->is(plat::Kind::Dictionary)) {
    GXTelephonyService_Type::DerivedMccVector derived;
    GXTelephonyService::derivedMccFromMonitorDict(*root, derived);
    return 0;
  }
  auto serving = [](int32_t type, bool neighbours) {
    return type == GXTelephonyService_Type::kCellTypeServing ||
           (neighbours && type == GXTelephonyService_Type::kCellTypeNeighbor);
  };
  auto detected = [](int32_t type, bool) { return type == GXTelephonyService_Type::kCellTypeDetected; };
  std::vector<GXCell> cells;
  GXTelephonyService::cellsFromMonitor(*root, serving, true, cells);
  GXTelephonyService::cellsFromMonitor(*root, detected, false, cells);
  for (const GXCell& cell : cells) {
    (void)cell.toString();
    (void)cell.getMCC();
    (void)cell.toKeyString();
  }
  std::vector<GXTelephonyService_Type::CdmaCell> cdma;
  GXTelephonyService::cdmaCellsFromMonitor(*root, cdma);
  for (const auto& cell : cdma) (void)cell.toString();
  return 0;
}
