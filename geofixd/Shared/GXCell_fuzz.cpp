// Cell-monitor dictionaries arrive from the telephony server (and from
// recordings as property lists): any bytes must give a cell or a clear error,
// and every query of the resulting cell must be safe.
#include <cstddef>
#include <cstdint>

#include "geofixd/Shared/GXCell.h"
#include "platform/plist/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::ValueRef root = plat::plist::decode(data, size);
  if (!root || !root->is(plat::Kind::Dictionary)) return 0;
  GXCell cell(*root);
  (void)cell.toString();
  (void)cell.toKeyString();
  (void)cell.getSecKey();
  (void)cell.getMCC();
  (void)cell.hasUnknownCellId();
  (void)cell.lacMatches(cell);
  (void)(cell < cell);
  (void)(cell == cell);
  (void)cell.createCellMonitorDictionary();
  return 0;
}
