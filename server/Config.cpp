// Server.cfg: 17 lines of KEY=value in a fixed order.
#include <errno.h>
#include <string.h>

#include "server/Server.h"

namespace {

// A port is a number from 1 to 65535; a directory is a prefix ending in /.
enum value_kind { KIND_PORT, KIND_INT, KIND_TEXT, KIND_DIR };

// What a value of each kind must be, for the error message ("KEY expects ...").
const char* const kExpects[] = {"a number from 1 to 65535", "a whole number", "a value",
                                "a directory ending in /"};

enum { MAX_PORT = 65535, TOKEN_LINE = 17 };

struct config_line {
  const char* key;
  value_kind kind;
  size_t offset;  // of the field in server_config
};

#define CFG_FIELD(key, kind, field) \
  { key, kind, offsetof(server_config, field) }

// Lines 1 to 16 in file order; line 17 (UBLOX_TOKEN) is optional in value and read apart.
const config_line kLines[] = {
    CFG_FIELD("DEVICE_PORT", KIND_PORT, device_port),
    CFG_FIELD("TELNET_PORT", KIND_PORT, telnet_port),
    CFG_FIELD("LOG_FILE", KIND_TEXT, log_file),
    CFG_FIELD("SQL_DATABASE", KIND_TEXT, sql_database),
    CFG_FIELD("SQL_HOST", KIND_TEXT, sql_host),
    CFG_FIELD("SQL_USER", KIND_TEXT, sql_user),
    CFG_FIELD("SQL_PASSWD", KIND_TEXT, sql_passwd),
    CFG_FIELD("SQL_PORT", KIND_PORT, sql_port),
    CFG_FIELD("TELNET_PASSWD", KIND_TEXT, telnet_passwd),
    CFG_FIELD("RCV_TIMEOUT", KIND_INT, rcv_timeout),
    CFG_FIELD("SND_TIMEOUT", KIND_INT, snd_timeout),
    CFG_FIELD("CMMD_TIMEOUT", KIND_INT, cmmd_timeout),
    CFG_FIELD("SQL_TIMEOUT", KIND_INT, sql_timeout),
    CFG_FIELD("DRIVER_DIR", KIND_DIR, driver_dir),
    CFG_FIELD("SCANNER_DIR", KIND_DIR, scanner_dir),
    CFG_FIELD("FIRMWARE_DIR", KIND_DIR, firmware_dir),
};

bool has_key(const char* text, const char* key) {
  size_t keylen = strlen(key);
  return strncmp(text, key, keylen) == 0 && text[keylen] == '=';
}

// Reads the value after "KEY=" as the line's kind; a text value ends at the first blank.
bool parse_value(const char* value, const config_line& line, server_config* cfg) {
  char* field = reinterpret_cast<char*>(cfg) + line.offset;
  if (line.kind == KIND_PORT || line.kind == KIND_INT) {
    int* number = reinterpret_cast<int*>(field);
    if (sscanf(value, "%d", number) != 1) return false;
    return line.kind != KIND_PORT || (*number >= 1 && *number <= MAX_PORT);
  }
  if (sscanf(value, "%255s", field) != 1) return false;
  // File names are appended to a directory as they are, so one without its / would put
  // them beside it.
  return line.kind != KIND_DIR || field[strlen(field) - 1] == '/';
}

// Reads one line; a line longer than the buffer is read whole and marked so.
bool read_line(FILE* f, char* buf, bool* too_long) {
  if (!fgets(buf, CFG_LINE_SIZE, f)) return false;
  *too_long = false;
  if (strchr(buf, '\n') || feof(f)) return true;
  for (int c = fgetc(f); c != EOF && c != '\n'; c = fgetc(f)) *too_long = true;
  return true;
}

std::string at_line(int number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

// Lines 1 to 16; an empty result when they are valid, else why not.
std::string read_fixed_lines(FILE* f, server_config* cfg) {
  char buf[CFG_LINE_SIZE];
  int number = 0;
  for (const config_line& line : kLines) {
    ++number;
    bool too_long = false;
    if (!read_line(f, buf, &too_long)) return at_line(number, std::string(line.key) + " missing");
    if (too_long)
      return at_line(number, "longer than " + std::to_string(CFG_LINE_SIZE - 1) + " characters");
    if (!has_key(buf, line.key)) return at_line(number, std::string(line.key) + " expected");
    if (!parse_value(buf + strlen(line.key) + 1, line, cfg))
      return at_line(number, std::string(line.key) + " expects " + kExpects[line.kind]);
  }
  return std::string();
}

}  // namespace

bool config_read(const char* path, server_config* cfg, std::string* why) {
  memset(cfg, 0, sizeof *cfg);
  std::string error;
  FILE* f = fopen(path, "r");
  if (!f) {
    if (why) *why = std::string("can't open ") + path + ": " + strerror(errno);
    return false;
  }
  error = read_fixed_lines(f, cfg);
  if (error.empty()) {
    char buf[CFG_LINE_SIZE];
    bool too_long = false;
    cfg->ublox_present = false;
    if (!read_line(f, buf, &too_long))
      error = at_line(TOKEN_LINE, "UBLOX_TOKEN missing");
    else if (sscanf(buf, "UBLOX_TOKEN=%255s", cfg->ublox_token) == 1)
      cfg->ublox_present = true;
    else
      cfg->ublox_token[0] = 0;
  }
  fclose(f);
  if (why) *why = error;
  return error.empty();
}

void config_echo(const server_config* c) {
  log_write_unlocked("DEVICE_PORT=%d\n", c->device_port);
  log_write_unlocked("TELNET_PORT=%d\n", c->telnet_port);
  log_write_unlocked("LOG_FILE=%s\n", c->log_file);
  log_write_unlocked("SQL_DATABASE=%s\n", c->sql_database);
  log_write_unlocked("SQL_HOST=%s\n", c->sql_host);
  log_write_unlocked("SQL_USER=%s\n", c->sql_user);
  log_write_unlocked("SQL_PASSWD=***\n");
  log_write_unlocked("SQL_PORT=%d\n", c->sql_port);
  log_write_unlocked("TELNET_PASSWD=***\n");
  log_write_unlocked("RCV_TIMEOUT=%d\n", c->rcv_timeout);
  log_write_unlocked("SND_TIMEOUT=%d\n", c->snd_timeout);
  log_write_unlocked("CMMD_TIMEOUT=%d\n", c->cmmd_timeout);
  log_write_unlocked("SQL_TIMEOUT=%d\n", c->sql_timeout);
  log_write_unlocked("DRIVER_DIR=%s\n", c->driver_dir);
  log_write_unlocked("SCANNER_DIR=%s\n", c->scanner_dir);
  log_write_unlocked("FIRMWARE_DIR=%s\n", c->firmware_dir);
  log_write_unlocked("UBLOX_TOKEN=%s\n", c->ublox_present ? "***" : "");
}
