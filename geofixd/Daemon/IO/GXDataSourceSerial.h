// GXDataSourceSerial: a serial line (or a FIFO or plain file standing in for
// one) read and written by the IO manager's threads. A terminal is opened raw
// at 115200 baud, 8 data bits, no flow control, for exclusive use (TIOCEXCL:
// a second open by an unprivileged process fails with EBUSY), blocking from
// then on; anything else that is not a terminal keeps its settings. Watched
// by polling: while closed, the watch loop tries to open it once a second.
//
// Contract:
// - Only a character device, FIFO or plain file is opened; any other kind of
//   path (a block device, a socket, a directory) is refused with an error.
// - End of stream on a non-terminal closes the source (a plain file is read
//   once to its end each time it opens).
// - Start, stop and close come from the listener's side; open, reads and
//   writes from the IO threads. All under the source's mutex.
//
//   GXDataSourceSerial serial(&listener, "/dev/ttyUSB0", 256);
//   // listener.sourceOpened() calls serial.start(); handleReadData gets bytes
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Daemon/IO/GXDataSourceBuffered.h"

class GXDataSourceSerial : public GXDataSourceBuffered {
 public:
  GXDataSourceSerial(Listener* listener, const std::string& device, uint32_t bufferSize,
                     GXIoManager* manager = nullptr);
  ~GXDataSourceSerial() override;

  int32_t start() override;
  int32_t stop() override;
  int32_t open() override;
  int32_t getFileDescriptor() override;
  int32_t processError() override;
  int32_t processRead() override;
  int32_t processWrite() override;

 protected:
  virtual int32_t stop_nl();
  virtual int32_t open_nl();
  int32_t forceClosing_nl() override;

 private:
  const int32_t fWriteBufferSize;
  int fDescriptor = -1;
  bool fTerminal = false;
  std::unique_ptr<uint8_t[]> fWriteBuffer;
};
