// Device records, UDP modes, location storage and the small lookups of the library.
#include "server/Handlers.h"

#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <mutex>
#include <unordered_set>

#include "server/Server.h"

// Starts at 1; each accepted password check takes the next number.
std::atomic<uint32_t> g_login_number{1};

namespace {

// Buffer sizes including the terminator: NUMBER_SIZE 11 holds the ten digits of 4294967295, and
// IMEI_SIZE and DSCR_SIZE hold 15 characters.
enum {
  IMEI_SIZE = 16,
  DSCR_SIZE = 16,
  NUMBER_SIZE = 11,
  // The device texts are read back whole (the columns hold 255 characters), so a long
  // description compares equal and an unchanged login rewrites nothing.
  STORED_TEXT_SIZE = 256,
};

const char* text_or_empty(const char* t) {
  return t ? t : "";
}

// A read-back column against the text of a login; beyond the column's width nothing is kept.
bool same_stored_text(const char* stored, const char* text) {
  return strncmp(stored, text_or_empty(text), STORED_TEXT_SIZE - 1) == 0;
}

// Little-endian: the bytes 0x34, 0x12 with n 2 give 0x1234.
uint32_t le_u(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint64_t le_u64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Text that is not a number parses as 0.
uint32_t parse_u32(const char* t) {
  return static_cast<uint32_t>(strtoul(t, nullptr, 10));
}
int32_t parse_s32(const char* t) {
  return static_cast<int32_t>(strtol(t, nullptr, 10));
}

}  // namespace

// A null text becomes an empty quoted value; escaping follows the slot's connection.
std::string sql_text(db_slot* slot, const char* text) {
  std::string out;
  db_escape(slot, out, text_or_empty(text));
  return out;
}

// Appends one column value as SQL text; false leaves the column out of the insert. For signed
// types the lowest value means no value, so the LT_S16 bytes 0x00, 0x80 give -32768 and are left
// out. A datetime is six bytes (year after 2000, month, day, hour, minute, second), and a zero
// year byte means none.
bool loc_format_value(db_slot* slot, const loc_row& row, const uint8_t* v, std::string& out) {
  switch (row.type) {
    case LT_U8:
      str_appendf(out, "%d", v[0]);
      return true;
    case LT_S8: {
      int x = static_cast<int8_t>(v[0]);
      if (x == -128) return false;
      str_appendf(out, "%d", x);
      return true;
    }
    case LT_U16:
      str_appendf(out, "%d", static_cast<int>(le_u(v, 2)));
      return true;
    case LT_S16: {
      int x = static_cast<int16_t>(le_u(v, 2));
      if (x == -32768) return false;
      str_appendf(out, "%d", x);
      return true;
    }
    case LT_U32:
      str_appendf(out, "%u", le_u(v, 4));
      return true;
    case LT_S32: {
      int32_t x = static_cast<int32_t>(le_u(v, 4));
      if (x == INT32_MIN) return false;
      str_appendf(out, "%d", x);
      return true;
    }
    case LT_FLOAT: {
      uint32_t bits = le_u(v, 4);
      float f;
      memcpy(&f, &bits, 4);
      if (!std::isfinite(f)) return false;  // no SQL value: the marker and any other non-number
      str_appendf(out, "%f", static_cast<double>(f));
      return true;
    }
    case LT_DATETIME:
      if (v[0] == 0) return false;
      str_appendf(out, "'%04d-%02d-%02d %02d:%02d:%02d'", v[0] + 2000, v[1], v[2], v[3], v[4],
                  v[5]);
      return true;
    case LT_S64: {
      int64_t x = static_cast<int64_t>(le_u64(v));
      if (x == INT64_MIN) return false;
      str_appendf(out, "%lld", static_cast<long long>(x));
      return true;
    }
    case LT_TEXT: {
      size_t n = 0;
      while (n < row.len && n < LOC_VALUE_MAX && v[n]) ++n;
      out.push_back('\'');
      db_escape(slot, out, reinterpret_cast<const char*>(v), n);
      out.push_back('\'');
      return true;
    }
    case LT_DOUBLE: {
      uint64_t bits = le_u64(v);
      double d;
      memcpy(&d, &bits, 8);
      if (!std::isfinite(d)) return false;
      str_appendf(out, "%lf", d);
      return true;
    }
    case LT_BYTES:
      out += "0x";
      // The bytes 0x0A, 0xFF are written as 0x0AFF.
      for (uint32_t i = 0; i < row.len && i < LOC_VALUE_MAX; ++i) str_appendf(out, "%02X", v[i]);
      return true;
  }
  return false;
}

// Each item adds ",column" and ",value", so both lists continue the fixed leading columns. Items
// with no known row for their id and length, no value, or no SQL value are skipped.
void loc_build_lists(db_slot* slot, const loc_item* items, std::string& columns,
                     std::string& values) {
  // The list is built by the library; a cycle would never end, so the walk is bounded.
  int guard = 0;
  for (const loc_item* it = items; it && guard < 65536; it = it->next, ++guard) {
    const loc_row* row = loc_find(it->id, it->len);
    if (!row || !it->value) continue;
    std::string text;
    if (!loc_format_value(slot, *row, it->value, text)) continue;
    columns += ',';
    columns += row->column;
    values += ',';
    values += text;
  }
}

// For device 5, seqno 7 and event 2, the statement begins "insert into
// locdata(id,locdatetime,device_id,seqno,event" and its values begin "DEFAULT,'<now>',5,7,2",
// followed by the items' columns and values.
std::string loc_insert_statement(db_slot* slot, const ev_location* ev) {
  std::string columns = "id,locdatetime,device_id,seqno,event";
  std::string values = "DEFAULT,'";
  str_append_now(values);
  str_appendf(values, "',%u,%u,%u", ev->device_id, ev->seqno, ev->event);
  loc_build_lists(slot, ev->items, columns, values);
  std::string q;
  q.reserve(columns.size() + values.size() + 32);
  q = "insert into locdata(";
  q += columns;
  q += ") values(";
  q += values;
  q += ')';
  return q;
}

// Zero rows for the IMEI insert the device with udpmode 0. One row updates the record only when
// some field differs. More rows fail. The slot is released before the result block is allocated,
// and the block carries the device id and its stored UDP mode, which is 0 for a new device.
intptr_t on_device_login(intptr_t arg) {
  const ev_device_login* ev = reinterpret_cast<const ev_device_login*>(arg);
  if (!ev) return 0;
  db_slot* slot = db_acquire();
  if (!slot) return 0;

  std::string imei = sql_text(slot, ev->imei);
  std::string q;
  str_appendf(q,
              "select id,dscr,ccid,version,udpmode,vin,vrn,tachofw,status,crcc from devices "
              "where imei='%s'",
              imei.c_str());
  char id[NUMBER_SIZE], dscr[STORED_TEXT_SIZE], ccid[STORED_TEXT_SIZE], version[NUMBER_SIZE],
      udpmode[NUMBER_SIZE], vin[STORED_TEXT_SIZE], vrn[STORED_TEXT_SIZE], tachofw[STORED_TEXT_SIZE],
      status[NUMBER_SIZE], crcc[NUMBER_SIZE];
  int rows =
      db_select_row(slot, q.c_str(), 10, id, sizeof id, dscr, sizeof dscr, ccid, sizeof ccid,
                    version, sizeof version, udpmode, sizeof udpmode, vin, sizeof vin, vrn,
                    sizeof vrn, tachofw, sizeof tachofw, status, sizeof status, crcc, sizeof crcc);
  uint32_t device_id = 0, mode = 0;
  bool ok = true;
  if (rows == 0) {
    q.clear();
    str_appendf(
        q,
        "insert into devices(id,imei,dscr,ccid,version,udpmode,vin,vrn,tachofw,status,crcc) "
        "values(DEFAULT,'%s','%s','%s',%d,0,'%s','%s','%s',%d,%u)",
        imei.c_str(), sql_text(slot, ev->dscr).c_str(), sql_text(slot, ev->ccid).c_str(),
        ev->version, sql_text(slot, ev->vin).c_str(), sql_text(slot, ev->vrn).c_str(),
        sql_text(slot, ev->tachofw).c_str(), ev->status, ev->crcc);
    // The new device's id is the insert id of this statement.
    ok = db_insert(slot, q.c_str(), &device_id) == 1;
  } else if (rows == 1) {
    device_id = parse_u32(id);
    mode = parse_u32(udpmode);
    bool same = same_stored_text(dscr, ev->dscr) && same_stored_text(ccid, ev->ccid) &&
                parse_s32(version) == ev->version && same_stored_text(vin, ev->vin) &&
                same_stored_text(vrn, ev->vrn) && same_stored_text(tachofw, ev->tachofw) &&
                parse_s32(status) == ev->status && parse_u32(crcc) == ev->crcc;
    if (!same) {
      q.clear();
      str_appendf(q,
                  "update devices set dscr='%s',ccid='%s',version=%d,vin='%s',vrn='%s',"
                  "tachofw='%s',status=%d,crcc=%u where id=%u",
                  sql_text(slot, ev->dscr).c_str(), sql_text(slot, ev->ccid).c_str(), ev->version,
                  sql_text(slot, ev->vin).c_str(), sql_text(slot, ev->vrn).c_str(),
                  sql_text(slot, ev->tachofw).c_str(), ev->status, ev->crcc, device_id);
      ok = db_exec(slot, q.c_str()) == 1;
    }
  } else {
    ok = false;
  }
  db_release(slot, ok);
  if (!ok) return 0;
  login_block* b = static_cast<login_block*>(comm_block(sizeof(login_block)));
  if (!b) return 0;
  b->device_id = device_id;
  b->udpmode = mode;
  return reinterpret_cast<intptr_t>(b);
}

intptr_t on_get_udp_mode(intptr_t arg) {
  uint32_t device_id = static_cast<uint32_t>(arg);
  db_slot* slot = db_acquire();
  if (!slot) return 0;
  std::string q;
  str_appendf(q, "select udpmode from devices where id=%u", device_id);
  char mode[NUMBER_SIZE];
  int rows = db_select_row(slot, q.c_str(), 1, mode, sizeof mode);
  // Only 0 or 1 rows keep the connection; -1 drops it.
  db_release(slot, rows == 0 || rows == 1);
  if (rows != 1) return 0;
  udp_mode_block* b = static_cast<udp_mode_block*>(comm_block(sizeof(udp_mode_block)));
  if (!b) return 0;
  b->udpmode = parse_u32(mode);
  return reinterpret_cast<intptr_t>(b);
}

// Runs one statement on a pooled connection; 1 when it succeeded.
static intptr_t exec_one(const std::string& q) {
  db_slot* slot = db_acquire();
  if (!slot) return 0;
  int ok = db_exec(slot, q.c_str());
  db_release(slot, ok == 1);
  return ok;
}

intptr_t on_set_udp_mode(intptr_t arg) {
  const ev_set_udp_mode* ev = reinterpret_cast<const ev_set_udp_mode*>(arg);
  if (!ev) return 0;
  std::string q;
  // Stores one less than the event's mode, so mode 2 is stored as udpmode 1.
  str_appendf(q, "update devices set udpmode=%u where id=%u", ev->mode - 1, ev->device_id);
  return exec_one(q);
}

namespace {

// Locations whose storing failed after the insert was sent. When the connection broke after
// the database had taken the row, the insert looked refused although the row is in; the
// tracker then sends the record again, and it must not be stored a second time.
class uncertain_locations {
 public:
  // When 100000 keys are held, the whole set is emptied before the new key goes in.
  void add(uint32_t device_id, uint32_t seqno) {
    std::lock_guard<std::mutex> g(m_);
    if (keys_.size() >= MAX_KEYS) keys_.clear();  // a flood of failures: forget the oldest doubt
    keys_.insert(key(device_id, seqno));
  }
  // Removes the key, so each recorded doubt leads to at most one lookup.
  bool take(uint32_t device_id, uint32_t seqno) {
    std::lock_guard<std::mutex> g(m_);
    return keys_.erase(key(device_id, seqno)) > 0;
  }

 private:
  enum { MAX_KEYS = 100000 };
  // The device id goes in the high 32 bits: device 5 with seqno 7 gives 0x0000000500000007.
  static uint64_t key(uint32_t d, uint32_t s) { return static_cast<uint64_t>(d) << 32 | s; }
  std::mutex m_;
  std::unordered_set<uint64_t> keys_;
};

uncertain_locations g_uncertain;

// The id of the row of an earlier attempt of this location, or 0.
uint32_t stored_location(db_slot* slot, const ev_location* ev) {
  std::string q;
  str_appendf(q, "select id from locdata where device_id=%u and seqno=%u order by id limit 1",
              ev->device_id, ev->seqno);
  char id[NUMBER_SIZE];
  return db_select_row(slot, q.c_str(), 1, id, sizeof id) == 1 ? parse_u32(id) : 0;
}

}  // namespace

// The insert text is built before the transaction opens. When an earlier attempt of this location
// is in doubt and its row exists, that row's id is reused instead of inserting again. The
// recentdata pointer and the commit must both succeed for the location to count as stored. An
// insert the database refuses is rolled back and the statement is kept in wrongdata instead; that
// also counts as stored, so the tracker does not resend it.
intptr_t on_location(intptr_t arg) {
  const ev_location* ev = reinterpret_cast<const ev_location*>(arg);
  if (!ev) return 0;
  db_slot* slot = db_acquire();
  if (!slot) return 0;
  std::string insert = loc_insert_statement(slot, ev);
  bool doubt = g_uncertain.take(ev->device_id, ev->seqno);
  bool stored = false;
  bool ok = db_exec(slot, "start transaction") == 1;
  if (ok) {
    // The row and the pointer commit together: a location reported failed left nothing
    // behind, so the tracker's resend stores it once.
    uint32_t loc_id = 0;
    if ((doubt && (loc_id = stored_location(slot, ev)) != 0) ||
        db_insert(slot, insert.c_str(), &loc_id)) {
      std::string q;
      // One statement, so two first locations of a tracker on two threads cannot both insert.
      str_appendf(q,
                  "insert into recentdata(id,device_id,locdata_id,seqno) values(DEFAULT,%u,%u,%u) "
                  "on duplicate key update locdata_id=values(locdata_id),seqno=values(seqno)",
                  ev->device_id, loc_id, ev->seqno);
      // Any failure here rolls back, and the location is then recorded as in doubt.
      ok = stored = db_exec(slot, q.c_str()) == 1 && db_exec(slot, "commit") == 1;
      if (!ok) db_exec(slot, "rollback");
    } else {
      db_exec(slot, "rollback");
      ok = stored =
          db_store_wrongdata(slot, ev->device_id, "locdata", insert.c_str(), nullptr) == 1;
    }
  }
  db_release(slot, ok);
  // A connection lost during the commit may have committed it: the resend looks it up first.
  if (!stored) g_uncertain.add(ev->device_id, ev->seqno);
  return stored ? 1 : 0;
}

intptr_t on_get_seqno(intptr_t arg) {
  // Returns 0 both when the device has no recentdata row and when the lookup fails.
  int device_id = static_cast<int>(arg);
  db_slot* slot = db_acquire();
  if (!slot) return 0;
  std::string q;
  str_appendf(q, "select seqno from recentdata where device_id=%d", device_id);
  char seqno[NUMBER_SIZE];
  int rows = db_select_row(slot, q.c_str(), 1, seqno, sizeof seqno);
  db_release(slot, rows == 0 || rows == 1);
  return rows == 1 ? static_cast<intptr_t>(parse_u32(seqno)) : 0;
}

intptr_t on_check_password(intptr_t arg) {
  const ev_check_password* ev = reinterpret_cast<const ev_check_password*>(arg);
  // Only an exact match with the configured TELNET_PASSWD gets a login number; any other case
  // returns 0.
  if (!ev || !ev->password || strcmp(ev->password, g_cfg.telnet_passwd) != 0) return 0;
  return static_cast<intptr_t>(g_login_number.fetch_add(1));
}

// Copies at most size - 1 characters and always terminates.
static void copy_text(char* dst, size_t size, const char* src) {
  size_t n = strnlen(src, size - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

// Builds a singly linked list of blocks in row order. If no block can be had, it stops and returns
// the part already built. An empty table or a failed select returns 0.
intptr_t on_list_devices(intptr_t) {
  db_slot* slot = db_acquire();
  if (!slot) return 0;
  int rows = db_select_rows(slot, "select id,imei,dscr,udpmode from devices");
  if (rows < 0) {
    db_release(slot, false);
    return 0;
  }
  device_block* first = nullptr;
  device_block* last = nullptr;
  // IMEI and description are read into 16-byte buffers, so at most 15 characters of each reach the
  // block.
  char id[NUMBER_SIZE], imei[IMEI_SIZE], dscr[DSCR_SIZE], mode[NUMBER_SIZE];
  while (db_next_row(slot, 4, id, sizeof id, imei, sizeof imei, dscr, sizeof dscr, mode,
                     sizeof mode)) {
    device_block* b = static_cast<device_block*>(comm_block(sizeof(device_block)));
    if (!b) break;
    memset(b, 0, sizeof *b);
    copy_text(b->imei, sizeof b->imei, imei);
    copy_text(b->dscr, sizeof b->dscr, dscr);
    b->device_id = parse_u32(id);
    b->udpmode = parse_u32(mode);
    if (last)
      last->next = b;
    else
      first = b;
    last = b;
  }
  db_free_rows(slot);
  db_release(slot, true);
  return reinterpret_cast<intptr_t>(first);
}

// Always 1, with or without text.
intptr_t on_log(intptr_t arg) {
  const char* text = reinterpret_cast<const char*>(arg);
  if (text) log_write("%s", text);
  return 1;
}

// 0 when no device or several devices have the IMEI, or when the lookup fails.
intptr_t on_find_device(intptr_t arg) {
  const char* imei = reinterpret_cast<const char*>(arg);
  if (!imei) return 0;
  db_slot* slot = db_acquire();
  if (!slot) return 0;
  std::string q;
  str_appendf(q, "select id from devices where imei='%s'", sql_text(slot, imei).c_str());
  char id[NUMBER_SIZE];
  int rows = db_select_row(slot, q.c_str(), 1, id, sizeof id);
  db_release(slot, rows == 0 || rows == 1);
  return rows == 1 ? static_cast<intptr_t>(parse_u32(id)) : 0;
}

// Returns the kind, 1 or 2, only when the event's six address bytes equal the fixed table; any
// other kind or address gives 0.
intptr_t on_peer_check(intptr_t arg) {
  static const uint8_t kPeer[6] = {0x7F, 0x00, 0x00, 0x01, 0x90, 0x1F};
  const ev_peer_check* ev = reinterpret_cast<const ev_peer_check*>(arg);
  if (!ev || !ev->address) return 0;
  if ((ev->kind == 1 || ev->kind == 2) && memcmp(ev->address, kPeer, sizeof kPeer) == 0)
    return ev->kind;
  return 0;
}

intptr_t on_nop(intptr_t) {
  return 1;
}

// A null event counts as kind 0. Word 0 is 1 for kinds 1 and 2, 2 for kind 3, and 0 otherwise.
intptr_t on_kind_info(intptr_t arg) {
  const ev_kind_info* ev = reinterpret_cast<const ev_kind_info*>(arg);
  kind_info_block* b = static_cast<kind_info_block*>(comm_block(sizeof(kind_info_block)));
  if (!b) return 0;
  memset(b, 0, sizeof *b);
  uint32_t kind = ev ? ev->kind : 0;
  if (kind == 1 || kind == 2)
    b->words[0] = 1;
  else if (kind == 3)
    b->words[0] = 2;
  return reinterpret_cast<intptr_t>(b);
}

// Updates the record without reading it first and returns db_exec's 1 or 0.
intptr_t on_device_update(intptr_t arg) {
  const ev_device_update* ev = reinterpret_cast<const ev_device_update*>(arg);
  if (!ev) return 0;
  db_slot* slot = db_acquire();
  if (!slot) return 0;
  std::string q;
  str_appendf(q,
              "update devices set version=%d,vin='%s',vrn='%s',tachofw='%s',status=%d,crcc=%u "
              "where id=%u",
              ev->version, sql_text(slot, ev->vin).c_str(), sql_text(slot, ev->vrn).c_str(),
              sql_text(slot, ev->tachofw).c_str(), ev->status, ev->crcc, ev->device_id);
  int ok = db_exec(slot, q.c_str());
  db_release(slot, ok == 1);
  return ok;
}
