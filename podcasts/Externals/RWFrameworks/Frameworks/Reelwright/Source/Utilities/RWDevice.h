// The library's device and OS-version functions. Answers that cannot change
// while the process runs are computed once, on first use (thread-safe);
// isTruePortrait, isMultitaskingSupported and the screen questions are meant
// for the main thread. The device is plat::device's.
#pragma once

#include <cstdint>
#include <string_view>

bool isTV();
bool isPad();
bool isPhone();
bool isTouch();
bool isPortrait();
bool isLandscape();
bool isTruePortrait();
bool isTallPhone();
bool isShortPhone();
bool isMultitaskingSupported();
bool isRetina();
bool isARMv6();
bool isMulticore();
// Bytes, as a 32-bit count; memory beyond its range reads as INT32_MAX.
int32_t physicalMemory();
bool isLowEndHardware();
bool isScreenWidth414OrMore();
bool isScreenWidth375To414();

// The model predicates compare the hardware model with one model prefix each.
bool isModelTV2();
bool isModelTV3();
bool isModelTV4();
bool isModelPad1();
bool isModelPad2();
bool isModelPhone4();
bool isModelTouch4();

// The code of the running OS version (the table of releases), once.
int32_t systemVersionCode();
// The code of a version text ("9.3.5" gives 90300).
int32_t systemVersionCodeForText(std::string_view version);

// isSystemVersion<V>OrEarlier, isSystemVersion<V>, isSystemVersion<V>OrLater
// for each release of the table.
#define RW_SYSTEM_VERSION_PREDICATES(V, code)                              \
  inline bool isSystemVersion##V##OrEarlier() { return systemVersionCode() <= (code); } \
  inline bool isSystemVersion##V() { return systemVersionCode() == (code); }            \
  inline bool isSystemVersion##V##OrLater() { return systemVersionCode() >= (code); }
RW_SYSTEM_VERSION_PREDICATES(3_2, 30200)
RW_SYSTEM_VERSION_PREDICATES(4, 40000)
RW_SYSTEM_VERSION_PREDICATES(4_1, 40100)
RW_SYSTEM_VERSION_PREDICATES(4_2, 40200)
RW_SYSTEM_VERSION_PREDICATES(4_3, 40300)
RW_SYSTEM_VERSION_PREDICATES(5, 50000)
RW_SYSTEM_VERSION_PREDICATES(5_1, 50100)
RW_SYSTEM_VERSION_PREDICATES(6, 60000)
RW_SYSTEM_VERSION_PREDICATES(6_1, 61000)
RW_SYSTEM_VERSION_PREDICATES(7, 70000)
RW_SYSTEM_VERSION_PREDICATES(7_1, 70100)
RW_SYSTEM_VERSION_PREDICATES(8, 80000)
RW_SYSTEM_VERSION_PREDICATES(8_1, 80100)
RW_SYSTEM_VERSION_PREDICATES(8_2, 80200)
RW_SYSTEM_VERSION_PREDICATES(8_3, 80300)
RW_SYSTEM_VERSION_PREDICATES(8_4, 80400)
RW_SYSTEM_VERSION_PREDICATES(9, 90000)
RW_SYSTEM_VERSION_PREDICATES(9_1, 90100)
RW_SYSTEM_VERSION_PREDICATES(9_2, 90200)
RW_SYSTEM_VERSION_PREDICATES(9_3, 90300)
#undef RW_SYSTEM_VERSION_PREDICATES
