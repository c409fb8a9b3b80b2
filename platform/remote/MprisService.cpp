/*
 * Serves a media player object on the session bus, translating between D-Bus messages and the
 * shared NowPlayingInfoCenter and RemoteCommandCenter. Incoming messages pass from drain() to
 * handle(), which checks the path, and on to answer(), which sends commands or writes property
 * values into the reply. In the other direction, a change in the now-playing info leads to
 * published(), which signals the new values from the main run loop. Both directions share the
 * append helpers and the artwork file remembered by artworkUrl(). start() hands out a service only
 * after it has opened the bus and owns a name there.
 */
#include "platform/remote/MprisService.h"

#include <dbus/dbus.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "platform/dbus/BusConnection.h"
#include "platform/files/Files.h"
#include "platform/image/Codec.h"
#include "platform/remote/MprisCall.h"
#include "platform/remote/NowPlayingInfoCenter.h"
#include "platform/remote/RemoteCommandCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/syslog/Syslog.h"

namespace plat::remote {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// trackPath() appends an escaped identifier to this. The result must be a valid D-Bus object path,
// so the prefix may end in a slash only because the appended part is never empty.
constexpr const char* kTrackPrefix = "/org/mpris/MediaPlayer2/podcasts/track/";

void logError(const std::string& text) { plat::syslog::write(plat::syslog::kError, "remote: " + text + "\n"); }

// What Introspect returns. It is a constant text, so a method or property added here needs its
// counterpart in MprisCall::decode() and in the tables of answer(), and the other way round.
constexpr const char* kIntrospection =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.mpris.MediaPlayer2\">\n"
    "  <method name=\"Raise\"/><method name=\"Quit\"/>\n"
    "  <property name=\"CanQuit\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanRaise\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"HasTrackList\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"Identity\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"DesktopEntry\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"SupportedUriSchemes\" type=\"as\" access=\"read\"/>\n"
    "  <property name=\"SupportedMimeTypes\" type=\"as\" access=\"read\"/>\n"
    " </interface>\n"
    " <interface name=\"org.mpris.MediaPlayer2.Player\">\n"
    "  <method name=\"Next\"/><method name=\"Previous\"/><method name=\"Pause\"/>\n"
    "  <method name=\"PlayPause\"/><method name=\"Stop\"/><method name=\"Play\"/>\n"
    "  <method name=\"Seek\"><arg direction=\"in\" type=\"x\" name=\"Offset\"/></method>\n"
    "  <method name=\"SetPosition\"><arg direction=\"in\" type=\"o\" name=\"TrackId\"/>"
    "<arg direction=\"in\" type=\"x\" name=\"Position\"/></method>\n"
    "  <method name=\"OpenUri\"><arg direction=\"in\" type=\"s\" name=\"Uri\"/></method>\n"
    "  <signal name=\"Seeked\"><arg type=\"x\" name=\"Position\"/></signal>\n"
    "  <property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"LoopStatus\" type=\"s\" access=\"readwrite\"/>\n"
    "  <property name=\"Rate\" type=\"d\" access=\"readwrite\"/>\n"
    "  <property name=\"Shuffle\" type=\"b\" access=\"readwrite\"/>\n"
    "  <property name=\"Metadata\" type=\"a{sv}\" access=\"read\"/>\n"
    "  <property name=\"Volume\" type=\"d\" access=\"readwrite\"/>\n"
    "  <property name=\"Position\" type=\"x\" access=\"read\"/>\n"
    "  <property name=\"MinimumRate\" type=\"d\" access=\"read\"/>\n"
    "  <property name=\"MaximumRate\" type=\"d\" access=\"read\"/>\n"
    "  <property name=\"CanGoNext\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanGoPrevious\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanPlay\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanPause\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanSeek\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanControl\" type=\"b\" access=\"read\"/>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
    "<arg direction=\"out\" type=\"v\"/></method>\n"
    "  <method name=\"GetAll\"><arg direction=\"in\" type=\"s\"/><arg direction=\"out\" type=\"a{sv}\"/></method>\n"
    "  <method name=\"Set\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
    "<arg direction=\"in\" type=\"v\"/></method>\n"
    "  <signal name=\"PropertiesChanged\"><arg type=\"s\"/><arg type=\"a{sv}\"/><arg type=\"as\"/></signal>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg direction=\"out\" type=\"s\"/></method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "  <method name=\"Ping\"/><method name=\"GetMachineId\"><arg direction=\"out\" type=\"s\"/></method>\n"
    " </interface>\n"
    "</node>\n";

// Appending typed values; D-Bus strings must be valid UTF-8, and the texts
// come from feeds.
std::string utf8(const std::string& text) {
  // Valid text goes through unchanged. Otherwise ASCII stays and each byte from 0x80 up becomes
  // one question mark, so the bytes "caf" followed by 0xE9 give "caf?".
  if (Value::isValidUtf8(text)) return text;
  std::string out;
  for (unsigned char c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// value is the address of the value, so for strings and object paths it is the address of a char
// pointer. libdbus copies the data, so it need live only until this returns. signature has to
// describe the same type as the type argument.
void appendVariant(DBusMessageIter* iter, int type, const char* signature, const void* value) {
  DBusMessageIter variant;
  dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, signature, &variant);
  dbus_message_iter_append_basic(&variant, type, value);
  dbus_message_iter_close_container(iter, &variant);
}

void appendString(DBusMessageIter* iter, const std::string& text) {
  const std::string clean = utf8(text);
  const char* c = clean.c_str();
  appendVariant(iter, DBUS_TYPE_STRING, "s", &c);
}
void appendDouble(DBusMessageIter* iter, double v) { appendVariant(iter, DBUS_TYPE_DOUBLE, "d", &v); }
void appendBool(DBusMessageIter* iter, bool b) {
  dbus_bool_t v = b ? TRUE : FALSE;
  appendVariant(iter, DBUS_TYPE_BOOLEAN, "b", &v);
}
void appendInt64(DBusMessageIter* iter, int64_t i) {
  dbus_int64_t v = i;
  appendVariant(iter, DBUS_TYPE_INT64, "x", &v);
}
void appendStrings(DBusMessageIter* iter, const std::vector<std::string>& texts) {
  DBusMessageIter variant, array;
  dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, "as", &variant);
  // The array is opened inside the variant and must be closed before it. An empty list still
  // writes an empty array, which SupportedUriSchemes relies on.
  dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &array);
  for (const auto& t : texts) {
    const std::string clean = utf8(t);
    const char* c = clean.c_str();
    dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &c);
  }
  dbus_message_iter_close_container(&variant, &array);
  dbus_message_iter_close_container(iter, &variant);
}

// An a{sv} dictionary written entry by entry.
class DictWriter {
 public:
  DictWriter(DBusMessageIter* parent) : parent_(parent) {
    dbus_message_iter_open_container(parent_, DBUS_TYPE_ARRAY, "{sv}", &array_);
  }
  // Closing in the destructor makes the scope of a DictWriter matter: it has to end before the
  // parent is closed or appended to, and before the message is sent.
  ~DictWriter() { dbus_message_iter_close_container(parent_, &array_); }
  template <typename F>
  void entry(const char* key, F&& writeValue) {
    DBusMessageIter pair;
    // A dictionary entry takes no signature of its own, hence the null. writeValue must append
    // exactly one variant to the pair to fit {sv}.
    dbus_message_iter_open_container(&array_, DBUS_TYPE_DICT_ENTRY, nullptr, &pair);
    dbus_message_iter_append_basic(&pair, DBUS_TYPE_STRING, &key);
    writeValue(&pair);
    dbus_message_iter_close_container(&array_, &pair);
  }

 private:
  DBusMessageIter* parent_;
  DBusMessageIter array_;
};

std::string textEntry(const ValueRef& values, const char* key) {
  ValueRef entry = values ? values->entry(key) : nullptr;
  return entry && entry->is(Kind::String) ? entry->str() : std::string();
}

bool hasItem(const ValueRef& values) { return values && values->size() > 0; }

std::string playbackStatus(const ValueRef& values) {
  // A missing rate counts as 0. A rate other than 0 means playing; at 0, the presence of entries
  // tells a paused item from no item at all.
  if (NowPlayingInfoCenter::number(values, NowPlayingInfo::kPlaybackRate, 0) != 0) return "Playing";
  return hasItem(values) ? "Paused" : "Stopped";
}

bool canSend(Command command) {
  // A command is offered when it has handlers and is enabled. CanGoNext and its like are worked
  // out from this at the time of the read.
  CommandTarget& target = RemoteCommandCenter::shared().target(command);
  return target.hasHandlers() && target.isEnabled();
}

int64_t micros(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  // INT64_MAX microseconds is about 9.22e12 seconds, so the cut-off at 9.2e12 keeps llround within
  // range. Below it, 1.5 seconds gives 1500000.
  if (seconds > 9.2e12) return INT64_MAX;
  return static_cast<int64_t>(std::llround(seconds * 1e6));
}

}  // namespace

static std::string currentTrack(const ValueRef& values);

// The Metadata property's variant.
static void appendMetadata(DBusMessageIter* i, const ValueRef& values, const std::string& art) {
  DBusMessageIter variant;
  dbus_message_iter_open_container(i, DBUS_TYPE_VARIANT, "a{sv}", &variant);
  {
    // The inner block exists so that dict is destroyed, and its array closed, before the variant
    // around it is closed.
    DictWriter dict(&variant);
    const std::string track = currentTrack(values);
    // Without an item the track id and length are left out. The entries below are left out one by
    // one when empty, so the whole dictionary may be empty.
    if (!track.empty()) {
      dict.entry("mpris:trackid", [&](DBusMessageIter* e) {
        const char* p = track.c_str();
        appendVariant(e, DBUS_TYPE_OBJECT_PATH, "o", &p);
      });
      const double duration = NowPlayingInfoCenter::number(values, NowPlayingInfo::kPlaybackDuration, 0);
      dict.entry("mpris:length", [&](DBusMessageIter* e) { appendInt64(e, micros(duration)); });
    }
    const std::string title = textEntry(values, NowPlayingInfo::kTitle);
    if (!title.empty()) dict.entry("xesam:title", [&](DBusMessageIter* e) { appendString(e, title); });
    const std::string artist = textEntry(values, NowPlayingInfo::kArtist);
    if (!artist.empty()) dict.entry("xesam:artist", [&](DBusMessageIter* e) { appendStrings(e, {artist}); });
    const std::string album = textEntry(values, NowPlayingInfo::kAlbumTitle);
    if (!album.empty()) dict.entry("xesam:album", [&](DBusMessageIter* e) { appendString(e, album); });
    if (!art.empty()) dict.entry("mpris:artUrl", [&](DBusMessageIter* e) { appendString(e, art); });
  }
  dbus_message_iter_close_container(i, &variant);
}

std::string MprisService::trackPath(const std::string& identifier) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path = kTrackPrefix;
  for (unsigned char c : identifier) {
    // Object paths allow letters, digits and underscores in an element, so other bytes become an
    // underscore and two hex digits: "ab-1" gives "ab_2D1". The underscore is escaped too, as _5F,
    // so different identifiers give different paths.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      path += static_cast<char>(c);
    } else {
      path += '_';
      path += kHex[c >> 4];
      path += kHex[c & 15];
    }
  }
  // An empty path element is not allowed. A lone underscore cannot clash, since an escaped byte
  // has two digits after it.
  if (identifier.empty()) path += "_";
  return path;
}

// The current item's track path, empty without an item.
static std::string currentTrack(const ValueRef& values) {
  if (!hasItem(values)) return std::string();
  const std::string identifier = textEntry(values, NowPlayingInfo::kContentIdentifier);
  if (!identifier.empty()) return MprisService::trackPath(identifier);
  // Without an identifier the queue position is used: index 2 gives a path ending in queue2, and a
  // missing index counts as 0.
  const double index = NowPlayingInfoCenter::number(values, NowPlayingInfo::kPlaybackQueueIndex, 0);
  return MprisService::trackPath("queue" + std::to_string(static_cast<int64_t>(index)));
}

// The value of the bool does not matter: alive_ holds the strong reference, and weak copies of it
// tell whether the service still exists.
MprisService::MprisService(Options options) : options_(std::move(options)), alive_(std::make_shared<bool>(true)) {}

std::unique_ptr<MprisService> MprisService::start(const Options& options) {
  std::unique_ptr<MprisService> service(new MprisService(options));
  MprisService* self = service.get();
  service->bus_ = dbus::BusConnection::open(options.busAddress, [self] { self->drain(); });
  if (!service->bus_) return nullptr;
  DBusConnection* c = service->bus_->raw();
  const std::string wanted = std::string("org.mpris.MediaPlayer2.") + options.name;
  // The plain name is tried first, then one with the process id, so a second player of the same
  // name can still get on the bus: for the name demo and process 4242,
  // org.mpris.MediaPlayer2.demo.instance4242.
  for (const std::string& name : {wanted, wanted + ".instance" + std::to_string(getpid())}) {
    DBusError error;
    dbus_error_init(&error);
    // DO_NOT_QUEUE keeps us from being lined up behind a present owner. A failed call returns -1,
    // which matches neither accepted reply, so the error can be freed unread and the next name
    // tried.
    const int result = dbus_bus_request_name(c, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    dbus_error_free(&error);
    if (result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER || result == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
      service->busName_ = name;
      break;
    }
  }
  if (service->busName_.empty()) {
    logError("could not own a media player name on the session bus");
    return nullptr;
  }
  service->uniqueName_ = service->bus_->uniqueName();
  std::weak_ptr<bool> alive = service->alive_;
  // The observer just queues a task on the main run loop, and the task looks at alive when it
  // runs, because the service may have gone in the meantime.
  service->observer_ = NowPlayingInfoCenter::shared().addObserver([alive, self] {
    RunLoop::main().perform([alive, self] {
      if (alive.lock()) self->published();
    });
  });
  service->bus_->signalDrain();  // calls that came with the name's reply
  return service;
}

MprisService::~MprisService() {
  // Removing the observer stops new notifications, dropping alive_ makes tasks already queued do
  // nothing, and then the connection closes. bus_ is null when start() could not open it.
  NowPlayingInfoCenter::shared().removeObserver(observer_);
  alive_.reset();
  if (bus_) bus_->close();
}

void MprisService::drain() {
  if (!bus_) return;
  // A false result is taken as a lost connection. bus_ stays set after the close, so published()
  // checks isConnected() and not just the pointer.
  if (!bus_->readPending([this](DBusMessage* message) { handle(message); })) {
    logError("session bus connection lost; remote commands come only from the window and the control socket");
    bus_->close();
  }
}

void MprisService::handle(DBusMessage* message) {
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
  const char* path = dbus_message_get_path(message);
  MprisCall call = MprisCall::decode(message);
  if (!path || std::string(path) != kObjectPath) {
    // Ping and GetMachineId are answered at whatever path they come in on; a call of another kind
    // at another path gets an unknown-object error.
    if (call.kind != MprisCall::Kind::kPing && call.kind != MprisCall::Kind::kGetMachineId) {
      if (!dbus_message_get_no_reply(message)) {
        dbus::MessageRef reply(dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_OBJECT, "no such object"));
        bus_->send(reply.get());
      }
      return;
    }
  }
  answer(message, call);
}

void MprisService::answer(DBusMessage* message, const MprisCall& call) {
  using K = MprisCall::Kind;
  // Cases that return through this skip the send at the end, so the method return prepared below
  // is dropped and the caller gets one answer.
  auto replyError = [&](const char* name, const std::string& text) {
    if (dbus_message_get_no_reply(message)) return;
    dbus::MessageRef reply(dbus_message_new_error(message, name, text.c_str()));
    bus_->send(reply.get());
  };
  dbus::MessageRef reply(dbus_message_new_method_return(message));
  if (!reply) return;
  auto send = [&](Command command, const std::function<void(CommandEvent&)>& fill = nullptr) {
    CommandEvent event;
    event.command = command;
    if (fill) fill(event);
    RemoteCommandCenter::shared().send(event);
  };
  NowPlayingInfo info = NowPlayingInfoCenter::shared().nowPlayingInfo();
  // A reference into info, which property writers below also capture, so info has to stay alive
  // until they have run.
  const ValueRef& values = info.values;

  switch (call.kind) {
    case K::kUnknown:
      return replyError(DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    case K::kInvalid:
      return replyError(call.errorName.c_str(), call.errorText);
    case K::kRaise:
      break;  // the TV's one window is always in front
    case K::kQuit:
      return replyError(DBUS_ERROR_NOT_SUPPORTED, "CanQuit is false");
    case K::kPlay:
      send(Command::kPlay);
      break;
    case K::kPause:
      send(Command::kPause);
      break;
    case K::kPlayPause:
      send(Command::kTogglePlayPause);
      break;
    case K::kStop:
      send(Command::kStop);
      break;
    case K::kNext:
      send(Command::kNextTrack);
      break;
    case K::kPrevious:
      send(Command::kPreviousTrack);
      break;
    case K::kSeek:
      // The sign picks the command and the size becomes seconds: -10000000 sends kSkipBackward
      // with an interval of 10. A zero offset sends no command but still gets a normal reply.
      if (call.offsetMicros != 0) {
        send(call.offsetMicros > 0 ? Command::kSkipForward : Command::kSkipBackward, [&](CommandEvent& e) {
          // The size of the offset; INT64_MIN has none of its own in int64.
          e.interval = std::fabs(static_cast<double>(call.offsetMicros)) / 1e6;
        });
      }
      break;
    case K::kSetPosition: {
      const std::string track = currentTrack(values);
      if (track.empty() || track != call.trackId) break;  // stale: another track is current
      // The bus counts in microseconds, the event in seconds: 30500000 becomes 30.5.
      send(Command::kChangePlaybackPosition,
           [&](CommandEvent& e) { e.positionTime = static_cast<double>(call.positionMicros) / 1e6; });
      break;
    }
    case K::kOpenUri:
      return replyError(DBUS_ERROR_NOT_SUPPORTED, "no URI schemes are supported");
    case K::kIntrospect: {
      const char* xml = kIntrospection;
      dbus_message_append_args(reply.get(), DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID);
      break;
    }
    case K::kPing:
      break;
    case K::kGetMachineId: {
      char* id = dbus_try_get_local_machine_id(nullptr);
      if (!id) return replyError(DBUS_ERROR_FAILED, "no machine id");
      dbus_message_append_args(reply.get(), DBUS_TYPE_STRING, &id, DBUS_TYPE_INVALID);
      dbus_free(id);
      break;
    }
    case K::kGet:
    case K::kGetAll:
    case K::kSet: {
      const bool root = call.interfaceName == kRootInterface;
      const bool player = call.interfaceName == kPlayerInterface;
      if (!root && !player) return replyError(DBUS_ERROR_UNKNOWN_INTERFACE, "no such interface");
      if (call.kind == K::kSet) {
        // Set narrows down in steps: names that are not writable player properties are refused,
        // then Volume, Shuffle and LoopStatus, which are announced as writable but have fixed
        // values here. That leaves Rate.
        if (!player || (call.property != "Rate" && call.property != "Volume" && call.property != "Shuffle" &&
                        call.property != "LoopStatus")) {
          return replyError(DBUS_ERROR_PROPERTY_READ_ONLY, "the property is read-only");
        }
        if (call.property != "Rate") return replyError(DBUS_ERROR_PROPERTY_READ_ONLY, "the property is fixed");
        if (call.valueType != MprisCall::ValueType::kDouble) {
          return replyError(DBUS_ERROR_INVALID_ARGS, "Rate takes a double");
        }
        if (call.number == 0) {
          send(Command::kPause);
        } else {
          send(Command::kChangePlaybackRate, [&](CommandEvent& e) { e.playbackRate = static_cast<float>(call.number); });
        }
        break;
      }
      // Each property's writer; Get writes one variant, GetAll them all.
      using Writer = std::function<void(DBusMessageIter*)>;
      // Pairs of a name and a function that writes the value, built in full before one or all of
      // them run. Some lambdas capture locals by reference, so they must not outlive this block.
      std::vector<std::pair<const char*, Writer>> properties;
      const std::vector<float> rates =
          RemoteCommandCenter::shared().target(Command::kChangePlaybackRate).supportedPlaybackRates();
      // Without announced rates both ends are 1.0; rates of 0.5, 1 and 2 give 0.5 and 2.
      const double minimum = rates.empty() ? 1.0 : *std::min_element(rates.begin(), rates.end());
      const double maximum = rates.empty() ? 1.0 : *std::max_element(rates.begin(), rates.end());
      const std::string art = player ? artworkUrl() : std::string();
      if (root) {
        properties = {
            {"CanQuit", [](DBusMessageIter* i) { appendBool(i, false); }},
            {"CanRaise", [](DBusMessageIter* i) { appendBool(i, false); }},
            {"HasTrackList", [](DBusMessageIter* i) { appendBool(i, false); }},
            {"Identity", [&](DBusMessageIter* i) { appendString(i, options_.identity); }},
            {"DesktopEntry", [&](DBusMessageIter* i) { appendString(i, options_.desktopEntry); }},
            {"SupportedUriSchemes", [](DBusMessageIter* i) { appendStrings(i, {}); }},
            {"SupportedMimeTypes", [](DBusMessageIter* i) { appendStrings(i, {}); }},
        };
      } else {
        properties = {
            {"PlaybackStatus", [&](DBusMessageIter* i) { appendString(i, playbackStatus(values)); }},
            {"LoopStatus", [](DBusMessageIter* i) { appendString(i, "None"); }},
            {"Rate", [&](DBusMessageIter* i) {
               // Reports the default rate and not the current one, which playbackStatus() tests
               // for 0, so a pause shows in PlaybackStatus and need not change Rate.
               appendDouble(i, NowPlayingInfoCenter::number(values, NowPlayingInfo::kDefaultPlaybackRate, 1.0));
             }},
            {"Shuffle", [](DBusMessageIter* i) { appendBool(i, false); }},
            {"Metadata", [&](DBusMessageIter* i) { appendMetadata(i, values, art); }},
            {"Volume", [](DBusMessageIter* i) { appendDouble(i, 1.0); }},
            {"Position", [](DBusMessageIter* i) { appendInt64(i, micros(NowPlayingInfoCenter::shared().elapsedNow())); }},
            {"MinimumRate", [=](DBusMessageIter* i) { appendDouble(i, minimum); }},
            {"MaximumRate", [=](DBusMessageIter* i) { appendDouble(i, maximum); }},
            {"CanGoNext", [](DBusMessageIter* i) { appendBool(i, canSend(Command::kNextTrack)); }},
            {"CanGoPrevious", [](DBusMessageIter* i) { appendBool(i, canSend(Command::kPreviousTrack)); }},
            {"CanPlay", [](DBusMessageIter* i) { appendBool(i, canSend(Command::kPlay)); }},
            {"CanPause", [](DBusMessageIter* i) { appendBool(i, canSend(Command::kPause)); }},
            {"CanSeek", [](DBusMessageIter* i) { appendBool(i, canSend(Command::kChangePlaybackPosition)); }},
            {"CanControl", [](DBusMessageIter* i) { appendBool(i, true); }},
        };
      }
      DBusMessageIter iter;
      dbus_message_iter_init_append(reply.get(), &iter);
      if (call.kind == K::kGet) {
        auto it = std::find_if(properties.begin(), properties.end(),
                               [&](const auto& p) { return call.property == p.first; });
        if (it == properties.end()) return replyError(DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
        it->second(&iter);
      } else {
        DictWriter dict(&iter);
        for (const auto& [name, write] : properties) dict.entry(name, write);
      }
      break;
    }
  }
  if (!dbus_message_get_no_reply(message)) bus_->send(reply.get());
}

// Returns a file URL for the current picture, writing it as PNG when it differs from the last one
// handled; empty when there is no picture or no folder is set. File names alternate between
// artwork-0.png and artwork-1.png, so the previous picture's file survives one change.
std::string MprisService::artworkUrl() {
  if (options_.artworkFolder.empty()) return std::string();
  NowPlayingInfo info = NowPlayingInfoCenter::shared().nowPlayingInfo();
  image::ImageRef image = info.artwork ? info.artwork->image : nullptr;
  if (!image) return std::string();
  if (image == writtenArtwork_) return writtenArtworkUrl_;
  // Remembered before the work starts: if a step below fails, the URL stays empty and later calls
  // return that empty URL until the picture changes.
  writtenArtwork_ = image;
  writtenArtworkUrl_.clear();
  Status folder = files::makePrivateFolder(options_.artworkFolder);
  if (!folder.ok()) {
    logError("no artwork folder: " + folder.message());
    return std::string();
  }
  auto png = image::encodePng(image->bitmap());
  if (!png.ok()) return std::string();
  // A new name per picture: readers cache what a URL showed.
  const std::string path = options_.artworkFolder + "/artwork-" + std::to_string(++artworkSerial_ % 2) + ".png";
  // Mode 0600 gives access to the owner alone. The URL is stored after the write has succeeded, so
  // a returned URL names a finished file.
  Status written = files::writeAtomically(path, png->data(), png->size(), 0600);
  if (!written.ok()) {
    logError("artwork not written: " + written.message());
    return std::string();
  }
  writtenArtworkUrl_ = "file://" + path;
  return writtenArtworkUrl_;
}

void MprisService::published() {
  if (!bus_ || !bus_->isConnected()) return;
  dbus::MessageRef signal(dbus_message_new_signal(kObjectPath, kPropertiesInterface, "PropertiesChanged"));
  const char* interface = kPlayerInterface;
  NowPlayingInfo info = NowPlayingInfoCenter::shared().nowPlayingInfo();
  const ValueRef& values = info.values;
  const std::string art = artworkUrl();
  DBusMessageIter iter;
  dbus_message_iter_init_append(signal.get(), &iter);
  // PropertiesChanged carries three arguments in a fixed order: the interface name, the changed
  // values, and the names of invalidated properties.
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &interface);
  {
    DictWriter dict(&iter);
    dict.entry("PlaybackStatus", [&](DBusMessageIter* e) { appendString(e, playbackStatus(values)); });
    dict.entry("Rate", [&](DBusMessageIter* e) {
      appendDouble(e, NowPlayingInfoCenter::number(values, NowPlayingInfo::kDefaultPlaybackRate, 1.0));
    });
    dict.entry("Metadata", [&](DBusMessageIter* e) { appendMetadata(e, values, art); });
  }
  DBusMessageIter invalidated;  // Position is read, never signalled
  // Opened and closed without entries, as the signal's signature needs the array even when it is
  // empty.
  dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &invalidated);
  dbus_message_iter_close_container(&iter, &invalidated);
  bus_->send(signal.get());
}

}  // namespace plat::remote
