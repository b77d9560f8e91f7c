// A manager connection on the command port. Lines are read on the socket threads and handled
// one after another on the worker pool (the command port calls the server for passwords and
// tracker lists). A command for a tracker is handed to the tracker's session and answered
// when the tracker has answered; meanwhile "break" cancels it and gets the prompt, and other
// lines wait their turn.
#pragma once

#include <deque>

#include "comm/Library.h"

class command_session : public std::enable_shared_from_this<command_session> {
 public:
  command_session(library& lib, asio::ip::tcp::socket s);
  ~command_session();
  void start();

 private:
  void read_line();
  void handle(std::string line);
  void start_relay(command_answer& a);
  void relay_finished(uint64_t id, const std::string& lines);
  void send(const std::string& text, bool close);
  void write_next();
  void close();

  library& lib_;
  asio::ip::tcp::socket socket_;
  std::string peer_;  // address:port, for the log
  asio::strand<asio::io_context::executor_type> strand_;
  asio::streambuf buffer_;
  serial_queue jobs_;
  command_port port_;
  std::deque<std::pair<std::string, bool>> out_;  // text, close after it
  std::atomic<bool> closed_{false};
  std::atomic<bool> counted_{false};

  // Touched by the jobs only, which never run at the same time.
  uint64_t relay_id_ = 0;  // of the pending relayed command, 0 when none
  std::weak_ptr<class tracker_session> relay_tracker_;
  std::deque<std::string> held_;
};
