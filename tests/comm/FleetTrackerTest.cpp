// The simulated TCP tracker without a socket, on a fake clock: what it sends after the
// login, how it keeps and resends its records, and its answers to relayed requests.
#include <gtest/gtest.h>

#include "tools/trackersim/FleetTracker.h"

namespace {

using namespace ravok::sim;
using std::chrono::seconds;

std::vector<tp::message> cut(const std::vector<uint8_t>& wire) {
  tp::reader r;
  std::vector<tp::message> got;
  EXPECT_TRUE(r.feed(wire.data(), wire.size(), got));
  return got;
}

// Sequence numbers of the location records in `wire`.
std::vector<uint32_t> records(const std::vector<uint8_t>& wire) {
  std::vector<uint32_t> out;
  for (const auto& m : cut(wire)) {
    tp::location l;
    if (tp::parse(m, l)) out.push_back(l.seqno);
  }
  return out;
}

std::vector<uint8_t> feed(FleetTracker& t, const std::vector<uint8_t>& wire, ravok::Duration now) {
  bool drop = false;
  auto out = t.Received(wire.data(), wire.size(), now, drop);
  EXPECT_FALSE(drop);
  return out;
}

FleetTracker logged_in(int records, uint32_t stored_seqno = 0) {
  FleetTrackerOptions o;
  o.imei = "358000000000001";
  o.interval = seconds(1);
  o.records = records;
  FleetTracker t(o);
  auto login = cut(t.Connected(seconds(0)));
  EXPECT_EQ(login.size(), 1u);
  EXPECT_EQ(login.at(0).type, tp::T_LOGIN);
  feed(t, tp::build(tp::login_answer{0, 1, 9, 0, stored_seqno, 30}), seconds(0));
  return t;
}

TEST(FleetTracker, KeepsEveryRecordUntilStoredAndResendsFromTheOldestAfterARefusal) {
  FleetTracker t = logged_in(10);
  bool drop = false;
  // Ten records are due; the window lets eight out.
  EXPECT_EQ(records(t.Tick(seconds(10), drop)), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(records(feed(t, tp::build(tp::ack{tp::T_LOCATION, 1, 1}), seconds(10))),
            (std::vector<uint32_t>{9}));
  feed(t, tp::build(tp::ack{tp::T_LOCATION, 2, 0}), seconds(10));
  feed(t, tp::build(tp::ack{tp::T_LOCATION, 3, 0}), seconds(10));
  EXPECT_TRUE(records(t.Tick(seconds(11), drop)).empty()) << "waits RETRY_DELAY";
  EXPECT_EQ(records(t.Tick(seconds(10) + kRetryDelay, drop)),
            (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(t.Counters().made, 10u);
  EXPECT_EQ(t.Counters().acked, 1u);
  EXPECT_EQ(t.Pending(), 9u);
  EXPECT_FALSE(drop);

  // After a reconnect the server's last stored number drops what it has.
  t.Disconnected(seconds(20));
  t.Connected(seconds(25));
  EXPECT_EQ(records(feed(t, tp::build(tp::login_answer{0, 1, 9, 0, 6, 30}), seconds(25))),
            (std::vector<uint32_t>{7, 8, 9, 10}));
  EXPECT_EQ(t.Counters().acked, 6u);
}

TEST(FleetTracker, AnswersRelayedRequestsWithItsTrackerCore) {
  FleetTracker t = logged_in(0);
  // Read the live data record count: 01 01 05 0A seq 28 33 0000.
  auto out = cut(feed(t, tp::build(tp::frame_request{0x44, {1, 1, 5, 0x0A, 0, 0x28, 0x33, 0, 0}}),
                      seconds(1)));
  ASSERT_EQ(out.size(), 1u);
  tp::frame_answer a;
  ASSERT_TRUE(tp::parse(out[0], a));
  EXPECT_EQ(a.tag, 0x44);
  ASSERT_GE(a.payload.size(), 13u);
  EXPECT_EQ(std::vector<uint8_t>(a.payload.begin(), a.payload.begin() + 4),
            (std::vector<uint8_t>{1, 1, 5, 0x14}));
  EXPECT_EQ(a.payload[5], 0x28);
  EXPECT_EQ(a.payload[6], 0x33);
  EXPECT_GT(a.payload[11] | a.payload[12] << 8, 0) << "the count of live data records";

  // Firmware information: three records, the last upload's state, the good uploads and CRCC.
  auto info = cut(feed(t, tp::build(tp::frame_request{0x45, {1, 1, 5, 0x0A, 1, 0x28, 0x35, 3, 0}}),
                       seconds(1)));
  ASSERT_TRUE(tp::parse(info.at(0), a));
  EXPECT_EQ(a.payload,
            (std::vector<uint8_t>{1, 1, 5, 0x14, 1, 0x28, 0x35, 3, 0, 4, 0, 0, 0, 0, 0}));

  auto set =
      cut(feed(t, tp::build(tp::S_SET_PARAM, tp::param_request{5, 6, {1, 500, 0, 0}}), seconds(1)));
  tp::param_answer p;
  ASSERT_TRUE(tp::parse(set.at(0), p));
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(t.Parameters().at(6)[1], 500u);
}

TEST(FleetTracker, CarriesOutACommandOnceAndAnswersItsRepeatWithTheResult) {
  FleetTracker t = logged_in(0);
  auto first = cut(feed(t, tp::build(tp::command{31, 3, {1}}), seconds(1)));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].type, tp::T_REPLY);
  EXPECT_EQ(first[1].type, tp::T_COMMAND_RESULT);
  auto again = cut(feed(t, tp::build(tp::command{31, 3, {1}}), seconds(2)));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].type, tp::T_COMMAND_RESULT);
  EXPECT_EQ(t.Counters().commands, 1u);
}

}  // namespace
