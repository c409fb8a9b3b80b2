// PBDataReader: reads protocol-buffer wire data from a byte buffer, for
// message classes that decode themselves field by field.
//
// Rules (the ones our messages depend on): a varint is at most ten bytes;
// one whose tenth byte still has its top bit set reads as 0 and reading goes
// on after it. Data ending inside a value sets the error flag and the value
// reads as 0 (or empty). A nested message is read by narrowing the end to
// its length (placeMark) and restoring it afterwards (recallMark); a length
// past the current end fails without moving anything. Nothing is allocated
// here: strings come back as views into the buffer, which must outlive the
// reader.
//
//   plat::PBDataReader r(bytes);
//   while (r.hasMoreData()) { uint64_t key = r.readVarint(); ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plat {

class PBDataReader {
 public:
  enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kStartGroup = 3, kEndGroup = 4,
                             kFixed32 = 5 };

  // The outer end kept while a nested message is read.
  struct Mark {
    size_t end = 0;
  };

  explicit PBDataReader(std::string_view data) : data_(data), pos_(0), end_(data.size()) {}

  bool hasMoreData() const { return pos_ < end_ && !error_; }
  bool hasError() const { return error_; }
  size_t position() const { return pos_; }
  size_t end() const { return end_; }

  uint64_t readVarint() {
    // Fast path: a one-byte varint well inside the data.
    if (pos_ < end_ && static_cast<uint8_t>(data_[pos_]) < 0x80) return static_cast<uint8_t>(data_[pos_++]);
    return readVarintSlow();
  }
  // One single byte (a bool is one byte, whatever a writer put there).
  uint8_t readByte();
  // A length-delimited value; empty (and the error flag) when it runs past the end.
  std::string_view readLengthDelimited();
  // Reads a length and narrows the end to it; false (nothing moved but the
  // length, error flag set) when it runs past the current end.
  bool placeMark(Mark& mark);
  // Goes on after the nested bytes, with the outer end back.
  void recallMark(const Mark& mark);
  // Skips one value of the wire type (a group up to its end key); false
  // when that cannot be done.
  bool skipValue(uint32_t wireType);

 private:
  uint64_t readVarintSlow();
  bool skip(size_t n);

  std::string_view data_;
  size_t pos_;
  size_t end_;
  bool error_ = false;
};

}  // namespace plat
