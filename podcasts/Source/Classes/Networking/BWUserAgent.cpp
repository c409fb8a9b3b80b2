/*
 * Builds the text afresh on each call; if the main bundle can't be had, both parts are empty,
 * leaving "/".
 */
#include "podcasts/Source/Classes/Networking/BWUserAgent.h"

#include "platform/bundle/Bundle.h"
#include "platform/text/Format.h"

std::string BWUserAgent::userAgent() {
  auto bundle = plat::Bundle::main();
  std::string name = bundle.ok() ? (*bundle)->name() : std::string();
  std::string version = bundle.ok() ? (*bundle)->shortVersion() : std::string();
  return plat::text::format("%@/%@", name, version);
}
