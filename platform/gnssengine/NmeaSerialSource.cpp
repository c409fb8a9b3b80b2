#include "platform/gnssengine/NmeaSerialSource.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

speed_t speedOf(unsigned baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B9600;
  }
}

}  // namespace

int NmeaSerialSource::openStream(std::string& why) {
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = path_ + ": " + std::strerror(errno);
    return -1;
  }
  termios tio {};
  if (!::isatty(fd) || ::ioctl(fd, TIOCEXCL) != 0 || ::tcgetattr(fd, &tio) != 0) {
    why = path_ + ": not a terminal device";
    ::close(fd);
    return -1;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&tio, speedOf(baud_));
  ::cfsetospeed(&tio, speedOf(baud_));
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    why = path_ + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}
