/*
 * Turns an uplink frequency and bandwidth into a short list of channel numbers. channelsForUplink
 * tests the bands in a fixed order and hands over to one rule, which derives a first channel, a
 * step and a length from the frequency. The wider LTE rules first ask isImd2 whether the mixing
 * product can reach the protected range, and two of them thin their list with
 * reduceToFiveChannels. No state is kept; results go into the caller's buffer, which needs room
 * for kMaxChannels entries.
 */
#include "geofixd/Shared/GXImdChannelRules.h"

#include <cmath>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

struct Band {
  float low;
  float high;
};
constexpr Band kBand5{824.0f, 850.0f};
constexpr Band kBand8{880.0f, 906.0f};
constexpr Band kBandClass10{817.0f, 823.0f};
constexpr Band kBand20{842.0f, 852.0f};
constexpr Band kBand26{821.5f, 841.5f};
constexpr Band kBand18{820.6f, 825.1f};

// Both ends are widened by 0.1 MHz, so band 5 accepts about 823.9 to 850.1.
bool inBand(float f, const Band& b) { return b.low - 0.1f <= f && f <= b.high + 0.1f; }

int truncated(float v) { return static_cast<int>(std::trunc(v)); }

float fraction(float f) { return std::fmod(f, 1.0f); }

// first, first + step, ... `count` of them.
void series(unsigned first, unsigned step, int n, unsigned* channels, int& count) {
  // Does not check the buffer size: callers must keep n at ten or less.
  count = n;
  for (int k = 0; k < n; ++k) channels[k] = first + step * static_cast<unsigned>(k);
}

}  // namespace

void GXImdChannelRules::band5Lut(const float freq, unsigned* channels, int& count) {
  count = 0;
  // The 0.1 lets a frequency just under a whole MHz count as that MHz: 839.95 gives 16, as 840.0
  // does.
  const int i = truncated(freq + 0.1f - 824.0f);
  if (i < 0 || i > 25) {
    GXLOG_ERROR("IMD: Input frequency out of bounds for band 5 LUT: %f\n", freq);
    return;
  }
  unsigned first = 0;
  int n = 0;
  // A window of up to five channels slides up with the frequency. It grows from channel 0 at the
  // low end and is cut off after channel 23 at the high end: 840.5 gives i = 16 and 12 to 16,
  // 848.0 gives i = 24 and 20 to 23.
  if (i <= 4) {
    first = 0;
    n = i + 1;
  } else if (i <= 23) {
    first = static_cast<unsigned>(i - 4);
    n = 5;
  } else if (i == 24) {
    first = 20;
    n = 4;
  } else {
    first = 21;
    n = 3;
  }
  // On a whole MHz the window loses its top channel: 840.0 gives 12 to 15.
  if (i >= 4 && i <= 23 && fraction(freq) < 0.1f) n = 4;
  series(first, 1, n, channels, count);
}

void GXImdChannelRules::band5LTELut(const float freq, unsigned* channels, int& count) {
  count = 0;
  if (freq < 823.9f || freq > 850.1f) {
    GXLOG_ERROR("IMD: Input frequency out of bounds for band 5 LTE LUT: %f\n", freq);
    return;
  }
  int limit = 0;
  if (freq < 832.0f) {
    // limit bounds the offset, not the number of channels. At 828.0 it is 8, so the offsets 0, 2,
    // 4 and 6 are written.
    limit = truncated(freq - 824.0f) + 4;
  } else {
    limit = fraction(freq) > 0.1f ? 11 : 12;
    if (850.0f - freq < 0.9f) limit = 10;
  }
  // From 832.1 up the start moves with the frequency: 837.0 gives 12 - 7 = 5, and limit 12 then
  // yields 5, 7, 9, 11, 13, 15.
  const int first = freq > 832.1f ? truncated(freq - 824.0f - 0.1f) - 7 : 0;
  for (int d = 0; d < limit && count < kMaxChannels; d += 2) channels[count++] = static_cast<unsigned>(first + d);
}

void GXImdChannelRules::band8Lut(const float freq, unsigned* channels, int& count) {
  count = 0;
  const int i = truncated(freq + 0.1f - 880.0f);
  if (i < 0 || i > 25) {
    GXLOG_ERROR("IMD: Input frequency out of bounds for band 8 LUT: %f\n", freq);
    return;
  }
  int n = 5;
  // Near the top the list shrinks so that it ends at channel 77: 903.5 gives i = 23, three
  // channels from 75.
  if (i >= 23) n = 26 - i;
  else if (fraction(freq) < 0.1f) n = 4;
  series(static_cast<unsigned>(i + 52), 1, n, channels, count);
}

void GXImdChannelRules::bandClass10Lut(const float freq, unsigned* channels, int& count) {
  count = 0;
  const int i = truncated(freq + 0.1f - 817.0f);
  if (i < 0 || i > 5) {
    GXLOG_ERROR("IMD: Input frequency out of bounds for band class 10 LUT: %f\n", freq);
    return;
  }
  // Every second channel, five in all: 819.0 gives i = 2 and 16, 18, 20, 22, 24.
  series(static_cast<unsigned>(i + 14), 2, 5, channels, count);
}

void GXImdChannelRules::band20LTELut(const float freq, const float bw, unsigned* channels, int& count) {
  count = 0;
  if (!isImd2(freq, bw)) return;
  unsigned first = 6;
  // Counts the 1 MHz steps passed. At 851.5 all ten are, so first is 16; the series 16 to 34 is
  // then thinned to 16, 20, 24, 28, 32.
  for (int t = 0; t < 10; ++t)
    if (freq > 842.1f + static_cast<float>(t)) ++first;
  series(first, 2, 10, channels, count);
  reduceToFiveChannels(channels, count);
}

void GXImdChannelRules::band26LTELut(const float freq, const float bw, unsigned* channels, int& count) {
  count = 0;
  if (!isImd2(freq, bw)) return;
  unsigned first = 1;
  int n = 3;
  // The tests run from high to low, so the first match is the narrowest. Up to 838 the list grows
  // from channel 1; above that it stays at ten and its start moves up.
  if (freq > 841.0f) first = 5, n = 10;
  else if (freq > 840.0f) first = 4, n = 10;
  else if (freq > 839.0f) first = 3, n = 10;
  else if (freq > 838.0f) first = 2, n = 10;
  else if (freq > 834.0f) n = 10;
  else if (freq > 832.0f) n = 9;
  else if (freq > 830.0f) n = 8;
  else if (freq > 828.0f) n = 7;
  else if (freq > 826.0f) n = 6;
  else if (freq > 824.0f) n = 5;
  else if (freq > 822.0f) n = 4;
  series(first, 2, n, channels, count);
  reduceToFiveChannels(channels, count);
}

void GXImdChannelRules::band18LTELut(const float freq, const float bw, unsigned* channels, int& count) {
  count = 0;
  if (!isImd2(freq, bw)) return;
  const int n = freq > 824.6f ? 3 : freq > 822.5f ? 2 : 1;
  series(1, 2, n, channels, count);
}

bool GXImdChannelRules::isImd2(const float freq, const float bw) {
  // Written as negations so that NaN is rejected along with zero and negative values.
  if (!(freq > 0.0f) || !(bw > 0.0f)) {
    GXLOG_ERROR("uplinkFreq,%.1f,uplinkBw,%.1f\n", freq, bw);
    return false;
  }
  const float half = bw / 2.0f;
  // Tests whether two ranges overlap: 2402 to 2481 minus the uplink, widened by half its
  // bandwidth, against 1574.3971 to 1576.443. For 820 MHz a width of 10 gives a lower end of 1577
  // and fails; a width of 15 gives 1574.5 and passes.
  const bool result = (2402.0f - freq - half <= 1576.443f) && (2481.0f - freq + half >= 1574.3971f);
  GXLOG("Generic", kGXLogStatus, "IMD,uplinkFreq,%.1f,uplinkBw,%.1f,isImd2,%d\n", freq, bw, result ? 1 : 0);
  return result;
}

void GXImdChannelRules::reduceToFiveChannels(unsigned* channels, int& count) {
  if (count <= 5) return;
  // Positions to keep, one row per length from six to ten. Longer lists use the last row.
  static constexpr int kKeep[5][5] = {
      {0, 1, 2, 3, 4},  // six
      {0, 2, 3, 4, 6},  // seven
      {0, 2, 4, 6, 7},  // eight
      {0, 2, 4, 6, 8},  // nine
      {0, 2, 4, 6, 8},  // ten
  };
  const int row = (count > 10 ? 10 : count) - 6;
  unsigned kept[5];
  for (int k = 0; k < 5; ++k) kept[k] = channels[kKeep[row][k]];
  for (int k = 0; k < 5; ++k) channels[k] = kept[k];
  count = 5;
}

bool GXImdChannelRules::isBand5Freq(const float freq) { return inBand(freq, kBand5); }
bool GXImdChannelRules::isBand8Freq(const float freq) { return inBand(freq, kBand8); }
bool GXImdChannelRules::isBandClass10Freq(const float freq) { return inBand(freq, kBandClass10); }

bool GXImdChannelRules::channelsForUplink(const float freq, const float bw, unsigned* channels, int& count) {
  count = 0;
  // Order matters because the ranges overlap: band 5 takes 837 MHz from band 26, and band class 10
  // takes 822 MHz from bands 26 and 18.
  if (inBand(freq, kBand5)) {
    if (bw < 7.0f) {
      GXLOG("Generic", kGXLogStatus, "IMD mitigation 3G Band 5\n");
      band5Lut(freq, channels, count);
    } else {
      GXLOG("Generic", kGXLogStatus, "IMD mitigation LTE Band 5\n");
      band5LTELut(freq, channels, count);
    }
    // True even if the rule found no channel, as for 849.95, which lies in the widened band but
    // past the rule's table.
    return true;
  }
  if (inBand(freq, kBand8)) {
    GXLOG("Generic", kGXLogStatus, "IMD: IMD mitigation 3G Band 8\n");
    band8Lut(freq, channels, count);
    return true;
  }
  if (inBand(freq, kBandClass10)) {
    GXLOG("Generic", kGXLogStatus, "IMD: IMD mitigation CDMA Band 10\n");
    bandClass10Lut(freq, channels, count);
    return true;
  }
  // A failed width or overlap test does not end the search; the later bands still get their turn.
  if (inBand(freq, kBand20) && bw >= 12.0f && isImd2(freq, bw)) {
    GXLOG("Generic", kGXLogStatus, "IMD mitigation LTE Band 20\n");
    band20LTELut(freq, bw, channels, count);
    return true;
  }
  if (inBand(freq, kBand26) && bw >= 12.0f && isImd2(freq, bw)) {
    GXLOG("Generic", kGXLogStatus, "IMD mitigation LTE Band 26\n");
    band26LTELut(freq, bw, channels, count);
    return true;
  }
  if (inBand(freq, kBand18) && bw >= 7.0f && isImd2(freq, bw)) {
    GXLOG("Generic", kGXLogStatus, "IMD mitigation LTE Band 18\n");
    band18LTELut(freq, bw, channels, count);
    return true;
  }
  return false;
}
