/*
 * Wraps a private libdbus connection and ties it to the main run loop. A descriptor watch and a
 * manually signalled source share one callback, from which the owner is expected to call
 * readPending(). close() undoes all of it and leaves null pointers that the other methods test
 * for, so calls after closing fail quietly. MessageRef holds one message reference and drops it on
 * destruction.
 */
#include "platform/dbus/BusConnection.h"

#include <dbus/dbus.h>

#include <utility>

#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"
#include "platform/runloop/RunLoopSource.h"

namespace plat::dbus {

MessageRef::~MessageRef() {
  if (message_) dbus_message_unref(message_);
}

MessageRef& MessageRef::operator=(MessageRef&& other) noexcept {
  if (this != &other) {
    if (message_) dbus_message_unref(message_);
    message_ = other.message_;
    // Clearing the source leaves one owner, so the message is not unreferenced twice.
    other.message_ = nullptr;
  }
  return *this;
}

std::shared_ptr<BusConnection> BusConnection::open(const std::string& address, std::function<void()> onReadable) {
  dbus_threads_init_default();
  DBusError error;
  dbus_error_init(&error);
  // A private connection is not shared with other libdbus users in the process, which is what
  // permits close() to close it.
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
  if (!c) {
    dbus_error_free(&error);
    return nullptr;
  }
  // Otherwise libdbus would end the process when the bus goes away.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  std::shared_ptr<BusConnection> bus(new BusConnection());
  // Stored before registering, so that on the early returns below the destructor closes and
  // releases the connection.
  bus->connection_ = c;
  bus->address_ = address;
  if (!dbus_bus_register(c, &error)) {
    dbus_error_free(&error);
    return nullptr;
  }
  int fd = -1;
  if (!dbus_connection_get_unix_fd(c, &fd)) return nullptr;
  // The watch gets a copy of the callback and must come first, because the next line moves the
  // original away.
  bus->watch_ = RunLoopFdWatch::create(fd, RunLoopFdWatch::kRead, onReadable);
  bus->drainSource_ = RunLoopSource::create(std::move(onReadable));
  // Out of descriptors for the source's eventfd or the loop's copy of the
  // socket: messages would go unread, so there is no connection at all.
  if (!bus->drainSource_ || !RunLoop::main().addFdWatch(bus->watch_)) return nullptr;
  RunLoop::main().addSource(bus->drainSource_);
  return bus;
}

BusConnection::~BusConnection() { close(); }

void BusConnection::close() {
  // Both callbacks are invalidated before the connection closes, so the loop does not keep
  // watching a dead socket.
  if (watch_) watch_->invalidate();
  if (drainSource_) drainSource_->invalidate();
  watch_.reset();
  drainSource_.reset();
  if (connection_) {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
  }
  connection_ = nullptr;
}

std::string BusConnection::uniqueName() const {
  const char* name = connection_ ? dbus_bus_get_unique_name(connection_) : nullptr;
  return name ? name : "";
}

bool BusConnection::isConnected() const { return connection_ && dbus_connection_get_is_connected(connection_); }

bool BusConnection::readPending(const std::function<void(DBusMessage*)>& handler) {
  if (!connection_) return false;
  // A zero timeout makes this read what is available without blocking.
  dbus_connection_read_write(connection_, 0);
  while (DBusMessage* raw = dbus_connection_pop_message(connection_)) {
    // Popping hands over a reference, and the wrapper releases it however the loop is left.
    MessageRef message(raw);
    handler(message.get());
    if (!connection_) return false;  // the handler closed us
  }
  return isConnected();
}

// Needed after a blocking call: libdbus may have queued other messages while waiting, and the
// emptied socket would not wake the watch for them.
void BusConnection::signalDrain() {
  if (drainSource_) drainSource_->signal();
}

MessageRef BusConnection::call(DBusMessage* message, int timeoutMs, std::string* errorText) {
  if (!connection_ || !message) return MessageRef();
  DBusError error;
  dbus_error_init(&error);
  MessageRef reply(dbus_connection_send_with_reply_and_block(connection_, message, timeoutMs, &error));
  if (dbus_error_is_set(&error)) {
    // The text must be copied before the error is freed. With a closed connection or null message,
    // errorText is left untouched.
    if (errorText) *errorText = error.message ? error.message : error.name;
    dbus_error_free(&error);
  }
  return reply;
}

bool BusConnection::send(DBusMessage* message) {
  if (!connection_ || !message || !dbus_connection_send(connection_, message, nullptr)) return false;
  // Blocks until the outgoing queue is written, so the message does not wait for later traffic.
  dbus_connection_flush(connection_);
  return true;
}

std::string BusConnection::nameOwner(const std::string& name, int timeoutMs) {
  MessageRef query(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner"));
  const char* text = name.c_str();
  dbus_message_append_args(query.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  MessageRef reply = call(query.get(), timeoutMs);
  const char* owner = nullptr;
  if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) ||
      !owner) {
    return std::string();
  }
  // `owner` points into the reply, so the returned string is built from it before `reply` is
  // released.
  return owner;
}

}  // namespace plat::dbus
