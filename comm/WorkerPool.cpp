/*
 * Runs posted jobs on a fixed set of threads sharing one condition variable; each serial_queue
 * keeps its own list and posts one drain job to the pool only when none is running, so its jobs
 * run in order, one at a time.
 */
#include "comm/WorkerPool.h"

void worker_pool::start(int threads) {
  stopping_ = false;
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

void worker_pool::stop() {
  {
    std::lock_guard<std::mutex> g(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  std::deque<std::function<void()>> dropped;
  // Waiting jobs are destroyed after the lock is released and are never run; stopping_ stays set,
  // so post drops new ones.
  std::lock_guard<std::mutex> g(m_);
  dropped.swap(jobs_);
}

void worker_pool::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> g(m_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void worker_pool::run() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> g(m_);
      cv_.wait(g, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

size_t serial_queue::post(std::function<void()> job) {
  size_t waiting;
  bool start;
  {
    std::lock_guard<std::mutex> g(state_->m);
    state_->jobs.push_back(std::move(job));
    waiting = state_->jobs.size() + (state_->running ? 1 : 0);
    start = !state_->running;
    state_->running = true;
  }
  if (start) {
    std::shared_ptr<state> s = state_;
    pool_.post([s] { drain(s); });
  }
  return waiting;
}

void serial_queue::drain(const std::shared_ptr<state>& s) {
  while (true) {
    std::function<void()> job;
    {
      std::lock_guard<std::mutex> g(s->m);
      if (s->jobs.empty()) {
        // running is cleared under the same lock that post checks, so a job posted after this
        // starts a new drain.
        s->running = false;
        return;
      }
      job = std::move(s->jobs.front());
      s->jobs.pop_front();
    }
    job();
  }
}
