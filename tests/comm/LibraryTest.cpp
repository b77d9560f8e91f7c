// libravokcomm.so loaded as the server loads it, with a recording callback in place of the
// server, trackers speaking the tracker protocol and managers on the command port, all on
// 127.0.0.1.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "comm/TrackerProtocol.h"
#include "comm/ravokcomm.h"
#include "tests/server/LineClient.h"

namespace {

using srvtest::free_port;
using srvtest::LineClient;

// Two IMEIs that differ only in the last digit; the callback maps kImei to device 7 and any other
// IMEI to 8.
const char kImei[] = "356938035643809";
const char kOtherImei[] = "356938035643810";
// The limit for every wait in the file: socket reads, log polling and wait_for's loop.
constexpr int kWaitMs = 3000;

// ---- the recording server ----

struct fake_server {
  // Callbacks may run on the library's threads while the test thread reads g, so accesses to the
  // fields below take m.
  std::mutex m;
  // Wakes EV_LOCATION callbacks waiting on hold_locations once release_locations clears it.
  std::condition_variable cv;
  std::vector<uint32_t> stored;  // sequence numbers stored, in order
  // Counted down by each refused location, which EV_LOCATION answers with 0.
  int fail_locations = 0;        // the next N locations are refused
  bool hold_locations = false;   // locations wait until released
  // Returned for EV_GET_SEQNO as the last sequence number the database holds.
  uint32_t seqno_in_db = 0;
  std::vector<uint32_t> results;  // outbox ids of EV_COMMAND_RESULT
  std::vector<ev_device_login> logins;
  std::vector<std::string> events;  // the other events, as text
  std::vector<std::string> logs;
  // How many identical device_block entries EV_LIST_DEVICES builds.
  int list_size = 1;        // trackers in the device list
  int password_checks = 0;  // EV_CHECK_PASSWORD raised
} g;

const char kPassword[] = "pw";

// Set by start from dlsym and cleared in TearDown; the callback allocates its answer blocks
// through comm_alloc in this table.
const comm_table* g_comm = nullptr;

// Upper-case hex, two digits a byte, no separators: {0x01, 0x02} gives "0102".
std::string hex_of(const uint8_t* p, size_t n) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  // The first append yields s again, so the low nibble follows the high one.
  for (size_t i = 0; i < n; ++i) (s += d[p[i] >> 4]) += d[p[i] & 15];
  return s;
}

// An event record as text: the event number and its fields in order.
std::string describe(int32_t event, intptr_t arg) {
  std::string s = std::to_string(event);
  auto add = [&s](auto v) { s += " " + std::to_string(v); };
  // An event without a case here is described by its number alone.
  switch (event) {
    case EV_DEVICE_UPDATE: {
      auto* e = reinterpret_cast<const ev_device_update*>(arg);
      add(e->device_id);
      add(e->version);
      s += std::string(" ") + e->vin + " " + e->vrn + " " + e->tachofw;
      add(e->status);
      add(e->crcc);
      break;
    }
    case EV_REPLY: {
      auto* e = reinterpret_cast<const ev_reply*>(arg);
      add(e->device_id);
      add(e->outbox_id);
      add(e->type);
      s += " " + hex_of(e->data, e->length);
      break;
    }
    case EV_RELAY: {
      auto* e = reinterpret_cast<const ev_relay*>(arg);
      add(e->key);
      add(e->kind);
      s += " " + hex_of(e->data, e->length);
      break;
    }
    case EV_TACHO_BLOCK:
    case EV_DIGI_BLOCK:
    case EV_FILE_BLOCK: {
      auto* e = reinterpret_cast<const ev_block*>(arg);
      add(e->word1);
      add(e->word2);
      add(e->index);
      add(e->count);
      s += " " + hex_of(e->data, e->length);
      break;
    }
    case EV_FILE_BEGIN: {
      auto* e = reinterpret_cast<const ev_file_begin*>(arg);
      add(e->device_id);
      add(e->size);
      add(e->crcc1);
      add(e->crcc2);
      s += std::string(" ") + e->name + " " + e->dscr;
      break;
    }
    case EV_FIRMWARE_CHUNK: {
      auto* e = reinterpret_cast<const ev_firmware_chunk*>(arg);
      add(e->firmware);
      add(e->type);
      add(e->index);
      break;
    }
    case EV_KEYLIST_CHUNK: {
      auto* e = reinterpret_cast<const ev_keylist_chunk*>(arg);
      add(e->list);
      add(e->index);
      break;
    }
    case EV_PEER_CHECK: {
      auto* e = reinterpret_cast<const ev_peer_check*>(arg);
      add(e->kind);
      s += " " + hex_of(e->address, 6);
      break;
    }
    case EV_KIND_INFO:
      add(reinterpret_cast<const ev_kind_info*>(arg)->kind);
      break;
  }
  return s;
}

// Stands in for the server: events it answers with data return it, as blocks from comm_alloc,
// counts, ids or 0/1, and the rest are recorded in g.events through describe and then given fixed
// answers by the second switch.
intptr_t callback(int32_t event, intptr_t arg) {
  // Held for the whole call, except while EV_LOCATION waits on cv and after EV_RELAY releases it.
  std::unique_lock<std::mutex> l(g.m);
  switch (event) {
    case EV_DEVICE_LOGIN: {
      auto* ev = reinterpret_cast<const ev_device_login*>(arg);
      g.logins.push_back(*ev);
      auto* b = static_cast<login_block*>(g_comm->comm_alloc(sizeof(login_block)));
      // kImei gets id 7 and any other IMEI 8, the ids the tests expect in login answers.
      b->device_id = strcmp(ev->imei, kImei) == 0 ? 7 : 8;
      b->udpmode = 1;
      return reinterpret_cast<intptr_t>(b);
    }
    case EV_GET_SEQNO:
      return g.seqno_in_db;
    case EV_LOCATION: {
      // cv.wait releases g.m while held, so the test thread and other callbacks can still use g.
      g.cv.wait(l, [] { return !g.hold_locations; });
      // Returning 0 refuses the record and stores nothing; the tests expect result 0 in the
      // tracker's ack.
      if (g.fail_locations > 0) {
        --g.fail_locations;
        return 0;
      }
      g.stored.push_back(reinterpret_cast<const ev_location*>(arg)->seqno);
      return 1;
    }
    case EV_FIND_DEVICE:
      // Same mapping as the login: kImei is 7, anything else 8.
      return strcmp(reinterpret_cast<const char*>(arg), kImei) == 0 ? 7 : 8;
    case EV_CHECK_PASSWORD:
      ++g.password_checks;
      // 1 only for kPassword; password_checks lets a test see whether the library asked at all.
      return strcmp(reinterpret_cast<const ev_check_password*>(arg)->password, kPassword) == 0;
    case EV_SET_UDP_MODE:
      return 1;
    case EV_GET_UDP_MODE: {
      auto* b = static_cast<udp_mode_block*>(g_comm->comm_alloc(sizeof(udp_mode_block)));
      b->udpmode = 2;
      return reinterpret_cast<intptr_t>(b);
    }
    case EV_LOG:
      g.logs.push_back(reinterpret_cast<const char*>(arg));
      return 1;
    case EV_LIST_DEVICES: {
      device_block* chain = nullptr;
      // Each block is pushed at the head of the chain; with list_size 2000 the chain holds 2000
      // identical entries.
      for (int i = 0; i < g.list_size; ++i) {
        auto* b = static_cast<device_block*>(g_comm->comm_alloc(sizeof(device_block)));
        memset(b, 0, sizeof *b);
        strcpy(b->imei, kImei);
        strcpy(b->dscr, "truck");
        b->device_id = 7;
        b->next = chain;
        chain = b;
      }
      return reinterpret_cast<intptr_t>(chain);
    }
    case EV_COMMAND_RESULT:
      g.results.push_back(reinterpret_cast<const ev_command_result*>(arg)->outbox_id);
      return 1;
  }
  // Reached only by events the first switch did not return from; the second switch picks their
  // answer.
  g.events.push_back(describe(event, arg));
  switch (event) {
    case EV_FILE_BEGIN: {
      auto* b = static_cast<file_begin_block*>(g_comm->comm_alloc(sizeof(file_begin_block)));
      *b = {44, 256};
      return reinterpret_cast<intptr_t>(b);
    }
    case EV_FILE_BLOCK:
      // The position after a file block; the tracker expects file_position{44, 512, 1}.
      return 512;
    case EV_FIRMWARE_CHUNK:
    case EV_KEYLIST_CHUNK: {
      auto* b = static_cast<chunk_block*>(g_comm->comm_alloc(sizeof(chunk_block)));
      b->index = 3;
      b->length = 2;
      b->data[0] = 0xAB;
      b->data[1] = 0xCD;
      return reinterpret_cast<intptr_t>(b);
    }
    case EV_KIND_INFO: {
      auto* b = static_cast<kind_info_block*>(g_comm->comm_alloc(sizeof(kind_info_block)));
      *b = {{2, 0, 0, 0}};
      return reinterpret_cast<intptr_t>(b);
    }
    case EV_PEER_CHECK:
      return 1;
    case EV_RELAY: {  // as the server does: the data goes back out through comm_send_data
      auto* ev = reinterpret_cast<const ev_relay*>(arg);
      // The block carries its length in the first two bytes, then the data, the same layout as {3,
      // 0, 'a', 'b', 'c'} in the data test.
      std::vector<uint8_t> block = {static_cast<uint8_t>(ev->length), 0};
      block.insert(block.end(), ev->data, ev->data + ev->length);
      // Released before calling back into the library, so g.m is not held while comm_send_data
      // runs and other threads' callbacks can take it.
      l.unlock();
      g_comm->comm_send_data(ev->key, ev->kind, 1, block.data());
      return 1;
    }
    case EV_DEVICE_UPDATE:
    case EV_REPLY:
    case EV_TACHO_BLOCK:
    case EV_DIGI_BLOCK:
      return 1;
  }
  // Events that neither switch knows are answered 0.
  return 0;
}

// ---- a tracker on a socket ----

class tracker {
 public:
  explicit tracker(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) { connect_to(port); }
  // A socket made now and connected later with connect_to.
  tracker() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {}
  void connect_to(int port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // ok_ records whether the connect succeeded; tests check it through ok().
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~tracker() { hang_up(); }
  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }
  // MSG_NOSIGNAL makes a send on a connection the library already closed fail with an error
  // instead of raising SIGPIPE.
  void send(const std::vector<uint8_t>& wire) {
    ::send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL);
  }
  // The next message of `type` (others are skipped); false after the time-out or a close.
  template <class T>
  bool next(uint8_t type, T& out, int timeout_ms = kWaitMs) {
    // Messages of other types taken on the way are dropped, not kept for a later call; the parse
    // result is the answer.
    tp::message m;
    while (take(m, timeout_ms))
      if (m.type == type) return tp::parse(m, out);
    return false;
  }
  bool next_message(uint8_t type, tp::message& out, int timeout_ms = kWaitMs) {
    while (take(out, timeout_ms))
      if (out.type == type) return true;
    return false;
  }
  bool next_body(uint8_t type, std::vector<uint8_t>& body, int timeout_ms = kWaitMs) {
    tp::message m;
    while (take(m, timeout_ms))
      if (m.type == type) {
        body = m.body;
        return true;
      }
    return false;
  }
  bool next_type(uint8_t type, int timeout_ms = kWaitMs) {
    tp::message m;
    while (take(m, timeout_ms))
      if (m.type == type) return true;
    return false;
  }
  // Takes and drops messages until none comes within timeout_ms; true only when the peer had
  // closed by then.
  bool closed_by_peer(int timeout_ms) {
    tp::message m;
    while (take(m, timeout_ms)) {
    }
    return closed_;
  }
  tp::login_answer login(const char* imei) {
    // Logs in with version 10002003, the number the server's login record and list lines report.
    send(tp::build(tp::login{1, imei, "truck", "8944", 10002003, "", "", "", 0, 0}));
    tp::login_answer a;
    EXPECT_TRUE(next(tp::S_LOGIN_ANSWER, a));
    return a;
  }
  void location(uint32_t seqno) { send(tp::build(tp::location{seqno, 1, {{12, {1}}}})); }
  tp::ack ack() {
    tp::ack a;
    EXPECT_TRUE(next(tp::S_ACK, a));
    return a;
  }

 private:
  // Hands out a queued message first; otherwise polls and reads until a message is cut, the peer
  // closes, or the deadline passes. The deadline covers the whole call, so bytes arriving in
  // pieces cannot stretch it.
  bool take(tp::message& m, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (queue_.empty() && !closed_) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      pollfd p = {fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      uint8_t buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      // recv 0 is an orderly close and below 0 an error; both end reading from this socket.
      if (n <= 0) closed_ = true;
      if (n > 0) reader_.feed(buf, static_cast<size_t>(n), queue_);
    }
    // The queue can only be empty here after a close.
    if (queue_.empty()) return false;
    m = std::move(queue_.front());
    queue_.erase(queue_.begin());
    return true;
  }
  int fd_;
  bool ok_ = false, closed_ = false;
  tp::reader reader_;
  std::vector<tp::message> queue_;
};

// ---- the fixture: the library started on free ports ----

class Library : public ::testing::Test {
 protected:
  // limits: changes to the library's limits for this test, made before comm_start.
  void start(int rcv_timeout = 30, int cmmd_timeout = 30,
             const std::function<void(comm_limits&)>& limits = nullptr) {
    {
      // g is global and outlives each test, so every field is reset before the library can raise
      // events.
      std::lock_guard<std::mutex> l(g.m);
      g.list_size = 1;
      g.password_checks = 0;
      g.stored.clear();
      g.fail_locations = 0;
      g.hold_locations = false;
      g.seqno_in_db = 0;
      g.results.clear();
      g.logins.clear();
      g.events.clear();
      g.logs.clear();
    }
    // RTLD_LOCAL keeps the library's symbols out of the global namespace; the table and the limits
    // are then found by dlsym.
    handle_ = dlopen(RAVOKCOMM_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle_) << dlerror();
    g_comm = static_cast<const comm_table*>(dlsym(handle_, COMM_TABLE_SYMBOL));
    ASSERT_TRUE(g_comm);
    limits_ = static_cast<comm_limits*>(dlsym(handle_, COMM_LIMITS_SYMBOL));
    ASSERT_TRUE(limits_);
    // Saved so TearDown can undo whatever this test's limits lambda changed.
    default_limits_ = *limits_;
    if (limits) limits(*limits_);
    // Two fresh ports, rcv_timeout and cmmd_timeout around a fixed 30, and callback as the
    // server's event handler.
    settings_ = {free_port(), free_port(), rcv_timeout, 30, cmmd_timeout,
                 nullptr,     callback,    0,           nullptr};
    // The tests expect comm_start to return 1 when both ports are listening.
    ASSERT_EQ(g_comm->comm_start(&settings_), 1);
  }
  void TearDown() override {
    // Released before comm_stop so no callback is left blocked in cv.wait while the library stops.
    release_locations();
    if (g_comm) g_comm->comm_stop();
    // Restored before dlclose, after which limits_ may no longer point into loaded memory.
    if (limits_) *limits_ = default_limits_;
    if (handle_) dlclose(handle_);
    g_comm = nullptr;
  }
  static void release_locations() {
    std::lock_guard<std::mutex> l(g.m);
    g.hold_locations = false;
    g.cv.notify_all();
  }
  // Logs in as op with kPassword and returns once the first command: prompt has come.
  std::unique_ptr<LineClient> manager() {
    auto c = std::make_unique<LineClient>();
    EXPECT_TRUE(c->connect(settings_.telnet_port));
    c->read_until("username:");
    c->send_line("op");
    c->read_until("passwd:");
    c->send_line(kPassword);
    EXPECT_EQ(c->read_until("command:\r\n"), "command:\r\n");
    return c;
  }
  // Whether a log line starting with `starts` and holding `holds` came.
  static bool has_log(const std::string& starts, const std::string& holds = "") {
    std::lock_guard<std::mutex> l(g.m);
    for (const std::string& s : g.logs)
      if (s.rfind(starts, 0) == 0 && s.find(holds) != std::string::npos) return true;
    return false;
  }
  // Whether it comes in time.
  static bool logged(const std::string& starts, const std::string& holds = "") {
    return wait_for([&] { return has_log(starts, holds); });
  }
  // Polls every 10 ms for kWaitMs, 300 rounds, then checks once more, so a condition met right at
  // the deadline still counts.
  static bool wait_for(const std::function<bool()>& f) {
    for (int i = 0; i < kWaitMs / 10; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return f();
  }

  comm_settings settings_{};
  void* handle_ = nullptr;
  comm_limits* limits_ = nullptr;
  comm_limits default_limits_{};
};

TEST_F(Library, LoginAnswersTheRegistrationAndTheLastStoredRecord) {
  start(30);
  // Set before the tracker logs in, since the login answer carries the number EV_GET_SEQNO
  // returns.
  g.seqno_in_db = 41;
  tracker t(settings_.device_port);
  tp::login_answer a = t.login(kImei);
  EXPECT_EQ(a.result, tp::LOGIN_ACCEPTED);
  EXPECT_EQ(a.device_id, 7u);
  EXPECT_EQ(a.udpmode, 1u);
  EXPECT_EQ(a.seqno, 41u);
  EXPECT_EQ(a.keepalive, 10);  // a third of RCV_TIMEOUT
  ASSERT_EQ(g.logins.size(), 1u);
  EXPECT_EQ(g.logins[0].version, 10002003);
  EXPECT_EQ(g_comm->comm_device_count(), 1);
  EXPECT_EQ(g_comm->comm_thread_count(), 10);
  // The login log line ends with the tracker's ephemeral port, so only its prefix is compared.
  EXPECT_TRUE(wait_for([] {
    std::lock_guard<std::mutex> l(g.m);
    return !g.logs.empty() &&
           g.logs[0].rfind("Comm: device 356938035643809 logged in as 7 from 127.0.0.1:", 0) == 0;
  }));

  // A new mode stored from the command port reaches the connected tracker.
  auto m = manager();
  m->send_line(std::string("setmode ") + kImei + ",2");
  EXPECT_EQ(m->read_until("command:\r\n"), "ok\r\ncommand:\r\n");
  tp::message mode;
  ASSERT_TRUE(t.next_message(tp::S_UDP_MODE, mode));
  uint32_t value = 0;
  ASSERT_TRUE(tp::parse_udp_mode(mode, value));
  EXPECT_EQ(value, 2u);

  // A message before the login is refused; the connection stays.
  tracker early(settings_.device_port);
  early.location(1);
  tp::error_message e;
  ASSERT_TRUE(early.next(tp::S_ERROR, e));
  EXPECT_EQ(e.code, tp::ERR_NOT_LOGGED_IN);
  // The connection that sent before logging in is not counted as a device: the count stays at t
  // alone.
  EXPECT_EQ(g_comm->comm_device_count(), 1);

  // The server's log hears of the manager's login and mode change and of the tracker leaving.
  t.hang_up();
  // Each expected log line is matched by prefix and a fragment; the manager lines must end in a
  // newline.
  const struct {
    const char *starts, *holds;
  } expected[] = {
      {"Comm: manager op logged in from 127.0.0.1:", "\n"},
      {"Comm: manager op set mode of 356938035643809 to 2 from 127.0.0.1:", "\n"},
      {"Comm: device 356938035643809 from 127.0.0.1:", " disconnected: "},
  };
  for (const auto& e : expected) {
    EXPECT_TRUE(wait_for([&e] {
      std::lock_guard<std::mutex> l(g.m);
      for (const std::string& s : g.logs)
        if (s.rfind(e.starts, 0) == 0 && s.find(e.holds) != std::string::npos) return true;
      return false;
    })) << e.starts;
  }
}

TEST_F(Library, LocationsAreStoredExactlyOnceAcrossRefusalsResendsAndReconnects) {
  start();
  auto t = std::make_unique<tracker>(settings_.device_port);
  t->login(kImei);
  t->location(1);
  EXPECT_EQ(t->ack().result, 1);
  // Refuses only the next location that reaches the database: record 2.
  g.fail_locations = 1;
  t->location(2);
  t->location(3);
  tp::ack a2 = t->ack(), a3 = t->ack();
  EXPECT_EQ(a2.ref, 2u);
  EXPECT_EQ(a2.result, 0);
  EXPECT_EQ(a3.ref, 3u);
  EXPECT_EQ(a3.result, 0) << "nothing is stored past a refused record";
  t->location(2);
  t->location(3);
  t->location(1);  // a resend of a stored record
  EXPECT_EQ(t->ack().result, 1);
  EXPECT_EQ(t->ack().result, 1);
  EXPECT_EQ(t->ack().result, 1);
  // The resend of record 1 is acknowledged without a second store, so stored holds no duplicate.
  EXPECT_EQ(g.stored, (std::vector<uint32_t>{1, 2, 3}));

  // The database does not know record 3 (it answers 0), the library does: a new connection
  // of the tracker is told 3 and the old one is closed.
  tracker again(settings_.device_port);
  EXPECT_EQ(again.login(kImei).seqno, 3u);
  EXPECT_TRUE(t->closed_by_peer(kWaitMs));
  again.location(3);
  EXPECT_EQ(again.ack().result, 1);
  // Record 3 sent again on the new connection is acknowledged but not stored twice.
  EXPECT_EQ(g.stored.size(), 3u);
  EXPECT_EQ(g_comm->comm_device_count(), 1);
}

TEST_F(Library, AWaitingCallbackStallsNeitherKeepAlivesNorOtherTrackersNorManagers) {
  start();
  tracker a(settings_.device_port);
  a.login(kImei);
  // From here the EV_LOCATION for a's record 1 blocks in cv.wait until release_locations.
  g.hold_locations = true;
  a.location(1);
  a.send(tp::build_nop());
  // The keep-alive must be answered within a second although a's location is still waiting on the
  // callback.
  EXPECT_TRUE(a.next_type(tp::S_NOP_ANSWER, 1000));
  tracker b(settings_.device_port);
  // A second tracker logs in meanwhile and gets id 8 for kOtherImei.
  EXPECT_EQ(b.login(kOtherImei).device_id, 8u);
  auto m = manager();
  m->send_line("list");
  EXPECT_NE(m->read_until("command:\r\n").find("item: 356938035643809,truck,7,8944,10002003,"),
            std::string::npos);
  release_locations();
  // Once released, the held record is stored and acknowledged.
  EXPECT_EQ(a.ack().result, 1);
}

TEST_F(Library, SilentAndGarbledConnectionsAreClosed) {
  // With rcv_timeout 1 the silent tracker must be closed within the 3000 ms wait below.
  start(1);
  tracker silent(settings_.device_port);
  tracker garbled(settings_.device_port);
  garbled.send({0x52, 0x56, 0x0F, 0x00, 0x00, 0x00, 0x00});  // wrong check value
  EXPECT_TRUE(garbled.closed_by_peer(500));
  EXPECT_TRUE(silent.closed_by_peer(3000));
  tracker fine(settings_.device_port);
  EXPECT_EQ(fine.login(kImei).result, tp::LOGIN_ACCEPTED);
}

TEST_F(Library, RelayedCommandAnswersWhenTheTrackerHasAnswered) {
  // With cmmd_timeout 1 the unanswered getparam below must report timeout within its 3000 ms read.
  start(30, 1);
  tracker t(settings_.device_port);
  t.login(kImei);
  auto m = manager();
  auto other = manager();

  m->send_line(std::string("readcfg ") + kImei);
  tp::frame_request r;
  ASSERT_TRUE(t.next(tp::S_FRAME_REQUEST, r));
  other->send_line(std::string("readstat ") + kImei);
  // The tracker already has a relayed command outstanding, so the second manager is answered busy
  // rather than queued.
  EXPECT_EQ(other->read_until("command:\r\n"), "busy\r\ncommand:\r\n");
  t.send(tp::build(tp::frame_answer{r.tag, {1, 1, 5, 0x14, 0, 0x28, 0x32, 0, 0, 2, 0, 1, 0}}));
  // A configuration read takes a second frame exchange before the manager gets its answer.
  ASSERT_TRUE(t.next(tp::S_FRAME_REQUEST, r));
  t.send(tp::build(
      tp::frame_answer{r.tag, {1, 1, 5, 0x14, 0, 0x28, 0x32, 0x2C, 0x01, 2, 0, 0x10, 0x27}}));
  EXPECT_EQ(m->read_until("command:\r\n"), "configuration: 1\r\nitem: 300,2,1027\r\ncommand:\r\n");

  // No answer: "timeout" after CMMD_TIMEOUT, and the tracker is free again.
  m->send_line(std::string("getparam ") + kImei + ",6");
  EXPECT_EQ(m->read_until("command:\r\n", 3000), "timeout\r\ncommand:\r\n");

  // "break" ends the wait with the prompt; the late answer goes nowhere.
  m->send_line(std::string("readcfg ") + kImei);
  ASSERT_TRUE(t.next(tp::S_FRAME_REQUEST, r));
  m->send_line("break");
  EXPECT_EQ(m->read_until("command:\r\n"), "command:\r\n");
  // The answer to the request the break abandoned; the devices command below must still get its
  // normal reply.
  t.send(tp::build(tp::frame_answer{r.tag, {1, 1, 5, 0x14, 0, 0x28, 0x32, 0, 0, 2, 0, 0, 0}}));
  m->send_line("devices");
  EXPECT_EQ(m->read_until("command:\r\n"), "item: 356938035643809,truck,7,0\r\ncommand:\r\n");
}

TEST_F(Library, ATrackerLeavingDuringARelayedCommandGivesTheManagerAnError) {
  start();
  auto t = std::make_unique<tracker>(settings_.device_port);
  t->login(kImei);
  auto m = manager();
  m->send_line(std::string("writecfg ") + kImei + ",1");
  m->send_line("item: 300,2,1027");
  tp::frame_request r;
  ASSERT_TRUE(t->next(tp::S_FRAME_REQUEST, r));
  // Resetting the unique_ptr closes the tracker's socket while the write is in progress.
  t.reset();
  EXPECT_EQ(m->read_until("command:\r\n"), "error: device disconnected\r\ncommand:\r\n");
  // The device leaves the count asynchronously after the close, so this polls.
  EXPECT_TRUE(wait_for([] { return g_comm->comm_device_count() == 0; }));
  m->send_line(std::string("readcfg ") + kImei);
  EXPECT_EQ(m->read_until("command:\r\n"), "error: device not connected\r\ncommand:\r\n");
}

TEST_F(Library, CommandsAndDataReachTheTrackerAndResultsTheServer) {
  start();
  tracker t(settings_.device_port);
  t.login(kImei);
  const uint8_t block[] = {18, 0, 4, 0, 55, 0, 0, 0, 1, 0, 255, 7};
  g_comm->comm_send_command(7, 55, 1, block);
  g_comm->comm_send_command(7, 55, 1, block);  // the next outbox poll: not sent again
  tp::command c;
  ASSERT_TRUE(t.next(tp::S_COMMAND, c));
  EXPECT_EQ(c.outbox_id, 55u);
  EXPECT_EQ(c.code, 18);
  EXPECT_EQ(c.payload, (std::vector<uint8_t>{1, 0, 255, 7}));
  const uint8_t data[] = {3, 0, 'a', 'b', 'c'};
  g_comm->comm_send_data(7, 2, 1, data);
  tp::data_message d;
  ASSERT_TRUE(t.next(tp::S_DATA, d)) << "the repeated command came first";
  EXPECT_EQ(d.kind, 2u);
  EXPECT_EQ(d.data, (std::vector<uint8_t>{'a', 'b', 'c'}));
  t.send(tp::build(tp::command_result{55, 1}));
  tp::ack a = t.ack();
  EXPECT_EQ(a.of, tp::T_COMMAND_RESULT);
  EXPECT_EQ(a.result, 1);
  // The result reaches the server as EV_COMMAND_RESULT for outbox 55, once.
  EXPECT_EQ(g.results, (std::vector<uint32_t>{55}));
}

TEST_F(Library, EveryTrackerMessageRaisesItsEventAndGetsItsAnswer) {
  start();
  tracker t(settings_.device_port);
  t.login(kImei);
  // Each case: a tracker message, the text describe gives for the event it raises, and the answer
  // the tracker must get.
  struct {
    std::vector<uint8_t> message;
    const char* event;
    std::vector<uint8_t> answer;
  } cases[] = {
      {tp::build(tp::device_update{4002000, "V", "R", "T", 3, 9}), "22 7 4002000 V R T 3 9",
       tp::build(tp::ack{tp::T_DEVICE_UPDATE, 0, 1})},
      {tp::build(tp::reply{31, 6, {1, 2}}), "10 7 31 6 0102",
       tp::build(tp::ack{tp::T_REPLY, 31, 1})},
      {tp::build(tp::T_TACHO_BLOCK, tp::block{5, 1, 112, {9}}), "12 5 0 1 112 09",
       tp::build(tp::ack{tp::T_TACHO_BLOCK, 1, 1})},
      {tp::build(tp::T_DIGI_BLOCK, tp::block{6, 2, 9, {8}}), "13 0 6 2 9 08",
       tp::build(tp::ack{tp::T_DIGI_BLOCK, 2, 1})},
      {tp::build(tp::file_begin{1000, 1, 2, "scan.txt", "d"}), "17 7 1000 1 2 scan.txt d",
       tp::build(tp::file_position{44, 256, 1})},
      {tp::build(tp::T_FILE_BLOCK, tp::block{44, 1, 4, {7, 7}}), "18 0 44 1 4 0707",
       tp::build(tp::file_position{44, 512, 1})},
      {tp::build(tp::T_FIRMWARE_CHUNK, tp::chunk_request{4098022, 13, 3}), "20 4098022 13 3",
       tp::build(tp::chunk{tp::T_FIRMWARE_CHUNK, 3, {0xAB, 0xCD}})},
      {tp::build(tp::T_KEYLIST_CHUNK, tp::chunk_request{12, 0, 3}), "21 12 3",
       tp::build(tp::chunk{tp::T_KEYLIST_CHUNK, 3, {0xAB, 0xCD}})},
      {tp::encode(tp::T_PEER_CHECK, {1, 0, 127, 0, 0, 1, 0x90, 0x1F}), "15 1 7F000001901F",
       tp::build_peer_answer(1)},
      {tp::encode(tp::T_KIND_INFO, {3, 0, 0, 0}), "19 3",
       tp::build_kind_answer(std::array<uint32_t, 4>{2, 0, 0, 0}.data())},
      // Relayed data comes back to the tracker the key names: this one.
      {tp::build(tp::relay{7, 2, {0x61, 0x62}}), "14 7 2 6162",
       tp::build(tp::data_message{7, 2, {0x61, 0x62}})},
  };
  for (const auto& c : cases) {
    // Cleared per case so that at(0) below is this case's event.
    g.events.clear();
    t.send(c.message);
    // Byte 2 of a built message is its type, which is what next_body matches.
    uint8_t type = c.answer[2];
    std::vector<uint8_t> got;
    tp::reader r;
    std::vector<tp::message> want;
    // The expected answer is cut by a fresh reader so that only bodies are compared, without
    // framing.
    r.feed(c.answer.data(), c.answer.size(), want);
    ASSERT_TRUE(t.next_body(type, got)) << c.event;
    EXPECT_EQ(got, want.at(0).body) << c.event;
    std::lock_guard<std::mutex> l(g.m);
    EXPECT_EQ(g.events.at(0), c.event);
  }
}


// ---- limits on manager connections ----

// A manager connection on a socket with a small receive buffer, for one that stops reading.
class raw_manager {
 public:
  // Unlike LineClient it reads only when asked, and its 4096-byte receive buffer lets the
  // library's sends back up soon after it stops reading.
  explicit raw_manager(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    // Set before connect, so the small window applies from the start of the connection.
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~raw_manager() { close(fd_); }
  bool ok() const { return ok_; }
  bool send_line(const std::string& line) {
    std::string data = line + "\r\n";
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(data.size());
  }
  // Reads until `end` has come (true) or the time-out.
  bool read_until(const std::string& end, int timeout_ms = kWaitMs) {
    std::string got;
    for (;;) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return false;
      char c;
      if (recv(fd_, &c, 1, 0) != 1) return false;
      got += c;
      if (got.size() >= end.size() && got.compare(got.size() - end.size(), end.size(), end) == 0)
        return true;
    }
  }
  // Reads everything left; true when the peer closed (or reset) within the time-out.
  bool drained_to_close(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      // recv 0 (orderly close) and below 0 (reset) both count as closed.
      if (recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }

 private:
  int fd_;
  bool ok_ = false;
};

// 64 KiB: below one list of 2000 entries, above one list of 100.
constexpr uint32_t kSmallCap = 64 * 1024;

TEST_F(Library, AManagerThatStopsReadingIsClosedAtTheSendCap) {
  start(30, 30, [](comm_limits& l) { l.send_queue_bytes = kSmallCap; });
  g.list_size = 2000;  // a list of about 80 KiB: longer than the cap on its own
  auto reader = manager();
  reader->send_line("list");
  std::string list = reader->read_until("command:\r\n");
  EXPECT_GT(list.size(), kSmallCap) << "one answer longer than the cap reaches a reading manager";
  EXPECT_EQ(list.substr(list.size() - 10), "command:\r\n");

  g.list_size = 100;  // about 4 KiB an answer
  raw_manager stalled(settings_.telnet_port);
  ASSERT_TRUE(stalled.ok());
  ASSERT_TRUE(stalled.read_until("username:"));
  stalled.send_line("op");
  ASSERT_TRUE(stalled.read_until("passwd:"));
  stalled.send_line(kPassword);
  ASSERT_TRUE(stalled.read_until("command:\r\n"));
  // It asks for lists and never reads them; far more than the socket buffers and the cap
  // together, so an unbounded queue would keep the connection open.
  const std::string closed = "closed: more than " + std::to_string(kSmallCap) + " bytes waiting";
  // Stops once the close is logged, checked every 100 lines, or as soon as a send fails because
  // the library closed the connection.
  for (int i = 0; i < 20000 && stalled.send_line("list"); ++i)
    if (i % 100 == 0 && has_log("Comm: manager connection from 127.0.0.1:", closed)) break;
  EXPECT_TRUE(logged("Comm: manager connection from 127.0.0.1:", closed));
  EXPECT_TRUE(stalled.drained_to_close(kWaitMs));
  reader->send_line("devices");  // the other manager is served on
  EXPECT_NE(reader->read_until("command:\r\n").find("item: "), std::string::npos);
}

TEST_F(Library, SilentManagerConnectionsAreClosedAfterTheIdleTimeOut) {
  // With a 300 ms idle limit, busy sends a line every 100 ms for 600 ms and must stay open, while
  // silent, idle since its login, must be closed.
  start(30, 30, [](comm_limits& l) { l.manager_idle_ms = 300; });
  auto silent = manager();
  auto busy = manager();
  LineClient unnamed;  // never gets past "username:"
  ASSERT_TRUE(unnamed.connect(settings_.telnet_port));
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    busy->send_line("break");
    EXPECT_EQ(busy->read_until("command:\r\n"), "command:\r\n");
  }
  EXPECT_TRUE(silent->closed_by_peer(kWaitMs));
  unnamed.read_until("username:");
  EXPECT_TRUE(unnamed.closed_by_peer(kWaitMs));
  EXPECT_TRUE(logged("Comm: manager connection from 127.0.0.1:", " closed: idle for 300 ms\n"));
  busy->send_line("devices");
  EXPECT_EQ(busy->read_until("command:\r\n"), "item: 356938035643809,truck,7,0\r\ncommand:\r\n");
}

TEST_F(Library, AManagerConnectionPastTheCapIsToldAndClosed) {
  start(30, 30, [](comm_limits& l) { l.max_managers = 2; });
  auto first = manager();
  LineClient second;  // counts before its login
  ASSERT_TRUE(second.connect(settings_.telnet_port));
  EXPECT_EQ(second.read_until("username:"), "username:");
  LineClient third;
  ASSERT_TRUE(third.connect(settings_.telnet_port));
  // The third connection under a cap of 2 gets this line instead of the username: prompt.
  EXPECT_EQ(third.read_until("\r\n"), "error: too many connections\r\n");
  EXPECT_TRUE(third.closed_by_peer(kWaitMs));
  EXPECT_TRUE(logged("Comm: manager connection from 127.0.0.1 refused: 2 connections open\n"));
  first->send_line("break");
  EXPECT_EQ(first->read_until("command:\r\n"), "command:\r\n") << "those under the cap are served";

  // A connection that ends frees its place.
  first.reset();
  // Retries until the library has noticed first's close; connect alone succeeds even when full, so
  // the username: prompt is what shows a free place.
  EXPECT_TRUE(wait_for([this] {
    LineClient again;
    return again.connect(settings_.telnet_port) && again.read_until(":", 500) == "username:";
  }));
}

TEST_F(Library, WrongPasswordsPauseLoginsFromTheAddress) {
  start(30, 30, [](comm_limits& l) {
    l.login_failures = 3;
    l.login_pause_ms = 400;
  });
  auto attempt = [this](const char* password) {
    LineClient c;
    EXPECT_TRUE(c.connect(settings_.telnet_port));
    c.read_until("username:");
    c.send_line("op");
    c.read_until("passwd:");
    c.send_line(password);
    return c.read_until("\r\n");
  };
  // Three wrong passwords reach login_failures and start the 400 ms pause.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(attempt("guess"), "bye\r\n");
  EXPECT_TRUE(logged("Comm: manager op refused (too many wrong passwords: logins paused) from"));
  // Paused: even the right password is refused as a wrong one, and never checked.
  EXPECT_EQ(attempt(kPassword), "bye\r\n");
  EXPECT_EQ(g.password_checks, 3);
  EXPECT_TRUE(logged("Comm: manager op refused (logins paused after wrong passwords) from"));
  // 450 ms outlasts the 400 ms pause, so the right password is accepted again.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_EQ(attempt(kPassword), "command:\r\n");
}

constexpr int kFillerLimit = 4095;  // the highest descriptor the test fills up to

// Descriptors run out while connections wait on both ports: the accept loops wait instead of
// spinning, and take the connections once descriptors are free again.
TEST_F(Library, AcceptWaitsWhileDescriptorsRunOut) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open descriptors (a pipe to probe memory) and fail without one.
  GTEST_SKIP() << "needs a build without sanitizers; the wait schedule is tested on its own";
#endif
  start();
  // The client sockets are made before descriptors run out, and connect only afterwards, so
  // the library cannot take a descriptor for an accept before the limit is in place.
  LineClient c;
  ASSERT_TRUE(c.make_socket());
  tracker t;
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Fill every free descriptor below the limit set next, so none is left for the library.
  std::vector<int> filler;
  // dup hands out the lowest free descriptors, so this takes every free one up to the first at or
  // above kFillerLimit, or until dup fails.
  for (int fd = dup(0); fd >= 0; fd = dup(0)) {
    filler.push_back(fd);
    if (fd >= kFillerLimit) break;
  }
  ASSERT_GE(filler.size(), 2u);
  std::sort(filler.begin(), filler.end());
  const int highest = filler.back();
  rlimit low = saved;
  // One above the highest filler, so every descriptor the process may use is now taken.
  low.rlim_cur = static_cast<rlim_t>(highest + 1);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // A probe that must fail with no descriptor left.
  int spare = dup(0);
  EXPECT_LT(spare, 0) << "no descriptor left";
  if (spare >= 0) filler.push_back(spare);
  // c's socket already exists, so connecting needs no new descriptor here; only the library's
  // accept lacks one.
  ASSERT_TRUE(c.connect(settings_.telnet_port));
  t.connect_to(settings_.device_port);
  ASSERT_TRUE(t.ok());

  // Process CPU time over 600 ms of wall time while both accepts keep failing.
  timespec before, after;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
  double cpu_ms = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;

  // Restored before the checks, so the logging and the pending connections below have descriptors
  // again.
  setrlimit(RLIMIT_NOFILE, &saved);
  for (int fd : filler) close(fd);
  EXPECT_LT(cpu_ms, 100.0) << "a spinning accept loop burns a core";
  for (int port : {settings_.telnet_port, settings_.device_port})
    EXPECT_TRUE(logged("Comm: accept on port " + std::to_string(port) +
                       " failed: Too many open files; accepting again after a pause\n"));
  // The waiting connections are taken once descriptors are free again.
  EXPECT_EQ(c.read_until("username:", kWaitMs), "username:");
  EXPECT_EQ(t.login(kImei).result, tp::LOGIN_ACCEPTED);
}

}  // namespace
