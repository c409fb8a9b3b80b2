/*
 * Turns a D-Bus method call into an MprisCall, trying the methods without arguments from a table
 * first, then the player methods with arguments, then the Properties interface. For a recognised
 * member the message's signature is compared with the exact expected one before arguments are
 * read, so the reads that follow work on known types. Results are copied into the returned struct,
 * which keeps no pointer into the message. A message that matches nothing comes back with the
 * default kUnknown.
 */
#include "platform/remote/MprisCall.h"

#include <dbus/dbus.h>

#include <cmath>
#include <cstring>

namespace plat::remote {

namespace {

constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// Builds a fresh call, so fields already filled by a half-done decode do not reach the caller.
MprisCall invalid(const char* what) {
  MprisCall call;
  call.kind = MprisCall::Kind::kInvalid;
  call.errorName = DBUS_ERROR_INVALID_ARGS;
  call.errorText = what;
  return call;
}

// A null a, as for an absent header field, compares unequal; b must not be null.
bool is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// The signature of the message's arguments is exactly `expected`.
bool hasSignature(DBusMessage* message, const char* expected) {
  return is(dbus_message_get_signature(message), expected);
}

// Reads the single variant at `iter` (signature checked by the caller).
bool readVariant(DBusMessageIter* iter, MprisCall& call) {
  // Steps into the variant to learn the type it holds; the outer signature says just v.
  DBusMessageIter inner;
  dbus_message_iter_recurse(iter, &inner);
  switch (dbus_message_iter_get_arg_type(&inner)) {
    case DBUS_TYPE_DOUBLE: {
      double v = 0;
      dbus_message_iter_get_basic(&inner, &v);
      call.valueType = MprisCall::ValueType::kDouble;
      call.number = v;
      return true;
    }
    case DBUS_TYPE_BOOLEAN: {
      // libdbus writes a four-byte dbus_bool_t here, so a plain bool would be too small to receive
      // it.
      dbus_bool_t v = FALSE;
      dbus_message_iter_get_basic(&inner, &v);
      call.valueType = MprisCall::ValueType::kBoolean;
      call.boolean = v != FALSE;
      return true;
    }
    case DBUS_TYPE_STRING: {
      // The pointer leads into the message's own memory, so the text is copied while the message
      // is alive.
      const char* v = nullptr;
      dbus_message_iter_get_basic(&inner, &v);
      call.valueType = MprisCall::ValueType::kString;
      call.text = v ? v : "";
      return true;
    }
    case DBUS_TYPE_INT32: {
      dbus_int32_t v = 0;
      dbus_message_iter_get_basic(&inner, &v);
      call.valueType = MprisCall::ValueType::kInteger;
      call.number = v;
      return true;
    }
    case DBUS_TYPE_INT64: {
      dbus_int64_t v = 0;
      dbus_message_iter_get_basic(&inner, &v);
      call.valueType = MprisCall::ValueType::kInteger;
      // A double holds integers exactly up to 2^53; a larger one may be rounded.
      call.number = static_cast<double>(v);
      return true;
    }
    default:
      return false;  // a type no property of ours takes
  }
}

}  // namespace

MprisCall MprisCall::decode(DBusMessage* message) {
  MprisCall call;
  // Replies, errors and signals keep the default kUnknown, as does a null message.
  if (!message || dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return call;
  const char* interface = dbus_message_get_interface(message);
  const char* member = dbus_message_get_member(message);
  if (!member) return call;
  // An interface is optional in a call; without one the member decides.
  auto on = [&](const char* name) { return !interface || is(interface, name); };

  struct Plain {
    const char* interface;
    const char* member;
    Kind kind;
  };
  static constexpr Plain kPlain[] = {
      {kRootInterface, "Raise", Kind::kRaise},
      {kRootInterface, "Quit", Kind::kQuit},
      {kPlayerInterface, "Play", Kind::kPlay},
      {kPlayerInterface, "Pause", Kind::kPause},
      {kPlayerInterface, "PlayPause", Kind::kPlayPause},
      {kPlayerInterface, "Stop", Kind::kStop},
      {kPlayerInterface, "Next", Kind::kNext},
      {kPlayerInterface, "Previous", Kind::kPrevious},
      {"org.freedesktop.DBus.Introspectable", "Introspect", Kind::kIntrospect},
      {"org.freedesktop.DBus.Peer", "Ping", Kind::kPing},
      {"org.freedesktop.DBus.Peer", "GetMachineId", Kind::kGetMachineId},
  };
  for (const Plain& p : kPlain) {
    // Both name and interface have to fit, so Play sent to another interface falls through to the
    // checks below.
    if (!is(member, p.member) || !on(p.interface)) continue;
    if (!hasSignature(message, "")) return invalid("this method takes no arguments");
    call.kind = p.kind;
    return call;
  }

  if (is(member, "Seek") && on(kPlayerInterface)) {
    dbus_int64_t offset = 0;
    // The signature check comes first because dbus_message_get_args would let extra trailing
    // arguments pass.
    if (!hasSignature(message, "x") ||
        !dbus_message_get_args(message, nullptr, DBUS_TYPE_INT64, &offset, DBUS_TYPE_INVALID)) {
      return invalid("Seek takes an offset (x)");
    }
    call.kind = Kind::kSeek;
    call.offsetMicros = offset;
    return call;
  }
  if (is(member, "SetPosition") && on(kPlayerInterface)) {
    const char* track = nullptr;
    dbus_int64_t position = 0;
    if (!hasSignature(message, "ox") || !dbus_message_get_args(message, nullptr, DBUS_TYPE_OBJECT_PATH, &track,
                                                                DBUS_TYPE_INT64, &position, DBUS_TYPE_INVALID)) {
      return invalid("SetPosition takes a track id and a position (ox)");
    }
    call.kind = Kind::kSetPosition;
    call.trackId = track ? track : "";
    call.positionMicros = position;
    return call;
  }
  if (is(member, "OpenUri") && on(kPlayerInterface)) {
    // The URI itself is not kept; the kind alone is reported.
    if (!hasSignature(message, "s")) return invalid("OpenUri takes a URI (s)");
    call.kind = Kind::kOpenUri;
    return call;
  }
  // The members below belong to Properties, so a call naming another interface stops here as
  // kUnknown.
  if (!on(kPropertiesInterface)) return call;
  if (is(member, "Get") || is(member, "GetAll")) {
    const bool all = is(member, "GetAll");
    const char* name = nullptr;
    const char* property = nullptr;
    const bool read = all ? hasSignature(message, "s") &&
                                dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)
                          : hasSignature(message, "ss") &&
                                dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                                      &property, DBUS_TYPE_INVALID);
    if (!read) return invalid(all ? "GetAll takes an interface name (s)" : "Get takes an interface and a name (ss)");
    call.kind = all ? Kind::kGetAll : Kind::kGet;
    call.interfaceName = name ? name : "";
    // GetAll leaves the pointer null, so its property is empty.
    call.property = property ? property : "";
    return call;
  }
  if (is(member, "Set")) {
    if (!hasSignature(message, "ssv")) return invalid("Set takes an interface, a name and a value (ssv)");
    DBusMessageIter iter;
    dbus_message_iter_init(message, &iter);
    const char* name = nullptr;
    const char* property = nullptr;
    // These reads go unchecked because the signature ssv has already fixed the type and number of
    // the arguments.
    dbus_message_iter_get_basic(&iter, &name);
    dbus_message_iter_next(&iter);
    dbus_message_iter_get_basic(&iter, &property);
    dbus_message_iter_next(&iter);
    if (!readVariant(&iter, call)) return invalid("the value has a type no property takes");
    // NaN and infinities are refused here, so code that uses a decoded double need not test for
    // them.
    if (call.valueType == ValueType::kDouble && !std::isfinite(call.number)) return invalid("the value is no finite number");
    call.kind = Kind::kSet;
    call.interfaceName = name ? name : "";
    call.property = property ? property : "";
    return call;
  }
  return call;
}

}  // namespace plat::remote
