// PBDataWriter: appends protocol-buffer fields (key, then value) to a byte
// buffer. int32 values go out sign-extended to 64 bits (a negative one takes
// ten bytes), uint32 and int64 as their bits, bool as 0 or 1.
//
//   plat::PBDataWriter w;
//   w.writeInt64Field(1, latitude);
//   std::string bytes = w.take();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

class PBDataWriter {
 public:
  void writeVarint(uint64_t v) {
    while (v >= 0x80) {
      buffer_.push_back(static_cast<char>(v | 0x80));
      v >>= 7;
    }
    buffer_.push_back(static_cast<char>(v));
  }
  void writeKey(uint32_t field, uint32_t wireType) { writeVarint((static_cast<uint64_t>(field) << 3) | wireType); }

  void writeInt32Field(uint32_t field, int32_t v) {
    writeKey(field, 0);
    writeVarint(static_cast<uint64_t>(static_cast<int64_t>(v)));
  }
  void writeUint32Field(uint32_t field, uint32_t v) {
    writeKey(field, 0);
    writeVarint(v);
  }
  void writeInt64Field(uint32_t field, int64_t v) {
    writeKey(field, 0);
    writeVarint(static_cast<uint64_t>(v));
  }
  void writeBoolField(uint32_t field, bool v) {
    writeKey(field, 0);
    writeVarint(v ? 1 : 0);
  }
  void writeBytesField(uint32_t field, std::string_view bytes) {
    writeKey(field, 2);
    writeVarint(bytes.size());
    buffer_.append(bytes);
  }

  const std::string& data() const { return buffer_; }
  std::string take() { return std::move(buffer_); }

 private:
  std::string buffer_;
};

}  // namespace plat
