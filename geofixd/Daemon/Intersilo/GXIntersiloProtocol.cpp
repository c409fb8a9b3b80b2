/*
 * Searches the adopted protocols depth first, comparing addresses, so equal names do not count.
 */
#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"

bool GXIntersiloProtocol::conformsTo(const GXIntersiloProtocol& other) const {
  if (this == &other) return true;
  for (const GXIntersiloProtocol* p : adopted_)
    if (p->conformsTo(other)) return true;
  return false;
}
