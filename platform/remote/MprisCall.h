// plat::remote::MprisCall: a method call that reached our media-player
// object on the session bus, read into typed fields. Callers are any
// program on the bus, so every argument's type is checked here and nothing
// else of the message is trusted.
//
// decode() answers kind kInvalid with `errorName` and `errorText` (a D-Bus
// error for the reply) for a known member with wrong arguments, kUnknown
// for members and interfaces we do not serve.
#pragma once

#include <cstdint>
#include <string>

struct DBusMessage;

namespace plat::remote {

struct MprisCall {
  enum class Kind {
    kUnknown,
    kInvalid,
    kRaise,  // org.mpris.MediaPlayer2
    kQuit,
    kPlay,  // org.mpris.MediaPlayer2.Player
    kPause,
    kPlayPause,
    kStop,
    kNext,
    kPrevious,
    kSeek,         // offsetMicros
    kSetPosition,  // trackId, positionMicros
    kOpenUri,
    kGet,     // org.freedesktop.DBus.Properties: interfaceName, property
    kGetAll,  // interfaceName
    kSet,     // interfaceName, property, value
    kIntrospect,
    kPing,  // org.freedesktop.DBus.Peer
    kGetMachineId,
  };
  // The variant of a property set.
  enum class ValueType { kNone, kDouble, kBoolean, kString, kInteger };

  Kind kind = Kind::kUnknown;
  int64_t offsetMicros = 0;
  int64_t positionMicros = 0;
  std::string trackId;
  std::string interfaceName;
  std::string property;
  ValueType valueType = ValueType::kNone;
  double number = 0;  // kDouble, and kInteger as a double
  bool boolean = false;
  std::string text;
  std::string errorName;
  std::string errorText;

  static MprisCall decode(DBusMessage* message);
};

}  // namespace plat::remote
