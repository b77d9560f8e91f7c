// RavokSrv's command line: --comm PATH, --listen ADDRESS, --help, --version and the
// configuration file's name.
#include <arpa/inet.h>
#include <string.h>

#include "server/Server.h"

namespace {

const char kUsage[] =
    "Usage: RavokSrv [--comm PATH] [--listen ADDRESS] [CONFIG FILE]\n"
    "       RavokSrv --help | --version\n"
    "\n"
    "The data server of the Ravok trackers: stores what trackers report in the database that\n"
    "CONFIG FILE names (Server.cfg in the working directory when none is given; words that are\n"
    "not options together form the name) and relays the managers' commands to them.\n"
    "\n"
    "  --comm PATH        the communications library (default: libravokcomm.so beside the\n"
    "                     program)\n"
    "  --listen ADDRESS   bind the tracker port and the command port to this IPv4 or IPv6\n"
    "                     address (default: all IPv4 addresses)\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and exit\n";

// Accepts only text that inet_pton parses as an IPv4 or IPv6 address, so host names are refused;
// the buffer is sized for the larger in6_addr so that either call can write into it.
bool is_ip_address(const std::string& text) {
  unsigned char buf[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

server_options usage_error(std::string text) {
  server_options o;
  o.what = server_options::USAGE_ERROR;
  o.error = std::move(text);
  return o;
}

}  // namespace

const char* server_usage() {
  return kUsage;
}

// --help and --version end parsing as soon as they are seen, so later words are never checked.
// --comm and --listen take the next word as their value. Any other word is joined to the
// configuration name with one space, so the words "my" and "server.cfg" give "my server.cfg".
server_options parse_command_line(int argc, const char* const* argv) {
  server_options o;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // Checked before the value is consumed, so a trailing --comm is reported instead of reading
    // past argv.
    bool has_value = i + 1 < argc;
    if (word == "--help" || word == "--version") {
      o.what = word == "--help" ? server_options::HELP : server_options::VERSION;
      return o;
    }
    if (word == "--comm" || word == "--listen") {
      if (!has_value) return usage_error(word + " needs a value");
      std::string value = argv[++i];
      if (word == "--comm") {
        o.library_path = value;
      } else if (!is_ip_address(value)) {
        return usage_error("--listen expects an IPv4 or IPv6 address, not '" + value + "'");
      } else {
        o.listen_address = value;
      }
      continue;
    }
    // A lone "-" is not an option and becomes part of the name; any longer word starting with '-'
    // is refused.
    if (word.size() > 1 && word[0] == '-') return usage_error("unknown option " + word);
    if (!o.config_path.empty()) o.config_path += ' ';
    o.config_path += word;
  }
  return o;
}
