// A Position read over the session bus, beside its floor: a Peer Ping to the
// same connection, through the same bus daemon and the same main-loop
// watches, in the same run. Both ends run on the main loop of this thread.
#include <benchmark/benchmark.h>
#include <dbus/dbus.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dbus/BusConnection.h"
#include "platform/remote/MprisService.h"
#include "platform/remote/NowPlayingInfoCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/PrivateBus.h"
#include "platform/value/Value.h"

namespace {

// Times one D-Bus call and its reply while the service and the client share this thread's main
// loop. Building a Bench starts a private bus, the service and a client connection, then publishes
// one playing item. roundTrip() sends a call, notes its serial and runs the loop until the
// client's read callback meets the reply with that serial and stops it. Both benchmarks use the
// same Bench, so their figures differ by the call they send.
struct Bench {
  Bench() : folder(makeFolder()), bus(folder) {
    plat::remote::MprisService::Options options;
    options.busAddress = bus.address();
    service = plat::remote::MprisService::start(options);
    client = plat::dbus::BusConnection::open(bus.address(), [this] {
      client->readPending([this](DBusMessage* m) {
        // Signals can arrive on this connection too; matching the reply serial keeps them from
        // ending a round trip early.
        if (dbus_message_get_reply_serial(m) == expected) answered = true;
      });
      if (answered) plat::RunLoop::main().stop();
    });
    plat::remote::NowPlayingInfo info;
    info.values->setEntry(plat::remote::NowPlayingInfo::kTitle, plat::Value::string("Episode"));
    info.values->setEntry(plat::remote::NowPlayingInfo::kElapsedPlaybackTime, plat::Value::float64(12));
    info.values->setEntry(plat::remote::NowPlayingInfo::kPlaybackRate, plat::Value::float64(1));
    plat::remote::NowPlayingInfoCenter::shared().setNowPlayingInfo(info);
  }
  static std::string makeFolder() {
    // mkdtemp() fills in the X's in place, so the pattern has to be a writable array; on failure
    // /tmp itself is used.
    char pattern[] = "/tmp/mpris_bench_XXXXXX";
    return mkdtemp(pattern) ? pattern : "/tmp";
  }
  // One call and its reply, the main loop serving both ends.
  void roundTrip(DBusMessage* message) {
    dbus_uint32_t serial = 0;
    answered = false;
    dbus_connection_send(client->raw(), message, &serial);
    // Set before the loop runs, because the callback compares replies with it.
    expected = serial;
    dbus_connection_flush(client->raw());
    plat::RunLoop::main().run();
  }
  std::string folder;
  plat::testing::PrivateBus bus;
  std::unique_ptr<plat::remote::MprisService> service;
  std::shared_ptr<plat::dbus::BusConnection> client;
  dbus_uint32_t expected = 0;
  bool answered = false;
};

Bench& bench() {
  // Built on first use and never deleted, so no destructor runs at exit.
  static Bench* b = new Bench;
  return *b;
}

DBusMessage* positionCall(const std::string& name) {
  DBusMessage* m = dbus_message_new_method_call(name.c_str(), "/org/mpris/MediaPlayer2",
                                                "org.freedesktop.DBus.Properties", "Get");
  const char* interface = "org.mpris.MediaPlayer2.Player";
  const char* property = "Position";
  dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
  return m;
}

void BM_PositionRead(benchmark::State& state) {
  Bench& b = bench();
  // bench() has already done the setup here, before the timed loop starts.
  if (!b.service || !b.client) return state.SkipWithError("no private bus");
  for (auto _ : state) {
    DBusMessage* m = positionCall(b.service->busName());
    b.roundTrip(m);
    dbus_message_unref(m);
  }
}
BENCHMARK(BM_PositionRead);

void BM_PingFloor(benchmark::State& state) {
  Bench& b = bench();
  if (!b.service || !b.client) return state.SkipWithError("no private bus");
  for (auto _ : state) {
    // Ping carries no arguments and gets an empty reply, so the gap to BM_PositionRead is the cost
    // of reading the property.
    DBusMessage* m = dbus_message_new_method_call(b.service->busName().c_str(), "/org/mpris/MediaPlayer2",
                                                  "org.freedesktop.DBus.Peer", "Ping");
    b.roundTrip(m);
    dbus_message_unref(m);
  }
}
BENCHMARK(BM_PingFloor);

}  // namespace
