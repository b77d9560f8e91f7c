// The tracker protocol of docs/tracker-protocol.md without the socket: framing, the cutting of
// a byte stream into messages, and every message body in both directions. The library builds
// the server's side from it, the simulated trackers the tracker's side.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace tp {

enum : uint8_t { MAGIC0 = 0x52, MAGIC1 = 0x56, PROTOCOL_VERSION = 1 };
enum { HEADER_SIZE = 5, TRAILER_SIZE = 2, MAX_BODY = 2200 };
enum { LOCATION_WINDOW = 8, RETRY_DELAY_S = 5, MAX_ITEM_VALUE = 64, MAX_DATA = 1024 };
enum { BLOCK_SIZE = 256, ACCESSORY_BLOCK = 256, MAX_ACCESSORY_BLOCKS = 8 };
enum { MIN_FRAME_PAYLOAD = 6, MAX_FRAME_PAYLOAD = 507 };

// Text limits of the login and the device update.
enum { IMEI_MAX = 15, DSCR_MAX = 63, CCID_MAX = 20, VIN_MAX = 17, VRN_MAX = 13, TACHOFW_MAX = 15 };
enum { FILE_NAME_MAX = 12, FILE_DSCR_MAX = 226 };

// Message types, tracker to server.
enum : uint8_t {
  T_LOGIN = 0x01,
  T_DEVICE_UPDATE = 0x02,
  T_LOCATION = 0x03,
  T_REPLY = 0x04,
  T_COMMAND_RESULT = 0x05,
  T_RELAY = 0x06,
  T_TACHO_BLOCK = 0x07,
  T_DIGI_BLOCK = 0x08,
  T_FILE_BEGIN = 0x09,
  T_FILE_BLOCK = 0x0A,
  T_FIRMWARE_CHUNK = 0x0B,
  T_KEYLIST_CHUNK = 0x0C,
  T_PEER_CHECK = 0x0D,
  T_KIND_INFO = 0x0E,
  T_NOP = 0x0F,
  T_FRAME_ANSWER = 0x10,
  T_PARAM_ANSWER = 0x11,
  T_ACCESSORY_ANSWER = 0x12,
};

// Message types, server to tracker.
enum : uint8_t {
  S_LOGIN_ANSWER = 0x81,
  S_ACK = 0x82,
  S_FILE_POSITION = 0x83,
  S_CHUNK = 0x84,
  S_PEER_ANSWER = 0x85,
  S_KIND_ANSWER = 0x86,
  S_NOP_ANSWER = 0x87,
  S_COMMAND = 0x88,
  S_DATA = 0x89,
  S_FRAME_REQUEST = 0x8A,
  S_GET_PARAM = 0x8B,
  S_SET_PARAM = 0x8C,
  S_ACCESSORY_BLOCKS = 0x8D,
  S_ERROR = 0x8E,
  S_UDP_MODE = 0x8F,
};

enum : uint8_t { LOGIN_ACCEPTED = 0, LOGIN_REFUSED = 1, LOGIN_BAD_VERSION = 2 };
enum : uint8_t { ERR_UNKNOWN_TYPE = 1, ERR_MALFORMED = 2, ERR_NOT_LOGGED_IN = 3 };

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF.
uint16_t crc16(const uint8_t* data, size_t n);

struct message {
  uint8_t type = 0;
  std::vector<uint8_t> body;
};

// The whole message on the wire around a body (at most MAX_BODY bytes).
std::vector<uint8_t> encode(uint8_t type, const std::vector<uint8_t>& body);

// Cuts a byte stream into messages. After a framing error (wrong magic, length above
// MAX_BODY, wrong check value) it stays broken: the connection must be closed.
class reader {
 public:
  // Appends the complete messages in `data` to `out`; false once the stream is broken.
  bool feed(const uint8_t* data, size_t n, std::vector<message>& out);
  bool broken() const { return broken_; }

 private:
  std::vector<uint8_t> pending_;
  bool broken_ = false;
};

// Building a body field by field, little-endian.
class writer {
 public:
  writer& u8(uint32_t v);
  writer& u16(uint32_t v);
  writer& u32(uint32_t v);
  writer& text(const std::string& s);  // u8 count, then the bytes (cut to 255)
  writer& bytes(const uint8_t* p, size_t n);
  writer& bytes(const std::vector<uint8_t>& v) { return bytes(v.data(), v.size()); }
  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

// Reading a body field by field; any read past the end (or a text over its limit) sets the
// reader bad and returns zeros, so a parse checks ok() once at the end.
class body_reader {
 public:
  explicit body_reader(const std::vector<uint8_t>& body) : p_(body.data()), n_(body.size()) {}
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  int32_t i32() { return static_cast<int32_t>(u32()); }
  std::string text(size_t max);
  std::vector<uint8_t> bytes(size_t n);
  size_t left() const { return bad_ ? 0 : n_ - pos_; }
  bool ok() const { return !bad_; }
  void fail() { bad_ = true; }

 private:
  bool need(size_t k);
  const uint8_t* p_;
  size_t n_, pos_ = 0;
  bool bad_ = false;
};

// ---- Tracker to server ----

struct login {
  uint8_t version = PROTOCOL_VERSION;
  std::string imei, dscr, ccid;
  int32_t fw_version = 0;
  std::string vin, vrn, tachofw;
  int32_t status = 0;
  uint32_t crcc = 0;
};

struct device_update {
  int32_t fw_version = 0;
  std::string vin, vrn, tachofw;
  int32_t status = 0;
  uint32_t crcc = 0;
};

struct location_item {
  uint16_t id = 0;
  std::vector<uint8_t> value;
};

struct location {
  uint32_t seqno = 0;
  uint32_t event = 0;
  std::vector<location_item> items;
};

struct reply {
  uint32_t outbox_id = 0;
  uint16_t type = 0;
  std::vector<uint8_t> data;
};

struct command_result {
  uint32_t outbox_id = 0;
  uint8_t outcome = 0;
};

struct relay {
  uint32_t key = 0, kind = 0;
  std::vector<uint8_t> data;
};

struct block {  // TACHO_BLOCK, DIGI_BLOCK, FILE_BLOCK (key is the file id there)
  uint32_t key = 0;
  uint16_t index = 0, count = 0;
  std::vector<uint8_t> data;
};

struct file_begin {
  uint32_t size = 0, crcc1 = 0, crcc2 = 0;
  std::string name, dscr;
};

struct chunk_request {  // FIRMWARE_CHUNK (firmware, type, index), KEYLIST_CHUNK (list, index)
  uint32_t number = 0, type = 0, index = 0;
};

struct peer_check {
  uint16_t kind = 0;
  uint8_t address[6] = {};  // four address bytes, then the port little-endian
};

struct frame_answer {
  uint16_t tag = 0;
  std::vector<uint8_t> payload;
};

struct param_answer {
  uint16_t tag = 0;
  uint8_t result = 0;
  uint32_t id = 0;
  uint32_t values[4] = {};
};

struct accessory_answer {
  uint16_t tag = 0;
  uint8_t accepted = 0;
};

// Each parse is false for a malformed body (too short, a field beyond its limit).
bool parse(const message& m, login& out);
bool parse(const message& m, device_update& out);
bool parse(const message& m, location& out);
bool parse(const message& m, reply& out);
bool parse(const message& m, command_result& out);
bool parse(const message& m, relay& out);
bool parse(const message& m, block& out);  // TACHO_BLOCK, DIGI_BLOCK, FILE_BLOCK
bool parse(const message& m, file_begin& out);
bool parse(const message& m, chunk_request& out);  // FIRMWARE_CHUNK, KEYLIST_CHUNK
bool parse(const message& m, peer_check& out);
bool parse_kind(const message& m, uint32_t& kind);
bool parse(const message& m, frame_answer& out);
bool parse(const message& m, param_answer& out);
bool parse(const message& m, accessory_answer& out);

std::vector<uint8_t> build(const login& v);
std::vector<uint8_t> build(const device_update& v);
std::vector<uint8_t> build(const location& v);
std::vector<uint8_t> build(const reply& v);
std::vector<uint8_t> build(const command_result& v);
std::vector<uint8_t> build(const relay& v);
std::vector<uint8_t> build(uint8_t type, const block& v);  // TACHO/DIGI/FILE_BLOCK
std::vector<uint8_t> build(const file_begin& v);
std::vector<uint8_t> build(uint8_t type, const chunk_request& v);
std::vector<uint8_t> build(const frame_answer& v);
std::vector<uint8_t> build(const param_answer& v);
std::vector<uint8_t> build(const accessory_answer& v);
std::vector<uint8_t> build_nop();

// ---- Server to tracker ----

struct login_answer {
  uint8_t result = LOGIN_ACCEPTED;
  uint8_t version = PROTOCOL_VERSION;
  uint32_t device_id = 0, udpmode = 0, seqno = 0;
  uint16_t keepalive = 0;
};

struct ack {
  uint8_t of = 0;
  uint32_t ref = 0;
  uint8_t result = 0;
};

struct file_position {
  uint32_t file_id = 0, position = 0;
  uint8_t result = 0;
};

struct chunk {
  uint8_t of = 0;
  uint16_t index = 0;
  std::vector<uint8_t> data;
};

struct command {
  uint32_t outbox_id = 0;
  uint16_t code = 0;
  std::vector<uint8_t> payload;
};

struct data_message {
  uint32_t key = 0, kind = 0;
  std::vector<uint8_t> data;
};

struct frame_request {
  uint16_t tag = 0;
  std::vector<uint8_t> payload;
};

struct param_request {  // GET_PARAM (values unused) and SET_PARAM
  uint16_t tag = 0;
  uint32_t id = 0;
  uint32_t values[4] = {};
};

struct accessory_blocks {
  uint16_t tag = 0;
  uint8_t form = 1;
  uint32_t first = 0, check = 0, total = 0;
  uint8_t accessory = 0;
  uint16_t block_type = 0;
  std::vector<uint8_t> data;  // k × 256 bytes
};

struct error_message {
  uint8_t of = 0, code = 0;
};

std::vector<uint8_t> build(const login_answer& v);
std::vector<uint8_t> build(const ack& v);
std::vector<uint8_t> build(const file_position& v);
std::vector<uint8_t> build(const chunk& v);
std::vector<uint8_t> build_peer_answer(uint32_t result);
std::vector<uint8_t> build_kind_answer(const uint32_t words[4]);
std::vector<uint8_t> build_nop_answer();
std::vector<uint8_t> build_udp_mode(uint32_t mode);
std::vector<uint8_t> build(const command& v);
std::vector<uint8_t> build(const data_message& v);
std::vector<uint8_t> build(const frame_request& v);
std::vector<uint8_t> build(uint8_t type, const param_request& v);  // GET_PARAM, SET_PARAM
std::vector<uint8_t> build(const accessory_blocks& v);
std::vector<uint8_t> build(const error_message& v);

bool parse(const message& m, login_answer& out);
bool parse(const message& m, ack& out);
bool parse(const message& m, file_position& out);
bool parse(const message& m, chunk& out);
bool parse(const message& m, command& out);
bool parse(const message& m, data_message& out);
bool parse(const message& m, frame_request& out);
bool parse(const message& m, param_request& out);  // GET_PARAM, SET_PARAM
bool parse(const message& m, accessory_blocks& out);
bool parse(const message& m, error_message& out);
bool parse_udp_mode(const message& m, uint32_t& mode);

}  // namespace tp
