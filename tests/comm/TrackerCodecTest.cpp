// The tracker protocol codec against the byte fixtures of docs/tracker-protocol.md.
#include <gtest/gtest.h>

#include <sstream>

#include "comm/TrackerProtocol.h"

namespace {

// Splits the text at whitespace and reads each token as one base-16 byte, so "52 56" gives {0x52,
// 0x56} and an empty text gives an empty vector. A token above FF keeps only its low byte, and a
// token that is not hex makes std::stoul throw.
std::vector<uint8_t> hex(const std::string& text) {
  std::istringstream in(text);
  std::vector<uint8_t> out;
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// The one message in `wire`; fails the test when there is not exactly one.
tp::message one(const std::vector<uint8_t>& wire) {
  // A new reader on each call, so no partial frame from an earlier call can join this one. When
  // nothing was cut, a default message is returned instead of reading got[0], and the caller's
  // parse then fails on it.
  tp::reader r;
  std::vector<tp::message> got;
  EXPECT_TRUE(r.feed(wire.data(), wire.size(), got));
  EXPECT_EQ(got.size(), 1u);
  return got.empty() ? tp::message{} : got[0];
}

// The login fixture is used both to check the bytes built from the login struct and to check the
// fields parsed back from them, so one fixture covers both directions.
const char kLogin[] =
    "52 56 01 36 00 01 0F 33 35 36 39 33 38 30 33 35 36 34 33 38 30 39 07 54 72 75 63 6B 20 37 "
    "04 38 39 34 34 53 9E 98 00 04 56 49 4E 31 03 57 58 31 02 54 31 05 00 00 00 D4 C3 B2 A1 50 4F";
const char kLoginAnswer[] = "52 56 81 10 00 00 01 2A 00 00 00 02 00 00 00 D2 04 00 00 0A 00 61 B4";
const char kLocation[] =
    "52 56 03 14 00 07 00 00 00 02 00 00 00 02 03 00 04 00 00 51 42 0C 00 01 80 97 D4";
const char kFrameRequest[] = "52 56 8A 0B 00 02 01 01 01 05 0A 00 28 32 03 00 FA F7";
const char kFrameAnswer[] = "52 56 10 0F 00 02 01 01 01 05 14 00 28 32 2C 01 02 00 10 27 11 F0";

// The nine ASCII digits are the usual check input for a CRC. 0x29B1 is the value the CCITT-FALSE
// variant gives for them, and other CRC-16 variants give a different value, so this one number
// fixes the whole parameter set.
TEST(TrackerCodec, CheckValueIsCrc16CcittFalse) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(tp::crc16(digits, sizeof digits), 0x29B1);
}

// Each row compares a whole built frame with its fixture, trailing check value included, so an
// error in a field or in the CRC fails the row.
TEST(TrackerCodec, BuildsTheDocumentedBytes) {
  struct {
    const char* name;
    std::vector<uint8_t> built;
    const char* wire;
  } cases[] = {
      {"nop", tp::build_nop(), "52 56 0F 00 00 AD E0"},
      {"nop answer", tp::build_nop_answer(), "52 56 87 00 00 56 72"},
      {"ack", tp::build(tp::ack{tp::T_LOCATION, 7, 1}), "52 56 82 06 00 03 07 00 00 00 01 79 58"},
      {"login",
       tp::build(tp::login{1, "356938035643809", "Truck 7", "8944", 10002003, "VIN1", "WX1", "T1",
                           5, 0xA1B2C3D4}),
       kLogin},
      {"login answer", tp::build(tp::login_answer{0, 1, 42, 2, 1234, 10}), kLoginAnswer},
      {"location", tp::build(tp::location{7, 2, {{3, {0x00, 0x00, 0x51, 0x42}}, {12, {0x80}}}}),
       kLocation},
      {"frame request", tp::build(tp::frame_request{0x0102, hex("01 01 05 0A 00 28 32 03 00")}),
       kFrameRequest},
      {"frame answer",
       tp::build(tp::frame_answer{0x0102, hex("01 01 05 14 00 28 32 2C 01 02 00 10 27")}),
       kFrameAnswer},
  };
  // The row name is streamed into the failure, because the loop alone would not tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(c.built, hex(c.wire)) << c.name;
}

TEST(TrackerCodec, ParsesTheDocumentedBytes) {
  tp::login l;
  ASSERT_TRUE(tp::parse(one(hex(kLogin)), l));
  EXPECT_EQ(l.imei, "356938035643809");
  EXPECT_EQ(l.dscr, "Truck 7");
  EXPECT_EQ(l.ccid, "8944");
  EXPECT_EQ(l.fw_version, 10002003);
  // The three texts are joined with '|', so one assertion covers all three and shows them side by
  // side when it fails.
  EXPECT_EQ(l.vin + "|" + l.vrn + "|" + l.tachofw, "VIN1|WX1|T1");
  EXPECT_EQ(l.status, 5);
  EXPECT_EQ(l.crcc, 0xA1B2C3D4u);

  tp::login_answer a;
  ASSERT_TRUE(tp::parse(one(hex(kLoginAnswer)), a));
  EXPECT_EQ(a.result, tp::LOGIN_ACCEPTED);
  EXPECT_EQ(a.device_id, 42u);
  EXPECT_EQ(a.udpmode, 2u);
  EXPECT_EQ(a.seqno, 1234u);
  EXPECT_EQ(a.keepalive, 10);

  tp::location loc;
  ASSERT_TRUE(tp::parse(one(hex(kLocation)), loc));
  EXPECT_EQ(loc.seqno, 7u);
  EXPECT_EQ(loc.event, 2u);
  ASSERT_EQ(loc.items.size(), 2u);
  EXPECT_EQ(loc.items[0].id, 3);
  EXPECT_EQ(loc.items[0].value, hex("00 00 51 42"));
  EXPECT_EQ(loc.items[1].id, 12);
  EXPECT_EQ(loc.items[1].value, hex("80"));

  tp::frame_answer fa;
  ASSERT_TRUE(tp::parse(one(hex(kFrameAnswer)), fa));
  EXPECT_EQ(fa.tag, 0x0102);
  EXPECT_EQ(fa.payload, hex("01 01 05 14 00 28 32 2C 01 02 00 10 27"));
}

// The same two frames are fed as pieces of 1, 3 and 7 bytes, and then all at once. This makes the
// reader keep a partial header or body between feed calls, and in the last run it must cut two
// messages out of a single call. Each message is appended to got.
TEST(TrackerCodec, ReaderCutsMessagesSplitAnywhereAndJoined) {
  std::vector<uint8_t> wire = hex(kLogin);
  std::vector<uint8_t> nop = tp::build_nop();
  wire.insert(wire.end(), nop.begin(), nop.end());
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, wire.size()}) {
    tp::reader r;
    std::vector<tp::message> got;
    for (size_t i = 0; i < wire.size(); i += piece)
      ASSERT_TRUE(r.feed(wire.data() + i, std::min(piece, wire.size() - i), got));
    ASSERT_EQ(got.size(), 2u) << "pieces of " << piece;
    EXPECT_EQ(got[0].type, tp::T_LOGIN);
    EXPECT_EQ(got[1].type, tp::T_NOP);
    // The nop frame announces length 00 00, so its message must carry an empty body and not
    // leftover bytes.
    EXPECT_TRUE(got[1].body.empty());
  }
}

// After a framing error the reader refuses every later feed, even a valid nop, and it never emits
// a message.
TEST(TrackerCodec, FramingErrorsBreakTheStreamForGood) {
  struct {
    const char* name;
    const char* wire;
  } cases[] = {
      {"wrong magic", "52 57 0F 00 00 AD E0"},
      {"wrong check value", "52 56 0F 00 00 AD E1"},
      {"length above the maximum", "52 56 0F 99 08"},  // 2201 bytes announced
  };
  for (const auto& c : cases) {
    tp::reader r;
    std::vector<tp::message> got;
    std::vector<uint8_t> bad = hex(c.wire);
    EXPECT_FALSE(r.feed(bad.data(), bad.size(), got)) << c.name;
    std::vector<uint8_t> good = tp::build_nop();
    EXPECT_FALSE(r.feed(good.data(), good.size(), got)) << c.name;
    EXPECT_TRUE(got.empty()) << c.name;
  }
}

TEST(TrackerCodec, MalformedBodiesAreRefused) {
  // The message is built straight from a type and a body, without framing, so these cases test
  // only parse's checks on the body.
  auto msg = [](uint8_t type, const char* body) { return tp::message{type, hex(body)}; };
  tp::login l;
  tp::location loc;
  tp::block b;
  tp::file_begin f;
  tp::frame_answer fa;
  // Each body is one field short or one field out of its limit.
  EXPECT_FALSE(tp::parse(msg(tp::T_LOGIN, "01 00"), l)) << "truncated login";
  // The length byte 10 announces 16 characters, one more than the 15 the login fixture carries.
  EXPECT_FALSE(tp::parse(msg(tp::T_LOGIN,
                             "01 10 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31"
                             " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
                         l))
      << "IMEI of 16 characters";
  EXPECT_FALSE(tp::parse(msg(tp::T_LOCATION, "00 00 00 00 00 00 00 00 00"), loc)) << "seqno 0";
  // The item length byte 41 is 65, one above the limit of 64 named in the case.
  EXPECT_FALSE(tp::parse(msg(tp::T_LOCATION, "01 00 00 00 00 00 00 00 01 03 00 41"), loc))
      << "item value longer than 64";
  EXPECT_FALSE(tp::parse(msg(tp::T_LOCATION, "01 00 00 00 00 00 00 00 02 03 00 01 05"), loc))
      << "item count above the items present";
  EXPECT_FALSE(tp::parse(msg(tp::T_FILE_BLOCK, "01 00 00 00 02 00 02 00 01 00 AA"), b))
      << "index not below the count";
  EXPECT_FALSE(tp::parse(msg(tp::T_FILE_BLOCK, "01 00 00 00 00 00 00 00 01 00 AA"), b))
      << "count 0";
  // The length 01 01 is read little-endian as 257, one above a 256-byte block.
  EXPECT_FALSE(tp::parse(msg(tp::T_TACHO_BLOCK, "01 00 00 00 00 00 01 00 01 01"), b))
      << "block of 257 bytes";
  EXPECT_FALSE(
      tp::parse(msg(tp::T_FILE_BEGIN, "01 00 00 00 00 00 00 00 00 00 00 00 02 2E 2E 00"), f))
      << "file name ..";
  EXPECT_FALSE(
      tp::parse(msg(tp::T_FILE_BEGIN, "01 00 00 00 00 00 00 00 00 00 00 00 03 61 2F 62 00"), f))
      << "file name with a slash";
  EXPECT_FALSE(tp::parse(msg(tp::T_FRAME_ANSWER, "01 00 01 01 05 14 00"), fa))
      << "answer payload of 5 bytes";
  // A zero byte ends a text; the message stays valid.
  ASSERT_TRUE(
      tp::parse(msg(tp::T_FILE_BEGIN, "01 00 00 00 00 00 00 00 00 00 00 00 03 61 00 62 00"), f));
  EXPECT_EQ(f.name, "a");
}

// The server-side messages are built and then parsed back, and every field must come out
// unchanged.
TEST(TrackerCodec, ServerMessagesRoundTrip) {
  tp::accessory_blocks ab;
  ab.tag = 9;
  ab.form = 8;
  ab.first = 16;
  ab.check = 0x01020304;
  ab.total = 24;
  ab.accessory = 3;
  ab.block_type = 10;
  // 8 × 256 = 2048 data bytes. Together with the header fields they must still fit the frame
  // limit, which the framing test shows is exceeded by an announced 2201.
  ab.data.assign(8 * 256, 0x5A);
  tp::accessory_blocks back;
  ASSERT_TRUE(tp::parse(one(tp::build(ab)), back));
  EXPECT_EQ(back.tag, 9);
  EXPECT_EQ(back.form, 8);
  EXPECT_EQ(back.first, 16u);
  EXPECT_EQ(back.check, 0x01020304u);
  EXPECT_EQ(back.total, 24u);
  EXPECT_EQ(back.accessory, 3);
  EXPECT_EQ(back.block_type, 10);
  EXPECT_EQ(back.data, ab.data);

  // Tracing the expected bytes: outbox_id 77 is 4D 00 00 00, code 18 is 12 00, the payload length
  // 4 is 04 00, and then come the four payload bytes. The frame length 0C 00 is 12 = 4 + 2 + 2 +
  // 4.
  tp::command c{77, 18, {1, 0, 255, 7}};
  std::vector<uint8_t> wire = tp::build(c);
  // The last two bytes, the check value, are cut off, so the expected frame can be written out
  // without working out its CRC.
  EXPECT_EQ(std::vector<uint8_t>(wire.begin(), wire.end() - 2),
            hex("52 56 88 0C 00 4D 00 00 00 12 00 04 00 01 00 FF 07"));
  tp::command cb;
  ASSERT_TRUE(tp::parse(one(tp::build(c)), cb));
  EXPECT_EQ(cb.outbox_id, 77u);
  EXPECT_EQ(cb.code, 18);
  EXPECT_EQ(cb.payload, hex("01 00 FF 07"));
}

}  // namespace
