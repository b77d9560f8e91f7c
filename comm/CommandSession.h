// A manager connection on the command port. Lines are read on the socket threads and handled
// one after another on the worker pool (the command port calls the server for passwords and
// tracker lists). A command for a tracker is handed to the tracker's session and answered
// when the tracker has answered; meanwhile "break" cancels it and gets the prompt, and other
// lines wait their turn.
//
// Limits: a connection past the library's cap is told so and closed; one that sends nothing
// for the idle time-out is closed; one that stops reading is closed once its queue of
// unsent bytes would pass the cap. Each close is written to the server's log.
#pragma once

#include <deque>

#include "comm/Library.h"

class command_session : public std::enable_shared_from_this<command_session> {
 public:
  // holds_slot: the connection counts in library::managers (it fitted under the cap);
  // without it the connection is refused.
  command_session(library& lib, asio::ip::tcp::socket s, bool holds_slot);
  ~command_session();
  void start();

 private:
  void wait_idle();
  void read_line();
  void handle(std::string line);
  void start_relay(command_answer& a);
  void relay_finished(uint64_t id, const std::string& lines);
  void send(const std::string& text, bool close);
  void write_next();
  void close();

  library& lib_;
  asio::ip::tcp::socket socket_;
  std::string address_;  // the peer's IP address
  std::string peer_;     // address:port, for the log
  bool holds_slot_;
  asio::strand<asio::io_context::executor_type> strand_;
  asio::streambuf buffer_;
  serial_queue jobs_;
  command_port port_;
  std::deque<std::pair<std::string, bool>> out_;  // text, close after it
  size_t queued_ = 0;                             // bytes in out_
  asio::steady_timer idle_;
  steady::time_point last_line_ = steady::now();
  std::atomic<bool> closed_{false};
  std::atomic<bool> counted_{false};

  // Touched by the jobs only, which never run at the same time.
  uint64_t relay_id_ = 0;  // of the pending relayed command, 0 when none
  std::weak_ptr<class tracker_session> relay_tracker_;
  std::deque<std::string> held_;
};
