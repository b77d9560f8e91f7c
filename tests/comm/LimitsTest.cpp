// The command port's limits without sockets: the pause after wrong passwords on given times
// of the monotonic clock, and the wait schedule of an accept loop out of descriptors.
#include <gtest/gtest.h>

#include <vector>

#include "comm/AcceptBackoff.h"
#include "comm/LoginGuard.h"

namespace {

using namespace std::chrono_literals;
using clock_type = login_guard::clock;

const clock_type::time_point t0 = clock_type::time_point() + 1000h;

TEST(LoginGuard, PausesAnAddressAfterTooManyWrongPasswordsWithinTheWindow) {
  login_guard guard(3, 60s, 30s);
  EXPECT_FALSE(guard.failed("10.0.0.1", t0));
  EXPECT_FALSE(guard.failed("10.0.0.1", t0 + 30s));
  EXPECT_FALSE(guard.paused("10.0.0.1", t0 + 30s));
  // The first failure is out of the window by now: two within it, no pause.
  EXPECT_FALSE(guard.failed("10.0.0.1", t0 + 61s));
  EXPECT_FALSE(guard.paused("10.0.0.1", t0 + 61s));
  EXPECT_TRUE(guard.failed("10.0.0.1", t0 + 62s));
  EXPECT_TRUE(guard.paused("10.0.0.1", t0 + 62s));
  EXPECT_TRUE(guard.paused("10.0.0.1", t0 + 91s));
  EXPECT_FALSE(guard.paused("10.0.0.2", t0 + 62s)) << "other addresses log in";
  EXPECT_FALSE(guard.paused("10.0.0.1", t0 + 92s)) << "the pause is over";
  // A pause starts the count afresh.
  EXPECT_FALSE(guard.failed("10.0.0.1", t0 + 93s));
  EXPECT_FALSE(guard.paused("10.0.0.1", t0 + 93s));
}

TEST(LoginGuard, TheTableForgetsOldAddressesAndStaysBounded) {
  login_guard guard(5, 60s, 30s);
  for (int i = 0; i < 100; ++i) guard.failed("10.0.1." + std::to_string(i), t0);
  EXPECT_EQ(guard.size(), 100u);
  guard.failed("10.0.2.1", t0 + 61s);  // the others' failures left the window
  EXPECT_EQ(guard.size(), 1u);

  // Many addresses at once (a scan): the table keeps its cap, the newest stay.
  for (int i = 0; i < login_guard::MAX_ADDRESSES + 500; ++i)
    guard.failed("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), t0 + 62s);
  EXPECT_EQ(guard.size(), static_cast<size_t>(login_guard::MAX_ADDRESSES));
  for (int i = 0; i < 4; ++i) guard.failed("10.9.9.9", t0 + 63s);
  EXPECT_TRUE(guard.failed("10.9.9.9", t0 + 63s)) << "a new address is still counted";
  EXPECT_TRUE(guard.paused("10.9.9.9", t0 + 64s));
}

TEST(AcceptBackoff, DoublesToTheLongestWaitAndStartsOverAfterAnAccept) {
  accept_backoff b(100, 1000);
  EXPECT_TRUE(b.first_failure());
  std::vector<uint32_t> waits;
  for (int i = 0; i < 6; ++i) waits.push_back(b.next_ms());
  EXPECT_EQ(waits, (std::vector<uint32_t>{100, 200, 400, 800, 1000, 1000}));
  EXPECT_FALSE(b.first_failure());
  b.reset();
  EXPECT_TRUE(b.first_failure());
  EXPECT_EQ(b.next_ms(), 100u);

  for (int error : {EMFILE, ENFILE, ENOBUFS, ENOMEM})
    EXPECT_TRUE(accept_backoff::needs_wait(error));
  for (int error : {ECONNABORTED, EPROTO, EINTR}) EXPECT_FALSE(accept_backoff::needs_wait(error));
}

}  // namespace
