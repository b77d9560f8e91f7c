/*
 * Runs one manager connection: reads and writes happen on the strand, while each line is handed to
 * a serial job queue on the workers and fed to command_port. When the port yields a relayed
 * command, later lines are held until the tracker's answer arrives through relay_finished or
 * "break" cancels it; held lines are then replayed in order. The strand owns the socket, the idle
 * timer and the send queue, and the jobs own the relay id and the held lines.
 */
#include "comm/CommandSession.h"

#include "comm/TrackerSession.h"

using asio::ip::tcp;

namespace {

// MAX_LINE caps the read buffer, so a longer line fails the read. MAX_HELD_LINES bounds the lines
// kept while a relay is pending; one more closes the connection.
enum { MAX_LINE = 4096, MAX_HELD_LINES = 8192 };
const char kPromptLine[] = COMMAND_PROMPT COMMAND_EOL;
const char kTooMany[] = "error: too many connections" COMMAND_EOL;
// Shared by all sessions, so an id never repeats and a late answer to a cancelled relay can never
// match a newer one.
std::atomic<uint64_t> g_relay_ids{0};

std::string strip(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string address_of(const tcp::socket& s) {
  std::error_code ec;
  tcp::endpoint e = s.remote_endpoint(ec);
  // Empty when the endpoint cannot be read, for instance after the peer has already reset the
  // connection.
  return ec ? std::string() : e.address().to_string();
}

// "30 min", "45 s" or "200 ms": the longest unit that divides the time.
std::string duration_text(uint32_t ms) {
  // 1800000 ms gives "30 min"; 90000 ms is not whole minutes but is whole seconds, so it gives "90
  // s".
  if (ms % 60000 == 0) return std::to_string(ms / 60000) + " min";
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

}  // namespace

command_session::command_session(library& lib, tcp::socket s, bool holds_slot)
    : lib_(lib),
      socket_(std::move(s)),
      address_(address_of(socket_)),
      holds_slot_(holds_slot),
      strand_(asio::make_strand(lib.io)),
      buffer_(MAX_LINE),
      jobs_(lib.workers),
      port_(comm_raise, &lib, &lib.logins, address_),
      idle_(lib.io) {
  // If the endpoint cannot be read, peer_ stays empty and the log lines show no peer.
  std::error_code ec;
  tcp::endpoint e = socket_.remote_endpoint(ec);
  if (!ec) peer_ = address_ + ":" + std::to_string(e.port());
}

command_session::~command_session() {
  // Each counter is released only if this session took it: the slot at accept, and configs at its
  // first login.
  if (holds_slot_) lib_.managers.fetch_sub(1);
  if (counted_) lib_.configs.fetch_sub(1);
  // A relayed command of a manager that went away must not keep its tracker busy.
  if (auto t = relay_tracker_.lock())
    if (relay_id_) t->cancel_relay(relay_id_);
}

void command_session::start() {
  if (!holds_slot_) {
    // The address without the port: a burst of refusals is one line counted by the log.
    lib_.log("Comm: manager connection from " + address_ +
             " refused: " + std::to_string(lib_.limits.max_managers) + " connections open\n");
    // No read is started, so once the refusal has been written and the socket closed, no handler
    // keeps the session alive.
    return send(kTooMany, true);
  }
  send(command_port_greeting(), false);
  // Started on the strand, the thread that owns socket_ and idle_.
  asio::post(strand_, [self = shared_from_this()] {
    self->wait_idle();
    self->read_line();
  });
}

// Runs on the strand: closes the connection once no line came for the idle time-out.
void command_session::wait_idle() {
  if (lib_.limits.manager_idle_ms == 0 || closed_) return;
  auto limit = std::chrono::milliseconds(lib_.limits.manager_idle_ms);
  // read_line only moves last_line_ and never re-arms the timer. With a 30 min limit and a line at
  // minute 20, the wait ending at minute 30 finds the time before minute 50 and waits again until
  // then.
  idle_.expires_at(last_line_ + limit);
  auto self = shared_from_this();
  idle_.async_wait(asio::bind_executor(strand_, [self, limit](std::error_code ec) {
    if (ec || self->closed_) return;
    if (steady::now() < self->last_line_ + limit) return self->wait_idle();
    self->lib_.log("Comm: manager connection from " + self->peer_ + " closed: idle for " +
                   duration_text(self->lib_.limits.manager_idle_ms) + "\n");
    self->close();
  }));
}

void command_session::read_line() {
  auto self = shared_from_this();
  asio::async_read_until(
      socket_, buffer_, '\n', asio::bind_executor(strand_, [self](std::error_code ec, size_t n) {
        if (ec) return self->close();  // closed, reset, or a line longer than MAX_LINE
        // n includes the '\n'; any bytes read past it stay in buffer_ for the next read.
        self->lib_.received.fetch_add(static_cast<uint32_t>(n));
        self->last_line_ = steady::now();
        std::string line(
            asio::buffers_begin(self->buffer_.data()),
            asio::buffers_begin(self->buffer_.data()) + static_cast<std::ptrdiff_t>(n));
        self->buffer_.consume(n);
        std::weak_ptr<command_session> weak = self;
        // The job holds only a weak pointer, so lines of a destroyed session are dropped. The next
        // read starts without waiting, and jobs_ keeps the lines in arrival order.
        self->jobs_.post([weak, line] {
          if (auto s = weak.lock()) s->handle(line);
        });
        self->read_line();
      }));
}

void command_session::handle(std::string line) {
  if (closed_) return;
  if (relay_id_) {
    // Compared without its line end; any other line waits in held_ until the relay ends.
    if (strip(line) != "break") {
      if (held_.size() >= MAX_HELD_LINES) return close();
      held_.push_back(std::move(line));
      return;
    }
    if (auto t = relay_tracker_.lock()) t->cancel_relay(relay_id_);
    relay_id_ = 0;
    send(kPromptLine, false);
  } else {
    bool was_in = port_.logged_in();
    command_answer a = port_.handle_line(line);
    if (!a.log.empty()) lib_.log("Comm: " + a.log + " from " + peer_ + "\n");
    // The exchange lets configs rise once per session, matching the single decrease in the
    // destructor.
    if (!was_in && port_.logged_in() && !counted_.exchange(true)) lib_.configs.fetch_add(1);
    if (a.relay)
      start_relay(a);
    else if (!a.text.empty() || a.close)
      send(a.text, a.close);
  }
  // Held lines go back through handle until one of them starts a new relay, which holds the rest
  // again.
  while (!relay_id_ && !held_.empty()) {
    std::string next = std::move(held_.front());
    held_.pop_front();
    handle(std::move(next));
  }
}

void command_session::start_relay(command_answer& a) {
  std::shared_ptr<tracker_session> t = lib_.trackers.by_imei(a.relay->imei());
  uint64_t id = ++g_relay_ids;
  std::weak_ptr<command_session> weak = shared_from_this();
  // done may be called from the tracker's side. It posts to jobs_, so relay_finished never runs at
  // the same time as handle.
  auto done = [weak, id](const std::string& lines) {
    if (auto self = weak.lock())
      self->jobs_.post([weak, id, lines] {
        if (auto s = weak.lock()) s->relay_finished(id, lines);
      });
  };
  tracker_session::relay_start r =
      t ? t->start_relay(std::move(a.relay), id, done) : tracker_session::RELAY_GONE;
  if (r == tracker_session::RELAY_STARTED) {
    relay_id_ = id;
    relay_tracker_ = t;
  } else {
    send(std::string(r == tracker_session::RELAY_BUSY ? "busy" : "error: device not connected") +
             COMMAND_EOL + kPromptLine,
         false);
  }
}

void command_session::relay_finished(uint64_t id, const std::string& lines) {
  if (id != relay_id_) return;  // cancelled by "break"
  relay_id_ = 0;
  send(lines + kPromptLine, false);
  while (!relay_id_ && !held_.empty()) {
    std::string next = std::move(held_.front());
    held_.pop_front();
    handle(std::move(next));
  }
}

void command_session::send(const std::string& text, bool close_after) {
  asio::post(strand_, [self = shared_from_this(), text, close_after] {
    if (self->closed_) return;
    // An answer longer than the cap (a long list) still goes to a manager that reads: only
    // text queued behind unsent text counts against it.
    size_t cap = self->lib_.limits.send_queue_bytes;
    // With a 1 MiB cap and 900 KiB still unsent, a 200 KiB answer closes the connection.
    if (!self->out_.empty() && self->queued_ + text.size() > cap) {
      self->lib_.log("Comm: manager connection from " + self->peer_ + " closed: more than " +
                     std::to_string(cap) + " bytes waiting to be sent\n");
      return self->close();
    }
    self->queued_ += text.size();
    self->out_.push_back({text, close_after});
    // Only the push that makes the queue non-empty starts a write. So one async_write is in flight
    // at a time and answers go out in order.
    if (self->out_.size() == 1) self->write_next();
  });
}

void command_session::write_next() {
  auto self = shared_from_this();
  asio::async_write(socket_, asio::buffer(out_.front().first),
                    asio::bind_executor(strand_, [self](std::error_code ec, size_t n) {
                      self->lib_.sent.fetch_add(static_cast<uint32_t>(n));
                      // Closed meanwhile: the queue was emptied already.
                      if (ec || self->closed_) return self->close();
                      bool close_after = self->out_.front().second;
                      // queued_ counts only unsent text, so the cap check in send sees just the
                      // bytes still waiting.
                      self->queued_ -= self->out_.front().first.size();
                      self->out_.pop_front();
                      if (close_after) return self->close();
                      if (!self->out_.empty()) self->write_next();
                    }));
}

void command_session::close() {
  auto self = shared_from_this();
  asio::post(strand_, [self] {
    // The exchange runs the teardown once, however many paths ask to close. Closing the socket
    // makes the pending read and write finish with errors, and cancelling idle_ ends the wait, so
    // those handlers release the session.
    if (self->closed_.exchange(true)) return;
    std::error_code ignored;
    self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
    self->socket_.close(ignored);
    self->idle_.cancel();
    self->out_.clear();
    self->queued_ = 0;
  });
}
