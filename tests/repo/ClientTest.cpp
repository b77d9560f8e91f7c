// The repository client against the real service on loopback, and against crafted answers
// for the shapes the service never gives.
#include <QTcpServer>

#include "core/EventPump.h"
#include "files/Repository.h"
#include "operations/ManagerState.h"
#include "tests/repo/CannedHttp.h"
#include "tests/repo/RepoTestSupport.h"
#include "tests/support/FakeShell.h"

namespace ravok::test {
namespace {

// Device type carried by the client's access and by every grid built here. The refusal case that
// switches to 7 depends on 7 differing from this value.
constexpr int kDevice = 8;

// Creates the process's QCoreApplication only if none exists yet, so every test can call it. argc
// and argv are static because QCoreApplication keeps referring to them for as long as it lives.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "test_repo";
  static char* argv[] = {name, nullptr};
  // Function-local static, so it is initialised once; later calls only read it.
  static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                              : new QCoreApplication(argc, argv);
  (void)app;
}

// Each test gets a fresh RepoService on a loopback port, a FakeShell that records messages and log
// lines, and an EventPump. client_ is declared last because it binds to shell_, and members are
// built in declaration order.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest() {
    EnsureApp();
    // Whatever the client calls through the shell while it waits also runs the pump, so sockets
    // and the in-process service progress on this single thread. Tests that need extra work on
    // each wait replace this hook.
    shell_.onProcessMessages = [this] { pump_.Run(); };
    // Only the port is set; the address keeps its default, which the logged reasons show as
    // 127.0.0.1.
    client_.access.port = QString::number(service_.Port());
    client_.access.deviceType = kDevice;
  }

  // Redirects the shared client, for example to a CannedHttp port, without building a new client.
  void PointAt(int port) { client_.access.port = QString::number(port); }

  // Always the same two rows for kDevice; only the description varies, which lets list and
  // upload-body checks tell grids apart.
  static ConfigGrid Grid(const QString& description) {
    ConfigGrid grid;
    grid.deviceType = kDevice;
    grid.rows = {{QStringLiteral("APN"), QStringLiteral("internet")},
                 {QStringLiteral("ServerPort"), QStringLiteral("9000")}};
    grid.description = description;
    return grid;
  }

  RepoService service_;
  FakeShell shell_;
  EventPump pump_;
  RepositoryClient client_{shell_};
};

// Flattens a list document's top-level children into "tag:name:description". For example, <config
// name="a.xml"><description>about a.xml</description></config> gives "config:a.xml:about a.xml".
// An entry without a description keeps an empty last part, as in "firmware:up.xml:".
QStringList EntryNames(const QDomDocument& list) {
  QStringList names;
  for (QDomElement e = list.documentElement().firstChildElement(); !e.isNull();
       e = e.nextSiblingElement())
    names << e.tagName() + QLatin1Char(':') + e.attribute(QStringLiteral("name")) +
                 QLatin1Char(':') + e.firstChildElement(QStringLiteral("description")).text();
  return names;
}

// Every URL carries u, p, device, type and, when given, name, in that order. Configurations use
// type 1 and firmware its own number. User and name are percent-encoded, including &, =, +, #, %
// and space, and non-ASCII is sent as UTF-8 bytes, so ü becomes %C3%BC. The password itself never
// appears.
TEST(RepositoryUrlTest, CarriesTheDigestAndEachValueEncoded) {
  RepositoryAccess a;
  a.address = QStringLiteral("10.1.2.3");
  a.port = QStringLiteral("6000");
  a.deviceType = 8;
  // Shared by every case whose password is "tolmek". The last case has another password, so it
  // spells out its whole URL.
  const QString p = QStringLiteral("&p=8058C0F255916DDD1ADEA3DD4385B7FC&device=8");
  struct Case {
    RepositoryService service;
    RepositoryTarget target;
    QString user, password, name, url;
  };
  const Case cases[] = {
      {RepositoryService::List,
       RepositoryTarget::Configurations(),
       "user",
       "tolmek",
       {},
       "http://10.1.2.3:6000/services/config_list.aspx?u=user" + p + "&type=1"},
      {RepositoryService::List,
       RepositoryTarget::Firmware(6),
       "user",
       "tolmek",
       {},
       "http://10.1.2.3:6000/services/firm_list.aspx?u=user" + p + "&type=6"},
      {RepositoryService::Get, RepositoryTarget::Configurations(), "user", "tolmek", "car.xml",
       "http://10.1.2.3:6000/services/config_get.aspx?u=user" + p + "&type=1&name=car.xml"},
      {RepositoryService::Get, RepositoryTarget::Firmware(6), "user", "tolmek", "fw 6.xml",
       "http://10.1.2.3:6000/services/firm_get.aspx?u=user" + p + "&type=6&name=fw%206.xml"},
      {RepositoryService::Upload, RepositoryTarget::Firmware(2), "user", "tolmek", "f.xml",
       "http://10.1.2.3:6000/services/firm_upload.aspx?u=user" + p + "&type=2&name=f.xml"},
      {RepositoryService::Upload, RepositoryTarget::Configurations(), "a&b=c", "tolmek",
       "car 12+x&y#z%.xml",
       "http://10.1.2.3:6000/services/config_upload.aspx?u=a%26b%3Dc" + p +
           "&type=1&name=car%2012%2Bx%26y%23z%25.xml"},
      {RepositoryService::Delete, RepositoryTarget::Configurations(), "user",
       QStringLiteral("p\u00e4ssw\u00f6rd"), QStringLiteral("\u00fc.xml"),
       "http://10.1.2.3:6000/services/config_del.aspx?u=user&p=12841E4BA5E37D2FBFC78458C6714ADE"
       "&device=8&type=1&name=%C3%BC.xml"},
  };
  // a is reused across cases; only user and password change here, while address, port and device
  // stay fixed.
  for (const Case& c : cases) {
    a.user = c.user;
    a.password = c.password;
    EXPECT_EQ(RepositoryUrl(a, c.service, c.target, c.name).toString(QUrl::FullyEncoded), c.url);
  }
}

// Round trip against the real service, using a name full of characters that need encoding. The
// listing comes back as a, b, then the odd name, which is not the order of upload.
TEST_F(ClientTest, UploadsListsAndGetsConfigurationsByName) {
  const QString odd = QStringLiteral("car 12+x&y#z%\u00fc.xml");
  for (const QString& name : {QStringLiteral("b.xml"), odd, QStringLiteral("a.xml")})
    ASSERT_TRUE(client_.UploadConfig(name, Grid(QStringLiteral("about ") + name)));

  QDomDocument list;
  ASSERT_TRUE(client_.FetchList(RepositoryTarget::Configurations(), list));
  EXPECT_EQ(EntryNames(list), QStringList({"config:a.xml:about a.xml", "config:b.xml:about b.xml",
                                           "config:" + odd + ":about " + odd}));
  QStringList lines;
  QString description;
  // The description comes back through the optional pointer, here "about " plus the name.
  ASSERT_TRUE(client_.GetConfigLines(odd, lines, &description));
  EXPECT_EQ(lines, QStringList({"APN=internet", "ServerPort=9000"}));
  EXPECT_EQ(description, "about " + odd);

  // Deleting the odd name leaves exactly the other two entries.
  ASSERT_TRUE(client_.CloudDelete(odd));
  ASSERT_TRUE(client_.FetchList(RepositoryTarget::Configurations(), list));
  EXPECT_EQ(list.documentElement().elementsByTagName(QStringLiteral("config")).size(), 2);
  EXPECT_TRUE(shell_.messages.empty()) << shell_.Texts().join('|').toStdString();
}

// Records what the dialog would be given and answers with a scripted choice.
struct ScriptedChooser : RepositoryChooser {
  // Records the list and both flags as one text line; arg prints the bools as 1 or 0. An empty
  // answer acts as a cancel and returns false without touching name.
  bool Choose(const QDomDocument& list, bool readOnlyFlag, bool configFlag,
              QString& name) override {
    shown << EntryNames(list).join('|') +
                 QStringLiteral(" readOnly=%1 config=%2").arg(readOnlyFlag).arg(configFlag);
    if (answer.isEmpty()) return false;
    name = answer;
    return true;
  }
  QStringList shown;
  QString answer;
};

// The list reaches the chooser even when it is empty: Firmware(2) has no entries, yet a dialog
// line " readOnly=0 config=0" is recorded. RepositoryList's result follows the chooser's answer.
TEST_F(ClientTest, ListHandsTheAnswerAndFlagsToTheChooserOnlyWhenItArrived) {
  ASSERT_TRUE(client_.UploadConfig(QStringLiteral("a.xml"), Grid(QStringLiteral("d"))));
  ScriptedChooser chooser;
  chooser.answer = QStringLiteral("typed");
  QString name;
  EXPECT_TRUE(
      client_.RepositoryList(RepositoryTarget::Configurations(), true, false, chooser, name));
  EXPECT_EQ(name, "typed");
  // From here on the chooser declines, so RepositoryList must return false.
  chooser.answer.clear();
  EXPECT_FALSE(client_.RepositoryList(RepositoryTarget::Firmware(2), false, false, chooser, name));
  EXPECT_EQ(chooser.shown,
            QStringList({"config:a.xml:d readOnly=1 config=0", " readOnly=0 config=0"}));

  // The service refuses the list, so the chooser is never called and exactly one message appears.
  client_.access.password = QStringLiteral("wrong");
  EXPECT_FALSE(
      client_.RepositoryList(RepositoryTarget::Configurations(), false, true, chooser, name));
  EXPECT_EQ(chooser.shown.size(), 2);  // a refused list shows no dialog
  EXPECT_EQ(shell_.Texts(), QStringList({"Repository error: access denied (1)"}));
}

TEST_F(ClientTest, ConfigurationsArriveAsImportTakesThem) {
  // Each document holds a config for device 8 and one for device 7. The device-7 value "seven"
  // must never show up, so only the element matching the client's device type is read.
  const auto config = [](const QByteArray& records) {
    return "<ravok ver=\"1\"><config device=\"8\" type=\"1\">" + records +
           "<description>d</description></config>"
           "<config device=\"7\" type=\"1\"><record key=\"APN\" value=\"seven\"/></config>"
           "</ravok>";
  };
  // RepositoryUpload sends raw bytes, which allows documents that a grid could never produce, such
  // as a repeated key or an unknown key.
  ASSERT_TRUE(client_.RepositoryUpload(
      "twice.xml",
      config("<record key=\"ServerPort\" value=\"9000\"/>"
             "<record key=\"APN\" value=\"old\"/><record key=\"APN\" value=\"new\"/>")));
  ASSERT_TRUE(
      client_.RepositoryUpload("bad.xml", config("<record key=\"APN\" value=\"a\"/>"
                                                 "<record key=\"NoSuchName\" value=\"1\"/>")));
  ASSERT_TRUE(client_.RepositoryUpload("empty.xml", config({})));

  QStringList lines;
  QString description;
  EXPECT_TRUE(client_.GetConfigLines(QStringLiteral("twice.xml"), lines, &description));
  // The repeated APN resolves to its last value, "new". The lines come out APN first, even though
  // ServerPort is the first record.
  EXPECT_EQ(lines, QStringList({"APN=new", "ServerPort=9000"}));
  EXPECT_EQ(description, "d");
  // A config without records yields an empty list, succeeds and shows no message.
  EXPECT_TRUE(client_.GetConfigLines(QStringLiteral("empty.xml"), lines));
  EXPECT_EQ(lines, QStringList());
  EXPECT_TRUE(shell_.messages.empty());
  // bad.xml was accepted on upload; only reading it back fails, on the unknown key, and shows the
  // offending line.
  EXPECT_FALSE(client_.GetConfigLines(QStringLiteral("bad.xml"), lines));
  EXPECT_EQ(shell_.Texts(), QStringList({"Error in line: NoSuchName=1"}));

  // Import in Insert mode keeps the grid's rows the configuration does not set.
  ConfigGrid grid;
  // Target grid with a row the imported configuration does not set, so Insert mode must keep
  // ServerPort=9001 and add APN.
  grid.deviceType = kDevice;
  grid.rows = {{QStringLiteral("ServerPort"), QStringLiteral("9001")}};
  // An immediately invoked lambda builds a grid holding only APN.
  ASSERT_TRUE(client_.UploadConfig(QStringLiteral("apn.xml"), [] {
    ConfigGrid g;
    g.deviceType = kDevice;
    g.rows = {{QStringLiteral("APN"), QStringLiteral("internet")}};
    return g;
  }()));
  EXPECT_TRUE(client_.ImportConfig(QStringLiteral("apn.xml"), grid));
  EXPECT_EQ(grid.Lines(), QStringList({"APN=internet", "ServerPort=9001"}));
}

// Firmware records are hex text decoded two digits per byte: "0AFF1234" gives 0x0A 0xFF 0x12 0x34
// with size 4. The fifth byte, past size, reads 0xFF.
TEST_F(ClientTest, FirmwareOfTypeSixIsListedAndDecoded) {
  const QByteArray fw6 =
      "<ravok><firmware device=\"8\" type=\"6\"><record>0AFF1234</record>"
      "</firmware></ravok>";
  const QByteArray fw5 =
      "<ravok><firmware device=\"8\" type=\"5\"><record>55</record>"
      "</firmware></ravok>";
  // Drop writes straight into the service's store, keyed by user, device and type, so the same
  // name can exist under types 6 and 5 at once.
  service_.Drop({kUser, kDevice, 6}, "fw.xml", fw6);
  // A ".description" file beside an entry supplies its list description; the trailing newline does
  // not appear in the list.
  service_.Drop({kUser, kDevice, 6}, "fw.xml.description", "CAN adapter\n");
  service_.Drop({kUser, kDevice, 5}, "fw.xml", fw5);

  QDomDocument list;
  ASSERT_TRUE(client_.FetchList(RepositoryTarget::Firmware(6), list));
  EXPECT_EQ(EntryNames(list), QStringList({"firmware:fw.xml:CAN adapter"}));
  FirmwareImage image;
  ASSERT_TRUE(client_.GetFirmware(6, QStringLiteral("fw.xml"), kXmlFirmwareLimit, image));
  EXPECT_EQ(image.size, 4);
  EXPECT_EQ(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + 5),
            (std::vector<uint8_t>{0x0A, 0xFF, 0x12, 0x34, 0xFF}));
  ASSERT_TRUE(client_.GetFirmware(5, QStringLiteral("fw.xml"), kXmlFirmwareLimit, image));
  EXPECT_EQ(image.size, 1);
  EXPECT_EQ(image.bytes[0], 0x55);
  EXPECT_TRUE(shell_.messages.empty());

  // Uploaded firmware lands beside the dropped one; a document of another type is refused.
  ASSERT_TRUE(client_.RepositoryUploadFirmware(6, QStringLiteral("up.xml"), fw6));
  ASSERT_TRUE(client_.FetchList(RepositoryTarget::Firmware(6), list));
  EXPECT_EQ(EntryNames(list), QStringList({"firmware:fw.xml:CAN adapter", "firmware:up.xml:"}));
  // A type-5 document sent as type 6 is refused by the service with errcode 8.
  EXPECT_FALSE(client_.RepositoryUploadFirmware(6, QStringLiteral("five.xml"), fw5));
  EXPECT_EQ(shell_.Texts(), QStringList({"Repository error: not a firmware (8)"}));
  shell_.messages.clear();

  // A firmware the repository does not have: the fetch's message, then the firmware's.
  EXPECT_FALSE(client_.GetFirmware(6, QStringLiteral("none.xml"), kXmlFirmwareLimit, image));
  EXPECT_EQ(shell_.Texts(), QStringList({kMsgCannotConnectRepository, kMsgCannotReadFirmware}));
}

// Each case: what the client does against the real service, and the one message it shows.
TEST_F(ClientTest, RefusalsOfTheServiceShowTheirMessageOnce) {
  // kept.xml is uploaded first so the final read proves that no refused call, including the
  // deletes aimed at bad ports, removed it.
  ASSERT_TRUE(client_.UploadConfig(QStringLiteral("kept.xml"), Grid({})));
  struct Case {
    const char* what;
    std::function<bool(RepositoryClient&)> run;
    QString message;
  };
  // An empty message would mean no message at all; every case here expects exactly one.
  const Case cases[] = {
      {"upload of plain text",
       [](RepositoryClient& c) { return c.RepositoryUpload("t.xml", "APN=internet"); },
       "Repository error: not a configuration (6)"},
      {"upload for another device type",
       [](RepositoryClient& c) {
         // The service refuses a configuration whose device type differs from the client's,
         // reporting it as "not a configuration".
         c.access.deviceType = 7;
         return c.UploadConfig("t.xml", Grid({}));
       },
       "Repository error: not a configuration (6)"},
      {"upload under a name leaving its folder",
       [](RepositoryClient& c) { return c.UploadConfig("../t.xml", Grid({})); },
       "Repository error: bad name (2)"},
      {"upload with a wrong password",
       [](RepositoryClient& c) {
         c.access.password = "wrong";
         return c.UploadConfig("t.xml", Grid({}));
       },
       "Repository error: access denied (1)"},
      {"delete of a missing entry", [](RepositoryClient& c) { return c.CloudDelete("none.xml"); },
       "Can not remove data (errcode:4 msg:not found)"},
      {"get of a missing entry (404)",
       [](RepositoryClient& c) {
         // A missing entry comes back as HTTP 404, a transport failure, not an errcode in a
         // result.
         QDomDocument doc;
         return c.RepositoryGet(RepositoryTarget::Configurations(), "none.xml", doc);
       },
       kMsgCannotConnectRepository},
      {"list with a wrong password",  // not an empty list
       [](RepositoryClient& c) {
         // A refused list must fail, not look like a list with no entries.
         c.access.password = "wrong";
         QDomDocument doc;
         return c.FetchList(RepositoryTarget::Configurations(), doc);
       },
       "Repository error: access denied (1)"},
      {"port without a service",
       [](RepositoryClient& c) {
         // Listening then closing yields a local port that nothing listens on, so the connection
         // is refused.
         QTcpServer closed;
         closed.listen(QHostAddress::LocalHost, 0);
         c.access.port = QString::number(closed.serverPort());
         closed.close();
         return c.CloudDelete("kept.xml");
       },
       kMsgCannotConnectRepository},
      {"port that is not a number",
       [](RepositoryClient& c) {
         // A port that is not a number fails before any request and shows the same message as a
         // refused connection.
         c.access.port = "60x";
         return c.CloudDelete("kept.xml");
       },
       kMsgCannotConnectRepository},
  };
  for (const Case& c : cases) {
    shell_.messages.clear();
    // A new client per case copies the access, so a case's changes to password, port or device
    // type never reach client_.
    RepositoryClient client(shell_);
    client.access = client_.access;
    EXPECT_FALSE(c.run(client)) << c.what;
    EXPECT_EQ(shell_.Texts(), c.message.isEmpty() ? QStringList() : QStringList({c.message}))
        << c.what;
  }
  // Proves the earlier refusals left kept.xml readable through the unchanged client_.
  QStringList lines;
  EXPECT_TRUE(client_.GetConfigLines(QStringLiteral("kept.xml"), lines));
}

// The dialog message stays the same for every transport failure; the reason goes only to the
// shell's log, as a single line.
TEST_F(ClientTest, TransportFailuresSayWhyAfterTheMessage) {
  // Same listen-then-close trick as above, to get a port with no listener.
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost, 0);
  const QString closedPort = QString::number(closed.serverPort());
  closed.close();
  struct Case {
    const char* what;
    QString port;  // empty: the service's
    const char* name;
    QString reason;  // %1 is the port
  };
  const Case cases[] = {
      {"missing entry", {}, "none.xml", "HTTP status 404 from 127.0.0.1:%1"},
      {"no service on the port", closedPort, "a.xml", "connection refused on 127.0.0.1:%1"},
      {"port that is not a number", "60x", "a.xml", "invalid repository address 127.0.0.1:%1"},
  };
  for (const Case& c : cases) {
    shell_.messages.clear();
    shell_.log.clear();
    RepositoryClient client(shell_);
    client.access = client_.access;
    // An empty port in a case keeps the real service's port.
    if (!c.port.isEmpty()) client.access.port = c.port;
    QDomDocument doc;
    EXPECT_FALSE(client.RepositoryGet(RepositoryTarget::Configurations(), c.name, doc)) << c.what;
    EXPECT_EQ(shell_.Texts(), QStringList({kMsgCannotConnectRepository})) << c.what;
    EXPECT_EQ(shell_.log, QStringList({c.reason.arg(client.access.port)})) << c.what;
  }
}

// Answer shapes the service never sends. A missing errcode counts as 0, a negative errcode is a
// refusal, the last result element decides, and a result outside a ravok root counts as no answer.
// Redirects are not followed, and a 500 or a body shorter than its Content-Length counts as a
// failed connection.
TEST_F(ClientTest, CraftedAnswersGiveTheirResultAndMessage) {
  struct Case {
    const char* what;
    QByteArray answer;
    bool upload;  // else delete
    bool result;
    QString message;
  };
  // An XML declaration before the root is accepted.
  const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const Case cases[] = {
      {"upload accepted",
       CannedHttp::Ok(header + "<ravok><result errcode=\"0\" msg=\"\"/></ravok>"),
       true,
       true,
       {}},
      {"upload refused", CannedHttp::Ok("<ravok><result errcode=\"3\" msg=\"exists\"/></ravok>"),
       true, false, "Repository error: exists (3)"},
      {"errcode missing counts as 0",
       CannedHttp::Ok("<ravok><result msg=\"x\"/></ravok>"),
       true,
       true,
       {}},
      {"negative errcode is a refusal",
       CannedHttp::Ok("<ravok><result errcode=\"-2\" msg=\"db down\"/></ravok>"), true, false,
       "Repository error: db down (-2)"},
      {"the last result counts",
       CannedHttp::Ok("<ravok><result errcode=\"5\" msg=\"a\"/><result errcode=\"0\"/></ravok>"),
       false,
       true,
       {}},
      {"delete refused", CannedHttp::Ok("<ravok><result errcode=\"7\" msg=\"locked\"/></ravok>"),
       false, false, "Can not remove data (errcode:7 msg:locked)"},
      {"delete without result", CannedHttp::Ok("<ravok><other errcode=\"0\"/></ravok>"), false,
       false, kMsgCannotGetAnswer},
      {"result outside ravok", CannedHttp::Ok("<answer><result errcode=\"0\"/></answer>"), false,
       false, kMsgCannotGetAnswer},
      {"redirect", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", false, false,
       kMsgCannotConnectRepository},
      {"server error", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", true, false,
       kMsgCannotConnectRepository},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<ravok>", true, false,
       kMsgCannotConnectRepository},
  };
  for (const Case& c : cases) {
    shell_.messages.clear();
    // Each case gets its own server on a new port; it is destroyed at the end of the iteration,
    // closing its sockets.
    CannedHttp canned(c.answer);
    PointAt(canned.Port());
    // Upload and delete are both exercised because they word a refusal differently.
    const bool result = c.upload ? client_.UploadConfig(QStringLiteral("n.xml"), Grid({}))
                                 : client_.CloudDelete(QStringLiteral("n.xml"));
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(shell_.Texts(), c.message.isEmpty() ? QStringList() : QStringList({c.message}))
        << c.what;
  }
}

TEST_F(ClientTest, AnswerThatIsNotXmlShowsTheLoadersMessageOnce) {
  CannedHttp canned(CannedHttp::Ok("<ravok><config name=\"a\">"));
  PointAt(canned.Port());
  QDomDocument list;
  EXPECT_FALSE(client_.FetchList(RepositoryTarget::Configurations(), list));
  ASSERT_EQ(shell_.messages.size(), 1u);
  EXPECT_TRUE(shell_.messages[0].text.contains(QStringLiteral("line 1")))
      << shell_.messages[0].text.toStdString();
}

// The server records every raw request, so this test checks the wire format: GET for delete, POST
// for upload, %20 for a space, and the three fixed headers on both requests.
TEST_F(ClientTest, RequestsCarryTheHeadersOfTheService) {
  CannedHttp canned(CannedHttp::Ok("<ravok><result errcode=\"0\"/></ravok>"));
  PointAt(canned.Port());
  ASSERT_TRUE(client_.CloudDelete(QStringLiteral("a b.xml")));
  ASSERT_TRUE(client_.UploadConfig(QStringLiteral("c.xml"), Grid(QStringLiteral("d"))));
  // CannedHttp keeps one entry per accepted connection, and each of its answers closes the socket,
  // so each call arrives on its own connection.
  ASSERT_EQ(canned.requests.size(), 2);
  const QByteArray del = canned.requests[0];
  EXPECT_TRUE(
      del.startsWith("GET /services/config_del.aspx?u=user&p=8058C0F255916DDD1ADEA3DD4385B7FC"
                     "&device=8&type=1&name=a%20b.xml HTTP/1.1\r\n"))
      << del.toStdString();
  const QByteArray up = canned.requests[1];
  EXPECT_TRUE(
      up.startsWith("POST /services/config_upload.aspx?u=user&p=8058C0F255916DDD1ADEA3DD4385B7FC"
                    "&device=8&type=1&name=c.xml HTTP/1.1\r\n"))
      << up.toStdString();
  for (const QByteArray& request : canned.requests) {
    EXPECT_TRUE(request.contains("\r\nAccept: text/html, */*\r\n"));
    EXPECT_TRUE(request.contains("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"));
    EXPECT_TRUE(request.contains("\r\nContent-Type: text/xml\r\n"));
    // The password must never appear in clear, whether in the query or in the body.
    EXPECT_FALSE(request.contains("tolmek"));
  }
  // The upload body is exactly the bytes ConfigXmlBytes makes from the same grid.
  EXPECT_TRUE(up.endsWith(ConfigXmlBytes(Grid(QStringLiteral("d")))));
}

TEST_F(ClientTest, TerminateCancelsARequestToASilentHostWithoutAMessage) {
  CannedHttp silent({});
  PointAt(silent.Port());
  // Terminate is pressed once the silent host holds the whole request.
  shell_.onProcessMessages = [&] {
    pump_.Run();
    // "\r\n\r\n" ends the headers; a GET has no body, so the request is whole at that point and
    // Terminate is raised.
    if (!silent.requests.isEmpty() && silent.requests[0].contains("\r\n\r\n"))
      shell_.TerminateFlag = true;
  };
  QDomDocument doc;
  FirmwareImage image;
  // The cancel ends the fetch with false and sets Cancelled, shows no message and does not retry,
  // so the host sees one request.
  EXPECT_FALSE(client_.GetFirmware(1, QStringLiteral("fw.xml"), kXmlFirmwareLimit, image));
  EXPECT_TRUE(client_.Cancelled());
  EXPECT_TRUE(shell_.messages.empty()) << shell_.Texts().join('|').toStdString();
  EXPECT_EQ(silent.requests.size(), 1);
}

TEST_F(ClientTest, ASilentHostTimesOutOnTheClock) {
  CannedHttp silent({});
  PointAt(silent.Port());
  FakeClock clock;
  // A FakeClock is injected so the timeout runs on test time, not wall time.
  RepositoryClient client(shell_, clock);
  client.access = client_.access;
  shell_.onProcessMessages = [&] {
    pump_.Run();
    // Each wait moves the clock a quarter of the timeout, so the timeout has fully passed after
    // four waits. The bound of five waits checks that the client looks at the clock on each wait.
    clock.Advance(kRepositoryTimeout / 4);
  };
  QDomDocument doc;
  EXPECT_FALSE(client.RepositoryGet(RepositoryTarget::Configurations(), "a.xml", doc));
  // A timeout is not a cancel, so Cancelled stays false and the usual connection message is shown.
  EXPECT_FALSE(client.Cancelled());
  EXPECT_EQ(shell_.Texts(), QStringList({kMsgCannotConnectRepository}));
  EXPECT_LE(shell_.pumps, 5);
}

// The manager's Export and Import with the Repository source: the grid goes up under the
// name typed in the dialog and comes back in Replace mode.
TEST_F(ClientTest, ManagerExportsAndImportsThroughTheRepository) {
  // Records both flags on every call, in call order, and always returns its name.
  struct Picker : RepositoryChooser {
    QString name;
    QList<bool> flags;
    bool Choose(const QDomDocument&, bool readOnlyFlag, bool configFlag, QString& chosen) override {
      flags << readOnlyFlag << configFlag;
      chosen = name;
      return true;
    }
  } picker;
  // Typed without an ending; the import below finds it as "van 7.xml", so the stored name carries
  // ".xml".
  picker.name = QStringLiteral("van 7");
  ManagerState state(shell_);
  state.Source = FileSource::Repository;
  state.RepositoryServer.port = QString::number(service_.Port());
  state.chooser = &picker;
  state.Grid = Grid(QStringLiteral("Van seven"));
  // The file picker always declines; with the Repository source neither Export nor Import may need
  // it.
  const auto noFile = [](QString&) { return false; };
  ASSERT_TRUE(state.Export(noFile)) << shell_.Texts().join(", ").toStdString();

  // Emptied rows and Insert mode make the import's effect visible: it restores two rows and
  // switches the mode to Replace.
  state.Grid.rows.clear();
  state.Grid.writeMode = WriteMode::Insert;
  picker.name = QStringLiteral("van 7.xml");
  ASSERT_TRUE(state.Import(noFile)) << shell_.Texts().join(", ").toStdString();
  EXPECT_EQ(state.Grid.rows.size(), 2u);
  EXPECT_EQ(state.Grid.rows[0].name, QStringLiteral("APN"));
  EXPECT_EQ(state.Grid.writeMode, WriteMode::Replace);
  // Export may type a name and not remove; Import picks an existing one and may remove.
  EXPECT_EQ(picker.flags, (QList<bool>{true, false, false, true}));
  EXPECT_TRUE(shell_.messages.empty());
}

// The Upgrade of the Firmware tab with the Repository source: the firmware chosen from the
// list is fetched and decoded for the upload.
TEST_F(ClientTest, ManagerTakesAFirmwareChosenInTheRepository) {
  struct Picker : RepositoryChooser {
    bool Choose(const QDomDocument&, bool, bool, QString& chosen) override {
      chosen = QStringLiteral("main.xml");
      return true;
    }
  } picker;
  // Type-1 firmware for kDevice; its record decodes to three bytes, 0x0A 0x0B 0x0C.
  service_.Drop({kUser, kDevice, 1}, "main.xml",
                R"(<ravok><firmware device="8" type="1"><record>0A0B0C</record></firmware></ravok>)");
  ManagerState state(shell_);
  state.RepositoryServer.port = QString::number(service_.Port());
  state.SetDeviceType(kDevice);
  // With no chooser set, the choice fails at once with the firmware message and no value.
  EXPECT_FALSE(state.ChooseRepositoryFirmware(1).has_value());  // no chooser: refused
  EXPECT_EQ(shell_.Texts(), QStringList{"Can not read firmware!"});
  shell_.messages.clear();

  state.chooser = &picker;
  // The returned source names the chosen entry, and LoadMainFirmware fetches and decodes it from
  // the repository.
  const std::optional<ImageSource> source = state.ChooseRepositoryFirmware(1);
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(source->ResumeName(), QStringLiteral("main.xml"));
  FirmwareImage image;
  ASSERT_TRUE(LoadMainFirmware(shell_, *source, kDevice, image));
  EXPECT_EQ(image.size, 3);
  EXPECT_EQ(image.Data()[2], 0x0C);
  EXPECT_TRUE(shell_.messages.empty());
}

}  // namespace
}  // namespace ravok::test
