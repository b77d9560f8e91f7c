// The repository service over real HTTP on loopback, seen by a plain HTTP client: answers,
// users, names that try to leave their folder, upload checks and concurrent uploads.
#include <httplib.h>

#include <QRegularExpression>
#include <atomic>
#include <set>

#include "tests/repo/RepoTestSupport.h"

namespace ravok::test {
namespace {

using repo::Shelf;

class ServiceTest : public ::testing::Test {
 protected:
  // service_ is declared before http_, so the port is known here.
  ServiceTest() : http_("127.0.0.1", service_.Port()) {}

  // httplib::Params is a multimap, so the query comes out ordered by key with encoded values. Only
  // the password's digest is sent. A name of "" still yields an empty name parameter; nullopt
  // leaves it out.
  static std::string Query(const std::string& user, const QString& password, int device, int type,
                           const std::optional<std::string>& name = std::nullopt) {
    httplib::Params params{{"u", user},
                           {"p", repo::PasswordDigest(password).toStdString()},
                           {"device", std::to_string(device)},
                           {"type", std::to_string(type)}};
    if (name) params.emplace("name", *name);
    return "?" + httplib::detail::params_to_query_str(params);
  }
  static std::string Path(const char* service, const std::string& query) { return service + query; }

  httplib::Result Upload(const std::string& name, const std::string& body, int device = 8) {
    return http_.Post(
        Path(repo::kConfigUploadPath, Query(kUser.toStdString(), kPassword, device, 1, name)), body,
        "text/xml");
  }
  httplib::Result Get(const char* service, const std::string& name, int type = 1) {
    return http_.Get(Path(service, Query(kUser.toStdString(), kPassword, 8, type, name)));
  }

  // The exact error body the service sends for a code, built from that code's text.
  static std::string Result(int code) { return repo::ResultXml(code, repo::ErrText(code)); }

  RepoService service_;
  httplib::Client http_;
};

TEST_F(ServiceTest, StoresListsGetsAndDeletesConfigurations) {
  const std::string doc = ConfigDoc(8, "car 12");
  // Uploaded out of order, b before a, to show that the list is sorted by name.
  ASSERT_EQ(Upload("b.xml", doc)->body, Result(repo::kOk));
  ASSERT_EQ(Upload("a.xml", ConfigDoc(8, "van &amp; trailer"))->body, Result(repo::kOk));

  const auto list = Get(repo::kConfigListPath, "");
  EXPECT_EQ(list->body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravok>\n"
            "  <config name=\"a.xml\">\n    <description>van &amp; trailer</description>\n"
            "  </config>\n"
            "  <config name=\"b.xml\">\n    <description>car 12</description>\n  </config>\n"
            "</ravok>\n");
  const auto got = Get(repo::kConfigGetPath, "b.xml");
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, doc);
  EXPECT_EQ(got->get_header_value("Content-Type"), "text/xml; charset=utf-8");

  // A repeated delete answers not found in the body. A get of the deleted name answers HTTP 404.
  EXPECT_EQ(Get(repo::kConfigDelPath, "b.xml")->body, Result(repo::kOk));
  EXPECT_EQ(Get(repo::kConfigDelPath, "b.xml")->body, Result(repo::kNotFound));
  EXPECT_EQ(Get(repo::kConfigGetPath, "b.xml")->status, 404);
  // Each configuration is stored together with a .description sidecar.
  EXPECT_EQ(service_.Files(),
            QStringList({"user/8/config/a.xml", "user/8/config/a.xml.description"}));
}

TEST_F(ServiceTest, FirmwareTypesAndDeviceTypesAreKeptApart) {
  // Shelves are given as user, device and type. The get calls below use device 8, so the device 7
  // file is never seen.
  service_.Drop({kUser, 8, 6}, "fw.xml", "six");
  service_.Drop({kUser, 8, 5}, "fw.xml", "five");
  service_.Drop({kUser, 7, 6}, "fw.xml", "seven");
  // The sidecar's lines become separate descriptions with the carriage return dropped. The invalid
  // byte 0xFF is listed as U+FFFD, bytes EF BF BD.
  service_.Drop({kUser, 8, 6}, "fw.xml.description", "main board\r\nrev \xff B\n");
  EXPECT_EQ(Get(repo::kFirmGetPath, "fw.xml", 6)->body, "six");
  EXPECT_EQ(Get(repo::kFirmGetPath, "fw.xml", 5)->body, "five");
  EXPECT_EQ(Get(repo::kFirmListPath, "", 6)->body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravok>\n"
            "  <firmware name=\"fw.xml\">\n    <description>main board</description>\n"
            "    <description>rev \xef\xbf\xbd B</description>\n  </firmware>\n</ravok>\n");
  // An empty shelf lists a root element with no children.
  EXPECT_EQ(Get(repo::kFirmListPath, "", 4)->body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravok>\n</ravok>\n");
  // A dropped file larger than any document is listed but never served.
  service_.Drop({kUser, 8, 2}, "huge.xml", QByteArray(repo::kMaxFirmwareBytes + 1, 'x'));
  const auto huge = Get(repo::kFirmGetPath, "huge.xml", 2);
  EXPECT_EQ(huge->status, 500);
  EXPECT_EQ(huge->body, Result(repo::kTooLarge));
  // Firmware is not deleted or replaced through the configuration services.
  EXPECT_EQ(Get(repo::kConfigDelPath, "fw.xml")->body, Result(repo::kNotFound));
}

// Device 8 is accepted, while 3 and 14 are refused. Configurations are refused with type 2, and
// firmware with types 0 and 7. Firmware type 6 must pass, which is checked as a body without
// errcode.
TEST_F(ServiceTest, TargetsOutsideTheirRangeAreRefused) {
  struct Case {
    const char* service;
    int device, type, expected;
  };
  const Case cases[] = {
      {repo::kConfigListPath, 3, 1, repo::kBadTarget},
      {repo::kConfigListPath, 14, 1, repo::kBadTarget},
      {repo::kConfigListPath, 8, 2, repo::kBadTarget},
      {repo::kFirmListPath, 8, 0, repo::kBadTarget},
      {repo::kFirmListPath, 8, 7, repo::kBadTarget},
      {repo::kFirmListPath, 8, 6, -1},
  };
  for (const Case& c : cases) {
    const auto r =
        http_.Get(Path(c.service, Query(kUser.toStdString(), kPassword, c.device, c.type)));
    if (c.expected < 0)
      EXPECT_EQ(r->body.find("errcode"), std::string::npos) << c.service << c.device << c.type;
    else
      EXPECT_EQ(r->body, Result(c.expected)) << c.service << " " << c.device << " " << c.type;
  }
}

TEST_F(ServiceTest, UsersSeeOnlyTheirOwnShelvesWithTheRightDigest) {
  ASSERT_EQ(Upload("mine.xml", ConfigDoc(8, "x"))->body, Result(repo::kOk));
  const std::string mine = Query(kUser.toStdString(), kPassword, 8, 1, "mine.xml");
  // The same digest in lower case must also be accepted.
  const std::string lowerDigest =
      "?u=user&p=" + repo::PasswordDigest(kPassword).toLower().toStdString() +
      "&device=8&type=1&name=mine.xml";
  struct Case {
    std::string query;
    int getStatus;  // the list answers errcode 1 whenever the get is refused
  };
  // Refused cases are a digest of another password, the plain password, no password, an unknown
  // user and a user name with a path. The other user's correct login gets 404, because his shelves
  // do not hold mine.xml.
  const Case cases[] = {
      {mine, 200},
      {lowerDigest, 200},  // hex digits in either case
      {Query(kUser.toStdString(), kOtherPassword, 8, 1, "mine.xml"), 403},
      {"?u=user&p=tolmek&device=8&type=1&name=mine.xml", 403},  // the password itself
      {"?u=user&device=8&type=1&name=mine.xml", 403},
      {Query("nobody", kPassword, 8, 1, "mine.xml"), 403},
      {Query("../user", kPassword, 8, 1, "mine.xml"), 403},
      {Query(kOtherUser.toStdString(), kOtherPassword, 8, 1, "mine.xml"), 404},  // not his
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http_.Get(Path(repo::kConfigGetPath, c.query))->status, c.getStatus) << c.query;
    const auto list = http_.Get(Path(repo::kConfigListPath, c.query));
    // Whenever the get is refused, the list of the same query must be refused with the same error
    // document.
    if (c.getStatus == 403) {
      EXPECT_EQ(list->body, Result(repo::kAccessDenied)) << c.query;
    }
  }
  // bob's own configuration shelf is empty, so the upload of mine.xml went only to user's shelf.
  EXPECT_EQ(
      http_.Get(Path(repo::kConfigListPath, Query(kOtherUser.toStdString(), kOtherPassword, 8, 1)))
          ->body,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravok>\n</ravok>\n");
}

TEST_F(ServiceTest, NamesThatCouldLeaveTheirFolderAreRefused) {
  ASSERT_EQ(Upload("keep.xml", ConfigDoc(8, "keep"))->body, Result(repo::kOk));
  const std::string badNames[] = {
      "../escape.xml",
      "..",
      ".",
      "a/b.xml",
      "/etc/passwd",
      "a\\b.xml",
      std::string("a\0b.xml", 7),
      ".hidden",
      "keep.xml.description",
      "",
      std::string(repo::kMaxNameBytes + 1, 'n'),
      "\xff\xfe.xml",
      "\xc0\xaf"
      "etc",                // an overlong "/"
      "a\xed\xa0\x80.xml",  // a surrogate
      "tab\tname",
      "x..y",
  };
  for (const std::string& name : badNames) {
    // Some names hold NUL, tab or invalid UTF-8, so failures show them in hex.
    const std::string shown = QByteArray::fromStdString(name).toHex().toStdString();
    // Upload, delete and get must each refuse the name, the get with HTTP 400.
    EXPECT_EQ(Upload(name, ConfigDoc(8, "evil"))->body, Result(repo::kBadName)) << shown;
    EXPECT_EQ(Get(repo::kConfigDelPath, name)->body, Result(repo::kBadName)) << shown;
    const auto got = Get(repo::kConfigGetPath, name);
    EXPECT_EQ(got->status, 400) << shown;
    EXPECT_EQ(got->body, Result(repo::kBadName)) << shown;
  }
  // Only keep.xml and its sidecar are on disk, so no refused name was written anywhere.
  EXPECT_EQ(service_.Files(),
            QStringList({"user/8/config/keep.xml", "user/8/config/keep.xml.description"}));
}

TEST_F(ServiceTest, UploadsMustBeAConfigurationOfTheirDeviceWithinTheCap) {
  struct Case {
    const char* what;
    std::string body;
    int expected;
  };
  // The at-the-cap body is ConfigDoc's size plus a pad of the cap minus that size, which is
  // exactly the cap. It is accepted and leaves u.xml.
  const Case cases[] = {
      {"plain text", "APN=internet", repo::kNotConfiguration},
      {"empty", "", repo::kNotConfiguration},
      {"other root", "<config device=\"8\" type=\"1\"/>", repo::kNotConfiguration},
      {"firmware document",
       "<ravok><firmware device=\"8\" type=\"1\"><record>00</record></firmware></ravok>",
       repo::kNotConfiguration},
      {"other device", ConfigDoc(7, "x"), repo::kNotConfiguration},
      {"cut short", ConfigDoc(8, "x").substr(0, 80), repo::kNotConfiguration},
      {"trailing garbage", ConfigDoc(8, "x") + "<more/>", repo::kNotConfiguration},
      {"one byte over", ConfigDoc(8, "x", repo::kMaxUploadBytes), repo::kTooLarge},
      {"at the cap", ConfigDoc(8, "x", repo::kMaxUploadBytes - ConfigDoc(8, "x").size()),
       repo::kOk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Upload("u.xml", c.body)->body, Result(c.expected)) << c.what;

  // Far beyond the cap the body is not even read.
  const auto huge = Upload("u.xml", std::string(repo::kMaxRequestBytes + 1, 'x'));
  EXPECT_EQ(huge->status, 413);
  EXPECT_EQ(huge->body, Result(repo::kTooLarge));
  // Only the accepted at-the-cap upload left files. The oversized request did not replace or add
  // any.
  EXPECT_EQ(service_.Files(),
            QStringList({"user/8/config/u.xml", "user/8/config/u.xml.description"}));
}

TEST_F(ServiceTest, ConcurrentUploadsOfOneNameLeaveOneWholeDocument) {
  constexpr int kWriters = 8;
  constexpr int kRounds = 10;
  constexpr size_t kPad = 200 * 1024;
  std::vector<std::string> docs;
  // Each writer's document differs in pad length and description, so any body outside this set is
  // a mix of writes.
  for (int w = 0; w < kWriters; ++w)
    docs.push_back(ConfigDoc(8, "writer " + std::to_string(w), kPad + w));
  const std::set<std::string> whole(docs.begin(), docs.end());

  std::atomic<bool> writing{true};
  std::atomic<int> torn{0}, reads{0};
  // The reader fetches until all writers are done. Only 200 answers count, since before the first
  // upload completes the name does not exist.
  std::thread reader([&] {
    httplib::Client c("127.0.0.1", service_.Port());
    while (writing) {
      const auto r = c.Get(
          Path(repo::kConfigGetPath, Query(kUser.toStdString(), kPassword, 8, 1, "same.xml")));
      if (r && r->status == 200) {
        ++reads;
        torn += !whole.count(r->body);
      }
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> refused{0};
  // Each writer has its own client. Every one of the 8 times 10 uploads must be answered kOk.
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      httplib::Client c("127.0.0.1", service_.Port());
      for (int i = 0; i < kRounds; ++i) {
        const auto r = c.Post(
            Path(repo::kConfigUploadPath, Query(kUser.toStdString(), kPassword, 8, 1, "same.xml")),
            docs[w], "text/xml");
        refused += !r || r->body != Result(repo::kOk);
      }
    });
  for (auto& t : writers) t.join();
  // This is set only after all writers have joined, so the reader overlaps every upload.
  writing = false;
  reader.join();

  EXPECT_EQ(refused, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  const std::string last = Get(repo::kConfigGetPath, "same.xml")->body;
  ASSERT_TRUE(whole.count(last));
  // The listed description belongs to the stored document.
  const size_t at = last.find("writer ");
  const std::string writer = last.substr(at, last.find('<', at) - at);
  EXPECT_NE(Get(repo::kConfigListPath, "")->body.find("<description>" + writer + "</description>"),
            std::string::npos);
  // No temporary or leftover files may remain from the concurrent replacements.
  EXPECT_EQ(service_.Files(),
            QStringList({"user/8/config/same.xml", "user/8/config/same.xml.description"}));
}

TEST_F(ServiceTest, EveryRequestIsLoggedWithUserServiceNameAndResult) {
  Upload("a.xml", ConfigDoc(8, "a"));
  // A line break in the name makes this a bad-name request, which must still be logged.
  Get(repo::kConfigGetPath, std::string("bad\nname"));
  http_.Get("/elsewhere");
  const auto log = service_.Log();
  ASSERT_EQ(log.size(), 3u);
  // The timestamp has the form 2000-01-01T00:00:00Z: 20 characters plus a space, which is why the
  // checks below compare from offset 21.
  const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ "));
  for (const auto& line : log)
    EXPECT_TRUE(time.match(QString::fromStdString(line)).hasMatch()) << line;
  EXPECT_EQ(log[0].substr(21),
            "user=\"user\" service=config_upload.aspx name=\"a.xml\" result=0 status=200");
  EXPECT_EQ(log[1].substr(21),
            "user=\"user\" service=config_get.aspx name=\"bad\\x0Aname\" result=2 status=400");
  // An unknown path is logged with the path as its service, an empty user, result 4 and HTTP 404.
  EXPECT_EQ(log[2].substr(21), "user=\"\" service=/elsewhere name=\"\" result=4 status=404");
}

}  // namespace
}  // namespace ravok::test
