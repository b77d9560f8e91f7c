// RavokSrv's command line as a table of argument lists.
#include <gtest/gtest.h>

#include <vector>

#include "server/Server.h"

namespace {

TEST(CommandLine, TableOfArgumentLists) {
  using o = server_options;
  // Each row holds the arguments after the program name, the expected action, and the expected
  // config path, library path, listen address and error text. The rows also show that loose words
  // are joined with one blank into the config path, so "my Server.cfg" becomes "my Server.cfg",
  // and that a lone "-" counts as a path.
  const struct {
    std::vector<const char*> args;
    o::action what;
    const char *config, *library, *listen, *error;
  } cases[] = {
      {{}, o::RUN, "", "", "", ""},
      {{"Server.cfg"}, o::RUN, "Server.cfg", "", "", ""},
      {{"my", "Server.cfg"}, o::RUN, "my Server.cfg", "", "", ""},
      {{"--comm", "lib.so", "a", "--listen", "127.0.0.2", "b"},
       o::RUN,
       "a b",
       "lib.so",
       "127.0.0.2",
       ""},
      {{"--listen", "::1"}, o::RUN, "", "", "::1", ""},
      {{"-"}, o::RUN, "-", "", "", ""},
      {{"--help"}, o::HELP, "", "", "", ""},
      {{"Server.cfg", "--version"}, o::VERSION, "Server.cfg", "", "", ""},
      {{"--bogus"}, o::USAGE_ERROR, "", "", "", "unknown option --bogus"},
      {{"-h"}, o::USAGE_ERROR, "", "", "", "unknown option -h"},
      {{"--bogus", "--help"}, o::USAGE_ERROR, "", "", "", "unknown option --bogus"},
      {{"--comm"}, o::USAGE_ERROR, "", "", "", "--comm needs a value"},
      {{"--listen"}, o::USAGE_ERROR, "", "", "", "--listen needs a value"},
      {{"--listen", "localhost"},
       o::USAGE_ERROR,
       "",
       "",
       "",
       "--listen expects an IPv4 or IPv6 address, not 'localhost'"},
      {{"--listen", "127.0.0.256"},
       o::USAGE_ERROR,
       "",
       "",
       "",
       "--listen expects an IPv4 or IPv6 address, not '127.0.0.256'"},
  };
  for (const auto& c : cases) {
    // The program name comes first, as it does in the argv that main receives, so the parser sees
    // the options from index 1 on.
    std::vector<const char*> argv = {"RavokSrv"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    server_options got = parse_command_line(static_cast<int>(argv.size()), argv.data());
    // Failures are labelled with the first argument, or "(none)" when the row has no arguments.
    std::string name = argv.size() > 1 ? argv[1] : "(none)";
    EXPECT_EQ(got.what, c.what) << name;
    // A usage error is checked only by its message. The "--bogus --help" row shows that the first
    // bad option wins over a later --help.
    if (c.what == o::USAGE_ERROR) {
      EXPECT_EQ(got.error, c.error) << name;
      continue;
    }
    // HELP and VERSION rows check only the action, so the config path in the "--version" row is
    // not compared.
    if (c.what != o::RUN) continue;
    EXPECT_EQ(got.config_path, c.config) << name;
    EXPECT_EQ(got.library_path, c.library) << name;
    EXPECT_EQ(got.listen_address, c.listen) << name;
  }
}

}  // namespace
