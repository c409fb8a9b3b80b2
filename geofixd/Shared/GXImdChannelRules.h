// GXImdChannelRules: which Bluetooth channels jam GPS L1 through second-order
// intermodulation of the 2.4 GHz band with the cellular uplink. Pure rules;
// GXImdHelper (Location/GPS) applies them to the radios.
//
// For an uplink centre frequency and
// bandwidth (MHz, single precision) the Bluetooth channels (2402 + k MHz,
// k 0 to 78) to avoid, band by band. Each rule writes at most ten channels
// into the caller's buffer and sets the count; 0 means none (an input
// outside the rule's table logs an ERROR).
//
//   unsigned channels[10];
//   int count = 0;
//   GXImdChannelRules::channelsForUplink(890.0f, 5.0f, channels, count);  // 62..65
#pragma once

class GXImdChannelRules {
 public:
  static constexpr int kMaxChannels = 10;

  static void band5Lut(const float freq, unsigned* channels, int& count);
  static void band5LTELut(const float freq, unsigned* channels, int& count);
  static void band8Lut(const float freq, unsigned* channels, int& count);
  static void bandClass10Lut(const float freq, unsigned* channels, int& count);
  static void band20LTELut(const float freq, const float bw, unsigned* channels, int& count);
  static void band26LTELut(const float freq, const float bw, unsigned* channels, int& count);
  static void band18LTELut(const float freq, const float bw, unsigned* channels, int& count);
  static bool isImd2(const float freq, const float bw);
  // Thins a list of six to ten channels to five; shorter lists stay.
  static void reduceToFiveChannels(unsigned* channels, int& count);

  // Walks the band table in order (band 5, 3G band 8, CDMA band class 10,
  // LTE bands 20, 26 and 18); the first band whose range holds `freq` and
  // whose condition holds decides, logging its line. False when no band
  // matches (count 0).
  static bool channelsForUplink(const float freq, const float bw, unsigned* channels, int& count);
  // Whether `freq` lies in the band 5, band 8 or band class 10 range.
  static bool isBand5Freq(const float freq);
  static bool isBand8Freq(const float freq);
  static bool isBandClass10Freq(const float freq);
};
