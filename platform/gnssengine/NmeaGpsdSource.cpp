#include "platform/gnssengine/NmeaGpsdSource.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int NmeaGpsdSource::openStream(std::string& why) {
  addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(port_);
  if (int rc = ::getaddrinfo(host_.c_str(), port.c_str(), &hints, &found); rc != 0) {
    why = host_ + ": " + ::gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      why = host_ + ":" + port + ": " + std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) return -1;
  static constexpr char kWatch[] = "?WATCH={\"enable\":true,\"nmea\":true};\n";
  if (::send(fd, kWatch, sizeof kWatch - 1, MSG_NOSIGNAL) != ssize_t(sizeof kWatch - 1)) {
    why = "watch not sent";
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

void NmeaGpsdSource::service(int64_t nowMs, std::vector<std::string>& lines) {
  const size_t before = lines.size();
  NmeaStreamSource::service(nowMs, lines);
  lines.erase(std::remove_if(lines.begin() + long(before), lines.end(),
                             [](const std::string& l) { return !l.empty() && l[0] == '{'; }),
              lines.end());
}
