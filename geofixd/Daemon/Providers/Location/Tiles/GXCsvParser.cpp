#include "geofixd/Daemon/Providers/Location/Tiles/GXCsvParser.h"

#include <cstdlib>

#include "geofixd/Shared/GXLogInterface.h"

bool GXCsvParser::getValue(const StringsVector& fields, const std::string& name, int offset,
                           std::optional<std::string>& text) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] != name) continue;
    const long long at = static_cast<long long>(i) + offset;
    if (at >= 0 && at < static_cast<long long>(fields.size())) {
      text = fields[static_cast<size_t>(at)];
      return true;
    }
    break;
  }
  text.reset();
  if (GXLogIsEnabled("Generic", kGXLogStatus)) {
    GXLogPrint("Generic", false, kGXLogStatus, __PRETTY_FUNCTION__, "CSV: value, %s, offset, %d, not found, in:'\n",
               name.c_str(), offset);
    for (size_t i = 0; i < fields.size(); ++i)
      GXLogPrint("Generic", false, kGXLogStatus, __PRETTY_FUNCTION__, "CSV: value, %3d, '%s'\n", static_cast<int>(i),
                 fields[i].c_str());
  }
  return false;
}

namespace {
template <class T, class Convert>
bool typed(const GXCsvParser::StringsVector& fields, const std::string& name, int offset, T& value, Convert convert) {
  std::optional<std::string> text;
  if (!GXCsvParser::getValue(fields, name, offset, text)) return false;
  value = static_cast<T>(convert(text->c_str()));
  return true;
}
long long toInteger(const char* s) { return std::strtoll(s, nullptr, 10); }
}  // namespace

bool GXCsvParser::getValue(const StringsVector& f, const std::string& n, int o, float& v) {
  return typed(f, n, o, v, [](const char* s) { return std::strtof(s, nullptr); });
}
bool GXCsvParser::getValue(const StringsVector& f, const std::string& n, int o, double& v) {
  return typed(f, n, o, v, [](const char* s) { return std::strtod(s, nullptr); });
}
bool GXCsvParser::getValue(const StringsVector& f, const std::string& n, int o, int32_t& v) {
  return typed(f, n, o, v, toInteger);
}
bool GXCsvParser::getValue(const StringsVector& f, const std::string& n, int o, long& v) {
  return typed(f, n, o, v, toInteger);
}
bool GXCsvParser::getValue(const StringsVector& f, const std::string& n, int o, long long& v) {
  return typed(f, n, o, v, toInteger);
}
bool GXCsvParser::getValue(const StringsVector& f, const std::string& n, int o, unsigned long long& v) {
  return typed(f, n, o, v, [](const char* s) { return std::strtoull(s, nullptr, 10); });
}
bool GXCsvParser::getValue(const StringsVector& f, const std::string& n, int o, int8_t& v) {
  return typed(f, n, o, v, toInteger);
}
bool GXCsvParser::getValue(const StringsVector& f, const std::string& n, int o, int16_t& v) {
  return typed(f, n, o, v, toInteger);
}
bool GXCsvParser::getValue(const StringsVector& f, const std::string& n, int o) {
  std::optional<std::string> text;
  return getValue(f, n, o, text);
}
