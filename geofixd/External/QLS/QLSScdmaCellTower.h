// QLSScdmaCellTower: a TD-SCDMA cell. Its fields, kinds and numbers are those
// of QLSCellTower (so is all its coding); it is a class of its own, so a
// TD-SCDMA cell never equals a GSM/UMTS cell with the same fields.
#pragma once

#include "geofixd/External/QLS/QLSCellTower.h"

class QLSScdmaCellTower : public QLSCellTower {
 public:
  const char* className() const override { return "QLSScdmaCellTower"; }
};
