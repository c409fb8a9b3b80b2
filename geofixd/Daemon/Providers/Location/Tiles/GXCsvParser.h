// GXCsvParser: reads named values out of one comma-separated line already
// split into fields ("mcc", "310", "mnc", "26", ...): the field that lies
// `offset` after the first field equal to the name.
//
// A missing name or an offset past the last field fails (false, and the
// fields logged at STATUS); the search stops at the first match. The typed
// forms leave the output unchanged on failure. Fields come from tile files:
// nothing here trusts them beyond reading.
//
//   GXCsvParser::StringsVector fields{"mcc", "310", "mnc", "26"};
//   int32_t mnc = -1;
//   GXCsvParser::getValue(fields, "mnc", 1, mnc);   // 26
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class GXCsvParser {
 public:
  using StringsVector = std::vector<std::string>;

  static bool getValue(const StringsVector& fields, const std::string& name, int offset,
                       std::optional<std::string>& text);
  static bool getValue(const StringsVector& fields, const std::string& name, int offset, float& value);
  static bool getValue(const StringsVector& fields, const std::string& name, int offset, double& value);
  static bool getValue(const StringsVector& fields, const std::string& name, int offset, int32_t& value);
  static bool getValue(const StringsVector& fields, const std::string& name, int offset, long& value);
  static bool getValue(const StringsVector& fields, const std::string& name, int offset, long long& value);
  static bool getValue(const StringsVector& fields, const std::string& name, int offset, unsigned long long& value);
  static bool getValue(const StringsVector& fields, const std::string& name, int offset, int8_t& value);
  static bool getValue(const StringsVector& fields, const std::string& name, int offset, int16_t& value);
  // Presence only.
  static bool getValue(const StringsVector& fields, const std::string& name, int offset);
};
