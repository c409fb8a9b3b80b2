/*
 * Keeps one snapshot of the providers' data in memory, hands it out in base64 pieces and, on the
 * client's side, turns those pieces back into files. collect() fills the snapshot, piece() reads
 * from it by number, and writeCollection() asks for one piece after another through the fetch it
 * is given. The snapshot and its counter are process-wide and unlocked, so the server's commands
 * must run on one thread. On the client the argument filter has to run before the result hook,
 * which uses the socket name and folder it stored.
 */
#include "podcasts/Source/Control/BWDebugDataCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/app/ControlServer.h"
#include "platform/ui/ToolkitCommands.h"
#include "podcasts/Externals/RWDebug/RWDebugDataManager.h"
#include "podcasts/Source/Control/BWControlCommands.h"

using plat::Value;
using plat::ValueRef;

namespace {

// Number 0 means that no collection is held. A file's position here is also its index in the
// reply, because collect() appends to both together.
struct Collection {
  uint64_t number = 0;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

Collection& current() {
  static Collection& c = *new Collection();
  return c;
}

// Kept apart from the collection, so dropping one does not restart the count: after collection 1
// is dropped the next is 2, and a late request for 1 still fails.
uint64_t& lastNumber() {
  static uint64_t n = 0;
  return n;
}

// The whole string must be an unsigned decimal number: "12" gives 12, while "", "-1", "12x" and a
// value over 64 bits are refused. `out` may have changed even then ("12x" leaves 12), so use it
// only on true.
bool parseNumber(const ValueRef& v, uint64_t& out) {
  if (!v || !v->is(plat::Kind::String)) return false;
  const std::string& s = v->str();
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads errno, so call it straight after the system call that failed.
plat::Status errnoStatus(const std::string& what) {
  return plat::unavailableError(what + ": " + std::strerror(errno));
}

// The client keeps its folder and socket between the two steps.
struct ClientState {
  std::string socketName;
  std::string dir;
};
ClientState& clientState() {
  static ClientState& s = *new ClientState();
  return s;
}

}  // namespace

// Checked by collect() and again by writeCollection(), which does not rely on the names in a
// reply. A NUL byte is refused because c_str() would end the name there.
bool BWDebugDataCommands::isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

ValueRef BWDebugDataCommands::collect() {
  Collection& c = current();
  c.files.clear();
  c.number = ++lastNumber();
  auto files = Value::array();
  for (const auto& provider : RWDebugDataManager::dataProviders()) {
    const std::string name = provider->debugDataFileName();
    if (!isPlainFileName(name)) continue;
    auto data = provider->debugData();
    // Only absent data is skipped; an empty string stays in as a file of size 0.
    if (!data) continue;
    auto file = Value::dictionary();
    file->setEntry("name", Value::string(name));
    // Taken before the data is moved away below. writeCollection() does not read the size; it goes
    // by "end".
    file->setEntry("size", Value::int64(int64_t(data->size())));
    files->append(file);
    c.files.emplace_back(name, *std::move(data));
  }
  auto out = Value::dictionary();
  out->setEntry("collection", Value::int64(int64_t(c.number)));
  out->setEntry("files", files);
  return out;
}

plat::StatusOr<ValueRef> BWDebugDataCommands::piece(uint64_t collection, uint64_t index, uint64_t offset,
                                                   size_t maxBytes) {
  Collection& c = current();
  // Without the test for 0, a request for collection 0 would match the state in which none is
  // held.
  if (collection == 0 || collection != c.number) return plat::notFoundError("no such debug data collection");
  if (index >= c.files.size()) return plat::outOfRangeError("no such debug data file");
  const std::string& bytes = c.files[index].second;
  // An offset equal to the size passes and yields no bytes with "end" true, which is how an empty
  // file is served. It also keeps the subtraction below from wrapping.
  if (offset > bytes.size()) return plat::outOfRangeError("offset past the end of the file");
  // For 2500 bytes, offset 2000 and a limit of 1000, n is 500 and the file ends.
  const size_t n = std::min<size_t>(maxBytes, bytes.size() - offset);
  const bool end = offset + n == bytes.size();
  auto out = Value::dictionary();
  out->setEntry("data", Value::string(plat::ui::ToolkitCommands::base64Encode(
                            std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + n))));
  out->setEntry("end", Value::boolean(end));
  // Handed over whole: the copies need not stay in memory.
  if (end && index + 1 == c.files.size()) {
    // `bytes` refers into this vector, so the reply has to be encoded before the clear. The end of
    // the last file alone triggers it, whatever was read of the others, so files must be fetched
    // in order.
    c.files.clear();
    c.number = 0;
  }
  return ValueRef(out);
}

void BWDebugDataCommands::install() {
  using plat::app::ControlServer;
  ControlServer::registerCommand("debug-data", [](const ValueRef& args, ControlServer::Reply reply) {
    if (!ControlServer::noArguments(args, "usage: debug-data DIR", reply)) return;
    // Needed for collecting only: pieces come from the bytes already in memory. On false the reply
    // has been sent.
    if (!BWControlCommands::libraryReady(reply)) return;
    reply(collect());
  });
  ControlServer::registerCommand("debug-data-piece", [](const ValueRef& args, ControlServer::Reply reply) {
    uint64_t collection = 0, index = 0, offset = 0;
    // The size is tested before the elements are indexed.
    if (!args || !args->is(plat::Kind::Array) || args->size() != 3 ||
        !parseNumber(args->elements()[0], collection) || !parseNumber(args->elements()[1], index) ||
        !parseNumber(args->elements()[2], offset)) {
      reply(plat::invalidArgumentError("usage: debug-data-piece COLLECTION INDEX OFFSET"));
      return;
    }
    reply(piece(collection, index, offset));
  });
}

// A failure midway leaves the folder and the files written so far, so another try needs a new
// folder name. The parent of `dir` must exist, as mkdir makes one level only.
plat::StatusOr<ValueRef> BWDebugDataCommands::writeCollection(const ValueRef& collection, const std::string& dir,
                                                             const PieceFetch& fetch) {
  auto number = collection && collection->is(plat::Kind::Dictionary) ? collection->entry("collection") : nullptr;
  auto files = collection && collection->is(plat::Kind::Dictionary) ? collection->entry("files") : nullptr;
  int64_t n = 0;
  if (!number || !number->numberAs(n) || !files || !files->is(plat::Kind::Array))
    return plat::dataLossError("unreadable debug data reply");
  // Made here, never an existing one: its mode is the client's, 0700.
  if (::mkdir(dir.c_str(), 0700) != 0) return errnoStatus("cannot make " + dir);
  // Files are opened relative to this descriptor, so they land in the folder opened here even if
  // its path is later replaced.
  Fd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (folder.fd < 0) return errnoStatus("cannot open " + dir);
  auto written = Value::array();
  for (size_t i = 0; i < files->size(); ++i) {
    const ValueRef& file = files->elements()[i];
    auto name = file && file->is(plat::Kind::Dictionary) ? file->entry("name") : nullptr;
    if (!name || !name->is(plat::Kind::String) || !isPlainFileName(name->str()))
      return plat::dataLossError("a debug data file without a plain name");
    // O_EXCL makes a second file of the same name in one reply fail instead of overwriting the
    // first.
    Fd out{::openat(folder.fd, name->str().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) return errnoStatus("cannot write " + name->str());
    uint64_t offset = 0;
    // At least one piece is fetched even for an empty file; when that file is the last, this
    // request is what lets the server drop the collection.
    for (bool end = false; !end;) {
      auto got = fetch({std::to_string(n), std::to_string(i), std::to_string(offset)});
      if (!got.ok()) return got.status();
      auto data = (*got)->is(plat::Kind::Dictionary) ? (*got)->entry("data") : nullptr;
      auto last = (*got)->is(plat::Kind::Dictionary) ? (*got)->entry("end") : nullptr;
      if (!data || !data->is(plat::Kind::String) || !last || !last->is(plat::Kind::Boolean))
        return plat::dataLossError("unreadable debug data piece");
      auto bytes = plat::ui::ToolkitCommands::base64Decode(data->str());
      if (!bytes.ok()) return plat::dataLossError("unreadable debug data piece");
      end = last->boolValue();
      // A piece that brings nothing and does not end the file would never end.
      if (bytes->empty() && !end) return plat::dataLossError("an empty debug data piece");
      // write() may take fewer bytes than offered, so the rest is offered again.
      for (size_t done = 0; done < bytes->size();) {
        ssize_t w = ::write(out.fd, bytes->data() + done, bytes->size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return errnoStatus("cannot write " + name->str());
        done += size_t(w);
      }
      // Counts decoded bytes, not base64 characters: with pieces of 1000, a file of 2500 bytes is
      // asked for at 0, 1000 and 2000.
      offset += bytes->size();
    }
    // Brings out write errors that the system reports late, before the name is listed as written.
    if (::fsync(out.fd) != 0) return errnoStatus("cannot write " + name->str());
    written->append(Value::string(name->str()));
  }
  return ValueRef(written);
}

void BWDebugDataCommands::installClient() {
  using plat::app::ControlClient;
  ControlClient::setArgumentFilter(
      "debug-data", [](const std::string& socketName, std::vector<std::string> args)
                        -> plat::StatusOr<std::vector<std::string>> {
        if (args.size() != 1 || args[0].empty()) return plat::invalidArgumentError("usage: debug-data DIR");
        // Kept here because the folder is dropped from the arguments and the result hook needs it.
        clientState() = {socketName, args[0]};
        // The folder is the client's: it is not sent.
        return std::vector<std::string>{};
      });
  ControlClient::setResultHook("debug-data", [](const ValueRef& result, const std::vector<std::string>&) {
    const ClientState& state = clientState();
    return writeCollection(result, state.dir, [&](const std::vector<std::string>& args) {
      return ControlClient::send(state.socketName, "debug-data-piece", args);
    });
  });
}
