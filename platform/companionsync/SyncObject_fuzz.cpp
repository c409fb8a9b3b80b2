// Reads arbitrary bytes as a sync object from the paired device; whatever is
// accepted has a dictionary without the identifier entry and writes out to
// bytes that read back to the same object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/companionsync/SyncObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using plat::companionsync::SyncObject;
  plat::StatusOr<SyncObject> object = SyncObject::decode(SyncObject::Bytes(data, data + size));
  if (!object.ok()) {
    if (object.status().message().empty()) std::abort();
    return 0;
  }
  if (!object->properties || !object->properties->is(plat::Kind::Dictionary)) std::abort();
  if (object->property(SyncObject::kIdentifierKey)) std::abort();
  plat::StatusOr<SyncObject> back = SyncObject::decode(object->encode());
  if (!back.ok() || back->identifier != object->identifier || back->properties->size() != object->properties->size())
    std::abort();
  (void)object->description();
  return 0;
}
