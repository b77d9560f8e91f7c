// Server.cfg reading and the log line prefix.
#include <fstream>

#include "tests/server/ServerFixture.h"

using namespace srvtest;

namespace {

// The seventeen lines in the only order that is accepted: the "lines swapped" case is refused. The
// timeouts carry signs to show that "-5" stays negative and "+7" reads as 7.
const char* const kGoodLines[17] = {
    "DEVICE_PORT=5000",      "TELNET_PORT=5001",        "LOG_FILE=/var/log/ravok.log",
    "SQL_DATABASE=ravok",    "SQL_HOST=db.local",       "SQL_USER=data",
    "SQL_PASSWD=secret1",    "SQL_PORT=3306",           "TELNET_PASSWD=secret2",
    "RCV_TIMEOUT=-5",        "SND_TIMEOUT=+7",          "CMMD_TIMEOUT=30",
    "SQL_TIMEOUT=600",       "DRIVER_DIR=/srv/driver/", "SCANNER_DIR=/srv/scan/",
    "FIRMWARE_DIR=/srv/fw/", "UBLOX_TOKEN=tok123",
};

// Joins the lines, each ending in "\n". Index replace gets the text with instead, and lines below
// 17 cut the file short, so good_file(-1, nullptr, 16) lacks the UBLOX_TOKEN line.
std::string good_file(int replace = -1, const char* with = nullptr, int lines = 17) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += std::string(i == replace ? with : kGoodLines[i]) + "\n";
  return text;
}

// Each call writes a new file, cfg0, cfg1 and so on, in one temp directory, so no case overwrites
// another. The temporary ofstream is flushed and closed at the end of its statement, before the
// path is returned.
std::string write_temp(const std::string& text) {
  static std::string dir = temp_dir();
  static int n = 0;
  std::string path = dir + "cfg" + std::to_string(n++);
  std::ofstream(path) << text;
  return path;
}

TEST(Config, ReadsAllSeventeenLines) {
  server_config c;
  ASSERT_TRUE(config_read(write_temp(good_file()).c_str(), &c));
  EXPECT_EQ(c.device_port, 5000);
  EXPECT_EQ(c.telnet_port, 5001);
  EXPECT_STREQ(c.log_file, "/var/log/ravok.log");
  EXPECT_STREQ(c.sql_database, "ravok");
  EXPECT_STREQ(c.sql_host, "db.local");
  EXPECT_STREQ(c.sql_user, "data");
  EXPECT_STREQ(c.sql_passwd, "secret1");
  EXPECT_EQ(c.sql_port, 3306);
  EXPECT_STREQ(c.telnet_passwd, "secret2");
  EXPECT_EQ(c.rcv_timeout, -5);
  EXPECT_EQ(c.snd_timeout, 7);
  EXPECT_EQ(c.cmmd_timeout, 30);
  EXPECT_EQ(c.sql_timeout, 600);
  EXPECT_STREQ(c.driver_dir, "/srv/driver/");
  EXPECT_STREQ(c.scanner_dir, "/srv/scan/");
  EXPECT_STREQ(c.firmware_dir, "/srv/fw/");
  EXPECT_TRUE(c.ublox_present);
  EXPECT_STREQ(c.ublox_token, "tok123");
}

struct config_case {
  const char* name;
  std::string text;
  bool valid;
};

TEST(Config, TableOfFiles) {
  std::string swapped = good_file();
  // "DEVICE_PORT=5000\n" and "TELNET_PORT=5001\n" are 17 characters each, so the first 34
  // characters are exactly the first two lines. They are replaced by the same two lines in reverse
  // order.
  swapped.replace(0, 34, std::string(kGoodLines[1]) + "\n" + kGoodLines[0] + "\n");
  // A 17th line that is not a UBLOX_TOKEN, extra lines after it, and a last line without "\n" are
  // all accepted. Directories must end in "/", whether absolute or relative.
  const config_case cases[] = {
      {"empty token", good_file(16, "UBLOX_TOKEN="), true},
      {"other 17th line", good_file(16, "SOMETHING"), true},
      {"extra lines ignored", good_file() + "garbage\nmore\n", true},
      {"no line end at the end", good_file().substr(0, good_file().size() - 1), true},
      {"only 16 lines", good_file(-1, nullptr, 16), false},
      {"lines swapped", swapped, false},
      {"port not a number", good_file(0, "DEVICE_PORT=abc"), false},
      {"blank before key", good_file(3, " SQL_DATABASE=ravok"), false},
      {"empty text value", good_file(4, "SQL_HOST="), false},
      {"lower-case key", good_file(1, "telnet_port=5001"), false},
      {"empty file", "", false},
      {"driver dir without trailing /", good_file(13, "DRIVER_DIR=/srv/driver"), false},
      {"scanner dir without trailing /", good_file(14, "SCANNER_DIR=/srv/scan"), false},
      {"firmware dir without trailing /", good_file(15, "FIRMWARE_DIR=fw"), false},
      {"relative dir with trailing /", good_file(15, "FIRMWARE_DIR=fw/"), true},
  };
  for (const config_case& k : cases) {
    server_config c;
    EXPECT_EQ(config_read(write_temp(k.text).c_str(), &c), k.valid) << k.name;
  }
  server_config c;
  EXPECT_FALSE(config_read("/nonexistent/Server.cfg", &c));
  // An empty token is accepted but leaves ublox_present false.
  ASSERT_TRUE(config_read(write_temp(good_file(16, "UBLOX_TOKEN=")).c_str(), &c));
  EXPECT_FALSE(c.ublox_present);
  ASSERT_TRUE(config_read(write_temp(good_file(5, "SQL_USER=data user")).c_str(), &c));
  EXPECT_STREQ(c.sql_user, "data") << "a text value ends at the first blank";
}

// Every refused file says at which line and what was expected there.
TEST(Config, ErrorsNameTheLineAndWhatWasExpected) {
  // An empty why marks a file that must be accepted. The LOG_FILE cases sit on either side of the
  // limit: "LOG_FILE=/" is 10 characters, so 300 x's give 310 and are refused, while 245 give
  // exactly 255 and pass.
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"", "line 1: DEVICE_PORT missing"},
      {good_file(-1, nullptr, 16), "line 17: UBLOX_TOKEN missing"},
      {good_file(-1, nullptr, 9), "line 10: RCV_TIMEOUT missing"},
      {good_file(1, "telnet_port=5001"), "line 2: TELNET_PORT expected"},
      {good_file(3, " SQL_DATABASE=ravok"), "line 4: SQL_DATABASE expected"},
      {good_file(0, "DEVICE_PORT=abc"), "line 1: DEVICE_PORT expects a number from 1 to 65535"},
      {good_file(1, "TELNET_PORT=0"), "line 2: TELNET_PORT expects a number from 1 to 65535"},
      {good_file(7, "SQL_PORT=65536"), "line 8: SQL_PORT expects a number from 1 to 65535"},
      {good_file(10, "SND_TIMEOUT=soon"), "line 11: SND_TIMEOUT expects a whole number"},
      {good_file(4, "SQL_HOST="), "line 5: SQL_HOST expects a value"},
      {good_file(13, "DRIVER_DIR=/srv/driver"),
       "line 14: DRIVER_DIR expects a directory ending in /"},
      {good_file(15, "FIRMWARE_DIR="), "line 16: FIRMWARE_DIR expects a directory ending in /"},
      {good_file(2, ("LOG_FILE=/" + std::string(300, 'x')).c_str()),
       "line 3: longer than 255 characters"},
      {good_file(0, "DEVICE_PORT=65535") + "OPTIONAL_KEY=1\n", ""},
      {good_file(2, ("LOG_FILE=/" + std::string(245, 'x')).c_str()), ""},  // 255 characters
  };
  for (const auto& k : cases) {
    server_config c;
    // why starts as "not set" and must read "" after an accepted file, so config_read also has to
    // clear the reason when it succeeds.
    std::string why = "not set";
    EXPECT_EQ(config_read(write_temp(k.text).c_str(), &c, &why), *k.why == 0) << k.why;
    EXPECT_EQ(why, k.why);
  }
  server_config c;
  std::string why;
  EXPECT_FALSE(config_read("/nonexistent/Server.cfg", &c, &why));
  // A file that cannot be opened is reported with the system's error text after the path.
  EXPECT_EQ(why, "can't open /nonexistent/Server.cfg: No such file or directory");
}

// The fixture's log path is copied into c before c replaces g_cfg, so the echo goes to the test
// log rather than to the path read from the file. A clock of 0 gives the prefix "000000".
TEST(Config, EchoNeverShowsPasswords) {
  init_server_state();
  server_config c;
  ASSERT_TRUE(config_read(write_temp(good_file()).c_str(), &c));
  snprintf(c.log_file, sizeof c.log_file, "%s", g_cfg.log_file);
  g_cfg = c;
  g_log_clock = 0;
  config_echo(&c);
  std::string log = read_file(c.log_file);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(log.find("tok123"), std::string::npos);
  EXPECT_NE(log.find("000000 SQL_PASSWD=***\n000000 SQL_PORT=3306\n000000 TELNET_PASSWD=***\n"),
            std::string::npos);
  EXPECT_NE(log.find("000000 UBLOX_TOKEN=***\n"), std::string::npos);
  // The log starts with "000000 " (7 characters) plus "DEVICE_PORT=5000\n" (17), which makes 24.
  EXPECT_EQ(log.substr(0, 24), "000000 DEVICE_PORT=5000\n");
}

TEST(Log, PrefixIsTheLastTickAndLinesAreAppended) {
  init_server_state();
  struct tm tm = {};
  tm.tm_year = 126;
  tm.tm_mon = 11;
  tm.tm_mday = 11;
  tm.tm_hour = 7;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  // The clock is hours, minutes and seconds read as one number, so 07:05:09 gives 70509, which is
  // written zero-padded as "070509".
  EXPECT_EQ(log_clock_of(timegm(&tm)), 70509u);
  g_log_clock = 0;
  log_write("first %d\n", 1);
  g_log_clock = 70509;
  log_write("second\n");
  log_write("%s", "third\n");
  EXPECT_EQ(read_file(g_cfg.log_file), "000000 first 1\n070509 second\n070509 third\n");
  snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "/nonexistent/dir/log");
  // The clock is reset afterwards so that later tests start from "000000".
  log_write("dropped\n");  // an unwritable log loses the line and goes on
  g_log_clock = 0;
}

// Five equal lines write the first one and count the other four. The next different line first
// writes "repeated 4 times". The two Connected lines leave one pending, which the first flush
// writes; the second flush has nothing to write. A third Connected counts 1 again, and "other"
// writes that count before itself.
TEST(Log, IdenticalLinesInARowAreCountedNotRepeated) {
  init_server_state();
  g_log_clock.store(123456);
  for (int i = 0; i < 5; ++i) log_write("Database(0x1): Can't connect\n");
  log_write("Database(0x1): Connected\n");
  log_write("Database(0x1): Connected\n");
  log_flush_repeats();
  log_flush_repeats();  // nothing more to count
  log_write("Database(0x1): Connected\n");
  log_write("other\n");
  EXPECT_EQ(read_file(g_cfg.log_file),
            "123456 Database(0x1): Can't connect\n"
            "123456 Last line repeated 4 times\n"
            "123456 Database(0x1): Connected\n"
            "123456 Last line repeated 1 times\n"
            "123456 Last line repeated 1 times\n"
            "123456 other\n");
  // An emptied log starts afresh: the line it had last is written again.
  remove(g_cfg.log_file);
  // Once the file is removed, "other" is written again even though it equals the last line
  // written, because the repeat check starts afresh.
  log_write("other\n");
  EXPECT_EQ(read_file(g_cfg.log_file), "123456 other\n");
  g_log_clock.store(0);
}

}  // namespace
