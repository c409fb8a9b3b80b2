// NmeaSource: where the engine's sentences come from, driven by the engine
// thread's poll loop. A source hands out whole lines (without CR/LF) when
// they are due; it reopens itself when its device or peer goes away.
//
//   auto source = NmeaSource::create(config);
//   pollfd p{source->fd(), POLLIN, 0};
//   poll(&p, 1, source->waitMs(now));
//   source->service(now, lines);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GllConfig;

class NmeaSource {
 public:
  virtual ~NmeaSource() = default;

  // The descriptor to wait on for input, -1 when there is none now.
  virtual int fd() const = 0;
  // How long the engine may wait (ms, -1 forever) before service is due again.
  virtual int waitMs(int64_t nowMs) const = 0;
  // Appends the lines due at nowMs (steady milliseconds).
  virtual void service(int64_t nowMs, std::vector<std::string>& lines) = 0;
  // A recording that has been replayed to its end.
  virtual bool ended() const { return false; }
  // What the source last reported (opened, closed, refused), for the journal.
  std::string takeNote() { return std::move(note_); }
  // Bytes dropped because no line end came within kMaxLine characters.
  uint64_t overlongLines() const { return overlong_; }

  static constexpr size_t kMaxLine = 256;

  // The source the configuration names; null for none.
  static std::unique_ptr<NmeaSource> create(const GllConfig& config);

 protected:
  std::string note_;
  uint64_t overlong_ = 0;
};
