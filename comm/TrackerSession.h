// One tracker connection: reads and cuts its messages on the socket threads, answers
// keep-alives and relayed command answers there, and hands everything that needs the server
// to its serial queue on the worker pool, so a tracker's events keep their order.
#pragma once

#include <deque>
#include <functional>
#include <set>

#include "comm/Library.h"
#include "comm/RelayCommand.h"
#include "comm/TrackerProtocol.h"

class tracker_session : public std::enable_shared_from_this<tracker_session> {
 public:
  // Called once with the answer lines of a relayed command (not after a cancel).
  using relay_done = std::function<void(const std::string& lines)>;
  enum relay_start { RELAY_STARTED, RELAY_BUSY, RELAY_GONE };

  tracker_session(library& lib, asio::ip::tcp::socket s);
  void start();
  // Any thread.
  void send(std::vector<uint8_t> wire);
  void close();

  relay_start start_relay(std::unique_ptr<relay_command> c, uint64_t id, relay_done done);
  void cancel_relay(uint64_t id);
  void deliver_command(uint32_t outbox_id, uint16_t code, std::vector<uint8_t> payload);
  void deliver_data(uint32_t key, uint32_t kind, std::vector<uint8_t> data);
  bool live(tracker_live& out);
  // Closes a silent or stuck connection, ends an overdue relayed command.
  void sweep(steady::time_point now);

 private:
  void read();
  void write_next();
  void on_message(tp::message m);
  void on_job(const tp::message& m);
  void on_login(const tp::message& m);
  void on_location(const tp::message& m);
  void on_file(const tp::message& m);
  void on_other(const tp::message& m);
  void answer_ack(uint8_t of, uint32_t ref, bool ok);
  void error(uint8_t of, uint8_t code);
  void relay_step(const relay_command::step& s);
  void end_relay(const std::string& lines);
  std::string who();  // for log lines

  library& lib_;
  asio::ip::tcp::socket socket_;
  asio::strand<asio::io_context::executor_type> strand_;
  serial_queue jobs_;
  tp::reader reader_;
  uint8_t buffer_[4096];
  std::deque<std::vector<uint8_t>> out_;
  std::atomic<int64_t> last_rx_ms_;
  std::atomic<int64_t> write_since_ms_{0};  // 0: nothing being written
  std::atomic<uint32_t> rx_{0}, tx_{0};
  std::atomic<bool> closed_{false};
  std::string address_;
  uint16_t port_ = 0;

  std::mutex m_;  // guards what follows
  bool logged_in_ = false;
  uint32_t device_id_ = 0;
  std::string imei_, ccid_, login_time_;
  int32_t version_ = 0;
  uint32_t failed_seqno_ = 0;     // a location that could not be stored: nothing past it is
  std::set<uint32_t> delivered_;  // outbox ids sent and not yet answered
  std::unique_ptr<relay_command> relay_;
  uint64_t relay_id_ = 0;
  relay_done relay_done_;
  steady::time_point relay_deadline_;
  uint16_t next_tag_ = 1;
};

int64_t now_ms();
