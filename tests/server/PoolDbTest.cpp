// The connection pool against the sandbox database: column copying, contention, failures
// that close a connection, the idle sweep, and a database restarted under the server.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "tests/server/LocationItems.h"
#include "tests/server/ServerFixture.h"

using namespace srvtest;

namespace {

// Adds nothing to DbTest; it gives the pool tests a suite name of their own.
class PoolDb : public DbTest {};

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(PoolDb, ColumnsAreCutTerminatedAndNullBecomesText) {
  db_slot* s = db_acquire();
  ASSERT_NE(s, nullptr);
  // a holds 4 bytes, so 'abcdef' is cut to "abc" plus the terminator; c starts as "keep" so that
  // skipping its size-0 column can be checked.
  char a[4] = "zzz", b[16], c[8] = "keep";
  EXPECT_EQ(
      db_select_row(s, "select 'abcdef', NULL, 'x'", 3, a, sizeof a, b, sizeof b, c, size_t{0}), 1);
  EXPECT_STREQ(a, "abc");
  EXPECT_STREQ(b, "NULL");
  EXPECT_STREQ(c, "keep") << "a column with size 0 is skipped";
  EXPECT_EQ(db_select_row(s, "select 1 from devices", 1, a, sizeof a), 0);
  // The return value counts every row of the result, here 2, though only the first row is copied.
  EXPECT_EQ(db_select_row(s, "select 1 union select 2", 1, a, sizeof a), 2);
  EXPECT_STREQ(a, "1") << "only the first row is copied";

  ASSERT_EQ(db_select_rows(s, "select 1 union select 2 union select 3"), 3);
  std::string seen;
  while (db_next_row(s, 1, a, sizeof a)) seen += a;
  EXPECT_EQ(seen, "123");
  db_free_rows(s);
  // A statement the database rejects returns -1.
  EXPECT_EQ(db_select_row(s, "select nonsense from nowhere", 1, a, sizeof a), -1);
  db_release(s, true);
}

TEST_F(PoolDb, RefusedStatementClosesTheConnectionAndTheNextUserReconnects) {
  db_slot* s = db_acquire();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(db_exec(s, "update nowhere set x=1"), 0);
  // Releasing with false closes the connection, so the count drops to 0 and the next acquire has
  // to reconnect.
  db_release(s, false);
  EXPECT_EQ(db_connected_count(), 0);
  s = db_acquire();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(db_exec(s, "update devices set udpmode=0"), 1);
  db_release(s, true);
  std::string log = read_file(g_cfg.log_file);
  // Two connects and one disconnect: the first connection, then the reconnect after the forced
  // close.
  EXPECT_EQ(count_of(log, "Connected\n"), 2) << log;
  EXPECT_EQ(count_of(log, "Disconnected\n"), 1) << log;
}

TEST_F(PoolDb, IdleSweepClosesConnectionsOlderThanTheTimeout) {
  db_slot* s = db_acquire();
  ASSERT_NE(s, nullptr);
  db_release(s, true);
  // With the time equal to last_used and a timeout of 0 the slot stays; one second later it is
  // closed. Only an idle time above the timeout closes a slot.
  db_idle_sweep(s->last_used, 0);
  EXPECT_EQ(db_connected_count(), 1) << "used in this very second";
  db_idle_sweep(s->last_used + 1, 0);
  EXPECT_EQ(db_connected_count(), 0);
  EXPECT_EQ(count_of(read_file(g_cfg.log_file), "Disconnected\n"), 1);
  // Idle time is counted on the monotonic clock: setting the wall clock moves nothing.
  EXPECT_LE(s->last_used, monotonic_seconds());
  EXPECT_GE(s->last_used, monotonic_seconds() - 5);
}

// A log that cannot be written at once (a pipe nobody reads yet) stalls the sweep's closing
// line; the pool stays usable meanwhile, because the sweep closes outside the pool lock.
TEST_F(PoolDb, IdleSweepClosesAndLogsOutsideThePoolLock) {
  db_slot* s = db_acquire();
  ASSERT_NE(s, nullptr);
  db_release(s, true);
  std::string fifo = temp_dir() + "log.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string kept_log = g_cfg.log_file;
  snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", fifo.c_str());
  // Opening a FIFO for writing blocks until a reader opens it, so the sweep stalls at its log line
  // until the read below.
  std::thread sweep([&] { db_idle_sweep(s->last_used + 1, 0); });
  auto count = std::async(std::launch::async, [] { return db_connected_count(); });
  bool answered = count.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  int reader = open(fifo.c_str(), O_RDONLY);  // lets the sweep's line through
  char line[256];
  ssize_t n = read(reader, line, sizeof line - 1);
  sweep.join();
  close(reader);
  // The log path is restored before the ASSERT below, which could otherwise return early and leave
  // the FIFO as the log.
  snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", kept_log.c_str());
  EXPECT_TRUE(answered) << "the pool lock was held while the log was written";
  ASSERT_GT(n, 0);
  // Reading at most sizeof line - 1 bytes leaves room for this terminator.
  line[n] = 0;
  EXPECT_NE(strstr(line, "Disconnected"), nullptr) << line;
  EXPECT_EQ(db_connected_count(), 0);
}

// More threads than slots: every event is stored, never more than ten connections open.
TEST_F(PoolDb, ContentionStoresEveryEvent) {
  // 24 threads contend for DB_SLOT_COUNT slots; 24 × 15 = 360 events must all be stored.
  const int kThreads = 24, kEvents = 15;
  std::vector<std::thread> threads;
  std::atomic<int> stored{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ItemList items = {{1, le(3, 1)}, {3, f32(50.0f + t)}};
      for (int i = 0; i < kEvents; ++i) {
        // Each thread uses its own device id, 100 + t, and sequence numbers 0 to 14.
        ev_location ev = {static_cast<uint32_t>(100 + t), static_cast<uint32_t>(i), 1,
                          items.first()};
        stored += static_cast<int>(server_callback(EV_LOCATION, reinterpret_cast<intptr_t>(&ev)));
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(stored.load(), kThreads * kEvents);
  EXPECT_EQ(sql->value("select count(*) from locdata"), std::to_string(kThreads * kEvents));
  // The last event of each of the 24 devices has seqno 14, so 24 rows in recentdata have that
  // value.
  EXPECT_EQ(
      sql->value("select count(*) from recentdata where seqno=" + std::to_string(kEvents - 1)),
      std::to_string(kThreads));
  EXPECT_LE(db_connected_count(), DB_SLOT_COUNT);
}

TEST_F(PoolDb, CallerWaitsForAFreeSlotThenGivesUp) {
  db_slot* held[DB_SLOT_COUNT];
  for (auto& h : held) ASSERT_NE(h = db_acquire(), nullptr);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Slot 4 is freed after 1.5 s; the waiting acquire must get that very slot and log no failure.
    db_release(held[4], true);
  });
  auto t0 = std::chrono::steady_clock::now();
  db_slot* got = db_acquire();
  auto waited = std::chrono::steady_clock::now() - t0;
  releaser.join();
  EXPECT_EQ(got, held[4]);
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_EQ(count_of(read_file(g_cfg.log_file), "can't get free connection"), 0);

  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(db_acquire(), nullptr) << "all ten slots held for ten passes";
  // The lower bound on the time before giving up is DB_ACQUIRE_PASSES - 1 waits of
  // DB_PASS_WAIT_MS.
  EXPECT_GE(std::chrono::steady_clock::now() - t0,
            std::chrono::milliseconds((DB_ACQUIRE_PASSES - 1) * DB_PASS_WAIT_MS));
  EXPECT_EQ(count_of(read_file(g_cfg.log_file), "Database: can't get free connection\n"), 1);
  for (auto& h : held) db_release(h, true);
}

// The database process stopped (not gone: its connections stay open and answer nothing).
TEST_F(PoolDb, FrozenDatabaseFailsAnEventAfterTheReadTimeOut) {
  ev_location ev = {5, 1, 1, nullptr};
  intptr_t arg = reinterpret_cast<intptr_t>(&ev);
  // The first event connects the slot, so the later failure comes from the read time-out, not from
  // connecting.
  ASSERT_EQ(server_callback(EV_LOCATION, arg), 1) << "the slot is connected";
  pid_t db_pid = static_cast<pid_t>(atoi(read_file(sandbox_dir() + "/mysqld.pid").c_str()));
  ASSERT_GT(db_pid, 0);
  ASSERT_EQ(kill(db_pid, SIGSTOP), 0);
  // The stop takes effect asynchronously: wait until the process is seen stopped.
  std::string stat_path = "/proc/" + std::to_string(db_pid) + "/stat";
  for (int i = 0; i < 200; ++i) {
    std::string stat = read_file(stat_path);
    size_t paren = stat.rfind(')');
    // In /proc/PID/stat the state letter comes two characters after the last ')', which ends the
    // command name; "T" means stopped. The check runs at most 200 × 10 ms.
    if (paren != std::string::npos && stat.compare(paren + 2, 1, "T") == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  struct resume {
    pid_t pid;
    // The guard resumes the database even when an ASSERT leaves the test early; SIGCONT sent to a
    // process that is already running has no effect.
    ~resume() { kill(pid, SIGCONT); }
  } resume_db{db_pid};
  ev.seqno = 2;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(server_callback(EV_LOCATION, arg), 0);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::seconds(DB_READ_TIMEOUT_S - 1));
  // The wait may run from one second less than DB_READ_TIMEOUT_S to three seconds more.
  EXPECT_LE(took, std::chrono::seconds(DB_READ_TIMEOUT_S + 3));
  kill(db_pid, SIGCONT);
  EXPECT_EQ(server_callback(EV_LOCATION, arg), 1) << "the resend after the database woke";
  Inspector after;
  EXPECT_EQ(after.value("select count(*) from locdata where device_id=5 and seqno=2"), "1");
}

TEST_F(PoolDb, DatabaseRestartedMidRunIsReconnected) {
  ASSERT_FALSE(sandbox_script().empty());
  ev_location ev = {5, 1, 1, nullptr};
  intptr_t arg = reinterpret_cast<intptr_t>(&ev);
  ASSERT_EQ(server_callback(EV_LOCATION, arg), 1);
  std::string port = std::to_string(g_cfg.sql_port);
  std::string dir = sandbox_dir();
  ASSERT_EQ(system((sandbox_script() + " stop " + dir + " --keep").c_str()), 0);
  EXPECT_EQ(server_callback(EV_LOCATION, arg), 0) << "statement on the lost connection";
  // The first event fails on the lost connection, the second when its connect is refused, so no
  // slot is left connected.
  EXPECT_EQ(server_callback(EV_LOCATION, arg), 0) << "connect refused";
  EXPECT_EQ(db_connected_count(), 0);
  // The database starts again on the same directory and port, so the server's configuration still
  // reaches it.
  ASSERT_EQ(system((sandbox_script() + " start " + dir + " " + port + " >/dev/null").c_str()), 0);
  ev.seqno = 2;
  EXPECT_EQ(server_callback(EV_LOCATION, arg), 1);
  EXPECT_EQ(db_connected_count(), 1);
  Inspector after;
  // recentdata for device 5 now holds seqno 2, written over the reconnected slot.
  EXPECT_EQ(after.value("select seqno from recentdata where device_id=5"), "2");
}

}  // namespace
