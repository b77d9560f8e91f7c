// libravokcomm.so: the data server's network side. Socket threads (Asio) serve the tracker
// port and the command port; a worker pool raises the server's events, so a slow or stopped
// database never stalls a socket (keep-alives, logins of other trackers, the command port).
#include "comm/ravokcomm.h"

#include <stdlib.h>
#include <string.h>

#include "comm/CommandSession.h"
#include "comm/Library.h"
#include "comm/TrackerSession.h"

using asio::ip::tcp;

namespace {

const char kVersion[] = "RavokComm 2.0.0";

library* g_lib = nullptr;

template <class Session>
void accept_loop(library& lib, tcp::acceptor& acceptor) {
  acceptor.async_accept([&lib, &acceptor](std::error_code ec, tcp::socket s) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      auto session = std::make_shared<Session>(lib, std::move(s));
      if constexpr (std::is_same_v<Session, tracker_session>) lib.track(session);
      session->start();
    }
    accept_loop<Session>(lib, acceptor);
  });
}

bool listen_on(tcp::acceptor& acceptor, int port) {
  if (port <= 0 || port > 65535) return false;
  std::error_code ec;
  tcp::endpoint ep(tcp::v4(), static_cast<unsigned short>(port));
  acceptor.open(ep.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  return !ec;
}

void sweep_loop(library& lib) {
  lib.sweep_timer.expires_after(std::chrono::milliseconds(SWEEP_MS));
  lib.sweep_timer.async_wait([&lib](std::error_code ec) {
    if (ec) return;
    lib.sweep();
    sweep_loop(lib);
  });
}

void stop_library() {
  if (!g_lib) return;
  std::error_code ignored;
  asio::post(g_lib->io, [] {
    std::error_code e;
    g_lib->device_acceptor.close(e);
    g_lib->telnet_acceptor.close(e);
    g_lib->sweep_timer.cancel();
  });
  g_lib->workers.stop();
  g_lib->work.reset();
  g_lib->io.stop();
  for (std::thread& t : g_lib->socket_threads) t.join();
  delete g_lib;
  g_lib = nullptr;
}

int32_t start(const comm_settings* settings) {
  if (g_lib || !settings || !settings->callback) return 0;
  g_lib = new library(settings);
  if (!listen_on(g_lib->device_acceptor, settings->device_port) ||
      !listen_on(g_lib->telnet_acceptor, settings->telnet_port)) {
    stop_library();
    return 0;
  }
  g_lib->workers.start(WORKER_THREADS);
  accept_loop<tracker_session>(*g_lib, g_lib->device_acceptor);
  accept_loop<command_session>(*g_lib, g_lib->telnet_acceptor);
  sweep_loop(*g_lib);
  for (int i = 0; i < SOCKET_THREADS; ++i)
    g_lib->socket_threads.emplace_back([] { g_lib->io.run(); });
  return 1;
}

// Command block: code u16, payload length n u16, outbox id u32, n payload bytes.
void send_command(uint32_t device_id, uint32_t outbox_id, int32_t count, const uint8_t* block) {
  if (!g_lib || !block || count < 1) return;
  uint16_t code = static_cast<uint16_t>(block[0] | (block[1] << 8));
  size_t n = block[2] | (block[3] << 8);
  if (n > tp::MAX_DATA) n = tp::MAX_DATA;
  std::vector<uint8_t> payload(block + COMMAND_HEADER_SIZE, block + COMMAND_HEADER_SIZE + n);
  if (auto t = g_lib->trackers.by_id(device_id))
    t->deliver_command(outbox_id, code, std::move(payload));
}

// Data block: length u16, then the bytes; it goes to the tracker whose device id is the key.
void send_data(uint32_t key, uint32_t kind, int32_t count, const uint8_t* block) {
  if (!g_lib || !block || count < 1) return;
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
  return g_lib ? SOCKET_THREADS + g_lib->workers.size() : 0;
}
const char* version() {
  return kVersion;
}
void* alloc(uint32_t size) {
  return malloc(size == 0 ? 1 : size);
}

}  // namespace

intptr_t comm_raise(int32_t event, intptr_t arg) {
  return g_lib ? g_lib->raise(event, arg) : 0;
}

void free_block(intptr_t block) {
  free(reinterpret_cast<void*>(block));
}

// ---- registry ----

std::shared_ptr<tracker_session> registry::add(uint32_t id, const std::string& imei,
                                               const std::shared_ptr<tracker_session>& s) {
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
  std::lock_guard<std::mutex> g(m_);
  auto it = by_imei_.find(imei);
  if (it == by_imei_.end()) return nullptr;
  auto s = by_id_.find(it->second);
  return s == by_id_.end() ? nullptr : s->second.lock();
}

int registry::count() {
  std::lock_guard<std::mutex> g(m_);
  return static_cast<int>(by_id_.size());
}

// ---- library ----

std::shared_ptr<device_memory> library::device(uint32_t id) {
  std::lock_guard<std::mutex> g(devices_m);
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
  intptr_t block = raise(EV_GET_UDP_MODE, device_id);
  if (!block) return;
  uint32_t mode = reinterpret_cast<const udp_mode_block*>(block)->udpmode;
  free_block(block);
  t->send(tp::build_udp_mode(mode));
}

void library::log(const std::string& line) {
  workers.post([this, line] { raise(EV_LOG, reinterpret_cast<intptr_t>(line.c_str())); });
}

void library::track(const std::shared_ptr<tracker_session>& s) {
  std::lock_guard<std::mutex> g(sessions_m);
  sessions[s.get()] = s;
}

void library::untrack(const tracker_session* s) {
  std::lock_guard<std::mutex> g(sessions_m);
  sessions.erase(s);
}

void library::sweep() {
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

extern "C" __attribute__((visibility("default"))) const comm_table ravokcomm_ordinals = {
    COMM_ORDINAL_COUNT, start,        send_command, send_data,    stop,    bytes_received,
    bytes_sent,         device_count, config_count, thread_count, version, alloc,
};
