// The library's shared state while it runs: settings, the socket threads (Asio), the worker
// pool for server callbacks, the registry of logged-in trackers and the byte counters.
//
// Threads: SOCKET_THREADS run the io_context (accepting, reading, writing, keep-alive
// answers, relayed command answers and the one-second sweep of time-outs); WORKER_THREADS run
// every server callback. A socket thread never waits on the server.
#pragma once

#define ASIO_STANDALONE
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "comm/CommandPort.h"
#include "comm/WorkerPool.h"
#include "comm/ravokcomm.h"

enum { SOCKET_THREADS = 2, WORKER_THREADS = 8, SWEEP_MS = 250 };
// Time-outs used when the settings hold none (0 or less), in seconds.
enum { DEFAULT_TIMEOUT_S = 60 };
// Server callbacks a tracker may have waiting; more means it ignores the location window.
enum { MAX_QUEUED_JOBS = 512 };
// Limits on manager connections (the defaults of comm_limits). A manager that stops reading
// is closed once this much waits to be sent to it, instead of the library buffering without
// bound; one that sends nothing for the idle time-out is closed.
enum : uint32_t { SEND_QUEUE_CAP_BYTES = 1u << 20, MANAGER_IDLE_TIMEOUT_MS = 30u * 60 * 1000 };
enum { MAX_MANAGER_CONNECTIONS = 64 };
// After LOGIN_FAILURES wrong passwords from one address within LOGIN_FAILURE_WINDOW_MS its
// logins are refused for LOGIN_PAUSE_MS without the password being checked.
enum { LOGIN_FAILURES = 5 };
enum : uint32_t { LOGIN_FAILURE_WINDOW_MS = 60 * 1000, LOGIN_PAUSE_MS = 30 * 1000 };
// An accept that failed for want of descriptors or memory is tried again after this wait,
// doubling up to the longest.
enum : uint32_t { ACCEPT_RETRY_FIRST_MS = 100, ACCEPT_RETRY_MAX_MS = 1000 };

class tracker_session;

using steady = std::chrono::steady_clock;

// Logged-in trackers by device id and by IMEI.
class registry {
 public:
  // Registers the session; returns the session it replaces (the same tracker logged in
  // again), which the caller closes.
  std::shared_ptr<tracker_session> add(uint32_t id, const std::string& imei,
                                       const std::shared_ptr<tracker_session>& s);
  void remove(uint32_t id, const std::string& imei, const tracker_session* s);
  std::shared_ptr<tracker_session> by_id(uint32_t id);
  std::shared_ptr<tracker_session> by_imei(const std::string& imei);
  int count();

 private:
  std::mutex m_;
  std::unordered_map<uint32_t, std::weak_ptr<tracker_session>> by_id_;
  std::unordered_map<std::string, uint32_t> by_imei_;
};

// What the library remembers of a tracker beyond its connections: the last location it
// stored, so a resend is never stored twice even when the database could not tell. The lock
// keeps two connections of one tracker from storing at the same time.
struct device_memory {
  std::mutex lock;
  uint32_t stored_seqno = 0;
};

struct library : public tracker_access {
  library(const comm_settings* s, const comm_limits& l)
      : settings(s),
        limits(l),
        logins(l.login_failures, std::chrono::milliseconds(l.login_window_ms),
               std::chrono::milliseconds(l.login_pause_ms)) {}

  intptr_t raise(int32_t event, intptr_t arg) const { return settings->callback(event, arg); }
  std::shared_ptr<device_memory> device(uint32_t id);
  int rcv_timeout() const { return seconds(settings->rcv_timeout); }
  int snd_timeout() const { return seconds(settings->snd_timeout); }
  int cmmd_timeout() const { return seconds(settings->cmmd_timeout); }

  // tracker_access, for the command port.
  bool connected(const std::string& imei) override;
  bool live(uint32_t device_id, tracker_live& out) override;
  void mode_changed(uint32_t device_id) override;
  // A line for the server's log, written on a worker.
  void log(const std::string& line);

  // Every tracker connection, for the sweep of time-outs.
  void track(const std::shared_ptr<tracker_session>& s);
  void untrack(const tracker_session* s);
  void sweep();

  const comm_settings* settings;
  const comm_limits limits;
  std::atomic<uint32_t> received{0}, sent{0};
  std::atomic<int32_t> configs{0};
  std::atomic<int32_t> managers{0};  // manager connections open, logged in or not
  login_guard logins;
  registry trackers;
  worker_pool workers;

  std::mutex devices_m;
  std::unordered_map<uint32_t, std::shared_ptr<device_memory>> devices;
  std::mutex sessions_m;
  std::unordered_map<const tracker_session*, std::weak_ptr<tracker_session>> sessions;

  // Destroyed first: pending handlers that hold sessions go before the registry.
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  asio::ip::tcp::acceptor device_acceptor{io};
  asio::ip::tcp::acceptor telnet_acceptor{io};
  asio::steady_timer sweep_timer{io};
  asio::steady_timer device_accept_wait{io};
  asio::steady_timer telnet_accept_wait{io};
  std::vector<std::thread> socket_threads;

 private:
  static int seconds(int32_t v) { return v > 0 ? v : DEFAULT_TIMEOUT_S; }
};

// Frees a block the server returned (allocated with comm_alloc).
void free_block(intptr_t block);
// The server's callback of the running library, for the command port.
intptr_t comm_raise(int32_t event, intptr_t arg);
