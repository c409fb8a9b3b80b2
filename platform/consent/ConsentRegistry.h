// plat::consent::ConsentRegistry: the privacy-consent service, our stand-in
// for the platform's record of what the user allowed each application.
//
// Linux has no consent service and this system shows no consent screen, so
// the answers live in one property list, <root>/etc/consent.plist
// (plat::paths::map of kRegistryPath), written by the `gx-consent` tool:
//
//   { "MotionEnabled": true,                        the system-wide motion switch
//     "Motion":  { "<client key>": true | false },  granted / denied
//     "Pending": [ "<client key>", ... ] }          asked, not yet answered
//
// The client key is the session's client key, made from the peer the
// connection pinned at accept: the bundle identifier when the executable
// lies in a registered application, else "com.zarvo.geofixd.executable-" +
// the executable's path. Nothing the client sends can choose it.
//
// Trust: the file is honoured only when it is a regular file (never a link)
// owned by root or this process's user and writable by no one else (checked
// on the opened descriptor). Otherwise, and when it is not a property-list
// dictionary, it is ignored as a whole with an ERROR record naming it: no
// client counts as granted or denied, the motion switch reads as on, and
// writers refuse to replace it (they would launder what others wrote). A
// missing file is no error: nothing is determined and motion is on.
//
// The registry never grants on its own: requestMotionAccess only records a
// pending request; an answer comes from `gx-consent` (setMotionAccess,
// answer). Readers check both motionEnabled() and motionAccess().
//
// Reads follow the file: each one stats the path and re-reads only when the
// file changed (another inode, size, modification or status-change time), so
// an unchanged file costs one lstat. Writes are read-modify-write under an
// advisory lock of the folder, then an atomic replacement (mode 0644) that
// keeps the file's owner when root writes it. Thread-safe.
//
//   plat::consent::ConsentRegistry registry(plat::consent::ConsentRegistry::defaultPath());
//   if (registry.motionEnabled() &&
//       registry.motionAccess(key) == plat::consent::MotionAccess::Granted) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"

namespace plat::consent {

enum class MotionAccess { NotDetermined, Granted, Denied };

// Posted on the system-wide notification centre after every change.
inline constexpr const char* kAccessChangedNotification = "com.zarvo.kxp.access.changed";
inline constexpr const char* kRegistryPath = "/etc/consent.plist";

class ConsentRegistry {
 public:
  explicit ConsentRegistry(std::filesystem::path file);
  ~ConsentRegistry();
  ConsentRegistry(const ConsentRegistry&) = delete;
  ConsentRegistry& operator=(const ConsentRegistry&) = delete;

  // plat::paths::map(kRegistryPath), for the current root.
  static std::filesystem::path defaultPath();

  const std::filesystem::path& file() const { return file_; }

  // The current answer for the client key.
  MotionAccess motionAccess(const std::string& clientKey) const;
  // The system-wide motion switch; true when there is no (trusted) file.
  bool motionEnabled() const;
  // Keys still waiting for an answer, oldest first.
  std::vector<std::string> pendingRequests() const;
  // Every answered key with its answer (Granted or Denied).
  std::map<std::string, MotionAccess> answers() const;

  // Records that the client asked (once; a key already answered or pending
  // is left as it is). Never grants.
  Status requestMotionAccess(const std::string& clientKey);
  // Sets the answer; NotDetermined removes it (reset). Any pending request
  // of the key is settled by it.
  Status setMotionAccess(const std::string& clientKey, MotionAccess access);
  // Answers a pending request; NOT_FOUND when the key is not pending.
  Status answer(const std::string& clientKey, bool granted);
  Status setMotionEnabled(bool enabled);

  // Whether a key may be stored: 1 to kMaxKeyLength bytes of UTF-8.
  static bool isValidKey(const std::string& clientKey);
  static constexpr size_t kMaxKeyLength = 1024;

  // The registry's contents as read from bytes, without trust checks; for
  // tests and the fuzz target. A non-dictionary fails.
  struct Contents {
    bool motionEnabled = true;
    std::map<std::string, bool> motion;
    std::vector<std::string> pending;
  };
  static StatusOr<Contents> parse(const void* bytes, size_t length);
  static std::vector<uint8_t> encode(const Contents& contents);

 private:
  struct Cache;
  // The contents now, re-read when the file changed; an ignored or missing
  // file reads as empty contents.
  Contents current() const;
  Status change(const std::function<Status(Contents&)>& edit);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::unique_ptr<Cache> cache_;
};

}  // namespace plat::consent
