/*
 * Turns each metric into one JSON line and appends it to the topic's file in the caches folder.
 * record() builds and serialises the line first, then opens, appends, measures and closes the file
 * under the lock, renaming it once it is large enough. A failure to serialise, to find the path or
 * to open the file drops the record without telling the caller.
 */
#include "podcasts/Externals/DORovavAdiz/RWMetricsController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "platform/bundle/Bundle.h"
#include "platform/files/Files.h"
#include "platform/json/Json.h"
#include "platform/paths/Paths.h"

namespace {

// JSON has no dates: each becomes its seconds since 2001, the library's own
// number for a moment; a record holding one was otherwise dropped whole.
plat::ValueRef withDatesAsSeconds(const plat::ValueRef& v) {
  if (!v) return v;
  switch (v->kind()) {
    case plat::Kind::Date:
      return plat::Value::float64(v->dateValue());
    // Containers are rebuilt at every depth, so the caller's own are not changed; values of other
    // kinds are passed on as they are.
    case plat::Kind::Dictionary: {
      auto out = plat::Value::dictionary();
      for (const auto& [key, value] : v->entries()) out->setEntry(key, withDatesAsSeconds(value));
      return out;
    }
    case plat::Kind::Array: {
      auto out = plat::Value::array();
      for (const auto& value : v->elements()) out->append(withDatesAsSeconds(value));
      return out;
    }
    default:
      return v;
  }
}

}  // namespace

RWMetricsController::RWMetricsController(std::string topic) : topic_(std::move(topic)) {}

std::string RWMetricsController::path() const {
  auto bundle = plat::Bundle::main();
  if (!bundle.ok()) return {};
  auto caches = plat::paths::userDomainDirectories(plat::paths::SearchDirectory::kCaches, (*bundle)->identifier());
  if (caches.empty()) return {};
  return caches.back() + "/Metrics/" + topic_ + ".jsonl";
}

void RWMetricsController::record(const std::string& kind, const plat::ValueRef& fields) {
  // Null or non-dictionary fields still give a line, holding just the entries added below.
  auto line = fields && fields->is(plat::Kind::Dictionary) ? withDatesAsSeconds(fields) : plat::Value::dictionary();
  line->setEntry("topic", plat::Value::string(topic_));
  line->setEntry("kind", plat::Value::string(kind));
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  line->setEntry("time", plat::Value::float64(now));
  std::string text;
  if (!plat::json::write(*line, text)) return;
  text += '\n';
  const std::string file = path();
  if (file.empty()) return;
  // Held until after the rename, so no other thread using this controller can append between the
  // size check and the move.
  std::lock_guard<std::mutex> lock(mutex_);
  ::mkdir(file.substr(0, file.find_last_of('/')).c_str(), 0700);
  // O_APPEND puts each write at the current end of the file, and O_NOFOLLOW makes the open fail if
  // the file name is a symbolic link.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const bool whole = plat::files::appendWhole(fd, text) == plat::files::Appended::kWhole;
  struct stat info {};
  // Measured after the append, so the new line counts: a file of 4194294 bytes that gains 30
  // reaches 4194324, past the limit of 4194304, and is moved.
  const bool sized = ::fstat(fd, &info) == 0;
  ::close(fd);
  // Records come with every episode imported and every play: without a
  // bound the file would grow for the life of the device.
  if (whole && sized && static_cast<uint64_t>(info.st_size) >= kRotateBytes)
    ::rename(file.c_str(), (file + ".1").c_str());
}
