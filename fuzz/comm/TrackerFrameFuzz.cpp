// Bytes from a tracker connection: cut into messages (the first byte chooses the piece size),
// every message through every parser of its direction, and the relayed command answers through
// a running configuration read and write.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "comm/RelayCommand.h"
#include "comm/TrackerProtocol.h"

namespace {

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
  tp::reader reader;
  std::vector<tp::message> got;
  for (size_t i = 1; i < size; i += piece)
    if (!reader.feed(data + i, size - i < piece ? size - i : piece, got)) break;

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
