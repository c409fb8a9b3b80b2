// BWDebugDataCommands: the debug data on the control socket, collected only
// when asked.
//   podcasts --debug-data DIR
// The client makes the folder DIR (mode 0700; an existing one is refused,
// so nothing is written through a folder or link someone else placed) and
// writes each collected file into it under the provider's file name. The
// application never opens a path a client names: it collects every
// registered provider's data once ("debug-data" answers the collection's
// number and its files' names and sizes) and hands the bytes over in pieces
// ("debug-data-piece COLLECTION INDEX OFFSET", base64) small enough that
// every reply stays within the client's limit. A provider without data is
// left out; a name that is not a plain file name is left out too. The
// collection is dropped once its last byte has been handed over, or when
// the next one is made. Main thread (server), one process (client).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/app/ControlClient.h"
#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

class BWDebugDataCommands {
 public:
  // Bytes per piece: their base64 and the reply around it stay well within
  // the client's limit.
  static constexpr size_t kPieceBytes = plat::app::ControlClient::kMaxReplyBytes / 4 / 4 * 3;

  // The server's two commands.
  static void install();
  // The client's side of "debug-data" (before the client runs).
  static void installClient();

  // What the commands do, callable in-process.
  // {"collection": N, "files": [{"name", "size"}]} over the registered providers.
  static plat::ValueRef collect();
  // {"data": base64, "end": whether the file ends there} of at most
  // `maxBytes` from `offset` of the collection's file `index`.
  static plat::StatusOr<plat::ValueRef> piece(uint64_t collection, uint64_t index, uint64_t offset,
                                              size_t maxBytes = kPieceBytes);
  // A provider's name is written only when it is one plain file name.
  static bool isPlainFileName(const std::string& name);
  // The client's whole step after the collection's reply: `dir` made and
  // filled through `fetch` (one piece request); the names written.
  using PieceFetch = std::function<plat::StatusOr<plat::ValueRef>(const std::vector<std::string>& args)>;
  static plat::StatusOr<plat::ValueRef> writeCollection(const plat::ValueRef& collection, const std::string& dir,
                                                        const PieceFetch& fetch);
};
