// Device and location handlers through server_callback against the sandbox database.
#include <math.h>

#include <thread>

#include "server/Handlers.h"
#include "tests/server/LocationItems.h"
#include "tests/server/ServerFixture.h"

using namespace srvtest;

namespace {

// Passes the record's address as the intptr_t argument that server_callback takes.
intptr_t raise(int32_t event, const void* record) {
  return server_callback(event, reinterpret_cast<intptr_t>(record));
}

// The fields land in the devices row in the order imei, dscr, ccid, version, vin, vrn, tachofw,
// status, crcc, as the select at the end of the first test shows.
ev_device_login login_of(const char* imei, const char* dscr, const char* vin = "VIN1") {
  return ev_device_login{imei, dscr, "8948000000000000001", 4008115, vin, "WX 12345", "TFW1",
                         3,    77};
}

// The callback's answer is read as a login_block pointer; a failed login gives null.
const login_block* login(const ev_device_login& ev) {
  return reinterpret_cast<const login_block*>(raise(EV_DEVICE_LOGIN, &ev));
}

class HandlersDb : public DbTest {};

TEST_F(HandlersDb, FirstLoginInsertsAndIdenticalLoginRunsNoUpdate) {
  ev_device_login ev = login_of("358000000000001", "truck 7");
  const login_block* b = login(ev);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->udpmode, 0u);
  uint32_t id = b->device_id;
  EXPECT_EQ(sql->value("select concat_ws('|',id,imei,dscr,ccid,version,udpmode,vin,vrn,tachofw,"
                       "status,crcc) from devices"),
            std::to_string(id) +
                "|358000000000001|truck 7|8948000000000000001|4008115|0|VIN1|"
                "WX 12345|TFW1|3|77");

  // g_sql_requests counts statements. An identical login must cost exactly one select and no
  // update.
  uint32_t before = g_sql_requests.load();
  b = login(ev);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->device_id, id);
  EXPECT_EQ(g_sql_requests.load() - before, 1u) << "an identical login runs only its select";

  // A changed field rewrites the row; the stored UDP mode comes back with the login.
  ev_set_udp_mode mode = {id, 3};
  // Mode 3 is stored as 2, one lower, so the next login reports udpmode 2. The changed vin then
  // costs a select plus an update, which makes 2 statements.
  EXPECT_EQ(raise(EV_SET_UDP_MODE, &mode), 1);
  ev.vin = "VIN2";
  before = g_sql_requests.load();
  b = login(ev);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->udpmode, 2u);
  EXPECT_EQ(g_sql_requests.load() - before, 2u);
  EXPECT_EQ(sql->value("select vin from devices"), "VIN2");
}

// Texts longer than the list's columns are compared whole: a repeated login runs only its
// select, a change after the first characters still rewrites the row.
TEST_F(HandlersDb, LongTextsRewriteTheRowOnlyWhenTheyChange) {
  // The vin, description and registration are longer than the 15 characters that list shows. The
  // repeat logins still cost one statement each, so the stored texts are compared in full.
  std::string vin(40, 'V');
  ev_device_login ev = login_of("358000000000002", "a description of 26 chars", vin.c_str());
  ev.vrn = "a registration of 29 chars ok";
  ASSERT_NE(login(ev), nullptr);
  for (int i = 0; i < 2; ++i) {
    uint32_t before = g_sql_requests.load();
    ASSERT_NE(login(ev), nullptr);
    EXPECT_EQ(g_sql_requests.load() - before, 1u) << "login " << i;
  }
  // Only the last character changes, and the row is still rewritten.
  ev.dscr = "a description of 26 charz";
  uint32_t before = g_sql_requests.load();
  ASSERT_NE(login(ev), nullptr);
  EXPECT_EQ(g_sql_requests.load() - before, 2u);
  EXPECT_EQ(sql->value("select concat_ws('|',dscr,vrn,length(vin)) from devices"),
            "a description of 26 charz|a registration of 29 chars ok|40");
}

// Quotes, backslashes and an SQL comment marker must round-trip unchanged. EV_FIND_DEVICE on the
// same IMEI finds the row, and a repeated login costs only its select, so the stored texts read
// back equal to what was sent.
TEST_F(HandlersDb, QuotesAndBackslashesAreStoredVerbatim) {
  const char* dscr = "O'Brien \\ \"x\"";
  const char* imei = "35'\\0";
  ev_device_login ev = login_of(imei, dscr, "v';drop--");
  const login_block* b = login(ev);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(sql->value("select concat_ws('|',imei,dscr,vin) from devices"),
            std::string(imei) + "|" + dscr + "|v';drop--");
  EXPECT_EQ(raise(EV_FIND_DEVICE, imei), static_cast<intptr_t>(b->device_id));
  uint32_t before = g_sql_requests.load();
  ASSERT_NE(login(ev), nullptr);
  EXPECT_EQ(g_sql_requests.load() - before, 1u) << "read-back texts compare equal";

  // In field order: device id, version, vin, vrn, tachofw, status, crcc, matching the select that
  // follows.
  ev_device_update up = {b->device_id, 5, "a'b", "c\\d", "e", 9, 10};
  EXPECT_EQ(raise(EV_DEVICE_UPDATE, &up), 1);
  EXPECT_EQ(sql->value("select concat_ws('|',version,vin,vrn,tachofw,status,crcc) from devices"),
            "5|a'b|c\\d|e|9|10");
}

TEST_F(HandlersDb, UdpModeFindAndList) {
  uint32_t a = login(login_of("111111111111111", "alpha"))->device_id;
  uint32_t b = login(login_of("2222222222222222222", "a name longer than 15"))->device_id;
  ev_set_udp_mode set = {b, 3};
  EXPECT_EQ(raise(EV_SET_UDP_MODE, &set), 1);
  EXPECT_EQ(sql->value("select udpmode from devices where id=" + std::to_string(b)), "2");

  // EV_GET_UDP_MODE takes the device id itself as its argument, not a pointer to a record. An
  // unknown id gives 0.
  const udp_mode_block* m =
      reinterpret_cast<const udp_mode_block*>(server_callback(EV_GET_UDP_MODE, b));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->udpmode, 2u);
  EXPECT_EQ(server_callback(EV_GET_UDP_MODE, 9999), 0) << "unregistered tracker";

  EXPECT_EQ(raise(EV_FIND_DEVICE, "111111111111111"), static_cast<intptr_t>(a));
  EXPECT_EQ(raise(EV_FIND_DEVICE, "999"), 0);
  // Neither side is trimmed or padded, so a trailing blank does not match.
  EXPECT_EQ(raise(EV_FIND_DEVICE, "111111111111111 "), 0) << "IMEIs are compared byte for byte";

  // The list is a chain linked through next and ending in null. IMEI and description are cut to 15
  // characters.
  const device_block* d =
      reinterpret_cast<const device_block*>(server_callback(EV_LIST_DEVICES, 0));
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->imei, "111111111111111");
  EXPECT_STREQ(d->dscr, "alpha");
  EXPECT_EQ(d->device_id, a);
  EXPECT_EQ(d->udpmode, 0u);
  ASSERT_NE(d->next, nullptr);
  EXPECT_STREQ(d->next->imei, "222222222222222") << "cut to 15 characters";
  EXPECT_STREQ(d->next->dscr, "a name longer t");
  EXPECT_EQ(d->next->udpmode, 2u);
  EXPECT_EQ(d->next->next, nullptr);

  sql->truncate_all();
  EXPECT_EQ(server_callback(EV_LIST_DEVICES, 0), 0) << "empty table gives no chain";
}

// One location with an item of every type, markers that leave items out, and lengths that
// do not match the catalogue.
TEST_F(HandlersDb, LocationStoresEachValueTypeAndSkipsMarkers) {
  // An item is left out when it is the minimum of its signed width (1-byte 0x80, 2-byte 0x8000,
  // 8-byte 0x8000000000000000) or a non-finite float or double. Other bit patterns are kept:
  // rawdin 0x80 as 128 and lac 0xFFFF as 65535, network 0xFFFFFFFF as -1. An item with the wrong
  // length or an unknown id is skipped, and a 16-byte text without a terminator is stored whole.
  ItemList items = {
      {1, le(3, 1)},                          // fixstat
      {2, le(0x80, 1)},                       // satuse -128: left out
      {3, f32(52.25f)},                       // latitude
      {4, f32(INFINITY)},                     // longitude +inf: left out
      {6, f32(NAN)},                          // altref NaN: left out
      {7, f32(-INFINITY)},                    // cogt -inf: left out
      {61462, f64(NAN)},                      // userdouble2 NaN: left out
      {61463, f64(-INFINITY)},                // userdouble3 -inf: left out
      {5, f64(1.0)},                          // altitude with 8 bytes: not in the catalogue
      {10, {26, 12, 11, 13, 45, 7}},          // gpsdatetime
      {12, le(0x80, 1)},                      // rawdin 128
      {20, le(0xFFFFFFFF, 4)},                // network -1
      {21, le(0xFFFF, 2)},                    // lac 65535
      {33, le(0x8000, 2)},                    // spn110 -32768: left out
      {34, le(0xFFFE, 2)},                    // spn172 -2
      {9, le(4000000000u, 4)},                // distance
      {29, le(0x8000000000000000ull, 8)},     // spn917 minimum: left out
      {61453, le(0xFFFFFFFFFFFFFFFFull, 8)},  // userlong1 -1
      {55, text16("AB'C\\D")},                // tagid
      {56, text16("0123456789ABCDEF")},       // driverid0, no terminator in 16 bytes
      {247, {0x01, 0xA2, 0xFF}},              // interface_status
      {61461, f64(-2.5)},                     // userdouble1
      {99999, le(1, 4)},                      // unknown id
  };
  // Device id, sequence number, event and the first item, which appear as "7|41|5" in the stored
  // row.
  ev_location ev = {7, 41, 5, items.first()};
  EXPECT_EQ(raise(EV_LOCATION, &ev), 1);
  EXPECT_EQ(
      sql->value("select concat_ws('|',device_id,seqno,event,fixstat,ifnull(satuse,'N'),"
                 "latitude,ifnull(longitude,'N'),ifnull(altitude,'N'),gpsdatetime,rawdin,"
                 "network,lac,ifnull(spn110,'N'),spn172,distance,ifnull(spn917,'N'),userlong1,"
                 "tagid,driverid0,hex(interface_status),userdouble1) from locdata"),
      "7|41|5|3|N|52.25|N|N|2026-12-11 13:45:07|128|-1|65535|N|-2|4000000000|N|-1|AB'C\\D|"
      "0123456789ABCDEF|01A2FF|-2.5");
  EXPECT_EQ(sql->value("select concat_ws('|',ifnull(altref,'N'),ifnull(cogt,'N'),"
                       "ifnull(userdouble2,'N'),ifnull(userdouble3,'N')) from locdata"),
            "N|N|N|N")
      << "NaN and -inf are no values: left out like +inf";
  // locdatetime is the server's current UTC time, checked to within 60 seconds.
  EXPECT_EQ(
      sql->value("select timestampdiff(second,locdatetime,utc_timestamp()) < 60 from locdata"),
      "1");
}

TEST_F(HandlersDb, RecentDataFollowsTheLatestLocation) {
  // EV_GET_SEQNO takes the device id directly and answers 0 when there is no location yet.
  EXPECT_EQ(server_callback(EV_GET_SEQNO, 7), 0) << "no location yet";
  ItemList none = {};
  for (uint32_t seq : {10u, 11u}) {
    ev_location ev = {7, seq, 1, none.first()};
    EXPECT_EQ(raise(EV_LOCATION, &ev), 1);
  }
  ev_location other = {8, 99, 1, none.first()};
  EXPECT_EQ(raise(EV_LOCATION, &other), 1);
  // recentdata keeps one row per device, pointing at its latest location. Device 7's two locations
  // are locdata rows 1 and 2, and the latest is row 2 with seqno 11; device 8's only location is
  // row 3.
  EXPECT_EQ(sql->rows("select device_id,locdata_id,seqno from recentdata order by device_id"),
            (std::vector<std::string>{"7|2|11", "8|3|99"}));
  EXPECT_EQ(server_callback(EV_GET_SEQNO, 7), 11);
  EXPECT_EQ(sql->value("select count(*) from locdata where fixstat is null and latitude is null"),
            "3")
      << "a location without items stores only the fixed columns";
}

// Two first locations of one tracker on two worker threads at once both create its pointer.
TEST_F(HandlersDb, FirstLocationsOnTwoThreadsAtOnceAreBothStored) {
  enum { ROUNDS = 20 };
  for (uint32_t round = 0; round < ROUNDS; ++round) {
    sql->exec("truncate table recentdata");
    // Each round uses two fresh seqnos, so round 0 gives 1 and 2. Emptying recentdata beforehand
    // makes both threads find no pointer for device 9, and the 20 rounds should leave 40 locdata
    // rows and one recentdata row.
    ev_location a = {9, 2 * round + 1, 1, nullptr}, b = {9, 2 * round + 2, 1, nullptr};
    intptr_t ra = 0, rb = 0;
    std::thread ta([&] { ra = raise(EV_LOCATION, &a); });
    std::thread tb([&] { rb = raise(EV_LOCATION, &b); });
    ta.join();
    tb.join();
    ASSERT_EQ(ra, 1) << "round " << round;
    ASSERT_EQ(rb, 1) << "round " << round;
    ASSERT_EQ(sql->value("select count(*) from recentdata where device_id=9"), "1");
  }
  EXPECT_EQ(sql->value("select count(*) from locdata where device_id=9"), "40");
}

TEST_F(HandlersDb, ALocationWhoseRecentDataStepFailsStoresNothing) {
  // With recentdata gone, the location's last step fails. The result of 0 and the empty locdata
  // and wrongdata show that the whole record was rolled back rather than diverted.
  sql->exec("rename table recentdata to recentdata_away");
  ItemList none = {};
  ev_location ev = {7, 13, 1, none.first()};
  int result = static_cast<int>(raise(EV_LOCATION, &ev));
  sql->exec("rename table recentdata_away to recentdata");
  EXPECT_EQ(result, 0) << "the tracker sends the record again";
  EXPECT_EQ(sql->value("select count(*) from locdata"), "0") << "the row was rolled back";
  EXPECT_EQ(sql->value("select count(*) from wrongdata"), "0");
  EXPECT_EQ(raise(EV_LOCATION, &ev), 1) << "the resend";
  EXPECT_EQ(sql->value("select count(*) from locdata where seqno=13"), "1");
  EXPECT_EQ(sql->value("select seqno from recentdata where device_id=7"), "13");
}

TEST_F(HandlersDb, ARetriedLocationWhoseFirstInsertLandedIsNotStoredAgain) {
  // The first attempt is refused everywhere, as when the connection breaks in the middle of
  // the insert: whether its row got in is not known.
  sql->exec("rename table locdata to locdata_away, wrongdata to wrongdata_away");
  ev_location ev = {7, 21, 1, nullptr};
  int first = static_cast<int>(raise(EV_LOCATION, &ev));
  sql->exec("rename table locdata_away to locdata, wrongdata_away to wrongdata");
  EXPECT_EQ(first, 0);
  // This stands in for a first insert that did land. The retry finds the row for device 7 and
  // seqno 21, does not add a second, and still moves recentdata on to 21.
  sql->exec(
      "insert into locdata(locdatetime,device_id,seqno,event) values(utc_timestamp(),7,21,1)");
  EXPECT_EQ(raise(EV_LOCATION, &ev), 1) << "the row is in: the record counts as stored";
  EXPECT_EQ(sql->value("select count(*) from locdata where seqno=21"), "1");
  EXPECT_EQ(sql->value("select seqno from recentdata where device_id=7"), "21");
  ev.seqno = 22;  // no doubt about this one: stored as usual
  EXPECT_EQ(raise(EV_LOCATION, &ev), 1);
  EXPECT_EQ(sql->value("select count(*) from locdata"), "2");
}

TEST_F(HandlersDb, RefusedLocationInsertLandsInWrongdata) {
  // These date bytes are out of range, so the database refuses the row. The handler then files the
  // statement in wrongdata, answers 1 and leaves recentdata alone.
  ItemList items = {{10, {26, 13, 40, 25, 61, 0}}};  // no such date: the database refuses it
  ev_location ev = {7, 12, 2, items.first()};
  std::string statement = loc_insert_statement(nullptr, &ev);
  EXPECT_EQ(raise(EV_LOCATION, &ev), 1) << "stored through wrongdata";
  EXPECT_EQ(sql->value("select count(*) from locdata"), "0");
  EXPECT_EQ(sql->value("select count(*) from recentdata"), "0") << "recentdata left as it was";
  std::vector<std::string> w = sql->rows("select device_id,name,query from wrongdata");
  ASSERT_EQ(w.size(), 1u);
  // The statement carries the time of the event; compare all but the seconds it may differ in.
  std::string expected = "7|locdata|" + statement;
  // The comparison covers the first 40 characters and the tail from "',7,12,2" onward, which skips
  // the seconds of the event time that may differ between building and storing the statement.
  EXPECT_EQ(w[0].substr(0, 40), expected.substr(0, 40));
  EXPECT_EQ(w[0].substr(w[0].find("',7,12,2")), expected.substr(expected.find("',7,12,2")));
  EXPECT_NE(read_file(g_cfg.log_file).find("Database(0x"), std::string::npos);
}

TEST_F(HandlersDb, NoDatabaseFailsEveryEventAndLogsOneConnectError) {
  // With no database reachable, every event answers 0 or null and no connection is counted.
  g_cfg.sql_port = 1;  // nothing listens there
  EXPECT_EQ(login(login_of("1", "x")), nullptr);
  ev_location ev = {1, 1, 1, nullptr};
  EXPECT_EQ(raise(EV_LOCATION, &ev), 0);
  EXPECT_EQ(raise(EV_FIND_DEVICE, "1"), 0);
  EXPECT_EQ(server_callback(EV_LIST_DEVICES, 0), 0);
  EXPECT_EQ(db_connected_count(), 0);
  // The flush writes the pending count: four failed connects log one Database line plus "repeated
  // 3 times".
  log_flush_repeats();
  std::string log = read_file(g_cfg.log_file);
  size_t lines = 0;
  for (size_t at = log.find("Database("); at != std::string::npos;
       at = log.find("Database(", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << "four identical connect errors: " << log;
  EXPECT_NE(log.find("\n000000 Last line repeated 3 times\n"), std::string::npos) << log;
}

}  // namespace
