// The window feature test of the motion classification: from the mean
// absolute value of a window of up to 256 samples, the mean-crossing rate of
// a second window and a level, whether a motion window matches its one
// pattern.
//
// meanCrossingRate brings the window's mean up to date when it is dirty,
// then counts sign changes (sample above the mean or not) between indices 0
// to 255 and divides by 256: 0 for a constant window, 255/256 at most. The
// windows are the caller's; nothing else is kept.
//
//   MVRunningBuffer<float, 256> values, crossing;
//   bool match = windowFeatureTest(values, crossing, 0.f);
#pragma once

#include "geofixd/Quillet/MVRunningBuffer.h"

using GXFeatureWindow = MVRunningBuffer<float, 256>;

float meanCrossingRate(GXFeatureWindow& window);
bool windowFeatureTest(const GXFeatureWindow& values, GXFeatureWindow& crossing, float level);
