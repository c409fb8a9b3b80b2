// GXSimulationArchives: the blocks a test tool sends to drive the simulation
// (appended locations, cells and Wi-Fi scan results), decoded from keyed
// archives.
//
// Every block is a keyed archive (platform/ipc/KeyedArchive.h) whose root
// dictionary holds the sent collection under kGXSimulationArchiveRootKey:
// - locations: an array of location objects of class kGXSimulationLocationClass
//   (the form of the scenario files; no other class is admitted);
// - cells: a dictionary from an ISO 8601 UTC date text to a dictionary with
//   the integers "MCC", "MNC", "LAC" and "CellId" (each -1 when missing);
// - scan results: an array of dictionaries with the
//   "GXSimulationWifiAccessPoint..." keys, all of them one scan.
// The bytes come from outside: the archive bounds (depth, value count) hold,
// a block that is no archive or holds the wrong collection is refused, bad
// elements are logged and skipped; nothing throws.
//
// Stateless; any thread.
//
//   std::vector<GXSimulatedLocation> locations;
//   if (!GXSimulationDecodeLocations(block, length, locations)) return 5;
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"
#include "geofixd/Shared/GXTelephonyServiceSimulated.h"
#include "geofixd/Shared/GXWifiServiceSimulated.h"
#include "platform/value/Value.h"

inline constexpr const char* kGXSimulationArchiveRootKey = "root";

inline constexpr const char* kGXSimulationCellMccKey = "MCC";
inline constexpr const char* kGXSimulationCellMncKey = "MNC";
inline constexpr const char* kGXSimulationCellLacKey = "LAC";
inline constexpr const char* kGXSimulationCellCiKey = "CellId";

inline constexpr const char* kGXSimulationWifiAccessPointMacAddress = "GXSimulationWifiAccessPointMacAddress";
inline constexpr const char* kGXSimulationWifiAccessPointRssi = "GXSimulationWifiAccessPointRssi";
inline constexpr const char* kGXSimulationWifiAccessPointMode = "GXSimulationWifiAccessPointMode";
inline constexpr const char* kGXSimulationWifiAccessPointChannel = "GXSimulationWifiAccessPointChannel";
inline constexpr const char* kGXSimulationWifiAccessPointAge = "GXSimulationWifiAccessPointAge";

// True when the block holds an array; its location objects go to `out`
// (elements of another form are logged and skipped), each with the odometer
// fields it carried.
bool GXSimulationDecodeLocations(const uint8_t* bytes, size_t length, std::vector<GXSimulatedLocation>& out);

// True when the block holds a dictionary; its cells go to `out`, keyed by
// seconds since the reference date. Of two equal dates the first (in key
// order) is kept; a key that is no date and a value that is no dictionary
// are logged at WARNING and skipped.
bool GXSimulationDecodeCells(const uint8_t* bytes, size_t length, GXTelephonyServiceSimulated::SimulatedCellMap& out);

// True when the block holds an array; its access points (those with a MAC
// address) go to `out`.
bool GXSimulationDecodeScan(const uint8_t* bytes, size_t length, GXWifiService_Type::AccessPointVector& out);

// The archive bytes of a sent collection (for tools and tests); empty when
// `collection` has no property-list form.
std::vector<uint8_t> GXSimulationArchive(const plat::ValueRef& collection);

// An ISO 8601 UTC date text ("2024-05-01T12:00:00Z", optional fraction) as
// seconds since the reference date; false for anything else.
bool GXSimulationParseDate(const std::string& text, double& referenceSeconds);
