// HttpHeaderCollector: the header block of an HTTP response, fed one line at
// a time as the transport reads it.
//
// A status line ("HTTP/1.1 200 OK") starts a new block and forgets the
// fields of the one before, so after a redirect chain or an interim
// "100 Continue" only the last response's fields remain. Field names keep
// their letters; lookups ignore letter case. Folded continuation lines join
// the field before them. Lines that are neither a status line, a field nor a
// continuation are counted in malformedLines() and dropped; so is everything
// once the block holds more than kMaxFields fields or kMaxBytes bytes. A
// collector told not to keep fields checks and counts them alike but keeps
// only those of a 401 or 407 block (an authentication challenge reads them).
// The content codings its Content-Encoding fields list are counted either way.
//
//   HttpHeaderCollector c;
//   c.addLine("HTTP/1.1 200 OK\r\n"); c.addLine("Date: ...\r\n"); c.addLine("\r\n");
//   c.complete();  // true: the block has ended
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

struct HttpHeaderField {
  std::string name;
  std::string value;
};

class HttpHeaderCollector {
 public:
  static constexpr size_t kMaxFields = 200;
  static constexpr size_t kMaxBytes = 256 * 1024;

  void addLine(std::string_view line);
  // False: fields() stays empty unless the status is 401 or 407.
  void setKeepsFields(bool keeps) { keepsFields_ = keeps; }

  // The status code of the last status line; 0 before one.
  long status() const { return status_; }
  // True when the block of the last status line has ended (a blank line).
  bool complete() const { return complete_; }
  const std::vector<HttpHeaderField>& fields() const { return fields_; }
  // The fields, moved out: the collector holds none afterwards.
  std::vector<HttpHeaderField> takeFields() { return std::exchange(fields_, {}); }
  size_t malformedLines() const { return malformed_; }
  // The codings other than "identity" that this block's Content-Encoding
  // fields list, in all.
  size_t contentCodings() const { return codings_; }

  // The first field of that name, ignoring letter case.
  std::optional<std::string> field(std::string_view name) const;

 private:
  long status_ = 0;
  bool complete_ = false;
  bool keepsFields_ = true;
  // Fits beside the flags (a transfer holds the collector in a block of a
  // fixed size); counting stops at its largest value.
  uint16_t codings_ = 0;
  // Fields of this block, kept or not.
  uint32_t seen_ = 0;
  size_t bytes_ = 0;
  size_t malformed_ = 0;
  std::vector<HttpHeaderField> fields_;
};

// The first field of that name in fields, ignoring letter case.
std::optional<std::string> findHttpHeaderField(const std::vector<HttpHeaderField>& fields, std::string_view name);

}  // namespace plat
