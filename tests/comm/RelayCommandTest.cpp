// Relayed manager commands without sockets: the frame requests each command sends, the
// answers it takes, and the lines the manager gets.
#include <gtest/gtest.h>

#include <sstream>

#include "comm/CommandPort.h"
#include "comm/RelayCommand.h"

namespace {

// Splits the text on whitespace and reads each token as one base-16 byte, so "0C 66" gives {0x0C,
// 0x66}; a token that is not hex makes std::stoul throw.
std::vector<uint8_t> hex(const std::string& text) {
  std::istringstream in(text);
  std::vector<uint8_t> out;
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// Writes each byte as two uppercase digits, high nibble then low nibble, joined by single spaces
// (0x2C becomes "2C"); an empty vector gives "". The frame comparisons below are made on these
// strings.
std::string hex_of(const std::vector<uint8_t>& v) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : v) {
    if (!s.empty()) s += ' ';
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

// The frame request payload inside a FRAME_REQUEST message, and its tag.
struct sent_frame {
  uint16_t tag = 0;
  std::string payload;
};
// Expects the wire bytes to hold exactly one message; if none arrives or it does not parse as a
// frame request, the result is an empty sent_frame, so the caller's checks fail instead of reading
// a missing message.
sent_frame frame_of(const std::vector<uint8_t>& wire) {
  tp::reader r;
  std::vector<tp::message> got;
  r.feed(wire.data(), wire.size(), got);
  tp::frame_request f;
  EXPECT_EQ(got.size(), 1u);
  if (got.empty() || !tp::parse(got[0], f)) return {};
  return {f.tag, hex_of(f.payload)};
}

// The tracker's answer payload: 01 01 05 14, sequence, then `rest`.
tp::frame_answer answer(uint16_t tag, const std::string& rest) {
  // The sequence byte is always 00 here, whatever the tag.
  return {tag, hex("01 01 05 14 00 " + rest)};
}

// Splits the line at its first space into the command name and its arguments, then adds the item
// lines the command collects before it starts.
std::unique_ptr<relay_command> make(const std::string& line,
                                    const std::vector<std::string>& items = {}) {
  size_t space = line.find(' ');
  std::string error;
  auto c = relay_command::parse(line.substr(0, space), line.substr(space + 1), error);
  EXPECT_TRUE(c) << line << ": " << error;
  for (const auto& i : items) c->add_item(i);
  return c;
}

// Each request asks for the next record index in its last two bytes while its sequence byte counts
// 00, 01, 02. Record 0's data "02 00" is the count of 2. Record 300 (2C 01) holds 10 27. The error
// answer 0C 66 names record 301 (2D 01) with length 3, which is listed as six zero digits.
TEST(RelayCommand, ReadConfigurationListsRefusedRecordsWithZeroDataAndReportsTheError) {
  auto c = make("readcfg 356938035643809");
  auto s = c->start(100, 4);
  EXPECT_EQ(frame_of(s.send).tag, 100);
  EXPECT_EQ(frame_of(s.send).payload, "01 01 05 0A 00 28 32 00 00");
  s = c->on_frame(answer(100, "28 32 00 00 02 00 02 00"));
  EXPECT_EQ(frame_of(s.send).payload, "01 01 05 0A 01 28 32 01 00");
  s = c->on_frame(answer(101, "28 32 2C 01 02 00 10 27"));
  EXPECT_EQ(frame_of(s.send).payload, "01 01 05 0A 02 28 32 02 00");
  s = c->on_frame(answer(102, "0C 66 2D 01 03 00"));  // 102: parameter not exists
  ASSERT_TRUE(s.done);
  // 0x66 is 102, the number shown in the error line.
  EXPECT_EQ(c->answer(),
            "configuration: 2\r\n"
            "item: 300,2,1027\r\n"
            "item: 301,3,000000\r\n"
            "error: device answered 102\r\n");
}

TEST(RelayCommand, ReadsStopAtTheFirstRefusalAndCheckTheAnswer) {
  struct {
    const char* line;
    std::vector<std::string> answers;  // after the count of 3
    const char* lines;
  } cases[] = {
      {"readstat 1",
       {"28 34 01 00 01 00 07", "0C 65 00 00 00 00"},
       "status: 3\r\nitem: 1,1,07\r\nerror: device answered 101\r\n"},
      {"data 1",
       {"28 33 05 00 01 00 FF", "28 33 06 00 00 00", "28 33 07 00 01 00 01"},
       "item: 5,1,FF\r\nitem: 6,0,\r\nitem: 7,1,01\r\n"},
      {"readfirm 1", {"28 35 01 00 05 00 01"}, "firmware: 3\r\nerror: bad answer from device\r\n"},
      {"readcfg 1", {"0B"}, "configuration: 3\r\nerror: bad answer from device\r\n"},
      {"readcfg 1",
       {"28 33 01 00 01 00 07"},
       "configuration: 3\r\nerror: bad answer from device\r\n"},
  };
  // In the readfirm case, length 5 carries one data byte. In the first readcfg case, a bare 0B
  // comes where a record is expected. In the last, the answer has 33 instead of 32. Each of these
  // ends with the bad-answer line, and "data" lists its items with no count line.
  for (const auto& k : cases) {
    auto c = make(k.line);
    auto s = c->start(1, 4);
    // Characters 18 and 19 of the hex text are byte 6 of the request, the byte after 28. For
    // readcfg that byte is 32; the first answer echoes it, and its data "03 00" gives the count of
    // 3.
    std::string sub = frame_of(s.send).payload.substr(18, 2);
    s = c->on_frame(answer(1, "28 " + sub + " 00 00 02 00 03 00"));
    uint16_t tag = 2;
    for (const auto& a : k.answers) {
      ASSERT_FALSE(s.done) << k.line;
      s = c->on_frame(answer(tag++, a));
    }
    EXPECT_TRUE(s.done) << k.line;
    EXPECT_EQ(c->answer(), k.lines) << k.line;
  }
}

TEST(RelayCommand, AnswersWithAnotherTagAreIgnored) {
  auto c = make("readcfg 1");
  c->start(7, 4);
  // Tag 6 does not match the started tag 7, so nothing is sent and the command stays open. The
  // matching answer with count 0 then ends it at once.
  auto s = c->on_frame(answer(6, "28 32 00 00 02 00 00 00"));
  EXPECT_FALSE(s.done);
  EXPECT_TRUE(s.send.empty());
  s = c->on_frame(answer(7, "28 32 00 00 02 00 00 00"));
  EXPECT_TRUE(s.done);
  EXPECT_EQ(c->answer(), "configuration: 0\r\n");
}

TEST(RelayCommand, WriteConfigurationSendsDeletionsOneByOneThenRecords) {
  // Item 65535 holds pairs of a two-byte id and a two-byte length, here (300,2) and (301,3). Each
  // pair goes out alone after FF FF 04 00, before the ordinary record 300.
  auto c = make("writecfg 1,2", {"item: 65535,8,2C0102002D010300", "item: 300,2,1027"});
  auto s = c->start(1, 4);
  std::vector<std::string> sent;
  uint16_t tag = 1;
  while (!s.done) {
    sent.push_back(frame_of(s.send).payload);
    s = c->on_frame(answer(tag++, "0B"));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "01 01 05 0A 00 3C 32 FF FF 04 00 2C 01 02 00",
                      "01 01 05 0A 01 3C 32 FF FF 04 00 2D 01 03 00",
                      "01 01 05 0A 02 3C 32 2C 01 02 00 10 27",
                  }));
  EXPECT_EQ(c->answer(), "ok\r\n");
}

TEST(RelayCommand, WriteStopsAtAnErrorAnswerAndRefusesBadItems) {
  auto c = make("writecfg 1,2", {"item: 300,2,1027", "item: 301,1,05"});
  c->start(1, 4);
  // 0x67 is 103. The first error answer ends the write before the second item is sent.
  auto s = c->on_frame(answer(1, "0C 67 2C 01 02 00"));
  EXPECT_TRUE(s.done);
  EXPECT_EQ(c->answer(), "error: device answered 103\r\n");

  // The data length must match the hex: odd digits, non-hex digits, a missing data field, a
  // non-numeric id, a length of 257 and a 65535 item of length 3 are all refused before anything
  // is sent.
  for (const char* bad : {"item: 300,2,10", "item: 300,2,10ZZ", "item: 300,257,", "item: x,1,00",
                          "item: 65535,3,000000", "item: 300,2"}) {
    auto b = make("writecfg 1,1", {bad});
    auto r = b->start(1, 4);
    EXPECT_TRUE(r.done) << bad;
    EXPECT_TRUE(r.send.empty()) << bad;
    EXPECT_EQ(b->answer(), "error: bad item\r\n") << bad;
  }
}

TEST(RelayCommand, WriteFirmwareNumbersBlocksInGroupsAndEndsByDeviceType) {
  // 512 'A' characters are 256 bytes of 0xAA.
  std::string block(512, 'A');
  for (int type : {4, 12}) {
    auto c = make("writefirm 1,3",
                  {"item: 1,256," + block, "item: 250,256," + block, "item: 65535,6,020001000200"});
    auto s = c->start(1, type);
    std::vector<std::string> heads;
    uint16_t tag = 1;
    while (!s.done) {
      // The first 20 characters cover bytes 0 to 6. The block frames start F8 with a group counter
      // 01 then 02, and the closing 65535 frame's last byte depends on the device type passed to
      // start.
      heads.push_back(frame_of(s.send).payload.substr(0, 20));
      s = c->on_frame(answer(tag++, "0B"));
    }
    std::string end = type == 12 ? "3A" : "36";
    EXPECT_EQ(heads, (std::vector<std::string>{"F8 01 05 0A 00 41 32", "F8 02 05 0A 01 41 33",
                                               "01 01 05 0A 02 41 " + end}))
        << type;
  }
}

TEST(RelayCommand, ParametersAndAccessoryBlocks) {
  auto get = make("getparam 1,6");
  auto s = get->start(5, 4);
  tp::reader r;
  std::vector<tp::message> got;
  r.feed(s.send.data(), s.send.size(), got);
  tp::param_request req;
  ASSERT_TRUE(tp::parse(got.at(0), req));
  EXPECT_EQ(got[0].type, tp::S_GET_PARAM);
  EXPECT_EQ(req.tag, 5);
  EXPECT_EQ(req.id, 6u);
  // A status of 1 answers ok and lists the id followed by the returned values.
  EXPECT_TRUE(get->on_param({5, 1, 6, {1, 500, 0, 0}}).done);
  EXPECT_EQ(get->answer(), "ok\r\nitem: 6,1,500,0,0\r\n");

  auto set = make("setparam 1,4,123,0,0,0");
  set->start(9, 4);
  EXPECT_TRUE(set->on_param({9, 0, 4, {}}).done);
  EXPECT_EQ(set->answer(), "error: parameter refused by device\r\n");

  std::string block(512, '0');
  // The arguments map to form, first, check, total and accessory. The check of 65537 shows that it
  // is carried wider than 16 bits.
  auto bin = make("bindata 1,1,3,65537,4,5", {"item: 11,256," + block});
  s = bin->start(2, 4);
  got.clear();
  r.feed(s.send.data(), s.send.size(), got);
  tp::accessory_blocks ab;
  ASSERT_TRUE(tp::parse(got.at(0), ab));
  EXPECT_EQ(ab.form, 1);
  EXPECT_EQ(ab.first, 3u);
  EXPECT_EQ(ab.check, 65537u);
  EXPECT_EQ(ab.total, 4u);
  EXPECT_EQ(ab.accessory, 5);
  EXPECT_EQ(ab.block_type, 11);
  EXPECT_EQ(ab.data.size(), 256u);
  EXPECT_TRUE(bin->on_accessory({2, 1}).done);
  EXPECT_EQ(bin->answer(), "ok\r\nitem: 1\r\n");
}

TEST(RelayCommand, MalformedCommandLines) {
  const char* cases[][2] = {
      {"readcfg", "1,2"},           {"writecfg", "1"},
      {"writecfg", "1,x"},          {"bindata", "1,2,0,0,1,1"},
      {"bindata", "1,1,0,0,1,256"}, {"getparam", "1"},
      {"setparam", "1,2,3"},
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_FALSE(relay_command::parse(c[0], c[1], error)) << c[0] << " " << c[1];
    // rfind with position 0 checks only for a "usage " prefix.
    EXPECT_EQ(error.rfind("usage ", 0), 0u) << c[0] << " " << c[1];
  }
}

// The command port with a connected tracker: a relayed command waits for its items, and
// item lines of a refused command get no answer.
class one_tracker : public tracker_access {
 public:
  // Only this one IMEI counts as connected, so any other IMEI in a command is refused.
  bool connected(const std::string& imei) override { return imei == "356938035643809"; }
  bool live(uint32_t, tracker_live&) override { return false; }
  void mode_changed(uint32_t) override {}
};

// Answers yes to the password check and the device lookup, so any user and password log in and the
// IMEI is found.
intptr_t known(int32_t event, intptr_t) {
  return event == EV_CHECK_PASSWORD || event == EV_FIND_DEVICE ? 1 : 0;
}

TEST(RelayCommand, CommandPortCollectsItemsBeforeRelaying) {
  one_tracker trackers;
  command_port p(known, &trackers);
  p.handle_line("user\r\n");
  p.handle_line("pw\r\n");
  // With a count of 2, the command gives no text and no relay until the second item line arrives.
  command_answer a = p.handle_line("writecfg 356938035643809,2\r\n");
  EXPECT_EQ(a.text, "");
  EXPECT_FALSE(a.relay);
  a = p.handle_line("item: 300,2,1027\r\n");
  EXPECT_FALSE(a.relay);
  a = p.handle_line("item: 301,1,05\r\n");
  ASSERT_TRUE(a.relay);
  EXPECT_EQ(a.relay->imei(), "356938035643809");

  a = p.handle_line("readcfg 356938035643808\r\n");
  // A refused command answers its error and then the "command:" prompt.
  EXPECT_EQ(a.text, "error: device not connected\r\ncommand:\r\n");
  a = p.handle_line("getparam 356938035643809,x\r\n");
  EXPECT_EQ(a.text, "error: usage getparam IMEI,ID\r\ncommand:\r\n");
  EXPECT_TRUE(p.handle_line("readstat 356938035643809\r\n").relay);
}

}  // namespace
