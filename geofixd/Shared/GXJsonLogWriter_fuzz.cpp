// Any bytes handed to the record writer as text must come out as a JSON
// string that a strict parser reads; UTF-8 text without backslashes must read
// back unchanged.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "geofixd/Shared/GXJsonLogWriter.h"
#include "platform/json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  {
    GX::Log::JSON::object_ostream record(os);
    record.write("text", text);
  }
  const plat::ValueRef parsed = plat::json::parse(out.str()).valueOr(nullptr);
  if (!parsed) abort();
  const plat::ValueRef member = parsed->entry("text");
  if (!member || !member->is(plat::Kind::String)) abort();
  if (plat::Value::isValidUtf8(text) && text.find('\\') == std::string_view::npos && member->str() != text) abort();
  return 0;
}
