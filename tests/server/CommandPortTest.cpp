// The command port's line protocol, against a scripted server callback.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "comm/CommandPort.h"

namespace {

// Records what reached the scripted server so that tests can assert on it. It is global because
// fake_raise is a plain function with no context, so tests that read it first reset it with g_fake
// = {}.
struct fake_server {
  std::vector<std::string> passwords;
  std::vector<std::string> found;
  std::vector<ev_set_udp_mode> modes;
  bool store_ok = true;
} g_fake;

// The block comes from calloc, so it is zeroed. Copying at most 15 bytes of each text therefore
// leaves the rest as terminators, and next starts out null.
device_block* device(const char* imei, const char* dscr, uint32_t id, uint32_t mode) {
  device_block* b = static_cast<device_block*>(calloc(1, sizeof(device_block)));
  memcpy(b->imei, imei, strnlen(imei, 15));
  memcpy(b->dscr, dscr, strnlen(dscr, 15));
  b->device_id = id;
  b->udpmode = mode;
  return b;
}

// Only the password "pw" is accepted, and only IMEI 358000000000001 is known, as id 3. The listed
// descriptions hold a comma and a CR LF followed by "command:", which lets tests check that list
// output cannot split fields or fake a prompt. Events not handled here answer 0.
intptr_t fake_raise(int32_t event, intptr_t arg) {
  switch (event) {
    case EV_CHECK_PASSWORD: {
      const char* p = reinterpret_cast<const ev_check_password*>(arg)->password;
      g_fake.passwords.push_back(p);
      return strcmp(p, "pw") == 0 ? 1 : 0;
    }
    case EV_LIST_DEVICES: {
      device_block* a = device("358000000000001", "truck, 7", 3, 0);
      a->next = device("358000000000002", "van\r\ncommand:", 9, 2);
      return reinterpret_cast<intptr_t>(a);
    }
    case EV_FIND_DEVICE: {
      std::string imei = reinterpret_cast<const char*>(arg);
      g_fake.found.push_back(imei);
      return imei == "358000000000001" ? 3 : 0;
    }
    case EV_SET_UDP_MODE:
      g_fake.modes.push_back(*reinterpret_cast<const ev_set_udp_mode*>(arg));
      return g_fake.store_ok ? 1 : 0;
  }
  return 0;
}

// Sends a user name and the accepted password, then returns the port by value, already at the
// command prompt.
command_port logged_in_port() {
  command_port p(fake_raise);
  p.handle_line("admin\r\n");
  p.handle_line("pw\r\n");
  return p;
}

// The user name and password prompts end without a line break, while the command prompt ends with
// CR LF.
TEST(CommandPort, LoginPromptsWithoutLineEndThenCommandPrompt) {
  g_fake = {};
  EXPECT_EQ(command_port_greeting(), "username:");
  command_port p(fake_raise);
  command_answer a = p.handle_line("admin\r\n");
  EXPECT_EQ(a.text, "passwd:");
  EXPECT_FALSE(a.close);
  a = p.handle_line("pw\r\n");
  EXPECT_EQ(a.text, "command:\r\n");
  EXPECT_FALSE(a.close);
  EXPECT_TRUE(p.logged_in());
  EXPECT_EQ(g_fake.passwords, std::vector<std::string>{"pw"});
}

// A single wrong password closes the connection; the fake compares case for case, so "PW" is
// refused.
TEST(CommandPort, WrongPasswordSaysByeAndCloses) {
  command_port p(fake_raise);
  p.handle_line("admin\n");
  command_answer a = p.handle_line("PW\n");
  EXPECT_EQ(a.text, "bye\r\n");
  EXPECT_TRUE(a.close);
  EXPECT_FALSE(p.logged_in());
}

// Logins, refused or not, and stored mode changes are lines for the server's log; the user
// name comes as given, cut and without control characters or commas.
TEST(CommandPort, LoginsAndModeChangesAreLogged) {
  // "ev,il\x01" is logged as "ev_il_": the comma and the control byte each become an underscore.
  command_port refused(fake_raise);
  refused.handle_line("ev,il\x01\r\n");
  EXPECT_EQ(refused.handle_line("PW\r\n").log, "manager ev_il_ refused");
  command_port p(fake_raise);
  // The user name line logs nothing. The 100-character name shows up in later log lines cut to 64
  // characters.
  EXPECT_EQ(p.handle_line(std::string(100, 'u') + "\r\n").log, "");
  EXPECT_EQ(p.handle_line("pw\r\n").log, "manager " + std::string(64, 'u') + " logged in");
  EXPECT_EQ(p.handle_line("setmode 358000000000001,2\r\n").log,
            "manager " + std::string(64, 'u') + " set mode of 358000000000001 to 2");
  // A setmode on a device the server does not know stores nothing, so it logs nothing.
  EXPECT_EQ(p.handle_line("setmode 358000000000009,2\r\n").log, "") << "unknown device";
  EXPECT_EQ(p.handle_line("list\r\n").log, "");
}

// A NUL byte would cut the line where the server reads it as a C string.
TEST(CommandPort, ALineHoldingANulIsMalformed) {
  g_fake = {};
  // The length 12 is given explicitly; built from the literal alone, the string would end at the
  // NUL.
  const std::string with_nul("pw\0garbage\r\n", 12);
  command_port p(fake_raise);
  p.handle_line("admin\r\n");
  command_answer a = p.handle_line(with_nul);
  EXPECT_EQ(a.text, "bye\r\n");
  EXPECT_TRUE(a.close);
  EXPECT_FALSE(p.logged_in());
  EXPECT_TRUE(g_fake.passwords.empty()) << "never handed to the server";
  command_port user(fake_raise);
  // A NUL in the user name also closes the connection.
  EXPECT_TRUE(user.handle_line(std::string("adm\0in\r\n", 8)).close);
  command_port in = logged_in_port();
  // Once logged in, a NUL gives an error and a new prompt but keeps the session open, and no mode
  // reaches the server.
  a = in.handle_line(std::string("setmode 358000000000001,1\0 0\r\n", 30));
  EXPECT_EQ(a.text, "error: malformed line\r\ncommand:\r\n");
  EXPECT_TRUE(g_fake.modes.empty());
}

TEST(CommandPort, ListAndDevicesAnswerFromTheDeviceChain) {
  command_port p = logged_in_port();
  // list writes eleven comma-separated fields per device and devices writes four. In both, the
  // comma and the CR LF in descriptions come out as underscores, so "van\r\ncommand:" becomes
  // "van__command:".
  EXPECT_EQ(p.handle_line("list\r\n").text,
            "item: 358000000000001,truck_ 7,3,,0,0,0,,0,,0\r\n"
            "item: 358000000000002,van__command:,9,,0,0,0,,0,,0\r\n"
            "command:\r\n");
  EXPECT_EQ(p.handle_line("devices\r\n").text,
            "item: 358000000000001,truck_ 7,3,0\r\n"
            "item: 358000000000002,van__command:,9,2\r\n"
            "command:\r\n");
}

// Each row gets a fresh logged-in port. Commands are case sensitive and a leading blank is not
// trimmed. An "item:" line gets an empty answer with no prompt, and none of the rows closes the
// connection.
TEST(CommandPort, CommandTable) {
  const struct {
    const char* line;
    const char* answer;
  } cases[] = {
      {"break", "command:\r\n"},
      {"", "command:\r\n"},
      {"setmode 358000000000001,1", "ok\r\ncommand:\r\n"},
      {"setmode 358000000000009,1", "error: unknown device\r\ncommand:\r\n"},
      {"setmode 358000000000001,3",
       "error: usage setmode IMEI,MODE (0 TCP, 1 UDP, 2 NoSleep)\r\ncommand:\r\n"},
      {"setmode 358000000000001,x",
       "error: usage setmode IMEI,MODE (0 TCP, 1 UDP, 2 NoSleep)\r\ncommand:\r\n"},
      {"setmode", "error: usage setmode IMEI,MODE (0 TCP, 1 UDP, 2 NoSleep)\r\ncommand:\r\n"},
      {"readcfg 358000000000001", "error: device not connected\r\ncommand:\r\n"},
      {"writecfg 358000000000001,3", "error: device not connected\r\ncommand:\r\n"},
      {"getparam 358000000000009,4", "error: unknown device\r\ncommand:\r\n"},
      {"data", "error: no device given\r\ncommand:\r\n"},
      {"item: 65535,4,01000400", ""},
      {"frobnicate 1", "error: unknown command\r\ncommand:\r\n"},
      {"LIST", "error: unknown command\r\ncommand:\r\n"},
      {" list", "error: unknown command\r\ncommand:\r\n"},
  };
  for (const auto& c : cases) {
    command_port p = logged_in_port();
    command_answer a = p.handle_line(std::string(c.line) + "\r\n");
    EXPECT_EQ(a.text, c.answer) << c.line;
    EXPECT_FALSE(a.close);
  }
}

// The mode typed by the user is stored one higher, so setmode ...,2 hands the server mode 3 for
// device 3. A refused store answers "mode not stored".
TEST(CommandPort, SetmodeStoresTheLibraryModeOneHigher) {
  g_fake = {};
  command_port p = logged_in_port();
  p.handle_line("setmode 358000000000001,2\r\n");
  ASSERT_EQ(g_fake.modes.size(), 1u);
  EXPECT_EQ(g_fake.modes[0].device_id, 3u);
  EXPECT_EQ(g_fake.modes[0].mode, 3u);
  g_fake.store_ok = false;
  EXPECT_EQ(p.handle_line("setmode 358000000000001,0\r\n").text,
            "error: mode not stored\r\ncommand:\r\n");
}

}  // namespace
