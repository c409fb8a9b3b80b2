// EchoExchange: the requester tests' request (gxtest.EchoRequest of
// requester_test.proto) and its response, written and read with protobuf's
// coded streams, so the bytes are checked by the server's generated code.
#pragma once

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <string>

#include "platform/http/ProtobufRequester.h"

namespace plat::testing {

// Fields missing from the message keep these defaults.
struct EchoResponse {
  uint32_t id = 0;
  std::string text;
  uint32_t requestType = 0;
  std::string host;
  std::string sni;
  std::string client;
  uint32_t connections = 0;
};

class EchoExchange : public ProtobufRequest {
 public:
  EchoExchange(uint32_t id, std::string text, uint32_t typeCode = 7)
      : id_(id), text_(std::move(text)), typeCode_(typeCode) {}

  uint32_t requestTypeCode() const override { return typeCode_; }

  std::string encode() const override {
    // The inner scope matters: the coded stream hands its unused buffer space back when destroyed,
    // so out has its true length only after both streams are gone.
    std::string out;
    {
      google::protobuf::io::StringOutputStream stream(&out);
      google::protobuf::io::CodedOutputStream coded(&stream);
      // A tag is the field number shifted left by three, or'ed with the wire type. Id 5 and text
      // "hi" give the bytes 08 05 12 02 68 69; an id of 0 is written too.
      coded.WriteTag(1 << 3 | 0);
      coded.WriteVarint32(id_);
      coded.WriteTag(2 << 3 | 2);
      coded.WriteVarint32(static_cast<uint32_t>(text_.size()));
      coded.WriteString(text_);
    }
    return out;
  }

  // Fills a local value and assigns response last, so a refused message leaves the previous
  // response as it was. Fields with unknown numbers are read and dropped, and a repeated field
  // keeps its last value.
  Status decodeResponse(std::string_view bytes) override {
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              static_cast<int>(bytes.size()));
    EchoResponse r;
    // ReadTag() returns 0 both at the end and on a bad tag; ConsumedEntireMessage() after the loop
    // tells the two apart.
    while (uint32_t tag = in.ReadTag()) {
      const uint32_t field = tag >> 3;
      const uint32_t wire = tag & 7;
      if (field == 0) return invalidArgumentError("field number 0");
      if (wire == 0) {
        uint32_t v = 0;
        if (!in.ReadVarint32(&v)) return invalidArgumentError("truncated varint");
        if (field == 1) r.id = v;
        if (field == 3) r.requestType = v;
        if (field == 7) r.connections = v;
      } else if (wire == 2) {
        uint32_t n = 0;
        std::string s;
        if (!in.ReadVarint32(&n) || !in.ReadString(&s, static_cast<int>(n))) {
          return invalidArgumentError("truncated string");
        }
        if (field == 2) r.text = s;
        if (field == 4) r.host = s;
        if (field == 5) r.sni = s;
        if (field == 6) r.client = s;
      } else {
        return invalidArgumentError("unexpected wire type");
      }
    }
    if (!in.ConsumedEntireMessage()) return invalidArgumentError("not a whole message");
    response = r;
    return Status();
  }

  EchoResponse response;

 private:
  uint32_t id_;
  std::string text_;
  uint32_t typeCode_;
};

}  // namespace plat::testing
