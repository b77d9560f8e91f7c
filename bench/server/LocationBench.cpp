// EV_LOCATION events per second through server_callback into the sandbox database, against
// a bare client loop that sends the same statements on its own connections.
//   RAVOK_SANDBOX_DIR=DIR bench_server_location      (bench/server/run-location-bench does it all)
// Only stored events count as items (items_per_second is the rate of stored events); events
// that failed are counted apart ("failed"), since a failure returns much faster than a store
// and would otherwise show a database outage as a speed-up.
#include <benchmark/benchmark.h>
#include <mysql.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "server/Db.h"
#include "server/Handlers.h"
#include "server/Server.h"

namespace {

// Each benchmark runs with this many threads, and each thread uses its own device id.
const int kThreads = 10;

// Stored events are the items; failed ones a counter of their own (both summed over threads).
void report(benchmark::State& state, int64_t stored, int64_t failed) {
  state.SetItemsProcessed(stored);
  state.counters["stored"] = static_cast<double>(stored);
  state.counters["failed"] = static_cast<double>(failed);
}

// Writes the low n bytes of v, least significant first: le(1234, 2) gives {0xD2, 0x04}.
std::vector<uint8_t> le(uint64_t v, int n) {
  std::vector<uint8_t> b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}
// memcpy copies the float's bit pattern without aliasing its storage; the 4 bytes then go out
// little-endian.
std::vector<uint8_t> f32(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return le(bits, 4);
}

// What a tracker on the road reports: position, time, inputs, GSM cell, CAN values, a driver.
struct realistic_location {
  // values owns the byte buffers and items points into them, so values must not change after the
  // constructor links the items.
  std::vector<std::vector<uint8_t>> values;
  std::vector<loc_item> items;
  realistic_location() {
    std::vector<uint8_t> driver(16, 0);
    // Exactly 16 characters are copied, so the driver value carries no terminating zero.
    memcpy(driver.data(), "0000012345678901", 16);
    // Each entry pairs a numeric item id with its encoded bytes, in the order the list is linked.
    const std::pair<uint32_t, std::vector<uint8_t>> spec[] = {
        {1, le(3, 1)},
        {2, le(9, 1)},
        {3, f32(52.2297f)},
        {4, f32(21.0122f)},
        {5, f32(110.5f)},
        {7, f32(271.3f)},
        {8, f32(63.2f)},
        {9, le(1234567, 4)},
        {10, {26, 12, 11, 13, 45, 7}},
        {12, le(0x15, 1)},
        {13, le(0x01, 1)},
        {14, le(0x14, 1)},
        {15, f32(12.6f)},
        {16, f32(0.0f)},
        {19, le(23, 1)},
        {20, le(26001, 4)},
        {21, le(1234, 2)},
        {22, le(56789, 2)},
        {27, f32(1450.0f)},
        {28, f32(62.5f)},
        {30, f32(48.0f)},
        {31, f32(120000.5f)},
        {56, driver},
        {58, le(740, 2)},
        {102, le(1765460707, 4)},
    };
    for (const auto& s : spec) values.push_back(s.second);
    // items is sized once, before linking, so the addresses stored as next pointers never move.
    items.resize(values.size());
    // Each item points to the one after it, and the last points to nullptr. With these 25 entries,
    // items[24] ends the list.
    for (size_t i = 0; i < values.size(); ++i)
      items[i] = {i + 1 < values.size() ? &items[i + 1] : nullptr, spec[i].first,
                  static_cast<uint32_t>(values[i].size()), values[i].data()};
  }
};

const realistic_location& location() {
  // The static is built once on the first call; C++ makes that initialisation thread-safe. All
  // threads then share it read-only.
  static const realistic_location l;
  return l;
}

void* bench_alloc(uint32_t size) {
  return malloc(size);
}
int32_t zero() {
  return 0;
}
uint32_t zero_u() {
  return 0;
}
// This table is installed as g_comm in setup_once. Its slots hold null pointers, zero-returning
// stubs and bench_alloc.
const comm_table kTable = {COMM_ORDINAL_COUNT,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           zero_u,
                           zero_u,
                           zero,
                           zero,
                           zero,
                           nullptr,
                           bench_alloc};

// Returns the text after "key=" on the first line that starts with it, or an empty string.
// "SQL_PORT=3306" gives "3306". Because the '=' is compared too, SQL_HOST does not match a longer
// key such as SQL_HOSTNAME.
std::string cfg_value(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  return "";
}

// call_once lets the first thread of either benchmark configure the globals while the others wait.
// The result is cached, so a failed setup is not retried and every later run skips.
bool setup_once() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    const char* dir = getenv("RAVOK_SANDBOX_DIR");
    // Without the variable, ok stays false.
    if (!dir) return;
    std::ifstream in(std::string(dir) + "/sandbox.cfg");
    std::stringstream s;
    s << in.rdbuf();
    std::string t = s.str();
    // snprintf truncates each value to CFG_TEXT_SIZE and always terminates it.
    snprintf(g_cfg.sql_database, CFG_TEXT_SIZE, "%s", cfg_value(t, "SQL_DATABASE").c_str());
    snprintf(g_cfg.sql_host, CFG_TEXT_SIZE, "%s", cfg_value(t, "SQL_HOST").c_str());
    snprintf(g_cfg.sql_user, CFG_TEXT_SIZE, "%s", cfg_value(t, "SQL_USER").c_str());
    snprintf(g_cfg.sql_passwd, CFG_TEXT_SIZE, "%s", cfg_value(t, "SQL_PASSWD").c_str());
    // A missing or non-numeric port gives 0, which fails the check below before any init runs.
    g_cfg.sql_port = atoi(cfg_value(t, "SQL_PORT").c_str());
    snprintf(g_cfg.log_file, CFG_TEXT_SIZE, "%s/bench.log", dir);
    g_comm = &kTable;
    // && runs the inits in order and stops at the first one that fails.
    ok = g_cfg.sql_port > 0 && server_init() && db_init() && log_init();
  });
  return ok;
}

void BM_LocationThroughCallback(benchmark::State& state) {
  if (!setup_once()) {
    state.SkipWithError("RAVOK_SANDBOX_DIR does not name a started sandbox");
    return;
  }
  // Device 1000 + thread index keeps each thread's rows apart from the other threads' rows.
  ev_location ev = {static_cast<uint32_t>(1000 + state.thread_index()), 0, 1,
                    location().items.data()};
  int64_t stored = 0, failed = 0;
  for (auto _ : state) {
    // Incremented before every call, so each event carries a fresh sequence number.
    ++ev.seqno;
    // Only a return of 1 counts as stored; any other value counts as failed.
    if (server_callback(EV_LOCATION, reinterpret_cast<intptr_t>(&ev)) == 1)
      ++stored;
    else
      ++failed;
  }
  report(state, stored, failed);
}

// The same three statements per event (locdata insert, recentdata lookup, recentdata update)
// sent by a plain loop, one connection per thread.
void BM_BareClientSameStatements(benchmark::State& state) {
  if (!setup_once()) {
    state.SkipWithError("RAVOK_SANDBOX_DIR does not name a started sandbox");
    return;
  }
  MYSQL* db = mysql_init(nullptr);
  mysql_options(db, MYSQL_SET_CHARSET_NAME, "latin1");
  if (!mysql_real_connect(db, g_cfg.sql_host, g_cfg.sql_user, g_cfg.sql_passwd, g_cfg.sql_database,
                          static_cast<unsigned>(g_cfg.sql_port), nullptr, 0)) {
    state.SkipWithError(mysql_error(db));
    mysql_close(db);
    return;
  }
  // 2000 + thread index keeps these devices apart from the callback run: with 10 threads,
  // 2000..2009 against 1000..1009.
  uint32_t device = static_cast<uint32_t>(2000 + state.thread_index());
  ev_location ev = {device, 0, 1, location().items.data()};
  // The insert text is built once and sent unchanged in every iteration.
  std::string insert = loc_insert_statement(nullptr, &ev);
  std::string select =
      "select locdata_id from recentdata where device_id=" + std::to_string(device);
  std::string first = "insert into recentdata(id,device_id,locdata_id,seqno) values(DEFAULT," +
                      std::to_string(device) + ",0,0)";
  // Creates the device's recentdata row so the updates have a row to change; its result is not
  // checked.
  mysql_query(db, first.c_str());
  int64_t stored = 0, failed = 0;
  uint32_t seqno = 0;
  for (auto _ : state) {
    ++seqno;
    // A failed insert skips the lookup and the update and counts as one failure.
    if (mysql_query(db, insert.c_str()) != 0) {
      ++failed;
      continue;
    }
    // The id generated by this connection's last insert becomes the locdata_id written in the
    // update.
    unsigned long long id = mysql_insert_id(db);
    if (mysql_query(db, select.c_str()) == 0) {
      MYSQL_RES* r = mysql_store_result(db);
      // The result is fetched and freed only to complete the round trip. A failed lookup does not
      // count as a failure.
      if (r) mysql_free_result(r);
    }
    std::string update = "update recentdata set locdata_id=" + std::to_string(id) +
                         ",seqno=" + std::to_string(seqno) +
                         " where device_id=" + std::to_string(device);
    if (mysql_query(db, update.c_str()) == 0)
      ++stored;
    else
      ++failed;
  }
  mysql_close(db);
  report(state, stored, failed);
}

// Both benchmarks use 10 threads, measure wall time, and run for at least 5 s each.
BENCHMARK(BM_LocationThroughCallback)->Threads(kThreads)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_BareClientSameStatements)->Threads(kThreads)->UseRealTime()->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
