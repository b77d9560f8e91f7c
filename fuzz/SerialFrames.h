// Fuzzer bytes as a stream of well-formed serial frames, so that random payloads get past the
// length field, the end byte and the checksum and reach the code behind them. The bytes are a
// series of payloads, each after a 2-byte little-endian length (taken modulo the longest
// payload plus one); `header` goes in front of every payload, and a payload shorter than a
// frame's minimum is padded with zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "locallink/Frame.h"

namespace ravok::fuzz {

// The first byte of a frame target's input: with this bit set the rest is wrapped into frames,
// without it the whole input is fed as raw bytes.
constexpr uint8_t kFramedMode = 0x80;

inline std::vector<uint8_t> WrapInFrames(const uint8_t* data, size_t size,
                                         std::initializer_list<uint8_t> header) {
  std::vector<uint8_t> stream;
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t claimed = (data[at] | (data[at + 1] << 8)) % (kMaxPayload + 1);
    at += 2;
    const size_t n = claimed < size - at ? claimed : size - at;
    std::vector<uint8_t> payload(header);
    payload.insert(payload.end(), data + at, data + at + n);
    at += n;
    if (payload.size() < size_t(kMinPayload)) payload.resize(kMinPayload, 0);
    if (payload.size() > size_t(kMaxPayload)) payload.resize(kMaxPayload);
    const std::vector<uint8_t> frame = BuildFrame(payload);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  return stream;
}

}  // namespace ravok::fuzz
