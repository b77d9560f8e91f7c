// The command port's line protocol for manager connections, without the socket: login
// ("username:", "passwd:"), then one command per line, every answer ending with the prompt.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "comm/LoginGuard.h"
#include "comm/RelayCommand.h"
#include "comm/ravokcomm.h"

typedef intptr_t (*raise_fn)(int32_t event, intptr_t arg);

struct command_answer {
  std::string text;    // bytes to send, line ends included (empty: send nothing)
  bool close = false;  // close the connection after sending
  // A command for a connected tracker: the answer comes when the tracker has answered, and
  // the caller sends it followed by the prompt.
  std::unique_ptr<relay_command> relay;
  std::string log;  // a line for the server's log (logins, mode changes), without its end
};

// The live fields of a connected tracker, for "list".
struct tracker_live {
  std::string ccid;
  int32_t version = 0;
  uint32_t rx = 0, tx = 0;
  std::string address;
  uint16_t port = 0;
  std::string login_time;  // "YYYY-MM-DD HH:MM:SS" UTC
  uint32_t timeout = 0;    // seconds left before a silent connection is closed
};

// What the command port asks of the connected trackers.
class tracker_access {
 public:
  virtual ~tracker_access() = default;
  virtual bool connected(const std::string& imei) = 0;
  virtual bool live(uint32_t device_id, tracker_live& out) = 0;
  // The stored UDP mode of the tracker changed; a connected tracker is told.
  virtual void mode_changed(uint32_t device_id) = 0;
};

#define COMMAND_PROMPT "command:"
#define COMMAND_EOL "\r\n"

// What a new connection is sent first.
std::string command_port_greeting();

class command_port {
 public:
  // With a guard, wrong passwords are counted against the address (the peer's IP address)
  // and a paused address is refused without its password being checked.
  explicit command_port(raise_fn raise, tracker_access* trackers = nullptr,
                        login_guard* guard = nullptr, std::string address = std::string())
      : raise_(raise), trackers_(trackers), guard_(guard), address_(std::move(address)) {}

  // One received line (its line end may still be there).
  command_answer handle_line(std::string line);
  bool logged_in() const { return state_ == COMMANDS; }

 private:
  enum state { USER, PASSWORD, COMMANDS };

  command_answer check_password(const std::string& line);
  command_answer run_command(const std::string& line);
  command_answer item_line(const std::string& line);
  std::string list(bool full);
  std::string setmode(const std::string& args);
  command_answer tracker_command(const std::string& word, const std::string& args);

  raise_fn raise_;
  tracker_access* trackers_;
  login_guard* guard_;
  std::string address_;
  state state_ = USER;
  std::string user_;  // as given at "username:", control characters and commas made '_'

  std::unique_ptr<relay_command> collecting_;  // a multi-line command waiting for its items
};
