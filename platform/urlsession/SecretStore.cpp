#include "platform/urlsession/SecretStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "platform/syslog/Syslog.h"

namespace plat {
namespace {

constexpr const char* kServiceName = "org.freedesktop.secrets";
// Well below D-Bus's 25 s default: a stuck service must not hold a transfer long.
constexpr int kCallTimeoutMs = 5000;

const SecretSchema* loginSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.zarvo.URLCredential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"host", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER};
    s.attributes[2] = {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[3] = {"realm", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[4] = {"method", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[5] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

const SecretSchema* trustSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.zarvo.ServerTrustException";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"host", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER};
    s.attributes[2] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

class Attributes {
 public:
  Attributes() : table_(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {}
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  Attributes& set(const char* name, const std::string& value) {
    g_hash_table_replace(table_, g_strdup(name), g_strdup(value.c_str()));
    return *this;
  }
  GHashTable* table() const { return table_; }

 private:
  GHashTable* table_;
};

void spaceAttributes(Attributes& a, const URLProtectionSpace& space) {
  a.set("host", space.host)
      .set("port", std::to_string(space.port))
      .set("protocol", space.protocol)
      .set("realm", space.realm)
      .set("method", space.authenticationMethod);
}

void trustAttributes(Attributes& a, const std::string& host, int port, const std::string& service) {
  a.set("host", host).set("port", std::to_string(port)).set("service", service);
}

// Takes `error`. GLib's and the service's messages never carry the secret.
void logFailure(const char* what, GError* error) {
  syslog::write(syslog::kWarning, std::string("secret service: ") + what + " failed (" +
                                      (error ? error->message : "no reason given") + "); kept in memory only");
  if (error) g_error_free(error);
}

std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  const std::string path = std::string(runtime) + "/bus";
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  gchar* escaped = g_dbus_address_escape_value(path.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

// The service object's signals are queued on the context that was the
// thread's default when it was made: that is ours, and each call drains it,
// so nothing piles up in a process that runs no GLib main loop.
class InContext {
 public:
  explicit InContext(GMainContext* context) : context_(context) { g_main_context_push_thread_default(context_); }
  ~InContext() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }
  InContext(const InContext&) = delete;
  InContext& operator=(const InContext&) = delete;

 private:
  GMainContext* context_;
};

}  // namespace

struct SecretStore::State {
  std::mutex mutex;
  std::string address;
  GDBusConnection* connection = nullptr;
  SecretService* service = nullptr;
  // The connection last let go: GLib keeps handing it out for as long as
  // anything still holds it, whatever the address is now.
  GWeakRef previous;
  std::string previousAddress;

  GMainContext* context = g_main_context_new();

  State() { g_weak_ref_init(&previous, nullptr); }
  ~State() {
    {
      InContext in(context);
      drop();
    }
    g_weak_ref_clear(&previous);
    g_main_context_unref(context);
  }

  void dropService() {
    if (service) g_object_unref(service);
    service = nullptr;
  }

  void drop() {
    dropService();
    // Shared with every store object: let go, never closed.
    if (connection) {
      g_weak_ref_set(&previous, connection);
      previousAddress = address;
      g_object_unref(connection);
    }
    connection = nullptr;
    address.clear();
  }

  // The service while one owns its name on the session bus, else null.
  // libsecret works on GLib's shared session bus only, which GLib opens for
  // the address of the moment: ours is let go when the address changes, so
  // that the next one is opened for the new address.
  SecretService* serviceLocked() {
    const std::string wanted = sessionBusAddress();
    if (connection && (wanted != address || g_dbus_connection_is_closed(connection))) drop();
    // Without an address GLib would try to launch a bus.
    if (wanted.empty()) return nullptr;
    GError* error = nullptr;
    if (!connection) {
      connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (!connection) {
        logFailure("connecting to the session bus", error);
        return nullptr;
      }
      if (GObject* old = G_OBJECT(g_weak_ref_get(&previous))) {
        g_object_unref(old);
        if (old == G_OBJECT(connection) && (previousAddress != wanted || g_dbus_connection_is_closed(connection))) {
          g_object_unref(connection);
          connection = nullptr;
          logFailure("reaching the session bus (GLib still holds the previous one)", nullptr);
          return nullptr;
        }
      }
      // A bus that goes away must not end the process.
      g_dbus_connection_set_exit_on_close(connection, FALSE);
      address = wanted;
    }
    // NameHasOwner never starts a service through activation.
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
      logFailure("asking the session bus", error);
      drop();
      return nullptr;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned) {
      dropService();
      return nullptr;
    }
    if (!service) {
      // A service object of our own, not libsecret's process-wide one, so
      // that it goes with the connection.
      service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
      if (!service) {
        logFailure("opening the secret service", error);
        return nullptr;
      }
      g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service), kCallTimeoutMs);
    }
    return service;
  }

  // The secrets of the items matching `a`, by the value of their attribute `key`.
  std::map<std::string, std::string> find(const SecretSchema* schema, const Attributes& a, const char* key,
                                          const char* what) {
    std::map<std::string, std::string> found;
    std::lock_guard<std::mutex> hold(mutex);
    InContext in(context);
    SecretService* s = serviceLocked();
    if (!s) return found;
    GError* error = nullptr;
    GList* items = secret_service_search_sync(s, schema, a.table(),
                                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &error);
    if (error) {
      logFailure(what, error);
      return found;
    }
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      GHashTable* attributes = secret_item_get_attributes(item);
      const auto* name = attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, key)) : nullptr;
      // Null for an item of a locked collection: no prompt is ever raised.
      SecretValue* value = secret_item_get_secret(item);
      if (name && value) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        found.emplace(name, std::string(bytes, length));
      }
      if (value) secret_value_unref(value);
      if (attributes) g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return found;
  }

  bool store(const SecretSchema* schema, const Attributes& a, const std::string& label, const std::string& secret,
             const char* what) {
    std::lock_guard<std::mutex> hold(mutex);
    InContext in(context);
    SecretService* s = serviceLocked();
    if (!s) return false;
    GError* error = nullptr;
    SecretValue* value = secret_value_new(secret.data(), gssize(secret.size()), "text/plain");
    const gboolean stored = secret_service_store_sync(s, schema, a.table(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                      value, nullptr, &error);
    secret_value_unref(value);
    if (!stored) logFailure(what, error);
    return stored;
  }

  bool clear(const SecretSchema* schema, const Attributes& a, const char* what) {
    std::lock_guard<std::mutex> hold(mutex);
    InContext in(context);
    SecretService* s = serviceLocked();
    if (!s) return false;
    GError* error = nullptr;
    // False without an error when nothing matched.
    secret_service_clear_sync(s, schema, a.table(), nullptr, &error);
    if (!error) return true;
    logFailure(what, error);
    return false;
  }
};

SecretStore& SecretStore::shared() {
  // Never destroyed: delegate threads may still ask at exit.
  static auto* store = new SecretStore();
  return *store;
}

SecretStore::SecretStore() : state_(std::make_unique<State>()) {}
SecretStore::~SecretStore() = default;

bool SecretStore::available() {
  std::lock_guard<std::mutex> hold(state_->mutex);
  InContext in(state_->context);
  return state_->serviceLocked() != nullptr;
}

std::map<std::string, std::string> SecretStore::logins(const URLProtectionSpace& space) {
  Attributes a;
  spaceAttributes(a, space);
  return state_->find(loginSchema(), a, "user", "looking up logins");
}

bool SecretStore::storeLogin(const URLProtectionSpace& space, const std::string& user, const std::string& password) {
  Attributes a;
  spaceAttributes(a, space);
  a.set("user", user);
  return state_->store(loginSchema(), a, "Login of " + user + " at " + space.host, password, "storing a login");
}

bool SecretStore::removeLogin(const URLProtectionSpace& space, const std::string& user) {
  Attributes a;
  spaceAttributes(a, space);
  a.set("user", user);
  return state_->clear(loginSchema(), a, "removing a login");
}

bool SecretStore::removeAllLogins() { return state_->clear(loginSchema(), Attributes(), "removing logins"); }

std::optional<std::string> SecretStore::trustedKey(const std::string& host, int port, const std::string& service) {
  Attributes a;
  trustAttributes(a, host, port, service);
  auto found = state_->find(trustSchema(), a, "host", "looking up a trusted server");
  if (found.empty()) return std::nullopt;
  return found.begin()->second;
}

bool SecretStore::storeTrustedKey(const std::string& host, int port, const std::string& service,
                                  const std::string& key) {
  Attributes a;
  trustAttributes(a, host, port, service);
  return state_->store(trustSchema(), a, "Trusted server " + host + ":" + std::to_string(port), key,
                       "storing a trusted server");
}

bool SecretStore::removeAllTrustedKeys() {
  return state_->clear(trustSchema(), Attributes(), "removing trusted servers");
}

}  // namespace plat
