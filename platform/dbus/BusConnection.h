// plat::dbus::BusConnection: one private libdbus connection to a bus,
// registered with the bus and read on the main run loop.
//
// Contract:
// - open() connects to `address` (a D-Bus address such as the value of
//   DBUS_SESSION_BUS_ADDRESS), says Hello, and watches the socket on the
//   main run loop; nullptr when any of it fails. The process never exits on
//   a disconnect.
// - `onReadable` runs on the main run loop when the socket has bytes or
//   when signalDrain() was called (messages a blocking call read along with
//   its reply sit in libdbus's queue, where no socket event announces them).
//   It calls readPending() to take what arrived.
// - readPending() reads without blocking and hands each queued message to
//   `handler`; it answers whether the connection is still up.
// - close() stops the watches and closes the connection; the destructor
//   closes too. After close(), onReadable is never called again.
//
//   auto bus = BusConnection::open(address, [&] { if (!bus->readPending(h)) lost(); });
#pragma once

#include <functional>
#include <memory>
#include <string>

struct DBusConnection;
struct DBusMessage;

namespace plat {
class RunLoopFdWatch;
class RunLoopSource;
}  // namespace plat

namespace plat::dbus {

// Owns one reference of a message.
class MessageRef {
 public:
  MessageRef() = default;
  explicit MessageRef(DBusMessage* message) : message_(message) {}
  ~MessageRef();
  MessageRef(MessageRef&& other) noexcept : message_(other.message_) { other.message_ = nullptr; }
  MessageRef& operator=(MessageRef&& other) noexcept;
  MessageRef(const MessageRef&) = delete;
  MessageRef& operator=(const MessageRef&) = delete;
  DBusMessage* get() const { return message_; }
  explicit operator bool() const { return message_ != nullptr; }

 private:
  DBusMessage* message_ = nullptr;
};

class BusConnection {
 public:
  static std::shared_ptr<BusConnection> open(const std::string& address, std::function<void()> onReadable);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  DBusConnection* raw() const { return connection_; }
  const std::string& address() const { return address_; }
  // Our unique name on the bus (":1.42").
  std::string uniqueName() const;
  bool isConnected() const;

  bool readPending(const std::function<void(DBusMessage*)>& handler);
  void signalDrain();

  // A method call's reply, waiting at most `timeoutMs`; empty on an error
  // or time-out, with the error's text in `*error` when given.
  MessageRef call(DBusMessage* message, int timeoutMs, std::string* error = nullptr);
  // Queues `message` and flushes; false when it could not be queued.
  bool send(DBusMessage* message);
  // The unique name owning `name`; empty when none.
  std::string nameOwner(const std::string& name, int timeoutMs = 5000);

  void close();

 private:
  BusConnection() = default;
  DBusConnection* connection_ = nullptr;
  std::string address_;
  std::shared_ptr<RunLoopFdWatch> watch_;
  std::shared_ptr<RunLoopSource> drainSource_;
};

}  // namespace plat::dbus
