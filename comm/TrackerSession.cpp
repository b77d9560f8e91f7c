/*
 * Runs one tracker's TCP connection: bytes are read on the session's strand and cut into protocol
 * messages. Keep-alives and the answers to a relayed command are handled right there, and every
 * other message becomes a job on the library's worker queue. There, login, locations, files and
 * the rest are turned into library events and answered. Outgoing frames all pass through send,
 * which keeps one async_write in flight at a time through the out_ queue. Fields touched from both
 * the strand and the job thread sit under m_, while closed_, the byte counters and the timestamps
 * are atomics. close is the one teardown path, and sweep, called from outside, closes silent or
 * stuck sessions and expires relays.
 */
#include "comm/TrackerSession.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

using asio::ip::tcp;

namespace {

// Cap on delivered_: once it holds 64 outbox ids, deliver_command drops the entry at
// delivered_.begin() before adding the new one.
enum { MAX_DELIVERED = 64 };

// Wall-clock time in UTC as "YYYY-MM-DD hh:mm:ss", kept as the login time that live reports;
// gmtime_r fills a local tm instead of a shared one.
std::string utc_now_text() {
  time_t t = time(nullptr);
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Copies a text into a fixed field, always terminated.
void copy_text(char* dst, size_t size, const std::string& src) {
  // Cuts the text to fit with its terminator: with size 13 and a 20-character name, 12 bytes are
  // copied and dst[12] becomes 0.
  size_t n = src.size() < size - 1 ? src.size() : size - 1;
  memcpy(dst, src.data(), n);
  dst[n] = 0;
}

}  // namespace

// Milliseconds on the steady clock, so wall-clock changes never shift timeouts; sweep converts its
// own time_point the same way, so both sides share one epoch.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now().time_since_epoch())
      .count();
}

tracker_session::tracker_session(library& lib, tcp::socket s)
    : lib_(lib),
      socket_(std::move(s)),
      strand_(asio::make_strand(lib.io)),
      jobs_(lib.workers),
      last_rx_ms_(now_ms()) {
  // If the peer's address cannot be read, address_ and port_ keep their defaults and who() shows
  // those; the error is not fatal.
  std::error_code ec;
  tcp::endpoint peer = socket_.remote_endpoint(ec);
  if (!ec) {
    address_ = peer.address().to_string();
    port_ = peer.port();
  }
  // Frames are small, so Nagle's delay is turned off; a failure here is ignored.
  socket_.set_option(tcp::no_delay(true), ec);
}

void tracker_session::start() {
  // Posting makes even the first read start on the strand, like every later one; shared_from_this
  // needs the session already owned by a shared_ptr.
  asio::post(strand_, [self = shared_from_this()] { self->read(); });
}

void tracker_session::read() {
  // The captured shared_ptr keeps the session alive for as long as a read is pending.
  auto self = shared_from_this();
  socket_.async_read_some(
      asio::buffer(buffer_), asio::bind_executor(strand_, [self](std::error_code ec, size_t n) {
        if (ec) {  // the tracker went away (or we closed: said already)
          if (!self->closed_)
            self->lib_.log("Comm: " + self->who() + " disconnected: " + ec.message() + "\n");
          return self->close();
        }
        // Time of the last received byte, which both sweep and live measure the receive timeout
        // from.
        self->last_rx_ms_.store(now_ms());
        self->rx_.fetch_add(static_cast<uint32_t>(n));
        self->lib_.received.fetch_add(static_cast<uint32_t>(n));
        std::vector<tp::message> got;
        // Messages that were complete before a framing error are still handled before the close: a
        // valid NOP followed by a wrong magic is answered first, then the connection is closed.
        bool fine = self->reader_.feed(self->buffer_, n, got);
        for (tp::message& m : got) self->on_message(std::move(m));
        if (!fine) {  // the stream can no longer be trusted
          self->lib_.log("Comm: " + self->who() + " closed: garbled data\n");
          return self->close();
        }
        // The next read is only armed after this one is handled, so buffer_ is never read into
        // twice at once; after close no new read starts.
        if (!self->closed_) self->read();
      }));
}

void tracker_session::send(std::vector<uint8_t> wire) {
  // Callable from any thread: posting keeps out_ touched only on the strand, and frames for a
  // closed session are dropped.
  asio::post(strand_, [self = shared_from_this(), wire = std::move(wire)]() mutable {
    if (self->closed_) return;
    self->out_.push_back(std::move(wire));
    // Only the push that makes the queue non-empty starts a write; later frames wait for the
    // completion handler, so they go out in order.
    if (self->out_.size() == 1) self->write_next();
  });
}

void tracker_session::write_next() {
  // Nonzero while a write is pending; sweep closes the session once it is older than snd_timeout
  // seconds, and the handler resets it to 0.
  write_since_ms_.store(now_ms());
  auto self = shared_from_this();
  // The buffer points into out_.front(), which is popped only in the completion handler, after the
  // write has finished.
  asio::async_write(socket_, asio::buffer(out_.front()),
                    asio::bind_executor(strand_, [self](std::error_code ec, size_t n) {
                      self->tx_.fetch_add(static_cast<uint32_t>(n));
                      self->lib_.sent.fetch_add(static_cast<uint32_t>(n));
                      self->write_since_ms_.store(0);
                      // Closed meanwhile: the queue was emptied already.
                      if (ec || self->closed_) return self->close();
                      self->out_.pop_front();
                      if (!self->out_.empty()) self->write_next();
                    }));
}

void tracker_session::close() {
  // Can be requested several times and from any thread (read error, write error, sweep, a
  // duplicate login); exchange lets only the first request tear down.
  asio::post(strand_, [self = shared_from_this()] {
    if (self->closed_.exchange(true)) return;
    std::error_code ignored;
    self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
    self->socket_.close(ignored);
    self->out_.clear();
    self->lib_.untrack(self.get());
    uint32_t id;
    std::string imei;
    {
      std::lock_guard<std::mutex> g(self->m_);
      // Id 0 for a connection that never logged in, so nothing is removed from the registry for
      // it.
      id = self->logged_in_ ? self->device_id_ : 0;
      imei = self->imei_;
    }
    if (id) self->lib_.trackers.remove(id, imei, self.get());
    // A relay still pending gets this text as its answer, so its caller is not left waiting.
    self->end_relay("error: device disconnected\r\n");
  });
}

// Keep-alives and the answers of relayed commands need no server callback and are handled
// here on the socket thread; everything else goes to the serial queue.
void tracker_session::on_message(tp::message m) {
  switch (m.type) {
    case tp::T_NOP:
      send(tp::build_nop_answer());
      // The answer is queued first; the NOP event is raised on the workers so a slow callback
      // cannot stall the strand. The library must outlive this job, since it is captured by
      // reference.
      lib_.workers.post([&lib = lib_] { lib.raise(EV_NOP, 0); });
      return;
    case tp::T_FRAME_ANSWER: {
      tp::frame_answer a;
      // A malformed answer is reported with ERR_MALFORMED; the session stays open.
      if (!tp::parse(m, a)) return error(m.type, tp::ERR_MALFORMED);
      std::lock_guard<std::mutex> g(m_);
      // With no relay pending the answer is ignored; relay_step runs with m_ held, as it requires.
      if (relay_) relay_step(relay_->on_frame(a));
      return;
    }
    case tp::T_PARAM_ANSWER: {
      tp::param_answer a;
      if (!tp::parse(m, a)) return error(m.type, tp::ERR_MALFORMED);
      std::lock_guard<std::mutex> g(m_);
      if (relay_) relay_step(relay_->on_param(a));
      return;
    }
    case tp::T_ACCESSORY_ANSWER: {
      tp::accessory_answer a;
      if (!tp::parse(m, a)) return error(m.type, tp::ERR_MALFORMED);
      std::lock_guard<std::mutex> g(m_);
      if (relay_) relay_step(relay_->on_accessory(a));
      return;
    }
  }
  // The job holds the session weakly: a session that is gone has nothing left to answer, and
  // a strong hold would keep the session and its queue alive through each other.
  std::weak_ptr<tracker_session> weak = shared_from_this();
  // Copies of the job share one message instead of each copying its body.
  auto shared = std::make_shared<tp::message>(std::move(m));
  auto job = [weak, shared] {
    if (auto self = weak.lock()) self->on_job(*shared);
  };
  // post returns a count; once it is above MAX_QUEUED_JOBS the session is closed, since the
  // tracker sends faster than its jobs are handled.
  if (jobs_.post(job) > MAX_QUEUED_JOBS) close();
}

void tracker_session::on_job(const tp::message& m) {
  // Runs on the worker thread. Jobs still queued when the session closes return here without
  // effect.
  if (closed_) return;
  if (m.type == tp::T_LOGIN) return on_login(m);
  bool in;
  {
    std::lock_guard<std::mutex> g(m_);
    in = logged_in_;
  }
  // Only LOGIN passes without a login; anything else gets ERR_NOT_LOGGED_IN and the session stays
  // open.
  if (!in) return error(m.type, tp::ERR_NOT_LOGGED_IN);
  switch (m.type) {
    case tp::T_LOCATION:
      return on_location(m);
    case tp::T_FILE_BEGIN:
    case tp::T_FILE_BLOCK:
      return on_file(m);
    default:
      return on_other(m);
  }
}

void tracker_session::on_login(const tp::message& m) {
  tp::login l;
  if (!tp::parse(m, l)) return error(m.type, tp::ERR_MALFORMED);
  tp::login_answer a;
  if (l.version != tp::PROTOCOL_VERSION) {
    a.result = tp::LOGIN_BAD_VERSION;
    send(tp::build(a));
    return close();
  }
  ev_device_login ev = {l.imei.c_str(),    l.dscr.c_str(), l.ccid.c_str(),
                        l.fw_version,      l.vin.c_str(),  l.vrn.c_str(),
                        l.tachofw.c_str(), l.status,       l.crcc};
  // The event's strings point into l and are valid only during the call. A nonzero result is a
  // login_block, whose two fields are copied before free_block; zero means refused.
  intptr_t block = lib_.raise(EV_DEVICE_LOGIN, reinterpret_cast<intptr_t>(&ev));
  if (!block) {
    lib_.log("Comm: login of device " + l.imei + " refused\n");
    a.result = tp::LOGIN_REFUSED;
    send(tp::build(a));
    return close();
  }
  const login_block* lb = reinterpret_cast<const login_block*>(block);
  a.device_id = lb->device_id;
  a.udpmode = lb->udpmode;
  free_block(block);

  std::shared_ptr<device_memory> dev = lib_.device(a.device_id);
  {
    std::lock_guard<std::mutex> g(dev->lock);
    // Under dev->lock the stored seqno only grows: if the callback gives 100 while memory holds
    // 120, the tracker is still told 120.
    uint32_t stored = static_cast<uint32_t>(lib_.raise(EV_GET_SEQNO, a.device_id));
    if (stored > dev->stored_seqno) dev->stored_seqno = stored;
    a.seqno = dev->stored_seqno;
  }
  {
    std::lock_guard<std::mutex> g(m_);
    logged_in_ = true;
    device_id_ = a.device_id;
    imei_ = l.imei;
    ccid_ = l.ccid;
    version_ = l.fw_version;
    login_time_ = utc_now_text();
    // A fresh login starts without a pending location gap.
    failed_seqno_ = 0;
  }
  // add hands back the session registered before for the device, if any; closing it leaves one
  // live connection per device.
  std::shared_ptr<tracker_session> old = lib_.trackers.add(a.device_id, l.imei, shared_from_this());
  if (old && old.get() != this) old->close();
  // Closed while logging in: the close may have looked before the registration.
  if (closed_) return lib_.trackers.remove(a.device_id, l.imei, this);
  lib_.log("Comm: device " + l.imei + " logged in as " + std::to_string(a.device_id) + " from " +
           address_ + ":" + std::to_string(port_) + "\n");
  // A third of the receive timeout, clamped to a u16: 180 s gives 60, 2 s gives 0 and then 1,
  // 300000 s gives 100000 and then 65535.
  int keepalive = lib_.rcv_timeout() / 3;
  a.keepalive = static_cast<uint16_t>(keepalive < 1 ? 1 : keepalive > 65535 ? 65535 : keepalive);
  send(tp::build(a));
}

// Locations are stored one at a time in arrival order and acknowledged only once stored. A
// record at or below the last stored one is a resend: acknowledged, not stored again. After a
// record that could not be stored, nothing later is stored until it comes again, so a gap
// never hides behind a later record.
void tracker_session::on_location(const tp::message& m) {
  tp::location loc;
  if (!tp::parse(m, loc)) return error(m.type, tp::ERR_MALFORMED);
  uint32_t id;
  {
    std::lock_guard<std::mutex> g(m_);
    id = device_id_;
    // Example with failed_seqno_ 10: record 11 gets a negative ack and is not raised, record 10 is
    // tried again, and record 9 goes on to the stored check.
    if (failed_seqno_ && loc.seqno != failed_seqno_ && loc.seqno > failed_seqno_)
      return answer_ack(tp::T_LOCATION, loc.seqno, false);
  }
  std::shared_ptr<device_memory> dev = lib_.device(id);
  std::lock_guard<std::mutex> g(dev->lock);
  // A resend is acknowledged as stored without raising the event again.
  if (loc.seqno <= dev->stored_seqno) return answer_ack(tp::T_LOCATION, loc.seqno, true);
  // The items form a linked list over the vector; their pointers point into loc and are valid only
  // during the raise.
  std::vector<loc_item> items(loc.items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].next = i + 1 < items.size() ? &items[i + 1] : nullptr;
    items[i].id = loc.items[i].id;
    items[i].len = static_cast<uint32_t>(loc.items[i].value.size());
    items[i].value = loc.items[i].value.data();
  }
  ev_location ev = {id, loc.seqno, loc.event, items.empty() ? nullptr : items.data()};
  // Only a return value of exactly 1 counts as stored.
  bool stored = lib_.raise(EV_LOCATION, reinterpret_cast<intptr_t>(&ev)) == 1;
  if (stored) dev->stored_seqno = loc.seqno;
  {
    std::lock_guard<std::mutex> g2(m_);
    // A failure remembers this seqno as the gap; a stored record clears it.
    failed_seqno_ = stored ? 0 : loc.seqno;
  }
  answer_ack(tp::T_LOCATION, loc.seqno, stored);
}

void tracker_session::on_file(const tp::message& m) {
  uint32_t id;
  {
    std::lock_guard<std::mutex> g(m_);
    id = device_id_;
  }
  tp::file_position p;
  if (m.type == tp::T_FILE_BEGIN) {
    tp::file_begin f;
    if (!tp::parse(m, f)) return error(m.type, tp::ERR_MALFORMED);
    ev_file_begin ev;
    // Zeroed first so the fixed text fields and any unset members hold no leftovers.
    memset(&ev, 0, sizeof ev);
    ev.device_id = id;
    ev.size = f.size;
    ev.crcc1 = f.crcc1;
    ev.crcc2 = f.crcc2;
    copy_text(ev.name, sizeof ev.name, f.name);
    copy_text(ev.dscr, sizeof ev.dscr, f.dscr);
    intptr_t block = lib_.raise(EV_FILE_BEGIN, reinterpret_cast<intptr_t>(&ev));
    // With no block the answer stays all zeros, result 0; otherwise it carries the returned file
    // id and position with result 1.
    if (block) {
      const file_begin_block* b = reinterpret_cast<const file_begin_block*>(block);
      p = {b->file_id, b->position, 1};
      free_block(block);
    }
  } else {
    tp::block b;
    if (!tp::parse(m, b)) return error(m.type, tp::ERR_MALFORMED);
    // A body is at most MAX_BODY (2200) bytes, so the data length fits the u16 field.
    ev_block ev = {0, b.key,        b.index, b.count, static_cast<uint16_t>(b.data.size()),
                   0, b.data.data()};
    uint32_t held =
        static_cast<uint32_t>(lib_.raise(EV_FILE_BLOCK, reinterpret_cast<intptr_t>(&ev)));
    // The callback's return value goes back as the position, with result 1 when it is nonzero.
    p = {b.key, held, static_cast<uint8_t>(held != 0)};
  }
  send(tp::build(p));
}

void tracker_session::on_other(const tp::message& m) {
  uint32_t id;
  {
    std::lock_guard<std::mutex> g(m_);
    id = device_id_;
  }
  switch (m.type) {
    case tp::T_DEVICE_UPDATE: {
      tp::device_update u;
      if (!tp::parse(m, u)) return error(m.type, tp::ERR_MALFORMED);
      ev_device_update ev = {
          id, u.fw_version, u.vin.c_str(), u.vrn.c_str(), u.tachofw.c_str(), u.status, u.crcc};
      // version_ only changes when the callback accepts the update; the ack's ref is 0.
      bool ok = lib_.raise(EV_DEVICE_UPDATE, reinterpret_cast<intptr_t>(&ev)) == 1;
      if (ok) {
        std::lock_guard<std::mutex> g(m_);
        version_ = u.fw_version;
      }
      return answer_ack(m.type, 0, ok);
    }
    case tp::T_REPLY: {
      tp::reply r;
      if (!tp::parse(m, r)) return error(m.type, tp::ERR_MALFORMED);
      ev_reply ev = {id,           0, r.outbox_id, r.type, static_cast<uint16_t>(r.data.size()),
                     r.data.data()};
      return answer_ack(m.type, r.outbox_id,
                        lib_.raise(EV_REPLY, reinterpret_cast<intptr_t>(&ev)) == 1);
    }
    case tp::T_COMMAND_RESULT: {
      tp::command_result r;
      if (!tp::parse(m, r)) return error(m.type, tp::ERR_MALFORMED);
      ev_command_result ev = {0, r.outbox_id, r.outcome, 0};
      bool ok = lib_.raise(EV_COMMAND_RESULT, reinterpret_cast<intptr_t>(&ev)) == 1;
      if (ok) {
        std::lock_guard<std::mutex> g(m_);
        // A confirmed id leaves delivered_, so deliver_command may send the same outbox id again
        // later.
        delivered_.erase(r.outbox_id);
      }
      return answer_ack(m.type, r.outbox_id, ok);
    }
    case tp::T_RELAY: {
      tp::relay r;
      if (!tp::parse(m, r)) return error(m.type, tp::ERR_MALFORMED);
      ev_relay ev = {r.key, r.kind, static_cast<uint16_t>(r.data.size()), 0, r.data.data()};
      lib_.raise(EV_RELAY, reinterpret_cast<intptr_t>(&ev));
      // Acknowledged as accepted whatever the callback returns.
      return answer_ack(m.type, r.key, true);
    }
    case tp::T_TACHO_BLOCK:
    case tp::T_DIGI_BLOCK: {
      tp::block b;
      if (!tp::parse(m, b)) return error(m.type, tp::ERR_MALFORMED);
      bool tacho = m.type == tp::T_TACHO_BLOCK;
      // The key goes into the first field for a tacho block and the second for a digi block; the
      // ack's ref is the block index.
      ev_block ev = {tacho ? b.key : 0,
                     tacho ? 0 : b.key,
                     b.index,
                     b.count,
                     static_cast<uint16_t>(b.data.size()),
                     0,
                     b.data.data()};
      intptr_t r =
          lib_.raise(tacho ? EV_TACHO_BLOCK : EV_DIGI_BLOCK, reinterpret_cast<intptr_t>(&ev));
      return answer_ack(m.type, b.index, r == 1);
    }
    case tp::T_FIRMWARE_CHUNK:
    case tp::T_KEYLIST_CHUNK: {
      tp::chunk_request c;
      if (!tp::parse(m, c)) return error(m.type, tp::ERR_MALFORMED);
      intptr_t block;
      if (m.type == tp::T_FIRMWARE_CHUNK) {
        ev_firmware_chunk ev = {0, c.number, c.type, c.index};
        block = lib_.raise(EV_FIRMWARE_CHUNK, reinterpret_cast<intptr_t>(&ev));
      } else {
        ev_keylist_chunk ev = {0, 0, c.number, c.index};
        block = lib_.raise(EV_KEYLIST_CHUNK, reinterpret_cast<intptr_t>(&ev));
      }
      tp::chunk answer;
      answer.of = m.type;
      answer.index = static_cast<uint16_t>(c.index);
      if (block) {
        const chunk_block* b = reinterpret_cast<const chunk_block*>(block);
        // Data is cut to CHUNK_DATA_SIZE; with no block the chunk still answers with its index and
        // empty data.
        size_t n = b->length > size_t{CHUNK_DATA_SIZE} ? size_t{CHUNK_DATA_SIZE} : b->length;
        answer.data.assign(b->data, b->data + n);
        free_block(block);
      }
      return send(tp::build(answer));
    }
    case tp::T_PEER_CHECK: {
      tp::peer_check p;
      if (!tp::parse(m, p)) return error(m.type, tp::ERR_MALFORMED);
      ev_peer_check ev = {0, p.kind, 0, p.address};
      // The callback's return value is sent back as the result, cast to 32 bits.
      return send(tp::build_peer_answer(
          static_cast<uint32_t>(lib_.raise(EV_PEER_CHECK, reinterpret_cast<intptr_t>(&ev)))));
    }
    case tp::T_KIND_INFO: {
      uint32_t kind;
      if (!tp::parse_kind(m, kind)) return error(m.type, tp::ERR_MALFORMED);
      ev_kind_info ev = {0, kind};
      intptr_t block = lib_.raise(EV_KIND_INFO, reinterpret_cast<intptr_t>(&ev));
      // All four words stay zero when the callback gives no block.
      uint32_t words[4] = {};
      if (block) {
        memcpy(words, reinterpret_cast<const kind_info_block*>(block)->words, sizeof words);
        free_block(block);
      }
      return send(tp::build_kind_answer(words));
    }
    case tp::T_LOGIN:
      // A second LOGIN on a session that is already logged in runs the whole login again.
      return on_login(m);
  }
  // Reached by any type without a case here, including the server-to-tracker types.
  error(m.type, tp::ERR_UNKNOWN_TYPE);
}

std::string tracker_session::who() {
  // Takes m_, so it must never be called while m_ is already held.
  std::lock_guard<std::mutex> g(m_);
  return (imei_.empty() ? std::string("connection") : "device " + imei_) + " from " + address_ +
         ":" + std::to_string(port_);
}

void tracker_session::answer_ack(uint8_t of, uint32_t ref, bool ok) {
  send(tp::build(tp::ack{of, ref, static_cast<uint8_t>(ok ? 1 : 0)}));
}

void tracker_session::error(uint8_t of, uint8_t code) {
  send(tp::build(tp::error_message{of, code}));
}

tracker_session::relay_start tracker_session::start_relay(std::unique_ptr<relay_command> c,
                                                          uint64_t id, relay_done done) {
  std::lock_guard<std::mutex> g(m_);
  // One relay per session: RELAY_GONE if the session is closed or not logged in, RELAY_BUSY while
  // another relay is pending.
  if (closed_ || !logged_in_) return RELAY_GONE;
  if (relay_) return RELAY_BUSY;
  relay_ = std::move(c);
  relay_id_ = id;
  relay_done_ = std::move(done);
  // sweep ends the relay with "timeout" once cmmd_timeout seconds have passed.
  relay_deadline_ = steady::now() + std::chrono::seconds(lib_.cmmd_timeout());
  uint16_t tag = next_tag_;
  // Tags step by 0x1000 and wrap after 16 commands: 0x0000, 0x1000, …, 0xF000, then 0x0000 again.
  next_tag_ = static_cast<uint16_t>(next_tag_ + 0x1000);  // tags of one command stay apart
  // Runs with m_ held, so the relay's done callback must not take m_ (through who() or
  // start_relay, for example); version_ is divided by 1000000, so 2050001 passes 2.
  relay_step(relay_->start(tag, version_ / 1000000));
  return RELAY_STARTED;
}

// Called with m_ held.
void tracker_session::relay_step(const relay_command::step& s) {
  if (!s.send.empty()) send(s.send);
  if (!s.done) return;
  // The relay state is cleared before done runs, so the callback already sees no relay pending.
  std::string lines = relay_->answer();
  relay_done done = std::move(relay_done_);
  relay_.reset();
  relay_done_ = nullptr;
  if (done) done(lines);
}

void tracker_session::end_relay(const std::string& lines) {
  relay_done done;
  {
    std::lock_guard<std::mutex> g(m_);
    if (!relay_) return;
    done = std::move(relay_done_);
    relay_.reset();
    relay_done_ = nullptr;
  }
  // Unlike relay_step, the callback runs outside m_.
  if (done) done(lines);
}

void tracker_session::cancel_relay(uint64_t id) {
  std::lock_guard<std::mutex> g(m_);
  // Only the relay with a matching id is dropped; its callback is discarded without being called.
  if (!relay_ || relay_id_ != id) return;
  relay_.reset();
  relay_done_ = nullptr;
}

void tracker_session::deliver_command(uint32_t outbox_id, uint16_t code,
                                      std::vector<uint8_t> payload) {
  {
    std::lock_guard<std::mutex> g(m_);
    // Skipped when not logged in, or when this outbox id was already sent and not yet confirmed by
    // COMMAND_RESULT.
    if (!logged_in_ || delivered_.count(outbox_id)) return;  // the tracker has it already
    if (delivered_.size() >= MAX_DELIVERED) delivered_.erase(delivered_.begin());
    delivered_.insert(outbox_id);
  }
  send(tp::build(tp::command{outbox_id, code, std::move(payload)}));
}

void tracker_session::deliver_data(uint32_t key, uint32_t kind, std::vector<uint8_t> data) {
  // No login check here; send drops the frame if the session is closed.
  send(tp::build(tp::data_message{key, kind, std::move(data)}));
}

bool tracker_session::live(tracker_live& out) {
  std::lock_guard<std::mutex> g(m_);
  if (!logged_in_ || closed_) return false;
  out.ccid = ccid_;
  out.version = version_;
  out.rx = rx_.load();
  out.tx = tx_.load();
  out.address = address_;
  out.port = port_;
  out.login_time = login_time_;
  // Seconds left before sweep closes the session for silence: with rcv_timeout 180 and 50 s of
  // silence, 130; never below 0.
  int64_t silent_s = (now_ms() - last_rx_ms_.load()) / 1000;
  int64_t left = lib_.rcv_timeout() - silent_s;
  out.timeout = static_cast<uint32_t>(left > 0 ? left : 0);
  return true;
}

void tracker_session::sweep(steady::time_point now) {
  int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  int64_t since = write_since_ms_.load();
  const char* why = nullptr;
  if (ms - last_rx_ms_.load() > int64_t{lib_.rcv_timeout()} * 1000) why = "nothing received";
  // Checked second, so when both limits are exceeded the log names the stuck output.
  if (since && ms - since > int64_t{lib_.snd_timeout()} * 1000) why = "output stuck";
  if (why) {
    if (!closed_) lib_.log("Comm: " + who() + " closed: " + why + "\n");
    return close();
  }
  bool overdue;
  {
    std::lock_guard<std::mutex> g(m_);
    // The relay deadline is only checked on a session that sweep is not closing.
    overdue = relay_ && now >= relay_deadline_;
  }
  if (overdue) end_relay("timeout\r\n");
}
