// The threads that call the server back. Server callbacks may wait on the database, so they
// never run on the threads that serve the sockets: every session hands its callbacks to this
// pool through a serial_queue of its own, which keeps one session's events in order while
// different sessions run side by side.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class worker_pool {
 public:
  void start(int threads);
  // Waits for the running jobs and drops the waiting ones.
  void stop();
  void post(std::function<void()> job);
  int size() const { return static_cast<int>(threads_.size()); }

 private:
  void run();
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// Jobs that run one after another, in the order posted, on the pool.
class serial_queue {
 public:
  explicit serial_queue(worker_pool& pool) : pool_(pool), state_(std::make_shared<state>()) {}
  // The number of jobs now waiting or running, this one included.
  size_t post(std::function<void()> job);

 private:
  struct state {
    std::mutex m;
    std::deque<std::function<void()>> jobs;
    bool running = false;
  };
  static void drain(const std::shared_ptr<state>& s);
  worker_pool& pool_;
  std::shared_ptr<state> state_;
};
