// The media-player object on a private bus, called as desktop controls call
// it: another connection's method calls and property reads and writes.
#include "platform/remote/MprisService.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/dbus/BusConnection.h"
#include "platform/remote/NowPlayingInfoCenter.h"
#include "platform/remote/RemoteCommandCenter.h"
#include "platform/testing/PrivateBus.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::Value;
using plat::dbus::MessageRef;
using plat::remote::Command;
using plat::remote::CommandEvent;
using plat::remote::MprisService;
using plat::remote::NowPlayingInfo;
using plat::remote::NowPlayingInfoCenter;
using plat::remote::RemoteCommandCenter;

// Drives a real MprisService over a private bus and checks both directions of its work. Calls from
// a Client on a worker thread reach the service on the main loop, turn into commands, and land in
// events_ through handlers the fixture adds to the shared RemoteCommandCenter. In the other
// direction, publish() fills the shared NowPlayingInfoCenter and the tests read the result back as
// D-Bus properties. Because both centers are shared by the process, TearDown() has to undo what a
// test left in them. The last test needs no bus and checks a center of its own.
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// A desktop control: its own connection, calling from its own thread while
// the main loop serves.
class Client {
 public:
  // The connection is private because the service runs in the same process, and a shared one could
  // be handed out twice. Opening by address does not register with the daemon, so
  // dbus_bus_register() does it; until then the daemon routes no calls for it. If opening fails,
  // connection_ stays null.
  explicit Client(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    if (connection_) dbus_bus_register(connection_, nullptr);
  }
  ~Client() {
    if (connection_) {
      // libdbus requires a private connection to be closed by its owner before the last reference
      // goes.
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
  }

  // The reply (or error reply) of `call`, the main loop running meanwhile.
  MessageRef call(DBusMessage* message) {
    // The reply message itself, error replies included.
    auto reply = std::async(std::launch::async, [&]() -> DBusMessage* {
      DBusPendingCall* pending = nullptr;
      // The wait happens on the worker thread, since blocking the main thread would stop the very
      // loop that has to answer. After 5000 ms libdbus supplies a timeout error as the reply; a
      // null result means the call could not be sent.
      if (!dbus_connection_send_with_reply(connection_, message, &pending, 5000) || !pending) return nullptr;
      dbus_pending_call_block(pending);
      DBusMessage* answer = dbus_pending_call_steal_reply(pending);
      dbus_pending_call_unref(pending);
      return answer;
    });
    DBusMessage* raw = nullptr;
    // A zero wait only polls the future, so the main loop keeps serving the call between checks.
    EXPECT_TRUE(plat::testing::runMainUntil(
        [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // get() returns once the worker is done with the message, which is why the unref comes after
    // it. call() uses up the caller's reference, so callers must not unref the message themselves.
    raw = reply.get();
    dbus_message_unref(message);
    return MessageRef(raw);
  }

  MessageRef method(const std::string& service, const char* member) {
    return call(dbus_message_new_method_call(service.c_str(), kPath, kPlayer, member));
  }

  MessageRef get(const std::string& service, const char* property) {
    DBusMessage* m = dbus_message_new_method_call(service.c_str(), kPath, "org.freedesktop.DBus.Properties", "Get");
    // dbus_message_append_args() takes the address of a char pointer, hence the local copy of the
    // constant.
    const char* interface = kPlayer;
    dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    return call(m);
  }

  // Set takes interface, property and a variant. The variant needs iterators, as
  // dbus_message_append_args() cannot build one, and it must be closed before the message is sent.
  MessageRef setDouble(const std::string& service, const char* property, double value) {
    DBusMessage* m = dbus_message_new_method_call(service.c_str(), kPath, "org.freedesktop.DBus.Properties", "Set");
    DBusMessageIter iter, variant;
    dbus_message_iter_init_append(m, &iter);
    const char* interface = kPlayer;
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &property);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "d", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_DOUBLE, &value);
    dbus_message_iter_close_container(&iter, &variant);
    return call(m);
  }

  std::string nameOwner(const std::string& name) {
    DBusMessage* m = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner");
    const char* n = name.c_str();
    dbus_message_append_args(m, DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID);
    // Blocking this thread is fine here because the bus daemon answers, not the service on the
    // main loop. An error reply, as for a name nobody owns, comes back as null and gives an empty
    // string.
    MessageRef reply(dbus_connection_send_with_reply_and_block(connection_, m, 5000, nullptr));
    dbus_message_unref(m);
    const char* owner = nullptr;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) return "";
    // The text belongs to the reply; it is copied into the returned string before the reply is
    // released.
    return owner;
  }

 private:
  DBusConnection* connection_ = nullptr;
};

// The single variant of a Get reply.
DBusMessageIter variantOf(const MessageRef& reply) {
  DBusMessageIter iter, inner;
  dbus_message_iter_init(reply.get(), &iter);
  dbus_message_iter_recurse(&iter, &inner);
  // The iterator points into the reply, so it can be used only while the caller keeps that reply
  // alive. The reply must be that of a successful Get.
  return inner;
}

std::string stringOf(const MessageRef& reply) {
  DBusMessageIter v = variantOf(reply);
  const char* s = nullptr;
  // A value of another type gives a text that no test expects, so the comparison fails and shows
  // the reason.
  if (dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_STRING) return "<no string>";
  dbus_message_iter_get_basic(&v, &s);
  return s;
}

// T must have the exact size of the D-Bus type, because libdbus writes through an untyped pointer.
// Another type in the reply gives zero, which is why the values expected through this helper are
// non-zero.
template <typename T>
T basicOf(const MessageRef& reply, int type) {
  DBusMessageIter v = variantOf(reply);
  T out{};
  if (dbus_message_iter_get_arg_type(&v) == type) dbus_message_iter_get_basic(&v, &out);
  return out;
}

// Metadata entries as texts (object paths and strings), first strings of
// string arrays.
std::map<std::string, std::string> metadataOf(const MessageRef& reply) {
  std::map<std::string, std::string> out;
  DBusMessageIter dict = variantOf(reply), entry;
  dbus_message_iter_recurse(&dict, &entry);
  // The type turns invalid past the last entry, so an empty dictionary gives an empty map.
  while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter pair, value;
    dbus_message_iter_recurse(&entry, &pair);
    const char* key = nullptr;
    dbus_message_iter_get_basic(&pair, &key);
    dbus_message_iter_next(&pair);
    dbus_message_iter_recurse(&pair, &value);
    const int type = dbus_message_iter_get_arg_type(&value);
    // Moves the iterator to the first element, so a list such as xesam:artist is read like a plain
    // string below. An empty list has an invalid type there and leaves no entry.
    if (type == DBUS_TYPE_ARRAY) {
      DBusMessageIter first;
      dbus_message_iter_recurse(&value, &first);
      value = first;
    }
    const int inner = dbus_message_iter_get_arg_type(&value);
    if (inner == DBUS_TYPE_STRING || inner == DBUS_TYPE_OBJECT_PATH) {
      const char* s = nullptr;
      dbus_message_iter_get_basic(&value, &s);
      out[key] = s;
    } else if (inner == DBUS_TYPE_INT64) {
      dbus_int64_t i = 0;
      dbus_message_iter_get_basic(&value, &i);
      out[key] = std::to_string(i);
    }
    dbus_message_iter_next(&entry);
  }
  return out;
}

class MprisServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty());
    // One recording handler per command, so an unexpected command shows up in events_ as well.
    // Tokens are stored in command order, which lets TearDown() find each by the same index.
    for (int c = 0; c < plat::remote::kCommandCount; ++c) {
      tokens_.push_back(RemoteCommandCenter::shared().target(static_cast<Command>(c)).addHandler([this](const CommandEvent& e) {
        events_.push_back(e);
        return plat::remote::kCommandSuccess;
      }));
    }
    plat::remote::MprisService::Options options;
    options.busAddress = bus_.address();
    options.artworkFolder = root_.path("/art");
    service_ = MprisService::start(options);
    ASSERT_TRUE(service_);
  }
  void TearDown() override {
    for (int c = 0; c < plat::remote::kCommandCount; ++c) {
      // The handlers capture this fixture while the center outlives it, so they must go before the
      // fixture does.
      RemoteCommandCenter::shared().target(static_cast<Command>(c)).removeHandler(tokens_[c]);
    }
    // Empty information puts the shared center back to having no item, which the next test's
    // "Stopped" check relies on.
    NowPlayingInfoCenter::shared().setNowPlayingInfo(NowPlayingInfo{});
  }

  void publish(double elapsed, double rate, const std::string& identifier = "E1") {
    NowPlayingInfo info;
    info.values->setEntry(NowPlayingInfo::kTitle, Value::string("Intro - Episode"));
    info.values->setEntry(NowPlayingInfo::kArtist, Value::string("A Show"));
    info.values->setEntry(NowPlayingInfo::kPlaybackDuration, Value::float64(120));
    info.values->setEntry(NowPlayingInfo::kElapsedPlaybackTime, Value::float64(elapsed));
    info.values->setEntry(NowPlayingInfo::kPlaybackRate, Value::float64(rate));
    // Differs from the rates the tests publish, 0 and 1, so a Rate read shows which of the two
    // values it came from.
    info.values->setEntry(NowPlayingInfo::kDefaultPlaybackRate, Value::float64(1.5));
    info.values->setEntry(NowPlayingInfo::kContentIdentifier, Value::string(identifier));
    NowPlayingInfoCenter::shared().setNowPlayingInfo(info);
  }

  // Order matters: bus_ is built from root_'s path, and service_, declared last, is destroyed
  // first, while its bus still runs.
  plat::testing::ScopedPlatformRoot root_;
  plat::testing::PrivateBus bus_{root_.path("")};
  std::vector<plat::remote::CommandTarget::Token> tokens_;
  std::vector<CommandEvent> events_;
  std::unique_ptr<MprisService> service_;
};

TEST_F(MprisServiceTest, OwnsTheNameOrAnInstanceNameWhenTaken) {
  Client client(bus_.address());
  EXPECT_EQ(service_->busName(), "org.mpris.MediaPlayer2.podcasts");
  EXPECT_EQ(client.nameOwner("org.mpris.MediaPlayer2.podcasts"), service_->uniqueName());
  plat::remote::MprisService::Options options;
  options.busAddress = bus_.address();
  // The fixture's service already holds the plain name, so this one, with the same default name,
  // must fall back to the name with the process id.
  auto second = MprisService::start(options);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->busName(), "org.mpris.MediaPlayer2.podcasts.instance" + std::to_string(getpid()));
  // No socket exists at this path, so start() cannot connect and returns null.
  options.busAddress = "unix:path=" + root_.path("/no-bus");
  EXPECT_FALSE(MprisService::start(options));
}

TEST_F(MprisServiceTest, MethodsBecomeCommands) {
  Client client(bus_.address());
  const std::string name = service_->busName();
  const std::pair<const char*, Command> table[] = {
      {"Play", Command::kPlay},           {"Pause", Command::kPause}, {"PlayPause", Command::kTogglePlayPause},
      {"Stop", Command::kStop},           {"Next", Command::kNextTrack}, {"Previous", Command::kPreviousTrack},
  };
  for (const auto& [member, command] : table) {
    // Cleared on each pass so that the size check proves one call gave exactly one command.
    events_.clear();
    MessageRef reply = client.method(name, member);
    ASSERT_TRUE(reply);
    EXPECT_EQ(dbus_message_get_type(reply.get()), DBUS_MESSAGE_TYPE_METHOD_RETURN) << member;
    ASSERT_EQ(events_.size(), 1u) << member;
    EXPECT_EQ(events_[0].command, command) << member;
  }

  // Seek is a skip by the offset's size; SetPosition moves only the current track.
  publish(10, 0);
  // Offsets and positions are in microseconds on the bus, in seconds in the command events.
  auto seek = [&](dbus_int64_t offset) {
    DBusMessage* m = dbus_message_new_method_call(name.c_str(), kPath, kPlayer, "Seek");
    dbus_message_append_args(m, DBUS_TYPE_INT64, &offset, DBUS_TYPE_INVALID);
    return client.call(m);
  };
  auto setPosition = [&](const std::string& track, dbus_int64_t position) {
    DBusMessage* m = dbus_message_new_method_call(name.c_str(), kPath, kPlayer, "SetPosition");
    const char* t = track.c_str();
    dbus_message_append_args(m, DBUS_TYPE_OBJECT_PATH, &t, DBUS_TYPE_INT64, &position, DBUS_TYPE_INVALID);
    return client.call(m);
  };
  events_.clear();
  seek(30000000);
  seek(-15000000);
  seek(0);
  setPosition(MprisService::trackPath("E1"), 45000000);
  setPosition(MprisService::trackPath("E0"), 5000000);  // stale
  // Five calls leave three events: the zero offset has no direction to skip in, and E0 is not the
  // published track E1. The backward skip of -15000000 arrives as a positive interval of 15, its
  // direction carried by the command.
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[0].command, Command::kSkipForward);
  EXPECT_DOUBLE_EQ(events_[0].interval, 30);
  EXPECT_EQ(events_[1].command, Command::kSkipBackward);
  EXPECT_DOUBLE_EQ(events_[1].interval, 15);
  EXPECT_EQ(events_[2].command, Command::kChangePlaybackPosition);
  EXPECT_DOUBLE_EQ(events_[2].positionTime, 45);

  // Wrong arguments are an error reply, no command.
  DBusMessage* bad = dbus_message_new_method_call(name.c_str(), kPath, kPlayer, "Seek");
  // Text where Seek takes a 64-bit integer; the digits are not converted.
  const char* text = "30";
  dbus_message_append_args(bad, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  MessageRef refused = client.call(bad);
  ASSERT_TRUE(refused);
  EXPECT_STREQ(dbus_message_get_error_name(refused.get()), DBUS_ERROR_INVALID_ARGS);
  EXPECT_EQ(events_.size(), 3u);
}

TEST_F(MprisServiceTest, PropertiesFollowWhatWasPublished) {
  // Made before anything is published, so that the position below moves by advance() alone and not
  // by the time the test takes.
  plat::ManualClock clock;
  Client client(bus_.address());
  const std::string name = service_->busName();
  EXPECT_EQ(stringOf(client.get(name, "PlaybackStatus")), "Stopped");
  publish(10, 0);
  EXPECT_EQ(stringOf(client.get(name, "PlaybackStatus")), "Paused");
  // The published rate is 0 here, yet Rate reads 1.5, the default playback rate.
  EXPECT_DOUBLE_EQ(basicOf<double>(client.get(name, "Rate"), DBUS_TYPE_DOUBLE), 1.5);
  publish(10, 1);
  EXPECT_EQ(stringOf(client.get(name, "PlaybackStatus")), "Playing");
  clock.advance(2.5);
  // Published at 10 s with rate 1, then 2.5 s pass: 10 + 2.5 * 1 = 12.5 s, or 12500000
  // microseconds.
  EXPECT_EQ((basicOf<dbus_int64_t>(client.get(name, "Position"), DBUS_TYPE_INT64)), 12500000);

  auto metadata = metadataOf(client.get(name, "Metadata"));
  // E1 holds just a letter and a digit, so it appears in the path unescaped.
  EXPECT_EQ(metadata["mpris:trackid"], "/org/mpris/MediaPlayer2/podcasts/track/E1");
  EXPECT_EQ(metadata["xesam:title"], "Intro - Episode");
  EXPECT_EQ(metadata["xesam:artist"], "A Show");
  // The published 120 s in microseconds.
  EXPECT_EQ(metadata["mpris:length"], "120000000");

  // Rate 0 pauses, another rate is the rate command; fixed properties refuse.
  events_.clear();
  client.setDouble(name, "Rate", 0);
  // A negative rate is passed on unchanged rather than clamped or taken as a pause.
  client.setDouble(name, "Rate", -1);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].command, Command::kPause);
  EXPECT_EQ(events_[1].command, Command::kChangePlaybackRate);
  EXPECT_FLOAT_EQ(events_[1].playbackRate, -1);
  MessageRef refused = client.setDouble(name, "Volume", 0.5);
  EXPECT_STREQ(dbus_message_get_error_name(refused.get()), DBUS_ERROR_PROPERTY_READ_ONLY);
  // The refused write changed nothing, and the count below shows that it sent no command either.
  EXPECT_DOUBLE_EQ(basicOf<double>(client.get(name, "Volume"), DBUS_TYPE_DOUBLE), 1.0);
  EXPECT_EQ(events_.size(), 2u);
}

TEST(NowPlayingInfoCenterTest, EqualInformationIsNotPublishedAgain) {
  // A local center starts with no information and generation 0, whatever the shared one has been
  // through.
  NowPlayingInfoCenter center;
  int told = 0;
  center.addObserver([&] { ++told; });
  NowPlayingInfo info;
  info.values->setEntry(NowPlayingInfo::kTitle, Value::string("Episode"));
  EXPECT_TRUE(center.setNowPlayingInfo(info));
  NowPlayingInfo same;
  same.values->setEntry(NowPlayingInfo::kTitle, Value::string("Episode"));
  // A separately built object with the same title counts as equal, so the comparison is by content
  // and not by identity.
  EXPECT_FALSE(center.setNowPlayingInfo(same));
  // The values are still the same; adding an artwork object alone makes it a new publication.
  same.artwork = std::make_shared<plat::remote::NowPlayingArtwork>();
  EXPECT_TRUE(center.setNowPlayingInfo(same));
  // Three calls, two publications: the generation and the observer both skip the equal one.
  EXPECT_EQ(center.generation(), 2u);
  EXPECT_EQ(told, 2);
}

}  // namespace
