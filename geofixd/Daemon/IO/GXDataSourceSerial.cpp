/*
 * Opens a device path, moves bytes between its descriptor and the listener, and closes it on
 * errors or at the end of a stream. State, descriptor and terminal flag change together under the
 * source's mutex, and the descriptor is -1 whenever the source is closed. Opening needs kClosed
 * and starting needs kOpened, so a stopped source must be closed and opened again before it can
 * start.
 */
#include "geofixd/Daemon/IO/GXDataSourceSerial.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/IO/GXIoManager.h"
#include "geofixd/Shared/GXLogInterface.h"

GXDataSourceSerial::GXDataSourceSerial(Listener* listener, const std::string& device, uint32_t bufferSize,
                                       GXIoManager* manager)
    : GXDataSourceBuffered(listener, device, bufferSize, manager),
      fWriteBufferSize(static_cast<int32_t>(bufferSize)),
      fWriteBuffer(new uint8_t[bufferSize]) {
  // Comes last, when both buffers exist: a manager already running may call open() from its watch
  // loop right away.
  this->manager()->watchPolling(this);
}

GXDataSourceSerial::~GXDataSourceSerial() {
  // No IO thread may reach this object once its members start to go.
  deregister();
  close();
}

int32_t GXDataSourceSerial::start() {
  GXMutexGuard guard(mutex());
  // A second start answers -1 and changes nothing.
  if (getState_nl() != kOpened) return -1;
  setState_nl(kStarted);
  return 0;
}

int32_t GXDataSourceSerial::stop() {
  GXMutexGuard guard(mutex());
  if (getState_nl() != kStarted) return 0;
  return stop_nl();
}

int32_t GXDataSourceSerial::stop_nl() {
  assertLocked();
  setState_nl(kStopped);
  return 0;
}

int32_t GXDataSourceSerial::open() {
  GXMutexGuard guard(mutex());
  return open_nl();
}

int32_t GXDataSourceSerial::open_nl() {
  assertLocked();
  // Refusing every other state keeps a live descriptor from being overwritten and lost.
  if (getState_nl() != kClosed) return -1;
  const std::string device = getDevice_nl();
  // O_NONBLOCK keeps the open from waiting for a modem's carrier, O_NOCTTY keeps the line from
  // becoming the process's controlling terminal, and O_CLOEXEC keeps it out of programs the
  // process executes.
  const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    GXLOG("Generic", kGXLogStatus, "failed to open device \"%s\" with fd %d\n", device.c_str(), fd);
    return -1;
  }
  // The path comes from the settings: only a line, a FIFO or a plain file is
  // read, never a disk or a socket it may have been pointed at.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode))) {
    GXLOG_ERROR("\"%s\" is not a character device, FIFO or plain file; not opened\n", device.c_str());
    ::close(fd);
    return -1;
  }
  termios attributes{};
  // No terminal attributes means a FIFO, a plain file or another character device. It stays
  // non-blocking, so its reads can end in EAGAIN.
  if (::tcgetattr(fd, &attributes) != 0) {
    fDescriptor = fd;
    fTerminal = false;
    setState_nl(kOpened);
    return 0;
  }
  // Setting the flags to 0 clears O_NONBLOCK, so from here on reads and writes on the terminal
  // block.
  bool ok = ::ioctl(fd, TIOCEXCL) == 0 && ::fcntl(fd, F_SETFL, 0) == 0;
  if (ok) {
    ::cfsetispeed(&attributes, B115200);
    ::cfsetospeed(&attributes, B115200);
    ::cfmakeraw(&attributes);
    // Has to follow cfmakeraw, which clears IGNBRK.
    attributes.c_iflag |= IGNBRK | IGNPAR;
    attributes.c_iflag &= ~(BRKINT | INPCK | ISTRIP | ICRNL | IXON | IXOFF | IXANY);
    attributes.c_oflag &= ~OPOST;
    attributes.c_cflag |= CS8 | CREAD | HUPCL | CLOCAL;
    attributes.c_cflag &= ~(PARENB | CRTSCTS);
    attributes.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
    // A read returns as soon as one byte is there, with no timer.
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    ok = ::tcsetattr(fd, TCSANOW, &attributes) == 0;
  }
  if (!ok) {
    ::close(fd);
    return -1;
  }
  // Set before the state, so that whoever reacts to kOpened finds the descriptor in place.
  fDescriptor = fd;
  fTerminal = true;
  setState_nl(kOpened);
  return 0;
}

int32_t GXDataSourceSerial::getFileDescriptor() {
  GXMutexGuard guard(mutex());
  return fDescriptor;
}

int32_t GXDataSourceSerial::processError() {
  GXMutexGuard guard(mutex());
  GXLOG("Generic", kGXLogWarning, "\"%s\"\n", getDevice_nl().c_str());
  close_nl();
  return 0;
}

int32_t GXDataSourceSerial::processRead() {
  GXMutexGuard guard(mutex());
  if (fDescriptor < 0) return -1;
  // The room is never 0, as processRead_nl empties a full buffer; a read of 0 bytes would look
  // like the end of the stream.
  const ssize_t n = ::read(fDescriptor, getReadBuffer_nl(), static_cast<size_t>(getReadBufferLength_nl()));
  if (n > 0) return processRead_nl(static_cast<uint32_t>(n));
  // Saved at once, before another call can change it.
  const int error = errno;
  if (n < 0 && (error == EAGAIN || error == EINTR)) return 0;  // nothing there after all
  if (n == 0 && fTerminal) return processRead_nl(0);
  if (n < 0) GXLOG_ERROR("could not read from %s (errno 0x%x)\n", getDevice_nl().c_str(), error);
  // A failure, or the end of a file or of a pipe's last writer.
  close_nl();
  return -1;
}

int32_t GXDataSourceSerial::processWrite() {
  GXMutexGuard guard(mutex());
  int32_t last = 0;
  // Runs until the listener has nothing left. With a 256-byte buffer, 600 bytes go out as 256, 256
  // and 88, and processWrite_nl gets 88, the last chunk and not the total.
  while (true) {
    const int32_t count = getWriteData_nl(fWriteBuffer.get(), fWriteBufferSize);
    if (count < 1) break;
    const int32_t asked = std::min(count, fWriteBufferSize);
    // Looked at in every round, since the listener may close the source from its callback.
    const ssize_t written = fDescriptor < 0 ? -1 : ::write(fDescriptor, fWriteBuffer.get(), static_cast<size_t>(asked));
    if (written != asked) {
      const int error = written < 0 ? errno : 0;
      GXLOG_ERROR("\"%s\": Failed to write entire buffer! (errno 0x%x) written=%d, processed=%d\n",
                  getDevice_nl().c_str(), error, static_cast<int>(written), asked);
      return -1;
    }
    last = asked;
  }
  return processWrite_nl(last);
}

// Passes a started source through kStopped on its way to kClosed. Answers -1 if it is already
// closed, so the descriptor is closed only once.
int32_t GXDataSourceSerial::forceClosing_nl() {
  assertLocked();
  if (getState_nl() == kClosed) return -1;
  if (getState_nl() == kStarted) stop_nl();
  if (fDescriptor >= 0) ::close(fDescriptor);
  fDescriptor = -1;
  fTerminal = false;
  setState_nl(kClosed);
  return 0;
}
