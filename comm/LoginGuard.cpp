/*
 * Counts wrong passwords per address under one mutex. failed drops failures older than the window,
 * records the new one and pauses the address once the count reaches the limit. Each failure also
 * erases entries neither paused nor within the window, and a full table gives up its least
 * recently seen address.
 */
#include "comm/LoginGuard.h"

bool login_guard::paused(const std::string& address, clock::time_point now) {
  std::lock_guard<std::mutex> g(m_);
  auto it = table_.find(address);
  return it != table_.end() && now < it->second.paused_until;
}

bool login_guard::failed(const std::string& address, clock::time_point now) {
  std::lock_guard<std::mutex> g(m_);
  expire(now);
  if (table_.size() >= MAX_ADDRESSES && !table_.count(address)) forget_oldest();
  entry& e = table_[address];
  e.last_seen = now;
  while (!e.failures.empty() && now - e.failures.front() >= window_) e.failures.pop_front();
  e.failures.push_back(now);
  // With a limit of 5 and a 60 s window, failures at 0, 10, 20, 30 and 40 s pause the address
  // until 40 s plus the pause, and counting restarts from none.
  if (e.failures.size() < failures_) return false;
  e.failures.clear();
  e.paused_until = now + pause_;
  return true;
}

size_t login_guard::size() {
  std::lock_guard<std::mutex> g(m_);
  return table_.size();
}

void login_guard::expire(clock::time_point now) {
  for (auto it = table_.begin(); it != table_.end();) {
    const entry& e = it->second;
    bool active =
        now < e.paused_until || (!e.failures.empty() && now - e.failures.back() < window_);
    it = active ? std::next(it) : table_.erase(it);
  }
}

void login_guard::forget_oldest() {
  auto oldest = table_.begin();
  for (auto it = table_.begin(); it != table_.end(); ++it)
    if (it->second.last_seen < oldest->second.last_seen) oldest = it;
  if (oldest != table_.end()) table_.erase(oldest);
}
