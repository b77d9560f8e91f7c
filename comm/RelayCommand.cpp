/*
 * Parses a manager's relay command into a small state machine and then drives it. parse picks the
 * subclass and reads the numbers on the command line, and add_item passes each following item line
 * to the subclass's take_item. start hands out the first tracker message, and each answer whose
 * tag matches the awaited one gives either the next message or the finished answer text. Frame
 * commands put their request inside the frame payload that send_frame builds, and they check the
 * tracker's answer header. Parameter and accessory commands use their own message types. fail and
 * finish set done_, and any answer that arrives after that is ignored.
 */
#include "comm/RelayCommand.h"

#include <stdlib.h>

namespace {

using namespace relay_frame;

const char kEol[] = "\r\n";

// Empty fields are kept: "a,,b" gives three fields and an empty string gives one empty field. The
// result is never empty, so callers can count fields exactly and f[0] exists.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    out.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// Only plain decimal digits are accepted, at most ten of them, so signs, spaces and hex are
// refused. "4294967296" passes the digit test and is then refused by the range check.
bool number(const std::string& t, uint32_t& out) {
  if (t.empty() || t.size() > 10 || t.find_first_not_of("0123456789") != std::string::npos)
    return false;
  unsigned long long v = strtoull(t.c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A record item's fields: Pid, Len (at most 256) and exactly 2 × Len hex digits.
bool record_fields(const std::vector<std::string>& f, uint32_t& pid, std::vector<uint8_t>& data) {
  // Example: the fields "7", "2", "0aFF" give pid 7 and the bytes 0x0A 0xFF. The fields "7", "2",
  // "0aF" fail because the hex text must be exactly twice Len long.
  uint32_t len = 0;
  if (f.size() != 3 || !number(f[0], pid) || pid > 0xFFFF || !number(f[1], len) ||
      len > RECORD_DATA || f[2].size() != 2 * len)
    return false;
  data.resize(len);
  for (size_t i = 0; i < len; ++i) {
    int hi = hex_digit(f[2][2 * i]), lo = hex_digit(f[2][2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    data[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>((x >> 8) & 0xFF));
}

// The answer payload is the tracker's: 1, 1, 5, origin 0x14, sequence, command.
bool tracker_answer(const std::vector<uint8_t>& p) {
  // Only the header bytes are checked. Requiring six bytes lets frame() read p[5], the command
  // byte, without checking the size again.
  return p.size() >= 6 && p[0] == 1 && p[1] == 1 && p[2] == FIXED && p[3] == ORIGIN_TRACKER;
}

std::string device_error(uint8_t code) {
  return "device answered " + std::to_string(code);
}

// data, readcfg, readfirm, readstat: the record count at index 0, then every record. A
// configuration record the tracker refuses is listed with zero data and reading goes on, as
// on the serial link; the other tables stop at the first refusal.
class read_records : public relay_command {
 public:
  // header_ is empty for "data", so that command writes no count line.
  read_records(uint8_t sub, const char* header) : sub_(sub), header_(header) {}

 private:
  // Index 0 asks for the table's record count, and indexes 1 to count then ask for the records.
  step first() override { return request(0); }
  step request(uint16_t index) {
    index_ = index;
    std::vector<uint8_t> args;
    put16(args, index);
    return send_frame(CMD_READ, sub_, args);
  }
  step frame(const std::vector<uint8_t>& p) override {
    // A refusal of index 0, or of any record outside the configuration table, ends the command. A
    // refused configuration record is listed with the pid and length found in the error (0 when
    // they are missing) and zero data, and its code is kept for the end.
    if (p[5] == CMD_ERROR && p.size() >= 7) {
      uint8_t code = p[6];
      if (index_ == 0 || sub_ != SUB_CONFIG) return fail(device_error(code));
      uint16_t pid = p.size() >= 9 ? le16(&p[7]) : 0;
      uint16_t len = p.size() >= 11 ? le16(&p[9]) : 0;
      // The length is clamped so that a refusal cannot make the zero record longer than a record
      // may be.
      if (len > RECORD_DATA) len = RECORD_DATA;
      std::vector<uint8_t> zeros(len, 0);
      line(record_item(pid, len, zeros.data()));
      refused_ = code;
      return next();
    }
    // The answer must be a read answer for the same table and must carry the 11-byte head: pid at
    // byte 7 and length at byte 9.
    if (p[5] != CMD_READ || p.size() < 11 || p[6] != sub_) return fail("bad answer from device");
    uint16_t pid = le16(&p[7]), len = le16(&p[9]);
    // Example: a length of 4 needs at least 15 payload bytes.
    if (len > RECORD_DATA || 11u + len > p.size()) return fail("bad answer from device");
    if (index_ == 0) {
      // The count is the first two data bytes of record 0. With fewer than two bytes it is 0, and
      // the command ends right after the header line.
      count_ = len >= 2 ? le16(&p[11]) : 0;
      if (*header_) line(header_ + std::to_string(count_));
    } else {
      line(record_item(pid, len, &p[11]));
    }
    return next();
  }
  step next() {
    // Indexes run up to and including count_: a count of 3 asks for records 1, 2 and 3 and then
    // stops.
    if (index_ < count_) return request(static_cast<uint16_t>(index_ + 1));
    // A refusal kept from an earlier record turns the end into an error, written after all the
    // record lines.
    if (refused_) return fail(device_error(refused_));
    return finish();
  }
  // The read commands take no items, and parse leaves items_expected_ at 0 for them.
  bool take_item(const std::vector<std::string>&) override { return false; }

  uint8_t sub_;
  const char* header_;
  uint16_t index_ = 0, count_ = 0;
  uint8_t refused_ = 0;
};

// A command whose items each become one frame request answered by an acknowledgement.
class acknowledged_frames : public relay_command {
 protected:
  // cmd and sub head the frame, and group and index become its first two bytes through send_frame.
  struct request {
    uint8_t cmd, sub, group, index;
    std::vector<uint8_t> args;
  };
  std::vector<request> requests_;

 private:
  step first() override { return send(0); }
  // next_ is the request that awaits its acknowledgement. Once next_ passes the last request, "ok"
  // is written and the command ends.
  step send(size_t i) {
    next_ = i;
    if (i >= requests_.size()) {
      line("ok");
      return finish();
    }
    const request& r = requests_[i];
    // Device types 10 and 12 end an image with their own subcommands.
    uint8_t sub = r.sub;
    // device_type_ comes from start; only image requests are remapped.
    if (r.cmd == CMD_IMAGE && (device_type_ == 10 || device_type_ == 12)) {
      if (sub == SUB_IMAGE_SUMS) sub = SUB_IMAGE_SUMS_NEW;
      if (sub == SUB_IMAGE_VALUE) sub = SUB_IMAGE_VALUE_NEW;
    }
    return send_frame(r.cmd, sub, r.args, r.group, r.index);
  }
  step frame(const std::vector<uint8_t>& p) override {
    // Only the command byte of the answer is checked, so any acknowledgement moves on to the next
    // request.
    if (p[5] == CMD_ACK) return send(next_ + 1);
    if (p[5] == CMD_ERROR && p.size() >= 7) return fail(device_error(p[6]));
    return fail("bad answer from device");
  }
  size_t next_ = 0;
};

// writecfg: deletion blocks ("item: 65535," 4k "," k headers) become k delete records, then
// every configuration record is written, each acknowledged before the next.
class write_config : public acknowledged_frames {
  // Example: a delete item with Len 8 becomes two delete requests of 4 bytes each, while a delete
  // item with Len 6 is refused.
  bool take_item(const std::vector<std::string>& f) override {
    uint32_t pid;
    std::vector<uint8_t> data;
    if (!record_fields(f, pid, data)) return false;
    if (pid == DELETE_PID) {
      if (data.size() % 4 != 0) return false;
      for (size_t i = 0; i < data.size(); i += 4)
        add(DELETE_PID, std::vector<uint8_t>(data.begin() + i, data.begin() + i + 4));
    } else {
      add(static_cast<uint16_t>(pid), data);
    }
    return true;
  }
  // The request arguments are pid, data length (both little-endian 16-bit) and then the data.
  void add(uint16_t pid, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> args;
    put16(args, pid);
    put16(args, static_cast<uint32_t>(data.size()));
    args.insert(args.end(), data.begin(), data.end());
    requests_.push_back({CMD_WRITE, SUB_WRITE_RECORD, 1, 1, std::move(args)});
  }
};

// writefirm: image blocks ("item: " b ",256,") and the trailer with sums (65535) or with a
// list value (65534).
class write_firmware : public acknowledged_frames {
  bool take_item(const std::vector<std::string>& f) override {
    uint32_t pid;
    std::vector<uint8_t> data;
    if (!record_fields(f, pid, data)) return false;
    // Both trailers must carry exactly 6 data bytes.
    if (pid == TRAILER_SUMS || pid == TRAILER_VALUE) {
      if (data.size() != 6) return false;
      requests_.push_back(
          {CMD_IMAGE, pid == TRAILER_SUMS ? SUB_IMAGE_SUMS : SUB_IMAGE_VALUE, 1, 1, data});
      return true;
    }
    // Block numbers start at 1. Example: pid 1 gives subcommand SUB_IMAGE_GROUP0 with index 1, and
    // pid 249 gives SUB_IMAGE_GROUP0 + 1 with index 1, because a group holds IMAGE_GROUP (248)
    // blocks.
    if (pid == 0 || pid > 0x10000 || data.size() != IMAGE_BLOCK) return false;
    uint32_t n = pid - 1;
    requests_.push_back({CMD_IMAGE, static_cast<uint8_t>(SUB_IMAGE_GROUP0 + n / IMAGE_GROUP),
                         IMAGE_GROUP, static_cast<uint8_t>(n % IMAGE_GROUP + 1), data});
    return true;
  }
};

// bindata IMEI,k,j,C,B,a with k block items of one type: one ACCESSORY_BLOCKS message.
class bin_data : public relay_command {
 public:
  explicit bin_data(const tp::accessory_blocks& head) : blocks_(head) {}

 private:
  bool take_item(const std::vector<std::string>& f) override {
    uint32_t type;
    std::vector<uint8_t> data;
    if (!record_fields(f, type, data) || data.size() != tp::ACCESSORY_BLOCK) return false;
    // The first item sets the block type; the type of each later item is read but not compared
    // with it.
    if (blocks_.data.empty()) blocks_.block_type = static_cast<uint16_t>(type);
    blocks_.data.insert(blocks_.data.end(), data.begin(), data.end());
    return true;
  }
  step first() override {
    // Each message takes the next tag, so the accessory answer is matched by this tag.
    blocks_.tag = ++tag_;
    return send_message(tp::build(blocks_));
  }
  step accessory(const tp::accessory_answer& a) override {
    // Any accessory answer with the awaited tag ends the command with "ok" and the number of
    // blocks the tracker accepted.
    line("ok");
    line("item: " + std::to_string(a.accepted));
    return finish();
  }
  tp::accessory_blocks blocks_;
};

// getparam IMEI,id and setparam IMEI,id,v1,v2,v3,v4.
class param_command : public relay_command {
 public:
  param_command(bool set, const tp::param_request& r) : set_(set), request_(r) {}

 private:
  bool take_item(const std::vector<std::string>&) override { return false; }
  step first() override {
    // For a get, build writes only the tag and the id; the values travel only with a set.
    request_.tag = ++tag_;
    return send_message(tp::build(set_ ? tp::S_SET_PARAM : tp::S_GET_PARAM, request_));
  }
  step param(const tp::param_answer& a) override {
    // A zero result fails the command. A get lists the four values it received, while a set lists
    // only the id.
    if (!a.result) return fail("parameter refused by device");
    line("ok");
    std::string item = "item: " + std::to_string(a.id);
    if (!set_)
      for (uint32_t v : a.values) item += "," + std::to_string(v);
    line(item);
    return finish();
  }
  bool set_;
  tp::param_request request_;
};

}  // namespace

// Each byte becomes two uppercase hex digits. Example: pid 7, len 2 and the bytes 0A FF give
// "item: 7,2,0AFF".
std::string record_item(uint16_t pid, uint16_t len, const uint8_t* data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "item: " + std::to_string(pid) + "," + std::to_string(len) + ",";
  for (uint16_t i = 0; i < len; ++i) {
    s.push_back(digits[data[i] >> 4]);
    s.push_back(digits[data[i] & 15]);
  }
  return s;
}

std::unique_ptr<relay_command> relay_command::parse(const std::string& word,
                                                    const std::string& args, std::string& error) {
  std::vector<std::string> f = split(args);
  std::unique_ptr<relay_command> c;
  uint32_t n[6] = {};
  // n[0] receives the first number after the IMEI. The field count must also equal from + count,
  // so a line with extra fields is refused.
  auto numbers = [&](size_t from, size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (from + i >= f.size() || !number(f[from + i], n[i])) return false;
    return f.size() == from + count;
  };
  if (word == "data" || word == "readcfg" || word == "readfirm" || word == "readstat") {
    if (f.size() != 1) {
      error = "usage " + word + " IMEI";
      return nullptr;
    }
    if (word == "data") c = std::make_unique<read_records>(SUB_LIVE, "");
    if (word == "readcfg") c = std::make_unique<read_records>(SUB_CONFIG, "configuration: ");
    if (word == "readfirm") c = std::make_unique<read_records>(SUB_FIRMWARE_INFO, "firmware: ");
    if (word == "readstat") c = std::make_unique<read_records>(SUB_STATUS, "status: ");
  } else if (word == "writecfg" || word == "writefirm") {
    // N is the number of item lines to follow, and it may not exceed RELAY_MAX_ITEMS.
    if (!numbers(1, 1) || n[0] > RELAY_MAX_ITEMS) {
      error = "usage " + word + " IMEI,N";
      return nullptr;
    }
    if (word == "writecfg")
      c = std::make_unique<write_config>();
    else
      c = std::make_unique<write_firmware>();
    c->items_expected_ = n[0];
  } else if (word == "bindata") {
    // K must be 1 or tp::MAX_ACCESSORY_BLOCKS, and the accessory number must fit in a byte. K is
    // also the number of block items expected.
    if (!numbers(1, 5) || (n[0] != 1 && n[0] != tp::MAX_ACCESSORY_BLOCKS) || n[4] > 255) {
      error = "usage bindata IMEI,K,BLOCK,CHECK,TOTAL,ACCESSORY";
      return nullptr;
    }
    tp::accessory_blocks head;
    head.form = static_cast<uint8_t>(n[0]);
    head.first = n[1];
    head.check = n[2];
    head.total = n[3];
    head.accessory = static_cast<uint8_t>(n[4]);
    c = std::make_unique<bin_data>(head);
    c->items_expected_ = n[0];
  } else if (word == "getparam" || word == "setparam") {
    bool set = word == "setparam";
    // A set reads the ID and four values (5 numbers), while a get reads only the ID.
    if (!numbers(1, set ? 5 : 1)) {
      error = set ? "usage setparam IMEI,ID,V1,V2,V3,V4" : "usage getparam IMEI,ID";
      return nullptr;
    }
    tp::param_request r;
    r.id = n[0];
    for (int i = 0; i < 4; ++i) r.values[i] = set ? n[i + 1] : 0;
    c = std::make_unique<param_command>(set, r);
  } else {
    error = "unknown command";
    return nullptr;
  }
  // Every branch that reaches this point has checked the field count, so f[0], the IMEI, exists.
  c->imei_ = f[0];
  return c;
}

bool relay_command::add_item(const std::string& text) {
  // A line without the "item: " prefix, or whose fields the command refuses, marks the command
  // bad. The mark stays, so every later line also returns false and start answers "bad item". Good
  // and bad lines alike count toward items_complete.
  std::string rest = text.compare(0, 6, "item: ") == 0 ? text.substr(6) : std::string();
  ++items_received_;
  if (rest.empty() || !take_item(split(rest))) bad_item_ = true;
  return !bad_item_;
}

relay_command::step relay_command::start(uint16_t first_tag, int device_type) {
  // Example: a first_tag of 0 wraps tag_ to 65535, and the first message then carries tag 0.
  tag_ = static_cast<uint16_t>(first_tag - 1);  // every message takes the next tag
  device_type_ = device_type;
  if (bad_item_ || !items_complete()) return fail("bad item");
  return first();
}

relay_command::step relay_command::on_frame(const tp::frame_answer& a) {
  // An answer that comes after the command is done, or that carries another tag, gives an empty
  // step that is not done.
  if (done_ || a.tag != tag_) return {};
  if (!tracker_answer(a.payload)) return fail("bad answer from device");
  return frame(a.payload);
}

relay_command::step relay_command::on_param(const tp::param_answer& a) {
  if (done_ || a.tag != tag_) return {};
  return param(a);
}

relay_command::step relay_command::on_accessory(const tp::accessory_answer& a) {
  if (done_ || a.tag != tag_) return {};
  return accessory(a);
}

relay_command::step relay_command::send_frame(uint8_t cmd, uint8_t sub,
                                              const std::vector<uint8_t>& args, uint8_t group,
                                              uint8_t index) {
  // The sequence byte wraps at 256. The tag is advanced before the message is built, so tag_ names
  // the answer being awaited.
  std::vector<uint8_t> payload = {group, index, FIXED, ORIGIN_MANAGER, seq_++, cmd, sub};
  payload.insert(payload.end(), args.begin(), args.end());
  return send_message(tp::build(tp::frame_request{++tag_, payload}));
}

relay_command::step relay_command::send_message(std::vector<uint8_t> wire) {
  step s;
  s.send = std::move(wire);
  return s;
}

relay_command::step relay_command::fail(const std::string& text) {
  // An error still ends the command normally, with one "error: ..." line as its answer.
  line("error: " + text);
  return finish();
}

relay_command::step relay_command::finish() {
  done_ = true;
  step s;
  s.done = true;
  return s;
}

void relay_command::line(const std::string& text) {
  answer_ += text + kEol;
}
