// GXKestrelFeatures: the calorie features a coprocessor motion state carries.
// Only the standing flag is read so far (the motion state conversion); the
// fitness estimation fills in the rest.
#pragma once

struct GXKestrelFeatures {
  bool isStanding = false;
};
