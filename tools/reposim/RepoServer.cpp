/*
 * Serves the repository's HTTP services with cpp-httplib: GET routes for list, get and delete and
 * POST routes for the two uploads, all handled by Handle with a service name taken from the path.
 * Handle checks the user, then the target, then the name, calls RepoStore for the work, and
 * answers with the list XML, the stored document or a result document carrying an error code.
 * Every handled call, including those httplib refuses itself, writes one log line. Bind comes
 * before Run, which blocks while listening until Stop.
 */
#include "tools/reposim/RepoServer.h"

#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <ctime>

namespace ravok::repo {
namespace {

constexpr char kXmlType[] = "text/xml; charset=utf-8";

// Text made safe for XML content and attribute values: markup escaped, characters XML 1.0
// does not allow (control characters other than tab, LF and CR) left out.
std::string Escape(const std::string& text) {
  // Example: a<b & "c" becomes a&lt;b &amp; &quot;c&quot;; a 0x01 byte is dropped, while bytes of
  // 0x80 and above pass unchanged, so UTF-8 text stays whole.
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += char(c);
    }
  }
  return out;
}

// A name for the log: printable, control bytes and quotes as \xNN, at most 80 bytes.
std::string LogText(const std::string& text) {
  constexpr size_t kMaxLogName = 80;
  std::string out;
  // Example: a"b becomes a\x22b; a 100-byte name keeps its first 80 bytes, some perhaps expanded,
  // followed by "...".
  for (size_t i = 0; i < text.size() && i < kMaxLogName; ++i) {
    const unsigned char c = text[i];
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  if (text.size() > kMaxLogName) out += "...";
  return out;
}

bool ParseInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  // Only a whole, non-empty decimal passes: "12" gives 12, while "12x", " 12" and "" fail.
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

std::string NowUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  // UTC to the second in ISO 8601 form with a Z suffix.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The route of a service path: its dots are literal.
std::string Route(const char* path) {
  std::string out;
  for (const char* p = path; *p; ++p) out += (*p == '.') ? std::string("\\.") : std::string(1, *p);
  return out;
}

}  // namespace

std::string ResultXml(int errcode, const std::string& msg) {
  // The reply for errors, for uploads and deletes, and for refused requests: a single result
  // element with the code and its text.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravok>\n  <result errcode=\"" +
         std::to_string(errcode) + "\" msg=\"" + Escape(msg) + "\"/>\n</ravok>\n";
}

// Each entry becomes an element with its name attribute and one description child per line; an
// empty list gives an empty ravok element.
std::string ListXml(const char* element, const std::vector<Entry>& entries) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravok>\n";
  out.reserve(entries.size() * 64);
  for (const Entry& e : entries) {
    out += std::string("  <") + element + " name=\"" + Escape(e.name) + "\">\n";
    for (const std::string& line : e.description)
      out += "    <description>" + Escape(line) + "</description>\n";
    out += std::string("  </") + element + ">\n";
  }
  return out + "</ravok>\n";
}

// One request as the service sees it.
struct RepoServer::Call {
  // Points into a path constant, just past its /services/ prefix.
  const char* service;
  std::string user, name;
  // Stays kOk unless a check or the store reports an error.
  int errcode = kOk;
};

RepoServer::RepoServer(RepoStore& store, const Users& users, LogFn log)
    : store_(store), users_(users), log_(std::move(log)), http_(new httplib::Server) {
  // Without a log function, each line goes to stderr and is flushed at once.
  if (!log_)
    log_ = [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    };
  // httplib refuses larger bodies before Handle runs, and they reach the error handler below with
  // status 413.
  http_->set_payload_max_length(kMaxRequestBytes);
  for (const char* path :
       {kConfigListPath, kFirmListPath, kConfigGetPath, kFirmGetPath, kConfigDelPath}) {
    // sizeof counts the terminating null, hence the - 1; each listed path must start with
    // "/services/".
    const char* service = path + sizeof("/services/") - 1;
    http_->Get(Route(path), [this, service](const httplib::Request& req, httplib::Response& res) {
      Handle(req, res, service);
    });
  }
  for (const char* path : {kConfigUploadPath, kFirmUploadPath}) {
    const char* service = path + sizeof("/services/") - 1;
    http_->Post(Route(path), [this, service](const httplib::Request& req, httplib::Response& res) {
      Handle(req, res, service);
    });
  }
  // Whatever the HTTP layer refuses itself (unknown path, oversize body) still answers a
  // result document and is logged.
  const httplib::Server::HandlerWithResponse onError = [this](const httplib::Request& req,
                                                              httplib::Response& res) {
    // Handle always sets a body, so a non-empty body means a service has already answered and is
    // left alone.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;  // a service's
    // A 413 reports kTooLarge; every other refusal reports kNotFound.
    const int code = res.status == 413 ? kTooLarge : kNotFound;
    res.set_content(ResultXml(code, ErrText(code)), kXmlType);
    const std::string path = LogText(req.path);
    Log({path.c_str(), req.get_param_value("u"), req.get_param_value("name"), code}, res.status);
    return httplib::Server::HandlerResponse::Handled;
  };
  http_->set_error_handler(onError);
}

RepoServer::~RepoServer() = default;

int RepoServer::Bind(const std::string& host, int port) {
  // With port 0 the system chooses and the chosen port, or -1, is returned; a fixed port likewise
  // returns the port or -1.
  if (port == 0) return http_->bind_to_any_port(host);
  return http_->bind_to_port(host, port) ? port : -1;
}

bool RepoServer::Run() {
  // Blocks while the server listens, until Stop is called.
  return http_->listen_after_bind();
}

bool RepoServer::Running() const {
  return http_->is_running();
}

void RepoServer::Stop() {
  http_->stop();
}

void RepoServer::Log(const Call& call, int status) const {
  log_(NowUtc() + " user=\"" + LogText(call.user) + "\" service=" + call.service + " name=\"" +
       LogText(call.name) + "\" result=" + std::to_string(call.errcode) +
       " status=" + std::to_string(status));
}

void RepoServer::Handle(const httplib::Request& req, httplib::Response& res, const char* service) {
  Call call{service, req.get_param_value("u"), req.get_param_value("name")};
  const std::string_view kind(service);
  // The kind comes from the service name: "_list", "_get" and a "firm_" prefix; any other POST is
  // an upload and any other request a delete.
  const bool isList = kind.find("_list") != std::string_view::npos;
  const bool isGet = kind.find("_get") != std::string_view::npos;
  const bool isFirmware = kind.starts_with("firm_");

  // The shelf belongs to the user; the device type is filled in by the checks below and the
  // firmware type after them.
  Shelf shelf{QString::fromStdString(call.user), 0, 0};
  int type = 0;
  QString description;
  std::vector<Entry> entries;
  std::string document;

  // The checks run in order and the first failure sets the code: credentials, then device and
  // type, then the name, which lists do not need.
  if (!ValidName(call.user) || !users_.Check(call.user, req.get_param_value("p"))) {
    call.errcode = kAccessDenied;
  } else if (!ParseInt(req.get_param_value("device"), shelf.deviceType) ||
             !IsDeviceType(shelf.deviceType) ||
             !ParseInt(req.get_param_value("type"), type) ||
             (isFirmware ? (type < kFirstFirmwareType || type > kLastFirmwareType)
                         : type != kConfigType)) {
    call.errcode = kBadTarget;
  } else if (!isList && !ValidName(call.name)) {
    call.errcode = kBadName;
  } else {
    // Config shelves use firmware type 0.
    shelf.firmwareType = isFirmware ? type : 0;
    if (isList) {
      entries = store_.List(shelf);
    } else if (isGet) {
      call.errcode = store_.Get(shelf, call.name, document);
    } else if (req.method == "POST") {
      // The body is checked for its kind and size limit before Put stores it together with the
      // description that CheckDocument fills.
      call.errcode = isFirmware ? CheckDocument(req.body, kMaxFirmwareBytes, "firmware",
                                                shelf.deviceType, type, description)
                                : CheckDocument(req.body, kMaxUploadBytes, "config",
                                                shelf.deviceType, kConfigType, description);
      if (call.errcode == kOk) call.errcode = store_.Put(shelf, call.name, req.body, description);
    } else {
      call.errcode = store_.Remove(shelf, call.name);
    }
  }

  if (isList && call.errcode == kOk) {
    res.set_content(ListXml(isFirmware ? "firmware" : "config", entries), kXmlType);
  } else if (isGet && call.errcode == kOk) {
    res.set_content(document, kXmlType);
  } else {
    // A refused get must not look like a document: it carries an HTTP error status too.
    if (isGet)
      res.status = call.errcode == kAccessDenied ? 403
                   : call.errcode == kNotFound   ? 404
                   : call.errcode == kTooLarge   ? 500
                                                 : 400;
    res.set_content(ResultXml(call.errcode, ErrText(call.errcode)), kXmlType);
  }
  // A status of -1 means none was set, and httplib then sends 200, so the log records 200.
  Log(call, res.status == -1 ? 200 : res.status);
}

}  // namespace ravok::repo
