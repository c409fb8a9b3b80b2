// Serves the daemon's numbered-routine ports for the process-level port test.
//
//   gx_port_tool serve   serves "com.zarvo.geofixd.synchronous" and
//                        "com.zarvo.geofixd.spi" under PLATFORM_ROOT with the
//                        daemon routine table until standard input closes
//
// Prints "READY" once both sockets accept; port faults go to standard error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"
#include "platform/ipc/SeqpacketPort.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "serve") != 0) {
    std::fprintf(stderr, "usage: gx_port_tool serve\n");
    return 2;
  }
  plat::ipc::SeqpacketPort::Options options;
  options.maxRequestSize = kGXDaemonPortMaxRequestSize;
  options.maxReplySize = kGXDaemonPortMaxReplySize;
  std::vector<std::shared_ptr<plat::ipc::SeqpacketPort>> ports;
  uint32_t number = 1;
  for (const char* name : {"com.zarvo.geofixd.synchronous", "com.zarvo.geofixd.spi"}) {
    options.portNumber = number++;
    auto port = plat::ipc::SeqpacketPort::create(
        name, options, [](auto& request, auto& reply) { return GXDaemonPortServer(request, reply); },
        [](const std::string& text) { std::fprintf(stderr, "port: %s\n", text.c_str()); });
    if (!port.ok()) {
      std::fprintf(stderr, "cannot serve %s: %s\n", name, port.status().message().c_str());
      return 1;
    }
    ports.push_back(std::move(*port));
  }
  std::printf("READY\n");
  std::fflush(stdout);
  char buffer[256];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
