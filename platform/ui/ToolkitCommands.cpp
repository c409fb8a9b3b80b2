/*
 * Answers control socket requests about the screen and, on the client's side, turns a snapshot
 * reply into a file. install() registers the server's commands, which read Screen::main() and
 * answer through the reply callback. A snapshot goes from PNG bytes through base64Encode() into a
 * dictionary, and at the client through snapshotBytes() and writeSnapshot() to disk.
 * installClient() ties in that last half: its filter keeps the file name out of the request, and
 * its result hook uses the name once the reply is there.
 */
#include "platform/ui/ToolkitCommands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/app/ControlClient.h"
#include "platform/app/ControlServer.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/image/Codec.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/InputCommands.h"
#include "platform/ui/Screen.h"

namespace plat::ui {

namespace {

// A character's index is its six-bit value: encoding indexes the table and decoding takes the
// offset strchr finds.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Waits for an idle screen with the main queue drained: a check, then one
// more trip through the main queue, which runs after everything queued
// before it; not idle, it looks again a frame later.
void waitIdle(const app::ControlServer::Reply& reply) {
  if (!Screen::main().idle()) {
    // About one frame at 60 Hz. The reply is captured by value because this call returns long
    // before the answer; the retries have no limit, so an animation that keeps running keeps the
    // client waiting.
    SerialQueue::main()->after(std::chrono::microseconds(16667), [reply] { waitIdle(reply); });
    return;
  }
  SerialQueue::main()->async([reply] {
    // Work that ran ahead of this block may have asked for layout or started an animation, so the
    // first check no longer counts.
    if (Screen::main().idle())
      reply(Value::string("idle"));
    else
      waitIdle(reply);
  });
}

}  // namespace

// Packs three bytes into 24 bits and cuts them into four sextets, with '=' for those a short tail
// cannot fill. {'M', 'a'} gives n = 0x4D6100, sextets 19, 22 and 4, and so "TWE=".
std::string ToolkitCommands::base64Encode(const std::vector<uint8_t>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Strict decoding: line breaks, spaces and missing padding are errors. Empty text is valid and
// gives no bytes, so a caller that needs content must check for it, as snapshotBytes() does.
StatusOr<std::vector<uint8_t>> ToolkitCommands::base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return dataLossError("base64 text of a length not a multiple of 4");
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t n = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int v;
      // Padding counts only as the third or fourth character of the last group; an '=' elsewhere
      // falls through to the alphabet lookup and is refused there.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
        v = 0;
      } else {
        // Catches a last group such as "TW=E", where a character follows the first '='.
        if (pad) return dataLossError("base64 text with data after its padding");
        // strchr also matches the terminating NUL, so without the test a zero character would pass
        // as value 64.
        const char* p = c ? std::strchr(kAlphabet, c) : nullptr;
        if (!p) return dataLossError("a character outside base64");
        v = int(p - kAlphabet);
      }
      n = n << 6 | uint32_t(v);
    }
    out.push_back(uint8_t(n >> 16));
    // One '=' leaves two bytes in the group and two leave one; the bits below them are dropped.
    if (pad < 2) out.push_back(uint8_t(n >> 8));
    if (pad < 1) out.push_back(uint8_t(n));
  }
  return out;
}

// Checks the reply in layers: a dictionary, a string under "png", valid base64, then the eight
// signature bytes. The rest of the PNG is not examined, so success does not mean that the image
// decodes.
StatusOr<std::vector<uint8_t>> ToolkitCommands::snapshotBytes(const ValueRef& result) {
  ValueRef png = result && result->is(Kind::Dictionary) ? result->entry("png") : nullptr;
  if (!png || !png->is(Kind::String)) return dataLossError("the reply holds no snapshot");
  auto bytes = base64Decode(png->str());
  if (!bytes.ok()) return dataLossError("the snapshot does not decode: " + bytes.status().message());
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The size test comes first so that memcmp does not read past a short buffer.
  if (bytes->size() < sizeof kSignature || std::memcmp(bytes->data(), kSignature, sizeof kSignature) != 0)
    return dataLossError("the snapshot is not a PNG file");
  return bytes;
}

Status ToolkitCommands::writeSnapshot(const ValueRef& result, const std::string& path) {
  // Decoded before the file is opened: O_TRUNC empties an existing file, so a bad reply must be
  // refused while the old contents are still there.
  auto bytes = snapshotBytes(result);
  if (!bytes.ok()) return bytes.status();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errnoStatus(errno, "cannot write " + path);
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, since close() may overwrite errno.
      const int err = errno;
      ::close(fd);
      return errnoStatus(err, "cannot write " + path);
    }
    // write() may take fewer bytes than offered, so the next round goes on from where this one
    // stopped.
    done += size_t(n);
  }
  // Some file systems report a failed write only at close, so its result decides success too.
  if (::close(fd) != 0) return errnoStatus(errno, "cannot write " + path);
  return Status::okStatus();
}

void ToolkitCommands::install() {
  using app::ControlServer;
  InputCommands::install();
  AlertPresenter::install();
  ControlServer::registerCommand("dump", [](const ValueRef& args, ControlServer::Reply reply) {
    if (!ControlServer::noArguments(args, "usage: dump", reply)) return;
    reply(Screen::main().dump());
  });
  ControlServer::registerCommand("snapshot", [](const ValueRef& args, ControlServer::Reply reply) {
    // The file name never reaches this handler from a client with the filter of installClient(),
    // so an argument here is a usage error.
    if (!ControlServer::noArguments(args, "usage: snapshot FILE (written by the client)", reply)) return;
    const Screen& screen = Screen::main();
    auto png = screen.snapshotPng();
    if (!png.ok()) return reply(png.status());
    std::string text = base64Encode(*png);
    // The reply line holds the text and a little JSON around it.
    if (text.size() + 256 > app::ControlClient::kMaxReplyBytes)
      return reply(resourceExhaustedError("the snapshot is too large for a reply"));
    // The sizes are in pixels: bounds in points times the scale, so 1920 points at scale 2 are
    // reported as 3840.
    reply(Value::dictionary({{"png", Value::string(text)},
                             {"width", Value::float64(screen.bounds().size.width * screen.scale())},
                             {"height", Value::float64(screen.bounds().size.height * screen.scale())}}));
  });
  ControlServer::registerCommand("wait-idle", [](const ValueRef& args, ControlServer::Reply reply) {
    if (!ControlServer::noArguments(args, "usage: wait-idle", reply)) return;
    waitIdle(reply);
  });
  ControlServer::registerCommand("accessibility", [](const ValueRef& args, ControlServer::Reply reply) {
    if (!ControlServer::noArguments(args, "usage: accessibility", reply)) return;
    reply(Screen::main().accessibilityReport());
  });
}

void ToolkitCommands::installClient() {
  InputCommands::installClient();
  // The file is the client's: it is not sent.
  app::ControlClient::setArgumentFilter(
      "snapshot", [](const std::string&, std::vector<std::string> args) -> StatusOr<std::vector<std::string>> {
        // Refuses a missing or empty name before anything is sent, then returns an empty list as
        // the arguments of the request.
        if (args.size() != 1 || args[0].empty()) return invalidArgumentError("usage: snapshot FILE");
        return std::vector<std::string>{};
      });
  app::ControlClient::setResultHook(
      "snapshot", [](const ValueRef& result, const std::vector<std::string>& args) -> StatusOr<ValueRef> {
        // These are the arguments as typed, not the filtered list, which is why the file name is
        // still available.
        if (args.size() != 1) return invalidArgumentError("usage: snapshot FILE");
        Status written = writeSnapshot(result, args[0]);
        if (!written.ok()) return written;
        // Null takes the place of the reply, so the base64 text is not passed on as the command's
        // result.
        return Value::null();
      });
}

}  // namespace plat::ui
