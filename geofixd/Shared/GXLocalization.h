// GXLocalization: geofixd's user-visible texts in the user's language: the
// daemon's own strings (table "geofixd" of the location framework bundle)
// and the localized Info-dictionary strings of client bundles.
//
// Bundles: a bundle is a folder. Its Info dictionary is the property list
// "Info.plist" inside it; each localization L is a folder "L.lproj" holding
// string tables "<table>.strings", property-list dictionaries from key to
// string (XML or binary). A client's bundle is made by others: a link in it
// is followed only while it stays inside the bundle folder, so no file
// elsewhere reaches a prompt or the log through the daemon's reading rights.
//
// Language choice: the preferred languages are the array "ZarvoLanguages" in
// the global preferences domain of the user "mobile" (["en"] when absent,
// with an error record). The bundle localizations matching that list are
// taken in the list's order (an exact match first, then one of the same base
// language: "en-GB" finds "en"); the first one gives the table. Client
// strings fall back to the bundle's unlocalized Info-dictionary value.
//
// Contract:
// - instance() is made once, on first use, and never destroyed. It loads the
//   daemon's table from GXDaemonCache::getFrameworkDirectory() and observes
//   the system-wide notification "com.zarvo.language.changed" (delivered on
//   the main run loop); each post re-reads the global domain and reloads the
//   daemon's table, so the new language is used without a restart.
// - Every operation holds the recursive mutex "GXLocalization": a reader sees
//   either the old table or the new one. Callable from any thread.
// - Results are fresh values owned by the caller; none (nullopt / nullptr)
//   when there is no text (the reason is logged).
//
//   std::optional<std::string> text = GXLocalization::instance()->copyString("PROMPT_TITLE");
//   auto bundle = GXLocalization::Bundle::open(appPath);
//   std::optional<std::string> why = GXLocalization::instance()->copyStringFromBundle(bundle, "UsageDescription");
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/value/Value.h"

class GXLocalization {
 public:
  // The notification that announces a change of the preferred languages.
  static constexpr const char* kLanguageChangedNotification = "com.zarvo.language.changed";
  // The global preferences domain and its preferred-languages key.
  static constexpr const char* kGlobalDomain = ".GlobalPreferences";
  static constexpr const char* kLanguagesKey = "ZarvoLanguages";

  // A bundle folder, opened by path. Immutable, shareable between threads.
  class Bundle {
   public:
    // nullptr when `path` is not a folder.
    static std::shared_ptr<const Bundle> open(const std::string& path);

    const std::string& path() const { return path_; }
    // "file://<path>/", for messages.
    std::string url() const;
    // The localization names ("en", "de", ...) in name order.
    std::vector<std::string> localizations() const;
    // The path of "<localization>.lproj/<name>.<type>"; empty when no such file.
    std::string resourcePath(const std::string& name, const std::string& type,
                             const std::string& localization) const;
    // The unlocalized Info-dictionary value for the key, or nullptr.
    plat::ValueRef infoValue(const std::string& key) const;

   private:
    explicit Bundle(std::string path) : path_(std::move(path)) {}
    std::string path_;
  };

  static GXLocalization* instance();

  // The daemon's string for the key, or none.
  std::optional<std::string> copyString(const std::string& key);
  // A client bundle's localized Info-dictionary string ("InfoPlist" table),
  // else its unlocalized string value; or none.
  std::optional<std::string> copyStringFromBundle(const std::shared_ptr<const Bundle>& bundle, const std::string& key);
  // The whole table for the preferred language (a dictionary), or nullptr.
  plat::ValueRef copyStringsDictionaryForBundle(const std::shared_ptr<const Bundle>& bundle,
                                                const std::string& table);
  // The language-change observer: re-reads the languages, reloads the table.
  void onLanguageChanged();

  // The bundle localizations matching `preferred`, in preference order.
  static std::vector<std::string> preferredLocalizations(const std::vector<std::string>& available,
                                                         const std::vector<std::string>& preferred);

 private:
  GXLocalization();
  ~GXLocalization();
  GXLocalization(const GXLocalization&) = delete;
  GXLocalization& operator=(const GXLocalization&) = delete;

  void loadDaemonStrings();

  BasicMutex fMutex{"GXLocalization", true, true};
  std::shared_ptr<const Bundle> fBundle;
  plat::ValueRef fStrings;
  plat::SystemNotificationCenter::Token fObserver = 0;
};
