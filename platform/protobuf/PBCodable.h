// PBCodable: the base of message classes that encode and decode themselves
// with PBDataWriter and PBDataReader.
#pragma once

#include <cstdint>
#include <string>

#include "platform/protobuf/PBDataReader.h"
#include "platform/protobuf/PBDataWriter.h"

namespace plat {

class PBCodable {
 public:
  virtual ~PBCodable() = default;
  // Decodes fields from the reader's position to its end into this message;
  // true when the reader reports no error.
  virtual bool readFrom(PBDataReader& reader) = 0;
  virtual void writeTo(PBDataWriter& writer) const = 0;
  // The whole encoding.
  std::string data() const {
    PBDataWriter w;
    writeTo(w);
    return w.take();
  }
};


}  // namespace plat
