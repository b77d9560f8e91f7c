// The byte transport the frame protocol writes its requests through: the serial link in the
// programs, an in-process simulated tracker in tests, later the USB link. Answers come back
// the other way, as whole frames handed to LocalProtocol::FrameReceived by whoever owns the
// transport.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ravok {

class FrameTransport {
 public:
  virtual ~FrameTransport() = default;
  // Writes the bytes; true when all of them went out. The protocol does not look at the
  // result: a lost request shows as a missing answer.
  virtual bool Write(const uint8_t* data, size_t n) = 0;
  // True once the device has gone (unplugged, the other end closed): no answer can come, so
  // a waiting request ends at once instead of at its time-out.
  virtual bool Lost() const { return false; }
};

}  // namespace ravok
