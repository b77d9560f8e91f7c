/*
 * Encodes and decodes the tracker link. Each message is a two-byte magic, a type byte, a
 * little-endian 16-bit body length, the body, and a CRC that covers the type, the length and the
 * body. reader cuts messages out of a byte stream, and writer and body_reader put and take
 * little-endian fields and length-prefixed texts. Each message has a parse that checks its type
 * and field limits, and a build that writes the same fields in the same order. A short read in
 * body_reader is a sticky failure, so each parse reads all of its fields and checks ok() once at
 * the end.
 */
#include "comm/TrackerProtocol.h"

#include <string.h>

namespace tp {

// The CRC-16 polynomial 0x1021 with start value 0xFFFF, worked most significant bit first and with
// no final XOR (the CRC-16/CCITT-FALSE parameters).
uint16_t crc16(const uint8_t* data, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
    for (int b = 0; b < 8; ++b)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

std::vector<uint8_t> encode(uint8_t type, const std::vector<uint8_t>& body) {
  // A longer body is cut to MAX_BODY, and the length field gives the cut size, so the message
  // stays well formed.
  size_t n = body.size() > size_t{MAX_BODY} ? size_t{MAX_BODY} : body.size();
  std::vector<uint8_t> out;
  out.reserve(n + HEADER_SIZE + TRAILER_SIZE);
  out.push_back(MAGIC0);
  out.push_back(MAGIC1);
  out.push_back(type);
  out.push_back(static_cast<uint8_t>(n & 0xFF));
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.insert(out.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
  // The CRC starts at the type byte (offset 2) and covers those 3 header bytes plus the n body
  // bytes, the same range feed checks.
  uint16_t crc = crc16(out.data() + 2, n + 3);
  out.push_back(static_cast<uint8_t>(crc & 0xFF));
  out.push_back(static_cast<uint8_t>(crc >> 8));
  return out;
}

// Appends the new bytes to the pending ones and takes out every whole message, leaving a partial
// message for the next call. A bad magic, an over-long length or a CRC mismatch breaks the reader
// for good: buffered bytes are dropped, and every later call returns false at once. Messages
// already added to out during the failing call stay there.
bool reader::feed(const uint8_t* data, size_t n, std::vector<message>& out) {
  if (broken_) return false;
  pending_.insert(pending_.end(), data, data + n);
  size_t pos = 0;
  while (pending_.size() - pos >= HEADER_SIZE) {
    const uint8_t* h = pending_.data() + pos;
    size_t len = h[3] | (h[4] << 8);
    if (h[0] != MAGIC0 || h[1] != MAGIC1 || len > MAX_BODY) {
      broken_ = true;
      break;
    }
    size_t whole = HEADER_SIZE + len + TRAILER_SIZE;
    // The rest of this message has not arrived yet, so it waits in pending_ from pos onward.
    if (pending_.size() - pos < whole) break;
    uint16_t crc = static_cast<uint16_t>(h[HEADER_SIZE + len] | (h[HEADER_SIZE + len + 1] << 8));
    if (crc != crc16(h + 2, len + 3)) {
      broken_ = true;
      break;
    }
    message m;
    m.type = h[2];
    m.body.assign(h + HEADER_SIZE, h + HEADER_SIZE + len);
    out.push_back(std::move(m));
    pos += whole;
  }
  if (broken_) {
    pending_.clear();
    return false;
  }
  // Consumed bytes are erased once per call, after the loop, not after each message.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
  return true;
}

writer& writer::u8(uint32_t v) {
  out_.push_back(static_cast<uint8_t>(v & 0xFF));
  return *this;
}
// Little-endian: u16 writes the low byte first, and u32 writes its low half first through u16.
writer& writer::u16(uint32_t v) {
  return u8(v).u8(v >> 8);
}
writer& writer::u32(uint32_t v) {
  return u16(v & 0xFFFF).u16(v >> 16);
}
writer& writer::text(const std::string& s) {
  // One length byte comes first, so text longer than 255 bytes is cut to 255.
  size_t n = s.size() > 255 ? 255 : s.size();
  u8(static_cast<uint32_t>(n));
  return bytes(reinterpret_cast<const uint8_t*>(s.data()), n);
}
writer& writer::bytes(const uint8_t* p, size_t n) {
  out_.insert(out_.end(), p, p + n);
  return *this;
}

bool body_reader::need(size_t k) {
  // The test is written as n_ - pos_ < k so that pos_ + k cannot overflow. Once bad_ is set it
  // stays set.
  if (bad_ || n_ - pos_ < k) {
    bad_ = true;
    return false;
  }
  return true;
}
uint8_t body_reader::u8() {
  // After a failure each read returns 0 and consumes nothing.
  if (!need(1)) return 0;
  return p_[pos_++];
}
uint16_t body_reader::u16() {
  if (!need(2)) return 0;
  uint16_t v = static_cast<uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}
uint32_t body_reader::u32() {
  if (!need(4)) return 0;
  uint32_t v = p_[pos_] | (p_[pos_ + 1] << 8) | (p_[pos_ + 2] << 16) |
               (static_cast<uint32_t>(p_[pos_ + 3]) << 24);
  pos_ += 4;
  return v;
}
std::string body_reader::text(size_t max) {
  size_t n = u8();
  // A length above max fails the reader, and need then returns false, so the text comes back
  // empty.
  if (n > max) fail();
  if (!need(n)) return std::string();
  const char* s = reinterpret_cast<const char*>(p_ + pos_);
  pos_ += n;
  // Example: the three bytes 'A', 0, 'B' give "A", but all three bytes are consumed.
  return std::string(s, strnlen(s, n));  // a zero byte ends the text
}
std::vector<uint8_t> body_reader::bytes(size_t n) {
  if (!need(n)) return {};
  std::vector<uint8_t> v(p_ + pos_, p_ + pos_ + n);
  pos_ += n;
  return v;
}

namespace {

bool is(const message& m, uint8_t type) {
  return m.type == type;
}

// A length-prefixed data field of at most `max` bytes.
std::vector<uint8_t> sized(body_reader& r, size_t max) {
  // A 16-bit length prefix comes first; a length above max fails the reader before any data is
  // taken.
  size_t n = r.u16();
  if (n > max) {
    r.fail();
    return {};
  }
  return r.bytes(n);
}

void put_device_fields(writer& w, int32_t version, const std::string& vin, const std::string& vrn,
                       const std::string& tachofw, int32_t status, uint32_t crcc) {
  // Login and device update share this layout, and parse reads it back in this order.
  w.u32(static_cast<uint32_t>(version)).text(vin).text(vrn).text(tachofw);
  w.u32(static_cast<uint32_t>(status)).u32(crcc);
}

}  // namespace

// ---- Tracker to server ----

bool parse(const message& m, login& o) {
  if (!is(m, T_LOGIN)) return false;
  body_reader r(m.body);
  o.version = r.u8();
  // The protocol version is one byte, and a login with an empty IMEI is refused.
  o.imei = r.text(IMEI_MAX);
  o.dscr = r.text(DSCR_MAX);
  o.ccid = r.text(CCID_MAX);
  o.fw_version = r.i32();
  o.vin = r.text(VIN_MAX);
  o.vrn = r.text(VRN_MAX);
  o.tachofw = r.text(TACHOFW_MAX);
  o.status = r.i32();
  o.crcc = r.u32();
  return r.ok() && !o.imei.empty();
}

bool parse(const message& m, device_update& o) {
  if (!is(m, T_DEVICE_UPDATE)) return false;
  body_reader r(m.body);
  o.fw_version = r.i32();
  o.vin = r.text(VIN_MAX);
  o.vrn = r.text(VRN_MAX);
  o.tachofw = r.text(TACHOFW_MAX);
  o.status = r.i32();
  o.crcc = r.u32();
  return r.ok();
}

bool parse(const message& m, location& o) {
  if (!is(m, T_LOCATION)) return false;
  body_reader r(m.body);
  o.seqno = r.u32();
  o.event = r.u32();
  // The item count is one byte, so there are at most 255 items. Each item value is 1 to
  // MAX_ITEM_VALUE bytes long, and the loop stops at the first failure.
  size_t count = r.u8();
  o.items.clear();
  for (size_t i = 0; i < count && r.ok(); ++i) {
    location_item it;
    it.id = r.u16();
    size_t n = r.u8();
    if (n == 0 || n > MAX_ITEM_VALUE) r.fail();
    it.value = r.bytes(n);
    o.items.push_back(std::move(it));
  }
  // A location with sequence number 0 is refused.
  return r.ok() && o.seqno != 0;
}

bool parse(const message& m, reply& o) {
  if (!is(m, T_REPLY)) return false;
  body_reader r(m.body);
  o.outbox_id = r.u32();
  o.type = r.u16();
  o.data = sized(r, MAX_DATA);
  return r.ok();
}

bool parse(const message& m, command_result& o) {
  if (!is(m, T_COMMAND_RESULT)) return false;
  body_reader r(m.body);
  o.outbox_id = r.u32();
  o.outcome = r.u8();
  return r.ok();
}

bool parse(const message& m, relay& o) {
  if (!is(m, T_RELAY)) return false;
  body_reader r(m.body);
  o.key = r.u32();
  o.kind = r.u32();
  o.data = sized(r, MAX_DATA);
  // A relay with empty data is refused.
  return r.ok() && !o.data.empty();
}

bool parse(const message& m, block& o) {
  // Tacho, digital and file blocks share one layout. Only file blocks must have a nonzero count,
  // an index below it and some data.
  if (!is(m, T_TACHO_BLOCK) && !is(m, T_DIGI_BLOCK) && !is(m, T_FILE_BLOCK)) return false;
  body_reader r(m.body);
  o.key = r.u32();
  o.index = r.u16();
  o.count = r.u16();
  o.data = sized(r, BLOCK_SIZE);
  if (is(m, T_FILE_BLOCK) && (o.count == 0 || o.index >= o.count || o.data.empty())) r.fail();
  return r.ok();
}

bool parse(const message& m, file_begin& o) {
  if (!is(m, T_FILE_BEGIN)) return false;
  body_reader r(m.body);
  o.size = r.u32();
  o.crcc1 = r.u32();
  o.crcc2 = r.u32();
  o.name = r.text(FILE_NAME_MAX);
  o.dscr = r.text(FILE_DSCR_MAX);
  // A name with a slash, ".", ".." or nothing at all is refused, so it is a single path component.
  if (o.name.empty() || o.name.find('/') != std::string::npos || o.name == "." || o.name == "..")
    r.fail();
  return r.ok();
}

bool parse(const message& m, chunk_request& o) {
  body_reader r(m.body);
  // A firmware chunk request carries a type word, and a keylist request does not; the keylist's
  // type is set to 0.
  if (is(m, T_FIRMWARE_CHUNK)) {
    o.number = r.u32();
    o.type = r.u32();
  } else if (is(m, T_KEYLIST_CHUNK)) {
    o.number = r.u32();
    o.type = 0;
  } else {
    return false;
  }
  o.index = r.u32();
  return r.ok();
}

bool parse(const message& m, peer_check& o) {
  if (!is(m, T_PEER_CHECK)) return false;
  body_reader r(m.body);
  o.kind = r.u16();
  std::vector<uint8_t> a = r.bytes(6);
  // The address is copied only when all six bytes were read.
  if (r.ok()) memcpy(o.address, a.data(), 6);
  return r.ok();
}

bool parse_kind(const message& m, uint32_t& kind) {
  if (!is(m, T_KIND_INFO)) return false;
  body_reader r(m.body);
  kind = r.u32();
  return r.ok();
}

bool parse(const message& m, frame_answer& o) {
  if (!is(m, T_FRAME_ANSWER)) return false;
  body_reader r(m.body);
  o.tag = r.u16();
  // The payload is the rest of the body after the tag, and its size must lie between
  // MIN_FRAME_PAYLOAD and MAX_FRAME_PAYLOAD.
  size_t n = r.left();
  if (n < MIN_FRAME_PAYLOAD || n > MAX_FRAME_PAYLOAD) r.fail();
  o.payload = r.bytes(n);
  return r.ok();
}

bool parse(const message& m, param_answer& o) {
  if (!is(m, T_PARAM_ANSWER)) return false;
  body_reader r(m.body);
  o.tag = r.u16();
  o.result = r.u8();
  o.id = r.u32();
  // Exactly one 32-bit word is read for each element of the fixed values array.
  for (uint32_t& v : o.values) v = r.u32();
  return r.ok();
}

bool parse(const message& m, accessory_answer& o) {
  if (!is(m, T_ACCESSORY_ANSWER)) return false;
  body_reader r(m.body);
  o.tag = r.u16();
  o.accepted = r.u8();
  return r.ok();
}

std::vector<uint8_t> build(const login& v) {
  writer w;
  // The fields are written in the order parse(login) reads them.
  w.u8(v.version).text(v.imei).text(v.dscr).text(v.ccid);
  put_device_fields(w, v.fw_version, v.vin, v.vrn, v.tachofw, v.status, v.crcc);
  return encode(T_LOGIN, w.take());
}

std::vector<uint8_t> build(const device_update& v) {
  writer w;
  put_device_fields(w, v.fw_version, v.vin, v.vrn, v.tachofw, v.status, v.crcc);
  return encode(T_DEVICE_UPDATE, w.take());
}

std::vector<uint8_t> build(const location& v) {
  writer w;
  // The item count and each value's length take one byte each, as parse reads them.
  w.u32(v.seqno).u32(v.event).u8(static_cast<uint32_t>(v.items.size()));
  for (const location_item& it : v.items)
    w.u16(it.id).u8(static_cast<uint32_t>(it.value.size())).bytes(it.value);
  return encode(T_LOCATION, w.take());
}

std::vector<uint8_t> build(const reply& v) {
  writer w;
  w.u32(v.outbox_id).u16(v.type).u16(static_cast<uint32_t>(v.data.size())).bytes(v.data);
  return encode(T_REPLY, w.take());
}

std::vector<uint8_t> build(const command_result& v) {
  return encode(T_COMMAND_RESULT, writer().u32(v.outbox_id).u8(v.outcome).take());
}

std::vector<uint8_t> build(const relay& v) {
  writer w;
  w.u32(v.key).u32(v.kind).u16(static_cast<uint32_t>(v.data.size())).bytes(v.data);
  return encode(T_RELAY, w.take());
}

// The caller passes the block type, because tacho, digital and file blocks share this layout.
std::vector<uint8_t> build(uint8_t type, const block& v) {
  writer w;
  w.u32(v.key).u16(v.index).u16(v.count).u16(static_cast<uint32_t>(v.data.size())).bytes(v.data);
  return encode(type, w.take());
}

std::vector<uint8_t> build(const file_begin& v) {
  writer w;
  w.u32(v.size).u32(v.crcc1).u32(v.crcc2).text(v.name).text(v.dscr);
  return encode(T_FILE_BEGIN, w.take());
}

std::vector<uint8_t> build(uint8_t type, const chunk_request& v) {
  writer w;
  w.u32(v.number);
  // The type word is written only for firmware chunk requests, matching parse.
  if (type == T_FIRMWARE_CHUNK) w.u32(v.type);
  w.u32(v.index);
  return encode(type, w.take());
}

std::vector<uint8_t> build(const frame_answer& v) {
  return encode(T_FRAME_ANSWER, writer().u16(v.tag).bytes(v.payload).take());
}

std::vector<uint8_t> build(const param_answer& v) {
  writer w;
  w.u16(v.tag).u8(v.result).u32(v.id);
  for (uint32_t x : v.values) w.u32(x);
  return encode(T_PARAM_ANSWER, w.take());
}

std::vector<uint8_t> build(const accessory_answer& v) {
  return encode(T_ACCESSORY_ANSWER, writer().u16(v.tag).u8(v.accepted).take());
}

std::vector<uint8_t> build_nop() {
  // A keep-alive has an empty body, so it is five header bytes and the CRC.
  return encode(T_NOP, {});
}

// ---- Server to tracker ----

std::vector<uint8_t> build(const login_answer& v) {
  writer w;
  // The login answer is result, version, device id, UDP mode, sequence number and keep-alive, in
  // the order parse reads them back.
  w.u8(v.result).u8(v.version).u32(v.device_id).u32(v.udpmode).u32(v.seqno).u16(v.keepalive);
  return encode(S_LOGIN_ANSWER, w.take());
}

std::vector<uint8_t> build(const ack& v) {
  return encode(S_ACK, writer().u8(v.of).u32(v.ref).u8(v.result).take());
}

std::vector<uint8_t> build(const file_position& v) {
  return encode(S_FILE_POSITION, writer().u32(v.file_id).u32(v.position).u8(v.result).take());
}

std::vector<uint8_t> build(const chunk& v) {
  writer w;
  w.u8(v.of).u16(v.index).u16(static_cast<uint32_t>(v.data.size())).bytes(v.data);
  return encode(S_CHUNK, w.take());
}

std::vector<uint8_t> build_peer_answer(uint32_t result) {
  return encode(S_PEER_ANSWER, writer().u32(result).take());
}

std::vector<uint8_t> build_kind_answer(const uint32_t words[4]) {
  return encode(S_KIND_ANSWER,
                writer().u32(words[0]).u32(words[1]).u32(words[2]).u32(words[3]).take());
}

std::vector<uint8_t> build_nop_answer() {
  return encode(S_NOP_ANSWER, {});
}

std::vector<uint8_t> build_udp_mode(uint32_t mode) {
  return encode(S_UDP_MODE, writer().u32(mode).take());
}

std::vector<uint8_t> build(const command& v) {
  writer w;
  w.u32(v.outbox_id).u16(v.code).u16(static_cast<uint32_t>(v.payload.size())).bytes(v.payload);
  return encode(S_COMMAND, w.take());
}

std::vector<uint8_t> build(const data_message& v) {
  writer w;
  w.u32(v.key).u32(v.kind).u16(static_cast<uint32_t>(v.data.size())).bytes(v.data);
  return encode(S_DATA, w.take());
}

std::vector<uint8_t> build(const frame_request& v) {
  return encode(S_FRAME_REQUEST, writer().u16(v.tag).bytes(v.payload).take());
}

std::vector<uint8_t> build(uint8_t type, const param_request& v) {
  writer w;
  w.u16(v.tag).u32(v.id);
  // A get request carries only the tag and the id.
  if (type == S_SET_PARAM)
    for (uint32_t x : v.values) w.u32(x);
  return encode(type, w.take());
}

std::vector<uint8_t> build(const accessory_blocks& v) {
  writer w;
  w.u16(v.tag).u8(v.form).u32(v.first).u32(v.check).u32(v.total).u8(v.accessory);
  // The block count byte is the data size divided by ACCESSORY_BLOCK, and parse reads that many
  // blocks of ACCESSORY_BLOCK bytes each.
  w.u16(v.block_type).u8(static_cast<uint32_t>(v.data.size() / ACCESSORY_BLOCK)).bytes(v.data);
  return encode(S_ACCESSORY_BLOCKS, w.take());
}

std::vector<uint8_t> build(const error_message& v) {
  return encode(S_ERROR, writer().u8(v.of).u8(v.code).take());
}

bool parse(const message& m, login_answer& o) {
  if (!is(m, S_LOGIN_ANSWER)) return false;
  body_reader r(m.body);
  o.result = r.u8();
  o.version = r.u8();
  o.device_id = r.u32();
  o.udpmode = r.u32();
  o.seqno = r.u32();
  o.keepalive = r.u16();
  return r.ok();
}

bool parse(const message& m, ack& o) {
  if (!is(m, S_ACK)) return false;
  body_reader r(m.body);
  o.of = r.u8();
  o.ref = r.u32();
  o.result = r.u8();
  return r.ok();
}

bool parse(const message& m, file_position& o) {
  if (!is(m, S_FILE_POSITION)) return false;
  body_reader r(m.body);
  o.file_id = r.u32();
  o.position = r.u32();
  o.result = r.u8();
  return r.ok();
}

bool parse(const message& m, chunk& o) {
  if (!is(m, S_CHUNK)) return false;
  body_reader r(m.body);
  o.of = r.u8();
  o.index = r.u16();
  o.data = sized(r, BLOCK_SIZE);
  return r.ok();
}

bool parse(const message& m, command& o) {
  if (!is(m, S_COMMAND)) return false;
  body_reader r(m.body);
  o.outbox_id = r.u32();
  o.code = r.u16();
  o.payload = sized(r, MAX_DATA);
  return r.ok();
}

bool parse(const message& m, data_message& o) {
  if (!is(m, S_DATA)) return false;
  body_reader r(m.body);
  o.key = r.u32();
  o.kind = r.u32();
  o.data = sized(r, MAX_DATA);
  return r.ok();
}

bool parse(const message& m, frame_request& o) {
  if (!is(m, S_FRAME_REQUEST)) return false;
  body_reader r(m.body);
  o.tag = r.u16();
  size_t n = r.left();
  // A frame request needs one payload byte more than the smallest frame answer.
  if (n < MIN_FRAME_PAYLOAD + 1 || n > MAX_FRAME_PAYLOAD) r.fail();
  o.payload = r.bytes(n);
  return r.ok();
}

bool parse(const message& m, param_request& o) {
  if (!is(m, S_GET_PARAM) && !is(m, S_SET_PARAM)) return false;
  body_reader r(m.body);
  o.tag = r.u16();
  o.id = r.u32();
  // For a get, the values are set to 0 without reading anything.
  for (uint32_t& v : o.values) v = is(m, S_SET_PARAM) ? r.u32() : 0;
  return r.ok();
}

bool parse(const message& m, accessory_blocks& o) {
  if (!is(m, S_ACCESSORY_BLOCKS)) return false;
  body_reader r(m.body);
  o.tag = r.u16();
  o.form = r.u8();
  o.first = r.u32();
  o.check = r.u32();
  o.total = r.u32();
  o.accessory = r.u8();
  o.block_type = r.u16();
  size_t k = r.u8();
  // The block count must be between 1 and MAX_ACCESSORY_BLOCKS, and the data must hold that many
  // whole blocks.
  if (k == 0 || k > MAX_ACCESSORY_BLOCKS) r.fail();
  o.data = r.bytes(k * ACCESSORY_BLOCK);
  return r.ok();
}

bool parse(const message& m, error_message& o) {
  if (!is(m, S_ERROR)) return false;
  body_reader r(m.body);
  o.of = r.u8();
  o.code = r.u8();
  return r.ok();
}

bool parse_udp_mode(const message& m, uint32_t& mode) {
  if (!is(m, S_UDP_MODE)) return false;
  body_reader r(m.body);
  mode = r.u32();
  return r.ok();
}

}  // namespace tp
