// Method calls as the bus delivers them: marshalled messages, decoded into
// our typed fields.
#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>

#include "platform/remote/MprisCall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;  // beyond what a bus delivers
  // No message is empty, and libdbus aborts on the null buffer an empty input may come with.
  if (size == 0) return 0;
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* message = dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), &error);
  dbus_error_free(&error);
  if (!message) return 0;
  plat::remote::MprisCall::decode(message);
  dbus_message_unref(message);
  return 0;
}
