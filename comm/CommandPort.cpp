#include "comm/CommandPort.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

const char kUserPrompt[] = "username:";
const char kPasswordPrompt[] = "passwd:";
const char kRefused[] = "bye" COMMAND_EOL;
const char kPromptLine[] = COMMAND_PROMPT COMMAND_EOL;
enum { MAX_USER_LOGGED = 64 };  // a longer user name is cut in the log

// Commands that need the tracker itself; its side of the library is not spoken yet.
const char* const kTrackerCommands[] = {"data",      "readcfg", "readfirm", "readstat", "writecfg",
                                        "writefirm", "bindata", "getparam", "setparam"};

std::string line_of(const std::string& text) {
  return text + COMMAND_EOL;
}

// A text field of an item line: commas and control characters would break the line grammar
// (or start a line of their own), so they become '_'.
std::string item_text(const char* text, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && text[i]; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    out.push_back(c == ',' || c < 32 || c == 127 ? '_' : static_cast<char>(c));
  }
  return out;
}

bool parse_number(const std::string& t, uint32_t* out) {
  if (t.empty() || t.size() > 10 || t.find_first_not_of("0123456789") != std::string::npos)
    return false;
  unsigned long long v = strtoull(t.c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

void free_chain(device_block* b) {
  while (b) {
    device_block* next = b->next;
    free(b);
    b = next;
  }
}

}  // namespace

std::string command_port_greeting() {
  return kUserPrompt;
}

command_answer command_port::handle_line(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  command_answer a;
  // A NUL would cut the line short where the server reads it as a C string (a password
  // "secret\0anything" would pass): such a line is malformed.
  if (line.find('\0') != std::string::npos) {
    if (state_ == COMMANDS) {
      collecting_.reset();
      a.text = line_of("error: malformed line") + kPromptLine;
    } else {
      a.text = kRefused;
      a.close = true;
      a.log = "manager " + user_ + " refused: malformed line";
    }
    return a;
  }
  switch (state_) {
    case USER:
      user_ = item_text(line.c_str(), std::min<size_t>(line.size(), MAX_USER_LOGGED));
      state_ = PASSWORD;
      a.text = kPasswordPrompt;
      break;
    case PASSWORD:
      a = check_password(line);
      break;
    case COMMANDS:
      if (line.compare(0, 5, "item:") == 0) return item_line(line);
      a = run_command(line);
      // A relayed command is answered when the tracker has answered; a header waits for its items.
      if (!a.relay && !collecting_) a.text += kPromptLine;
      break;
  }
  return a;
}

// A paused address is answered as a wrong password is, and its password never checked.
command_answer command_port::check_password(const std::string& line) {
  command_answer a;
  login_guard::clock::time_point now = login_guard::clock::now();
  if (guard_ && guard_->paused(address_, now)) {
    a.text = kRefused;
    a.close = true;
    a.log = "manager " + user_ + " refused (logins paused after wrong passwords)";
    return a;
  }
  ev_check_password ev = {0, line.c_str()};
  if (raise_(EV_CHECK_PASSWORD, reinterpret_cast<intptr_t>(&ev)) == 0) {
    a.text = kRefused;
    a.close = true;
    a.log = "manager " + user_ + " refused";
    if (guard_ && guard_->failed(address_, now))
      a.log += " (too many wrong passwords: logins paused)";
  } else {
    state_ = COMMANDS;
    a.text = kPromptLine;
    a.log = "manager " + user_ + " logged in";
  }
  return a;
}

// Item lines complete the multi-line command being collected. Those of a command answered at
// once (a tracker that is not connected, a malformed header) get no answer of their own.
command_answer command_port::item_line(const std::string& line) {
  command_answer a;
  if (!collecting_) return a;
  collecting_->add_item(line);
  if (collecting_->items_complete()) a.relay = std::move(collecting_);
  return a;
}

command_answer command_port::run_command(const std::string& line) {
  collecting_.reset();  // a new command line ends an unfinished one
  size_t space = line.find(' ');
  std::string word = line.substr(0, space);
  std::string args = space == std::string::npos ? std::string() : line.substr(space + 1);
  command_answer a;
  // An empty line and "break" (Terminate on the manager's side) only get the prompt.
  if (line.empty() || word == "break") return a;
  if (word == "list") {
    a.text = list(true);
  } else if (word == "devices") {
    a.text = list(false);
  } else if (word == "setmode") {
    a.text = setmode(args);
    if (a.text == line_of("ok")) {
      std::string imei = args.substr(0, args.rfind(','));
      a.log = "manager " + user_ + " set mode of " + item_text(imei.c_str(), imei.size()) + " to " +
              args.substr(args.rfind(',') + 1);
    }
  } else {
    for (const char* c : kTrackerCommands)
      if (word == c) return tracker_command(word, args);
    a.text = line_of("error: unknown command");
  }
  return a;
}

// list: every tracker, with the live fields of those connected (empty or 0 for the others).
// devices: every tracker with its stored UDP mode.
std::string command_port::list(bool full) {
  device_block* chain = reinterpret_cast<device_block*>(raise_(EV_LIST_DEVICES, 0));
  std::string out;
  for (device_block* b = chain; b; b = b->next) {
    out += "item: " + item_text(b->imei, sizeof b->imei) + "," +
           item_text(b->dscr, sizeof b->dscr) + "," + std::to_string(b->device_id);
    tracker_live live;
    if (full && trackers_ && trackers_->live(b->device_id, live))
      out += "," + item_text(live.ccid.c_str(), live.ccid.size()) + "," +
             std::to_string(static_cast<uint32_t>(live.version)) + "," + std::to_string(live.rx) +
             "," + std::to_string(live.tx) + "," + live.address + "," + std::to_string(live.port) +
             "," + live.login_time + "," + std::to_string(live.timeout);
    else if (full)
      out += ",,0,0,0,,0,,0";
    else
      out += "," + std::to_string(b->udpmode);
    out += COMMAND_EOL;
  }
  free_chain(chain);
  return out;
}

std::string command_port::setmode(const std::string& args) {
  size_t comma = args.rfind(',');
  uint32_t mode = 0;
  if (comma == std::string::npos || comma == 0 || !parse_number(args.substr(comma + 1), &mode) ||
      mode > 2)
    return line_of("error: usage setmode IMEI,MODE (0 TCP, 1 UDP, 2 NoSleep)");
  std::string imei = args.substr(0, comma);
  uint32_t id =
      static_cast<uint32_t>(raise_(EV_FIND_DEVICE, reinterpret_cast<intptr_t>(imei.c_str())));
  if (id == 0) return line_of("error: unknown device");
  ev_set_udp_mode ev = {id, mode + 1};  // the library's modes are one above the stored ones
  if (raise_(EV_SET_UDP_MODE, reinterpret_cast<intptr_t>(&ev)) == 0)
    return line_of("error: mode not stored");
  if (trackers_) trackers_->mode_changed(id);
  return line_of("ok");
}

// A command for a tracker: refused at once when the tracker is unknown or not connected,
// otherwise handed to its session once its item lines are in.
command_answer command_port::tracker_command(const std::string& word, const std::string& args) {
  command_answer a;
  std::string imei = args.substr(0, args.find(','));
  if (imei.empty()) {
    a.text = line_of("error: no device given");
    return a;
  }
  if (!trackers_ || !trackers_->connected(imei)) {
    bool known = raise_(EV_FIND_DEVICE, reinterpret_cast<intptr_t>(imei.c_str())) != 0;
    a.text = line_of(known ? "error: device not connected" : "error: unknown device");
    return a;
  }
  std::string error;
  std::unique_ptr<relay_command> c = relay_command::parse(word, args, error);
  if (!c) {
    a.text = line_of("error: " + error);
    return a;
  }
  if (c->items_complete())
    a.relay = std::move(c);
  else
    collecting_ = std::move(c);
  return a;
}
