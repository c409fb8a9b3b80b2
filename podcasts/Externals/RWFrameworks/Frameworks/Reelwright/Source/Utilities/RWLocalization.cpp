/*
 * Looks up texts in property lists of the main bundle and falls back when an entry can't be used.
 * string and format share one default table, loaded on first use, while entryInTable keeps its own
 * map of other tables under a mutex.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

#include <map>
#include <mutex>

#include "platform/bundle/Bundle.h"
#include "platform/plist/Plist.h"
#include "platform/text/Format.h"

namespace {

// The static is initialised once, even with several threads calling. A failed load is kept too:
// the null result stays for the life of the process.
const plat::ValueRef& table() {
  static const plat::ValueRef loaded = [] {
    auto bundle = plat::Bundle::main();
    if (!bundle.ok()) return plat::ValueRef();
    auto path = (*bundle)->pathForResource("Localizable", "plist");
    if (!path.ok()) return plat::ValueRef();
    plat::ValueRef root = plat::plist::readFile(*path);
    if (!root || !root->is(plat::Kind::Dictionary)) return plat::ValueRef();
    root->freeze();
    return root;
  }();
  return loaded;
}

// An empty string stands for a missing table, a missing key, a value that isn't text and an empty
// text alike.
std::string entry(std::string_view key) {
  const plat::ValueRef& t = table();
  if (!t) return {};
  plat::ValueRef v = t->entry(key);
  return v && v->is(plat::Kind::String) ? v->str() : std::string();
}

}  // namespace

// Unlike string, this answers an empty text as it is.
std::optional<std::string> RWLocalization::entryInTable(std::string_view table, std::string_view key) {
  static std::mutex mutex;
  static std::map<std::string, plat::ValueRef, std::less<>> tables;
  plat::ValueRef found;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Copies the reference, so the table can be used after the lock is released.
    if (auto it = tables.find(table); it != tables.end()) found = it->second;
  }
  if (!found) {
    auto bundle = plat::Bundle::main();
    if (!bundle.ok()) return std::nullopt;
    auto path = (*bundle)->pathForResource(table, "plist");
    if (!path.ok()) return std::nullopt;
    plat::ValueRef root = plat::plist::readFile(*path);
    if (!root || !root->is(plat::Kind::Dictionary)) return std::nullopt;
    root->freeze();
    // The file is read without the lock, so two threads may both load a table. emplace keeps the
    // first one, and both go on with that.
    std::lock_guard<std::mutex> lock(mutex);
    found = tables.emplace(std::string(table), root).first->second;
  }
  plat::ValueRef v = found->entry(key);
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}

std::string RWLocalization::string(std::string_view key, std::string_view defaultValue) {
  std::string found = entry(key);
  if (!found.empty()) return found;
  return std::string(defaultValue.empty() ? key : defaultValue);
}

std::string RWLocalization::format(std::string_view key, std::string_view builtin) {
  std::string found = entry(key);
  // A translation may change the words but not the placeholders: for "%d Days Ago", an entry with
  // "%@" and "%s" is passed over.
  if (!found.empty() && plat::text::placeholders(found) == plat::text::placeholders(builtin)) return found;
  return std::string(builtin);
}
