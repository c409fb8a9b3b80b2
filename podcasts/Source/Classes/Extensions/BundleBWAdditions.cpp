/*
 * Prefixes a suffix with the application's identifier; when there is no main bundle, "x" becomes
 * just ".x".
 */
#include "podcasts/Source/Classes/Extensions/BundleBWAdditions.h"

#include "platform/bundle/Bundle.h"
#include "platform/text/Format.h"

std::string BundleBWAdditions::appendToBundleIdentifier(const std::string& suffix) {
  auto main = plat::Bundle::main();
  const std::string identifier = main.ok() ? (*main)->identifier() : std::string();
  return identifier + plat::text::format(".%@", suffix);
}
