/*
 * Opens an application folder, checks its Info.plist and answers questions from a frozen copy of
 * it. open() does the checking, so the getters can rely on a dictionary and a non-empty
 * identifier; other keys may be missing or of the wrong kind and are tested at each use. main()
 * finds the running program's folder and opens it once per process. Names that become part of a
 * path pass through isPlainName() first.
 */
#include "platform/bundle/Bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/plist/Plist.h"

namespace plat {
namespace {

// Only the exact names "." and ".." are refused, so "a..b" passes. A zero byte is refused because
// C file calls would end the path there.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// A lone "/" stays. Without this, the path "/x/podcasts.app/" would have an empty last part and
// name() would find no stem.
std::string stripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The bundle is shared across threads: no container in it may change.
void freezeAll(const ValueRef& v) {
  for (const auto& [key, child] : v->entries()) freezeAll(child);
  for (const auto& child : v->elements()) freezeAll(child);
  v->freeze();
}

// An empty PLATFORM_MAIN_BUNDLE counts as unset. A folder named there needs no ".app" ending.
StatusOr<std::string> mainBundlePath() {
  if (const char* configured = std::getenv("PLATFORM_MAIN_BUNDLE"); configured && *configured)
    return stripTrailingSlashes(configured);
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return errnoStatus(ec.value(), "cannot read /proc/self/exe");
  std::filesystem::path folder = exe.parent_path();
  if (folder.extension() != ".app")
    return notFoundError("the program " + exe.string() + " is not inside an application bundle");
  return folder.string();
}

}  // namespace

// Checks nothing itself; open() has done so before it calls this.
Bundle::Bundle(std::string path, ValueRef info, std::string identifier)
    : path_(std::move(path)), info_(std::move(info)), identifier_(std::move(identifier)) {}

StatusOr<std::shared_ptr<const Bundle>> Bundle::open(const std::string& rawPath) {
  const std::string path = stripTrailingSlashes(rawPath);
  struct stat st {};
  // stat follows links, so a link to a bundle folder opens too.
  if (::stat(path.c_str(), &st) != 0) return errnoStatus(errno, "no bundle at " + path);
  if (!S_ISDIR(st.st_mode)) return failedPreconditionError(path + " is not a bundle folder");
  plist::Error error;
  ValueRef info = plist::readFile(path + "/Info.plist", &error);
  if (!info) return dataLossError(path + "/Info.plist: " + error.description);
  if (!info->is(Kind::Dictionary)) return dataLossError(path + "/Info.plist is not a dictionary");
  ValueRef identifier = info->entry("BundleIdentifier");
  if (!identifier || !identifier->is(Kind::String) || identifier->str().empty())
    return dataLossError(path + "/Info.plist has no BundleIdentifier");
  // Freezing acts on a copy of its own, not on the tree the reader returned.
  ValueRef frozen = info->deepCopy();
  freezeAll(frozen);
  return std::shared_ptr<const Bundle>(std::make_shared<Bundle>(path, frozen, identifier->str()));
}

// The result is never freed, so it stays valid until the process ends. Changing
// PLATFORM_MAIN_BUNDLE after the first call has no effect.
StatusOr<std::shared_ptr<const Bundle>> Bundle::main() {
  static std::once_flag once;
  static StatusOr<std::shared_ptr<const Bundle>>* main = nullptr;
  std::call_once(once, [] {
    auto path = mainBundlePath();
    main = new StatusOr<std::shared_ptr<const Bundle>>(path.ok() ? open(*path) : path.status());
  });
  return *main;
}

ValueRef Bundle::objectForInfoDictionaryKey(std::string_view key) const { return info_->entry(key); }

// A missing key and a value that is not text both give an empty string.
std::string Bundle::textFor(std::string_view key) const {
  ValueRef v = info_->entry(key);
  return v && v->is(Kind::String) ? v->str() : std::string();
}

std::string Bundle::name() const {
  std::string n = textFor("BundleName");
  if (!n.empty()) return n;
  std::filesystem::path p(path_);
  return p.stem().string();
}

std::string Bundle::shortVersion() const { return textFor("ShortVersion"); }

std::string Bundle::executablePath() const {
  std::string exe = textFor("Executable");
  if (!isPlainName(exe)) exe = name();
  // A BundleName with "/" or ".." would name a file outside the bundle.
  if (!isPlainName(exe)) exe = std::filesystem::path(path_).stem().string();
  return path_ + "/" + exe;
}

std::vector<std::string> Bundle::urlSchemes() const {
  std::vector<std::string> schemes;
  ValueRef list = info_->entry("URLSchemes");
  if (!list || !list->is(Kind::Array)) return schemes;
  for (const auto& e : list->elements())
    if (e->is(Kind::String)) schemes.push_back(e->str());
  return schemes;
}

StatusOr<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
  std::string file(name);
  if (!type.empty()) {
    file += '.';
    file += type;
  }
  if (!isPlainName(file)) return notFoundError("no resource \"" + file + "\"");
  std::error_code ec;
  // Both paths are resolved, so a bundle reached through a link still compares equal.
  const std::filesystem::path resources = std::filesystem::weakly_canonical(resourcePath(), ec);
  const std::filesystem::path candidate = std::filesystem::weakly_canonical(resourcePath() + "/" + file, ec);
  // The resolved file must sit directly in Resources: a link to a file in a subfolder is not found
  // either.
  if (ec || candidate.parent_path() != resources || !std::filesystem::is_regular_file(candidate, ec))
    return notFoundError("no resource \"" + file + "\" in " + path_);
  return resourcePath() + "/" + file;
}

}  // namespace plat
