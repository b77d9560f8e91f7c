// One manager command carried out on a connected tracker, without the sockets: it is built
// from the command line and its item lines, hands out the tracker messages to send one at a
// time, takes the tracker's answers and ends with the answer lines for the manager (the
// prompt is added by the command port). The tracker session owns the command while it runs,
// so "busy", "break" and the command time-out have one place.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/TrackerProtocol.h"

enum { RELAY_MAX_ITEMS = 4096 };

// Frame protocol bytes of the requests the library relays and of the tracker's answers.
namespace relay_frame {
enum : uint8_t {
  FIXED = 5,
  ORIGIN_MANAGER = 0x0A,
  ORIGIN_TRACKER = 0x14,
  CMD_ACK = 0x0B,
  CMD_ERROR = 0x0C,
  CMD_READ = 0x28,
  CMD_WRITE = 0x3C,
  CMD_IMAGE = 0x41,
  SUB_CONFIG = 0x32,
  SUB_LIVE = 0x33,
  SUB_STATUS = 0x34,
  SUB_FIRMWARE_INFO = 0x35,
  SUB_WRITE_RECORD = 0x32,
  SUB_IMAGE_GROUP0 = 0x32,
  SUB_IMAGE_SUMS = 0x36,
  SUB_IMAGE_VALUE = 0x37,
  SUB_IMAGE_SUMS_NEW = 0x3A,
  SUB_IMAGE_VALUE_NEW = 0x3B,
};
enum { RECORD_DATA = 256, IMAGE_BLOCK = 256, IMAGE_GROUP = 248, DELETE_PID = 65535 };
enum { TRAILER_SUMS = 65535, TRAILER_VALUE = 65534 };
}  // namespace relay_frame

class relay_command {
 public:
  // What the command needs next.
  struct step {
    std::vector<uint8_t> send;  // a tracker message to send (empty when done)
    bool done = false;          // the answer lines are ready
  };

  // Builds the command from its line ("readcfg IMEI", "writecfg IMEI,n", ...); null with
  // `error` set when the line is malformed. `items` is how many item lines must follow.
  static std::unique_ptr<relay_command> parse(const std::string& word, const std::string& args,
                                              std::string& error);
  virtual ~relay_command() = default;

  const std::string& imei() const { return imei_; }
  size_t items_expected() const { return items_expected_; }
  // One item line ("item: ..."), in order; false (and the command answers an error) when it
  // is malformed.
  bool add_item(const std::string& line);
  bool items_complete() const { return items_received_ >= items_expected_; }

  // The first message; `device_type` chooses the end-of-image subcommands (10 and 12 differ).
  step start(uint16_t first_tag, int device_type);
  // The tracker's answers; an answer with another tag than the one awaited is ignored and
  // gives an empty step that is not done.
  step on_frame(const tp::frame_answer& a);
  step on_param(const tp::param_answer& a);
  step on_accessory(const tp::accessory_answer& a);

  // The lines for the manager, each ending with CR LF.
  const std::string& answer() const { return answer_; }
  uint16_t tag() const { return tag_; }

 protected:
  relay_command() = default;
  virtual step first() = 0;
  virtual step frame(const std::vector<uint8_t>&) { return fail("bad answer from device"); }
  virtual step param(const tp::param_answer&) { return fail("bad answer from device"); }
  virtual step accessory(const tp::accessory_answer&) { return fail("bad answer from device"); }
  virtual bool take_item(const std::vector<std::string>& fields) = 0;

  step send_frame(uint8_t cmd, uint8_t sub, const std::vector<uint8_t>& args, uint8_t group = 1,
                  uint8_t index = 1);
  step send_message(std::vector<uint8_t> wire);
  step fail(const std::string& text);
  step finish();
  void line(const std::string& text);

  std::string imei_;
  size_t items_expected_ = 0;
  size_t items_received_ = 0;
  bool bad_item_ = false;
  int device_type_ = 0;
  uint16_t tag_ = 0;  // of the message awaiting its answer
  uint8_t seq_ = 0;
  bool done_ = false;
  std::string answer_;
};

// "item: " Pid "," Len "," Hex of one record.
std::string record_item(uint16_t pid, uint16_t len, const uint8_t* data);
