// Location item lists as the library builds them from tracker data: records of a 2-byte id,
// a 1-byte length and that many value bytes, turned into the locdata statement.
// With RAVOK_SANDBOX_DIR naming a started sandbox (scripts/mariadb-sandbox), the statement is
// built on a connection of the server's pool, so texts go through the client library's
// escaping on a connected handle as in the running server; that escaping must agree with the
// one used without a connection, and the database must accept the statement's shape (it runs
// in a transaction that is rolled back; values the table refuses are the server's wrongdata
// case, a statement it cannot parse or a column it does not have is a fault). Without a
// sandbox only the statement without a connection is built.
#include <mysql.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/Db.h"
#include "server/Handlers.h"
#include "server/Server.h"

namespace {

// MariaDB's codes for a statement it cannot parse and for a column the table lacks.
const unsigned ER_PARSE = 1064;
const unsigned ER_NO_COLUMN = 1054;

std::string cfg_value(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  return "";
}

void set_text(char* field, const std::string& value) {
  snprintf(field, CFG_TEXT_SIZE, "%s", value.c_str());
}

// A pool connection to the sandbox, held for the whole run; null without a sandbox. A sandbox
// that is named but cannot be reached ends the run: the fuzzing would test nothing real.
db_slot* sandbox_slot() {
  const char* dir = getenv("RAVOK_SANDBOX_DIR");
  if (!dir || !*dir) return nullptr;
  std::ifstream in(std::string(dir) + "/sandbox.cfg");
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  set_text(g_cfg.sql_database, cfg_value(text, "SQL_DATABASE"));
  set_text(g_cfg.sql_host, cfg_value(text, "SQL_HOST"));
  set_text(g_cfg.sql_user, cfg_value(text, "SQL_USER"));
  set_text(g_cfg.sql_passwd, cfg_value(text, "SQL_PASSWD"));
  g_cfg.sql_port = atoi(cfg_value(text, "SQL_PORT").c_str());
  set_text(g_cfg.log_file, std::string(dir) + "/fuzz-location.log");
  db_slot* slot = nullptr;
  if (g_cfg.sql_port > 0 && server_init() && log_init() && db_init()) slot = db_acquire();
  if (!slot) {
    fprintf(stderr, "LocationFuzz: no connection to the sandbox in %s\n", dir);
    exit(2);
  }
  fprintf(stderr, "LocationFuzz: statements go through a connection to %s:%d\n", g_cfg.sql_host,
          g_cfg.sql_port);
  return slot;
}

bool query(db_slot* slot, const std::string& sql) {
  if (mysql_real_query(slot->handle, sql.data(), sql.size()) != 0) return false;
  if (MYSQL_RES* r = mysql_store_result(slot->handle)) mysql_free_result(r);
  return true;
}

// The sandbox going away is no fault of the code under test: the run ends, saying why.
void must(db_slot* slot, const char* sql) {
  if (query(slot, sql)) return;
  fprintf(stderr, "LocationFuzz: lost the sandbox: %s\n", mysql_error(slot->handle));
  exit(2);
}

// Runs the statement and takes it back; aborts when the database found its shape wrong.
void run_and_roll_back(db_slot* slot, const std::string& insert) {
  must(slot, "start transaction");
  if (!query(slot, insert)) {
    const unsigned code = mysql_errno(slot->handle);
    if (code == ER_PARSE || code == ER_NO_COLUMN) {
      fprintf(stderr, "LocationFuzz: %s\n%s\n", mysql_error(slot->handle), insert.c_str());
      abort();
    }
  }
  must(slot, "rollback");
}

std::vector<loc_item> items_of(const uint8_t* data, size_t size) {
  std::vector<loc_item> items;
  items.reserve(size / 3 + 1);
  size_t at = 0;
  while (at + 3 <= size) {
    uint32_t id = data[at] | (data[at + 1] << 8);
    // Ids above 256 land in the user and extra ranges so they are reached too.
    if (id > 256) id = 61440 + (id % 2060);
    uint32_t len = data[at + 2] % 20;
    at += 3;
    if (at + len > size) break;
    items.push_back({nullptr, id, len, data + at});
    at += len;
  }
  for (size_t i = 0; i + 1 < items.size(); ++i) items[i].next = &items[i + 1];
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static db_slot* const slot = sandbox_slot();
  std::vector<loc_item> items = items_of(data, size);
  ev_location ev = {1, 2, 3, items.empty() ? nullptr : items.data()};
  loc_insert_statement(nullptr, &ev);
  if (!slot) return 0;

  std::string columns, offline, connected;
  loc_build_lists(nullptr, ev.items, columns, offline);
  columns.clear();
  loc_build_lists(slot, ev.items, columns, connected);
  if (connected != offline) {
    fprintf(stderr, "LocationFuzz: escaping differs on a connection\n%s\n%s\n", connected.c_str(),
            offline.c_str());
    abort();
  }
  run_and_roll_back(slot, loc_insert_statement(slot, &ev));
  return 0;
}
