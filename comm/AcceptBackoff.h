// The wait of an accept loop after accept failed for want of descriptors or memory: the
// pending connection stays in the backlog, so accepting again at once would fail at once and
// spin a socket thread. The wait doubles from the first to the longest; a connection
// accepted starts the next failure from the first again.
#pragma once

#include <errno.h>
#include <stdint.h>

#include <algorithm>

class accept_backoff {
 public:
  accept_backoff(uint32_t first_ms, uint32_t max_ms)
      : first_ms_(std::max<uint32_t>(first_ms, 1)), max_ms_(std::max(max_ms, first_ms_)) {}

  // The wait before the next accept, in milliseconds.
  uint32_t next_ms() {
    uint32_t wait = next_ms_ ? next_ms_ : first_ms_;
    next_ms_ = wait >= max_ms_ / 2 ? max_ms_ : wait * 2;
    return wait;
  }
  // True when the last failure was the first since a connection was accepted.
  bool first_failure() const { return next_ms_ == 0; }
  void reset() { next_ms_ = 0; }

  // Failures (errno values) that a wait can cure; any other error is retried at once.
  static bool needs_wait(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
  }

 private:
  uint32_t first_ms_, max_ms_;
  uint32_t next_ms_ = 0;  // 0: no failure since the last accepted connection
};
