// Bytes from a tracker connection: cut into messages, every message through every parser of
// its direction, and the relayed command answers through a running configuration read and
// write. The first byte chooses the piece size of the reads (low four bits) and what the rest
// is: raw connection bytes (0x80 clear), or a series of messages, each a type byte, a 2-byte
// little-endian body length and the body, that are sent with correct magic, length and check
// value (0x80 set), so that random bodies get past the framing to the parsers.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "comm/RelayCommand.h"
#include "comm/TrackerProtocol.h"

namespace {

const uint8_t FRAMED_MODE = 0x80;

std::vector<uint8_t> framed_stream(const uint8_t* data, size_t size) {
  std::vector<uint8_t> stream;
  size_t at = 0;
  while (at + 3 <= size) {
    uint8_t type = data[at];
    size_t claimed = (data[at + 1] | (data[at + 2] << 8)) % (tp::MAX_BODY + 1);
    at += 3;
    size_t n = claimed < size - at ? claimed : size - at;
    std::vector<uint8_t> wire = tp::encode(type, std::vector<uint8_t>(data + at, data + at + n));
    stream.insert(stream.end(), wire.begin(), wire.end());
    at += n;
  }
  return stream;
}

std::vector<uint8_t> input_stream(const uint8_t* data, size_t size) {
  if (data[0] & FRAMED_MODE) return framed_stream(data + 1, size - 1);
  return std::vector<uint8_t>(data + 1, data + size);
}

void parse_all(const tp::message& m) {
  tp::login l;
  tp::device_update u;
  tp::location loc;
  tp::reply r;
  tp::command_result c;
  tp::relay rl;
  tp::block b;
  tp::file_begin f;
  tp::chunk_request ch;
  tp::peer_check p;
  tp::param_answer pa;
  tp::accessory_answer aa;
  uint32_t kind;
  if (tp::parse(m, l) && l.imei.size() > tp::IMEI_MAX) abort();
  tp::parse(m, u);
  if (tp::parse(m, loc))
    for (const auto& it : loc.items)
      if (it.value.empty() || it.value.size() > tp::MAX_ITEM_VALUE) abort();
  tp::parse(m, r);
  tp::parse(m, c);
  tp::parse(m, rl);
  if (tp::parse(m, b) && b.data.size() > tp::BLOCK_SIZE) abort();
  if (tp::parse(m, f) &&
      (f.name.size() > tp::FILE_NAME_MAX || f.name.find('/') != std::string::npos))
    abort();
  tp::parse(m, ch);
  tp::parse(m, p);
  tp::parse(m, pa);
  tp::parse(m, aa);
  tp::parse_kind(m, kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = data[0] % 16 + 1;
  std::vector<uint8_t> in = input_stream(data, size);
  tp::reader reader;
  std::vector<tp::message> got;
  for (size_t i = 0; i < in.size(); i += piece)
    if (!reader.feed(in.data() + i, in.size() - i < piece ? in.size() - i : piece, got)) break;
  // Whole messages with a correct check value never break the stream.
  if ((data[0] & FRAMED_MODE) && reader.broken()) abort();

  std::string error;
  auto read = relay_command::parse("readcfg", "1", error);
  auto write = relay_command::parse("writecfg", "1,1", error);
  write->add_item("item: 300,2,1027");
  read->start(1, 4);
  write->start(1, 12);
  for (const tp::message& m : got) {
    parse_all(m);
    tp::frame_answer a;
    if (!tp::parse(m, a)) continue;
    if (a.payload.size() < tp::MIN_FRAME_PAYLOAD) abort();
    a.tag = read->tag();
    read->on_frame(a);
    a.tag = write->tag();
    write->on_frame(a);
  }
  if (read->answer().size() > 1000000) abort();
  return 0;
}
