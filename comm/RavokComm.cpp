// libravokcomm.so: the data server's network side. Socket threads (Asio) serve the tracker
// port and the command port; a worker pool raises the server's events, so a slow or stopped
// database never stalls a socket (keep-alives, logins of other trackers, the command port).
#include "comm/ravokcomm.h"

#include <stdlib.h>
#include <string.h>

#include "comm/AcceptBackoff.h"
#include "comm/CommandSession.h"
#include "comm/Library.h"
#include "comm/TrackerSession.h"

using asio::ip::tcp;

// The limits comm_start takes; exported so a test can shorten them before it.
extern "C" {
// start passes this object to the library it builds. The initializers follow the order of
// comm_limits' members, which aggregate initialization requires.
__attribute__((visibility("default"))) comm_limits ravokcomm_limits = {
    SEND_QUEUE_CAP_BYTES,    MANAGER_IDLE_TIMEOUT_MS, MAX_MANAGER_CONNECTIONS, LOGIN_FAILURES,
    LOGIN_FAILURE_WINDOW_MS, LOGIN_PAUSE_MS,          ACCEPT_RETRY_FIRST_MS,   ACCEPT_RETRY_MAX_MS,
};
}

namespace {

// version() returns this array, so the pointer stays valid for the life of the process.
const char kVersion[] = "RavokComm 2.0.0";

// The running library, or null before start and after stop. start refuses to run while it is set,
// and the counters and senders return zero or do nothing while it is null.
library* g_lib = nullptr;

// A connection on the command port past the cap is still accepted, to be told so.
std::shared_ptr<command_session> new_session(library& lib, tcp::socket s, command_session*) {
  // fetch_add returns the count from before this connection. With a max_managers of 2 and two
  // sessions open it returns 2, so the third gets no room, and the increment is taken back.
  bool room = lib.managers.fetch_add(1) < lib.limits.max_managers;
  if (!room) lib.managers.fetch_sub(1);
  return std::make_shared<command_session>(lib, std::move(s), room);
}

// The null pointer parameter only selects the overload for the Session type that acceptor_loop
// passes. The tracker session is tracked before it starts, so sweep can reach it.
std::shared_ptr<tracker_session> new_session(library& lib, tcp::socket s, tracker_session*) {
  auto session = std::make_shared<tracker_session>(lib, std::move(s));
  lib.track(session);
  return session;
}

// One accept loop of a port. An accept that failed for want of descriptors or memory waits
// (accept_backoff) instead of failing again at once on the same pending connection.
template <class Session>
struct acceptor_loop : std::enable_shared_from_this<acceptor_loop<Session>> {
  // Only the library's acceptor and timer are referenced here. Each pending accept or wait keeps
  // the loop alive through shared_from_this, so the loop ends when a handler returns without
  // arming again.
  acceptor_loop(library& l, tcp::acceptor& a, asio::steady_timer& t)
      : lib(l),
        acceptor(a),
        wait(t),
        backoff(l.limits.accept_retry_first_ms, l.limits.accept_retry_max_ms) {}

  void accept() {
    acceptor.async_accept([self = this->shared_from_this()](std::error_code ec, tcp::socket s) {
      // Closing the acceptor during stop gives operation_aborted; returning here drops the loop's
      // last reference.
      if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
      if (!ec) {
        self->backoff.reset();
        // A success resets the backoff, so the next shortage starts again from the first pause.
        new_session(self->lib, std::move(s), static_cast<Session*>(nullptr))->start();
      } else if (ec.category() == asio::error::get_system_category() &&
                 accept_backoff::needs_wait(ec.value())) {
        // A shortage of descriptors or memory re-arms through the timer. Other errors fall through
        // and accept again at once.
        return self->retry_later(ec);
      }
      self->accept();
    });
  }

  void retry_later(const std::error_code& ec) {
    std::error_code ignored;
    // Only the first failure of a run is logged, so a lasting shortage writes one line instead of
    // one per retry.
    if (backoff.first_failure())
      lib.log("Comm: accept on port " + std::to_string(acceptor.local_endpoint(ignored).port()) +
              " failed: " + ec.message() + "; accepting again after a pause\n");
    wait.expires_after(std::chrono::milliseconds(backoff.next_ms()));
    wait.async_wait([self = this->shared_from_this()](std::error_code e) {
      // A cancelled wait gives an error and ends the loop; only a wait that ran out accepts again.
      if (!e) self->accept();
    });
  }

  library& lib;
  tcp::acceptor& acceptor;
  asio::steady_timer& wait;
  accept_backoff backoff;
};

template <class Session>
void accept_loop(library& lib, tcp::acceptor& acceptor, asio::steady_timer& wait) {
  // Called once per port by start. After accept() the pending handler holds the only reference to
  // the loop.
  std::make_shared<acceptor_loop<Session>>(lib, acceptor, wait)->accept();
}

// Binds to the settings' listen address when they name one, else to every IPv4 address.
bool listen_on(tcp::acceptor& acceptor, int port, const comm_settings& settings) {
  // Ports outside 1 to 65535 are refused before anything is opened.
  if (port <= 0 || port > 65535) return false;
  std::error_code ec;
  asio::ip::address address = asio::ip::address_v4::any();
  // Both the flag and a non-null address string are needed. An address that doesn't parse sets ec,
  // and the port is not opened.
  if ((settings.flags & COMM_FLAG_LISTEN_ADDRESS) && settings.listen_address)
    address = asio::ip::make_address(settings.listen_address, ec);
  if (ec) return false;
  tcp::endpoint ep(address, static_cast<unsigned short>(port));
  acceptor.open(ep.protocol(), ec);
  // reuse_address lets a restart bind the port while old connections are still in TIME_WAIT.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // Each step runs only when the one before it succeeded, so ec holds the first failure.
  return !ec;
}

void sweep_loop(library& lib) {
  // The loop re-arms after each sweep, every SWEEP_MS. A cancel gives an error code and ends the
  // chain.
  lib.sweep_timer.expires_after(std::chrono::milliseconds(SWEEP_MS));
  lib.sweep_timer.async_wait([&lib](std::error_code ec) {
    if (ec) return;
    lib.sweep();
    sweep_loop(lib);
  });
}

// Also undoes a start that failed to bind, when no socket threads exist yet. The closes and
// cancels are posted to io, so they run there among the handlers. The threads are joined before
// the library is deleted, so no handler still running can reach freed memory.
void stop_library() {
  if (!g_lib) return;
  std::error_code ignored;
  asio::post(g_lib->io, [] {
    std::error_code e;
    g_lib->device_acceptor.close(e);
    g_lib->telnet_acceptor.close(e);
    g_lib->sweep_timer.cancel();
    g_lib->device_accept_wait.cancel();
    g_lib->telnet_accept_wait.cancel();
  });
  g_lib->workers.stop();
  g_lib->work.reset();
  g_lib->io.stop();
  for (std::thread& t : g_lib->socket_threads) t.join();
  delete g_lib;
  g_lib = nullptr;
}

int32_t start(const comm_settings* settings) {
  // Returns 0 when a library is already running or the settings or callback are missing, and 1
  // once both ports listen and the threads run.
  if (g_lib || !settings || !settings->callback) return 0;
  g_lib = new library(settings, ravokcomm_limits);
  if (!listen_on(g_lib->device_acceptor, settings->device_port, *settings) ||
      !listen_on(g_lib->telnet_acceptor, settings->telnet_port, *settings)) {
    // Either port failing tears down everything built so far, and start returns 0.
    stop_library();
    return 0;
  }
  // The workers start before accepting begins, so events from the first sessions have somewhere to
  // run.
  g_lib->workers.start(WORKER_THREADS);
  accept_loop<tracker_session>(*g_lib, g_lib->device_acceptor, g_lib->device_accept_wait);
  accept_loop<command_session>(*g_lib, g_lib->telnet_acceptor, g_lib->telnet_accept_wait);
  // The accept loops and the sweep are queued on io before the socket threads call run, so the
  // threads find work at once.
  sweep_loop(*g_lib);
  for (int i = 0; i < SOCKET_THREADS; ++i)
    g_lib->socket_threads.emplace_back([] { g_lib->io.run(); });
  return 1;
}

// Command block: code u16, payload length n u16, outbox id u32, n payload bytes.
void send_command(uint32_t device_id, uint32_t outbox_id, int32_t count, const uint8_t* block) {
  // Only count's sign is checked. The 4-byte header gives the code and the length, and the outbox
  // id comes from the parameter.
  if (!g_lib || !block || count < 1) return;
  // Little-endian: the bytes 05 00 03 00 give code 5 and a 3-byte payload. A length above
  // tp::MAX_DATA is cut to it.
  uint16_t code = static_cast<uint16_t>(block[0] | (block[1] << 8));
  size_t n = block[2] | (block[3] << 8);
  if (n > tp::MAX_DATA) n = tp::MAX_DATA;
  std::vector<uint8_t> payload(block + COMMAND_HEADER_SIZE, block + COMMAND_HEADER_SIZE + n);
  // A device id with no connected tracker drops the command without a word.
  if (auto t = g_lib->trackers.by_id(device_id))
    t->deliver_command(outbox_id, code, std::move(payload));
}

// Data block: length u16, then the bytes; it goes to the tracker whose device id is the key.
void send_data(uint32_t key, uint32_t kind, int32_t count, const uint8_t* block) {
  if (!g_lib || !block || count < 1) return;
  // The 2-byte little-endian length is cut to tp::MAX_DATA, and the data follows it.
  size_t n = block[0] | (block[1] << 8);
  if (n > tp::MAX_DATA) n = tp::MAX_DATA;
  if (auto t = g_lib->trackers.by_id(key))
    t->deliver_data(key, kind, std::vector<uint8_t>(block + 2, block + 2 + n));
}

void stop() {
  stop_library();
}
uint32_t bytes_received() {
  return g_lib ? g_lib->received.load() : 0;
}
uint32_t bytes_sent() {
  return g_lib ? g_lib->sent.load() : 0;
}
int32_t device_count() {
  return g_lib ? g_lib->trackers.count() : 0;
}
int32_t config_count() {
  return g_lib ? g_lib->configs.load() : 0;
}
int32_t thread_count() {
  // The count is the socket threads plus the worker pool.
  return g_lib ? SOCKET_THREADS + g_lib->workers.size() : 0;
}
const char* version() {
  return kVersion;
}
void* alloc(uint32_t size) {
  // A size of zero is raised to 1, so a zero-size request still gets a block that free_block can
  // release.
  return malloc(size == 0 ? 1 : size);
}

}  // namespace

intptr_t comm_raise(int32_t event, intptr_t arg) {
  // Returns 0 when no library is running.
  return g_lib ? g_lib->raise(event, arg) : 0;
}

void free_block(intptr_t block) {
  // Releases a block from alloc or one returned by an event, as mode_changed does.
  free(reinterpret_cast<void*>(block));
}

// ---- registry ----

std::shared_ptr<tracker_session> registry::add(uint32_t id, const std::string& imei,
                                               const std::shared_ptr<tracker_session>& s) {
  // Replaces any session registered under the id and returns the one it replaced (null if there
  // was none or it is gone). The IMEI then maps to the id.
  std::lock_guard<std::mutex> g(m_);
  std::shared_ptr<tracker_session> old;
  auto it = by_id_.find(id);
  if (it != by_id_.end()) old = it->second.lock();
  by_id_[id] = s;
  by_imei_[imei] = id;
  return old;
}

void registry::remove(uint32_t id, const std::string& imei, const tracker_session* s) {
  std::lock_guard<std::mutex> g(m_);
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return;
  std::shared_ptr<tracker_session> now = it->second.lock();
  // An expired session (now null) also lets the entry go. The IMEI mapping is erased only while it
  // still names this id.
  if (now && now.get() != s) return;  // a newer connection of the tracker took its place
  by_id_.erase(it);
  auto i = by_imei_.find(imei);
  if (i != by_imei_.end() && i->second == id) by_imei_.erase(i);
}

std::shared_ptr<tracker_session> registry::by_id(uint32_t id) {
  std::lock_guard<std::mutex> g(m_);
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<tracker_session> registry::by_imei(const std::string& imei) {
  // Both lookups happen under one lock, so the IMEI and the id cannot change in between.
  std::lock_guard<std::mutex> g(m_);
  auto it = by_imei_.find(imei);
  if (it == by_imei_.end()) return nullptr;
  auto s = by_id_.find(it->second);
  return s == by_id_.end() ? nullptr : s->second.lock();
}

int registry::count() {
  std::lock_guard<std::mutex> g(m_);
  // The count includes entries whose session has expired but has not yet been removed.
  return static_cast<int>(by_id_.size());
}

// ---- library ----

std::shared_ptr<device_memory> library::device(uint32_t id) {
  std::lock_guard<std::mutex> g(devices_m);
  // The first call for an id creates its memory, and later calls return the same object.
  std::shared_ptr<device_memory>& d = devices[id];
  if (!d) d = std::make_shared<device_memory>();
  return d;
}

bool library::connected(const std::string& imei) {
  return trackers.by_imei(imei) != nullptr;
}

bool library::live(uint32_t device_id, tracker_live& out) {
  std::shared_ptr<tracker_session> t = trackers.by_id(device_id);
  return t && t->live(out);
}

// Called on a worker (the command port's): the stored mode goes to the connected tracker.
void library::mode_changed(uint32_t device_id) {
  std::shared_ptr<tracker_session> t = trackers.by_id(device_id);
  if (!t) return;
  // Does nothing when the tracker is not connected or the event returns 0. The mode is read from
  // the block before the block is freed.
  intptr_t block = raise(EV_GET_UDP_MODE, device_id);
  if (!block) return;
  uint32_t mode = reinterpret_cast<const udp_mode_block*>(block)->udpmode;
  free_block(block);
  t->send(tp::build_udp_mode(mode));
}

void library::log(const std::string& line) {
  // The line is captured by value, so the text outlives the caller, and the event is raised on a
  // worker.
  workers.post([this, line] { raise(EV_LOG, reinterpret_cast<intptr_t>(line.c_str())); });
}

void library::track(const std::shared_ptr<tracker_session>& s) {
  std::lock_guard<std::mutex> g(sessions_m);
  // Only a weak reference is kept, keyed by the raw pointer that untrack erases.
  sessions[s.get()] = s;
}

void library::untrack(const tracker_session* s) {
  std::lock_guard<std::mutex> g(sessions_m);
  sessions.erase(s);
}

void library::sweep() {
  // sessions_m is held only while the live sessions are collected. They sweep after it is
  // released, so track and untrack are not held up.
  std::vector<std::shared_ptr<tracker_session>> all;
  {
    std::lock_guard<std::mutex> g(sessions_m);
    all.reserve(sessions.size());
    for (auto& [key, weak] : sessions)
      if (auto s = weak.lock()) all.push_back(std::move(s));
  }
  steady::time_point now = steady::now();
  for (auto& s : all) s->sweep(now);
}

// The members must stay in comm_table's order, with COMM_ORDINAL_COUNT first.
extern "C" __attribute__((visibility("default"))) const comm_table ravokcomm_ordinals = {
    COMM_ORDINAL_COUNT, start,        send_command, send_data,    stop,    bytes_received,
    bytes_sent,         device_count, config_count, thread_count, version, alloc,
};
