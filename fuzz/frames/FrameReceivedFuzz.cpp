// Arbitrary bytes from the tracker side into the manager's frame receiver, which must never
// read or copy past the frame or past a record's 256 data bytes.
// - First byte below 0x80: the whole input is raw line bytes, through the frame assembler into
//   the receiver, and also one frame buffer handed to the receiver directly with every length.
// - First byte 0x80 or above: the rest is a series of payloads wrapped into frames with correct
//   checksums (SerialFrames.h); with bit 0 set each payload gets a tracker answer's header, so
//   the fuzzer spends its time on the answers themselves.
#include <cstddef>
#include <cstdint>

#include "fuzz/SerialFrames.h"
#include "locallink/FrameProtocol.h"
#include "locallink/LocalProtocol.h"
#include "tests/support/FakeShell.h"

namespace {

struct NullTransport : ravok::FrameTransport {
  bool Write(const uint8_t*, size_t) override { return true; }
};

constexpr uint8_t kAnswerHeaderBit = 0x01;

void FeedRaw(ravok::LocalProtocol& link, const uint8_t* data, size_t size) {
  ravok::FrameAssembler assembler(
      [&](const ravok::TBuffer& frame, int len) { link.FrameReceived(frame, len); });
  assembler.Feed(data, size);

  // The same bytes as a frame buffer with a claimed length, valid or not.
  ravok::TBuffer buffer{};
  const size_t n = size < buffer.size() ? size : buffer.size();
  for (size_t i = 0; i < n; ++i) buffer[i] = data[i];
  if (size >= 2) link.FrameReceived(buffer, (data[0] | (data[1] << 8)) % 1024 - 256);
  link.FrameReceived(buffer, static_cast<int>(n));
}

void FeedFramed(ravok::LocalProtocol& link, uint8_t mode, const uint8_t* data, size_t size) {
  namespace proto = ravok::proto;
  const auto stream =
      mode & kAnswerHeaderBit
          ? ravok::fuzz::WrapInFrames(data, size, {1, 1, proto::kFixed, proto::kOriginTracker})
          : ravok::fuzz::WrapInFrames(data, size, {});
  ravok::FrameAssembler assembler(
      [&](const ravok::TBuffer& frame, int len) { link.FrameReceived(frame, len); });
  assembler.Feed(stream.data(), stream.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ravok::test::FakeShell shell;
  NullTransport transport;
  ravok::FakeClock clock;
  ravok::LocalProtocol link(shell, transport, clock);
  if (size > 0 && (data[0] & ravok::fuzz::kFramedMode))
    FeedFramed(link, data[0], data + 1, size - 1);
  else
    FeedRaw(link, data, size);
  return 0;
}
