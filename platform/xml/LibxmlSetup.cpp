/*
 * Sets libxml2's global state in two parts: initialisation and the entity loader once per process
 * under call_once, the two error handlers again at every call, since each call may come from a
 * different thread.
 */
#include "platform/xml/LibxmlSetup.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <mutex>

namespace plat::xml {
namespace {

xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void silentGeneric(void*, const char*, ...) {}
void silentStructured(void*, xmlErrorPtr) {}

}  // namespace

void prepareLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseExternalEntity);
  });
  // Per thread in libxml2.
  xmlSetGenericErrorFunc(nullptr, silentGeneric);
  xmlSetStructuredErrorFunc(nullptr, silentStructured);
}

}  // namespace plat::xml
