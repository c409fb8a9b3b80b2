// Version texts read back from TableInfo rows come from the database file:
// the comparison must accept any bytes and stay a consistent ordering.
#include <cstddef>
#include <cstdint>
#include <string>

#include "geofixd/Shared/GXSqliteDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  std::string a = input.substr(0, split);
  std::string b = split == std::string::npos ? std::string() : input.substr(split + 1);
  int ab = GXSqliteDatabase::compareVersions(a, b);
  int ba = GXSqliteDatabase::compareVersions(b, a);
  if (ab != -ba || ab < -1 || ab > 1 || GXSqliteDatabase::compareVersions(a, a) != 0) __builtin_trap();
  return 0;
}
