// Wrong passwords on the command port, counted per address: after too many within a window,
// logins from that address are refused for a pause without their password being checked, so
// guessing costs time. Times are on the monotonic clock and handed in by the caller. The
// table forgets an address once its failures are out of the window and its pause is over, and
// never holds more than MAX_ADDRESSES (the entry seen longest ago gives way).
#pragma once

#include <stdint.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

class login_guard {
 public:
  using clock = std::chrono::steady_clock;
  enum { MAX_ADDRESSES = 4096 };

  login_guard(int failures, clock::duration window, clock::duration pause)
      : failures_(failures > 0 ? failures : 1), window_(window), pause_(pause) {}

  // True while logins from the address are paused.
  bool paused(const std::string& address, clock::time_point now);
  // Counts a wrong password; true when it starts a pause.
  bool failed(const std::string& address, clock::time_point now);
  size_t size();

 private:
  struct entry {
    std::deque<clock::time_point> failures;  // within the window, oldest first
    clock::time_point paused_until{};
    clock::time_point last_seen{};
  };
  void expire(clock::time_point now);
  void forget_oldest();

  const size_t failures_;
  const clock::duration window_, pause_;
  std::mutex m_;
  std::unordered_map<std::string, entry> table_;
};
