// The repository's HTTP side: the services under "/services/..." over the store, their XML
// answers, and one log line per request.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tools/reposim/RepoStore.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace ravok::repo {

// The service paths (each followed by "?u=USER&p=DIGEST&device=N&type=T[&name=NAME]").
inline constexpr char kConfigListPath[] = "/services/config_list.aspx";
inline constexpr char kFirmListPath[] = "/services/firm_list.aspx";
inline constexpr char kConfigGetPath[] = "/services/config_get.aspx";
inline constexpr char kFirmGetPath[] = "/services/firm_get.aspx";
inline constexpr char kConfigUploadPath[] = "/services/config_upload.aspx";
inline constexpr char kConfigDelPath[] = "/services/config_del.aspx";
// Uploads a firmware XML document as firmware of its type (a team shares firmware this way
// as well as by dropping files into the folder).
inline constexpr char kFirmUploadPath[] = "/services/firm_upload.aspx";

// An upload body larger than this is refused by the HTTP layer before it is read; bodies
// between the document caps and this get the "too large" errcode answer.
constexpr size_t kMaxRequestBytes = 2 * kMaxFirmwareBytes;

// The answers' XML.
std::string ResultXml(int errcode, const std::string& msg);
std::string ListXml(const char* element, const std::vector<Entry>& entries);

class RepoServer {
 public:
  using LogFn = std::function<void(const std::string& line)>;
  // log receives one line per request (time, user, service, name, result); stderr by default.
  RepoServer(RepoStore& store, const Users& users, LogFn log = {});
  ~RepoServer();

  // Binds host:port (port 0: a free one). Returns the port, or -1.
  int Bind(const std::string& host, int port);
  // Serves until Stop(); false when it could not run.
  bool Run();
  // True while Run serves (tests wait for it before talking to the service).
  bool Running() const;
  // Safe from any thread once Running() holds.
  void Stop();

 private:
  struct Call;
  void Handle(const httplib::Request& req, httplib::Response& res, const char* service);
  void Log(const Call& call, int status) const;

  RepoStore& store_;
  const Users& users_;
  LogFn log_;
  std::unique_ptr<httplib::Server> http_;
};

}  // namespace ravok::repo
