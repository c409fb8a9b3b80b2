// plat::alert: user alerts (a dialog with a header, a message and up to three
// buttons) whose answer comes back on the main run loop.
//
// Where a desktop notification server with actions is on the session bus
// (and PLATFORM_ALERTS is not "files"), the alert is a notification instead
// of a file; see platform/alert/DesktopNotifications.h. Otherwise:
//
// Simulation: a Linux daemon has no screen, so a pending alert is a file in
// the alerts folder <root>/run/alerts (plat::paths::runDirectory() +
// "/alerts"), mode 0700, owned by the process's effective uid; a folder that
// is a symbolic link, belongs to another uid or is open to group or others
// is refused (no alert can be made). Files:
//
//   <id>.plist   the pending alert, written by create(): an XML property list
//                { "Identifier": id, "Header": text, "Message": text,
//                  "DefaultButton": text, "AlternateButton": text,
//                  "OtherButton": text (absent buttons are empty),
//                  "NoDefaultButton": bool, "PendingDuringSetup": bool,
//                  "Pid": int, "Created": double (reference time) }
//   <id>.answer  the person's answer, written by `gx-alert answer` (or
//                writeAnswer): an XML property list
//                { "Identifier": id, "Response": int 0..3 }
//
// An alert whose process has ended (it was not withdrawn: a signal, a crash)
// is gone, as a dialog goes with its owner: listing or answering it removes
// its files, and answering it fails.
//
// The identifier is "<pid>-<counter>", [0-9-] only. Both files are written
// atomically (temporary file + rename). Texts are data: the tool prints them
// escaped, and nothing here treats them as markup or a format.
//
// Answers are accepted only from a regular file owned by the effective uid
// of the process that made the alert, opened with O_NOFOLLOW and checked
// with fstat; a symlink, another owner, an oversized or malformed file is
// logged (plat::syslog, error priority) and removed, and the alert stays
// pending. Answer files are found through inotify on the folder, watched
// from the main run loop (plat::RunLoop::main()) from the first alert on;
// answers to identifiers this process does not show are left alone.
//
// Responses: 0 default button, 1 alternate button, 2 other button, 3 the
// alert went away without an answer (kResponseCancel). Only the two low bits
// of the flags passed to the callback count.
//
// Contract:
// - create() may be called on any thread; the answer callback runs on the
//   main thread, once, through the alert's run-loop source, which the caller
//   adds to the run loop. An answer that arrives before the source exists
//   or is added is kept and delivered when it is.
// - cancel() withdraws the alert (its files are removed); no callback
//   follows. Destroying the last reference cancels a pending alert.
// - All members are thread-safe.
//
//   plat::alert::Alert::Options options;
//   options.header = "Allow \"Maps\" to use your location?";
//   options.alternateButton = "Don't Allow";
//   options.otherButton = "OK";
//   options.noDefaultButton = true;
//   auto alert = plat::alert::Alert::create(options);
//   auto source = alert->createRunLoopSource([](plat::alert::Alert& a, unsigned long flags) { ... });
//   plat::RunLoop::main().addSource(source);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace plat {
class RunLoopSource;
}

namespace plat::alert {

enum Response : unsigned long {
  kResponseDefault = 0,
  kResponseAlternate = 1,
  kResponseOther = 2,
  kResponseCancel = 3,
};
inline constexpr unsigned long kResponseMask = 3;

// Answer files larger than this are refused.
inline constexpr size_t kMaxAnswerFileSize = 4096;

// <root>/run/alerts.
std::string alertsDirectory();

class Alert : public std::enable_shared_from_this<Alert> {
 public:
  struct Options {
    std::string header;
    std::string message;
    std::string defaultButton;
    std::string alternateButton;
    std::string otherButton;
    // The dialog has no default button (only alternate and other).
    bool noDefaultButton = false;
    // Stay pending while the device's setup assistant runs.
    bool pendingDuringSetup = false;
  };
  using Callback = std::function<void(Alert& alert, unsigned long responseFlags)>;

  // Shows the alert (as a desktop notification, or writes its file).
  // nullptr when the folder is refused or the file cannot be written (logged).
  static std::shared_ptr<Alert> create(const Options& options);
  ~Alert();
  Alert(const Alert&) = delete;
  Alert& operator=(const Alert&) = delete;

  const std::string& identifier() const { return identifier_; }
  const Options& options() const { return options_; }

  // The source that calls `callback` once the answer is in. One per alert:
  // a second call, a call after cancel(), or one that finds no descriptor
  // for the source returns nullptr.
  std::shared_ptr<RunLoopSource> createRunLoopSource(Callback callback);
  // Withdraws a pending alert; idempotent.
  void cancel();
  bool isPending() const;
  // The accepted response, once answered.
  std::optional<unsigned long> response() const;

  // Called by the folder watcher (main thread) with an accepted response.
  void deliver(unsigned long response);

  explicit Alert(std::string identifier, Options options);

 private:
  void withdraw();

  mutable std::mutex mutex_;
  const std::string identifier_;
  const Options options_;
  const std::string folder_;
  bool pending_ = true;
  std::optional<unsigned long> response_;
  Callback callback_;
  std::shared_ptr<RunLoopSource> source_;
  bool delivered_ = false;
  // Set when shown as a desktop notification instead of a file.
  uint32_t notificationId_ = 0;
};

// ---- the files, shared with the gx-alert tool ----

struct PendingAlert {
  std::string identifier;
  Alert::Options options;
  int64_t pid = 0;
  double created = 0;
};

// The property-list bytes of a pending alert file.
std::vector<uint8_t> encodePendingAlert(const PendingAlert& alert);
// Parses a pending alert file; nullopt (with `error` set) when the bytes are
// not one.
std::optional<PendingAlert> decodePendingAlert(const uint8_t* bytes, size_t size, std::string& error);
// Parses an answer file for `identifier`; nullopt (with `error`) when the
// bytes are not a valid answer to that alert.
std::optional<unsigned long> decodeAnswer(const uint8_t* bytes, size_t size, const std::string& identifier,
                                          std::string& error);

// True when `identifier` has the form of an alert identifier.
bool isValidIdentifier(std::string_view identifier);

// The pending alerts in the folder, oldest first (files that do not parse
// are skipped; their names are added to `skipped` when given; those of
// ended processes are removed). No folder is
// no alert; a folder that is refused or cannot be read gives none and sets
// `error` when given.
std::vector<PendingAlert> listPendingAlerts(std::vector<std::string>* skipped = nullptr, std::string* error = nullptr);
// Writes the answer file of a pending alert atomically. False (with
// `error`) when the alert is not pending (also when the process that showed
// it has ended) or the file cannot be written.
bool writeAnswer(const std::string& identifier, unsigned long response, std::string& error);

// Text with control characters, backslash and non-printing bytes escaped
// (\n, \t, \\, \xHH), for printing client-supplied texts safely.
std::string escapeForDisplay(std::string_view text);

}  // namespace plat::alert
