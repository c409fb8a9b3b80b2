// plat::Bundle: an application's folder of code and resources.
//
// A bundle is a folder "<Name>.app" holding the executable, "Info.plist" (a
// property list whose root dictionary describes it, with keys of ours) and a
// "Resources" folder:
//   "BundleIdentifier"  text, required ("com.zarvo.podcasts")
//   "BundleName"        text, the application's name ("podcasts")
//   "ShortVersion"      text ("1.0")
//   "URLSchemes"        array of text: the schemes the application opens
//   "Executable"        text, the program's file name inside the bundle
// The main bundle is the one the running program's executable sits in
// (/proc/self/exe's folder, when it is a ".app" folder with an Info.plist);
// PLATFORM_MAIN_BUNDLE names another folder (for tests of a library that runs
// outside its program).
//
// A bundle is read once when opened and is immutable after: thread-safe.
// Resource look-ups go to the file system on every call and never leave the
// Resources folder (names with "/" or "..", or that resolve through a link
// to a place outside it, are not found).
//
//   auto main = plat::Bundle::main();
//   if (main.ok()) std::string id = (*main)->identifier();
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat {

class Bundle {
 public:
  // Reads <path>/Info.plist. Errors: no such folder, no readable Info.plist,
  // a root that is not a dictionary, no "BundleIdentifier" text.
  static StatusOr<std::shared_ptr<const Bundle>> open(const std::string& path);
  // The main bundle, opened on the first call and kept (an error is kept too).
  static StatusOr<std::shared_ptr<const Bundle>> main();

  const std::string& bundlePath() const { return path_; }
  std::string resourcePath() const { return path_ + "/Resources"; }
  std::string executablePath() const;

  // A frozen copy of Info.plist's root dictionary.
  const ValueRef& infoDictionary() const { return info_; }
  // The value under the key, or nullptr.
  ValueRef objectForInfoDictionaryKey(std::string_view key) const;

  const std::string& identifier() const { return identifier_; }
  // "BundleName", or the folder's name without ".app" when absent.
  std::string name() const;
  std::string shortVersion() const;
  std::vector<std::string> urlSchemes() const;

  // The path of Resources/<name>[.<type>] when it is a regular file inside
  // the Resources folder; NotFound otherwise.
  StatusOr<std::string> pathForResource(std::string_view name, std::string_view type) const;

  Bundle(std::string path, ValueRef info, std::string identifier);

 private:
  std::string textFor(std::string_view key) const;

  std::string path_;
  ValueRef info_;
  std::string identifier_;
};

}  // namespace plat
