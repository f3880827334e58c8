// The update check against a real https server on 127.0.0.1: the manifest's
// reading, the trusted domain, the system's version, the version order and
// the transport's failures.

#include <gtest/gtest.h>

#include "UpdateTestSupport.h"
#include "mivela/core/LocalizationOverride.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Kind = AppUpdateService::UpdateError::Kind;
using test::UpdateWorld;

// Serves one manifest route whose answer each test sets with serve(), and turns the asynchronous
// check into a plain call with check(). The servers, the main queue and the running bundle come
// from UpdateWorld, which as a base class is built before this constructor registers the route.
class AppUpdateCheckTest : public ::testing::Test, protected UpdateWorld {
 protected:
  // The route is registered once and reads the fields at each request, so a later serve() changes
  // the answer without touching the server.
  AppUpdateCheckTest() {
    server.server().Get("/updates/version.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = status_;
      if (!location_.empty()) res.set_header("Location", location_);
      res.set_content(body_, "application/json");
    });
  }

  // Replaces the whole answer under one lock, so a request can't see a new body with an old
  // status. The defaults also clear what an earlier call set: after a redirect, serve(body) is a
  // plain 200 again.
  void serve(std::string body, int status = 200, std::string location = {}) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
    status_ = status;
    location_ = std::move(location);
  }

  // Pumps the main queue on the calling thread until the callback has stored its result, since the
  // callback is expected on that queue. After 20 seconds without one the test fails, and a made-up
  // network error is returned so that callers still have a result to describe.
  AppUpdateService::CheckResult check(AppUpdateService& service) {
    std::optional<AppUpdateService::CheckResult> result;
    service.checkForUpdate([&](AppUpdateService::CheckResult r) {
      EXPECT_TRUE(queue.isCurrentThread());
      result = std::move(r);
    });
    EXPECT_TRUE(queue.pumpUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
    return result.value_or(AppUpdateService::UpdateError{.kind = Kind::network, .text = "no answer"});
  }

  // Holds just the keys a manifest must have; cases add or erase from there. The "ab" is no real
  // digest, which is enough here because a check accepts it without looking at its form. Static,
  // so that server handlers that capture nothing can call it.
  static json manifest(const std::string& shortVersion, const std::string& build, const std::string& url) {
    return {{"shortVersion", shortVersion}, {"buildVersion", build}, {"downloadURL", url}, {"sha256", "ab"}};
  }

 private:
  // Guards the three fields below, which the test's thread writes and the server's handler reads
  // on a thread of its own.
  std::mutex mutex_;
  std::string body_;
  int status_ = 200;
  std::string location_;
};

// What a check gave, as text: "newer <version>", "none" or the error.
std::string describe(const AppUpdateService::CheckResult& result) {
  // The result is either an error or an optional manifest, where an empty optional means that
  // nothing newer was found.
  if (const auto* error = std::get_if<AppUpdateService::UpdateError>(&result)) {
    return "error " + std::to_string(static_cast<int>(error->kind)) + " " + error->text;
  }
  const auto& manifest = std::get<std::optional<AppUpdateService::Manifest>>(result);
  return manifest ? "newer " + manifest->shortVersion + "/" + manifest->buildVersion : "none";
}

// Must build the same text as describe() does for an error, down to the space that stays at the
// end when the text is empty.
std::string error(Kind kind, const std::string& text = {}) {
  return "error " + std::to_string(static_cast<int>(kind)) + " " + text;
}

TEST_F(AppUpdateCheckTest, ManifestCases) {
  const std::string url = "https://dl.example.test/u.zip";
  const std::string plainRedirect = plain.url("/updates/version.json", kUpdateHost);
  struct Case {
    std::string name;
    json running;  // the running bundle's Info.json
    std::string body;
    int status;
    std::string location;
    std::string expected;
  };
  // Carries the optional keys and one unknown key; the expected "newer 2.0/1" shows that the
  // unknown one is ignored.
  json withOptional = manifest("2.0", "1", url);
  withOptional["releaseNotes"] = "Notes";
  withOptional["minimumSystemVersion"] = "11.4";
  withOptional["extra"] = 5;
  // Version 0.5 is older than the running 1.0, yet the case expects systemTooOld: the system
  // requirement is judged before the versions are compared.
  json tooNew = manifest("0.5", "1", url);
  tooNew["minimumSystemVersion"] = "99";
  // A JSON number where a string belongs; it must be refused, not converted.
  json wrongType = manifest("2.0", "1", url);
  wrongType["shortVersion"] = 2.0;
  json missing = manifest("2.0", "1", url);
  missing.erase("sha256");
  // An optional key may be absent, but when present its type must be right, or the whole manifest
  // is refused.
  json notesWrongType = manifest("2.0", "1", url);
  notesWrongType["releaseNotes"] = json::array();
  // Version parts compare as numbers, so 1.10 beats 1.9. Builds decide only between equal version
  // texts: 1.2.0 against 1.2 gives "none" although build 5 is above 1. The download host must be
  // the trusted domain or end in a dot and that domain, which lets a.cdn.example.test pass, port
  // and all, but not notexample.test. Scheme and host are matched with their case, and the error
  // carries the refused host as written. Any status but 200 is a network error, even the
  // successful 204.
  const std::vector<Case> cases = {
      {"1.10 over 1.9", test::hostInfo("1.9", "1"), manifest("1.10", "1", url).dump(), 200, "", "newer 1.10/1"},
      {"1.9 over 1.10", test::hostInfo("1.10", "1"), manifest("1.9", "1", url).dump(), 200, "", "none"},
      {"1.2.0 over 1.2", test::hostInfo("1.2", "1"), manifest("1.2.0", "5", url).dump(), 200, "", "none"},
      {"build 10 over 9", test::hostInfo("1.2", "9"), manifest("1.2", "10", url).dump(), 200, "", "newer 1.2/10"},
      {"build 9 over 10", test::hostInfo("1.2", "10"), manifest("1.2", "9", url).dump(), 200, "", "none"},
      {"build 9a over 9", test::hostInfo("1.2", "9"), manifest("1.2", "9a", url).dump(), 200, "", "newer 1.2/9a"},
      {"same build", test::hostInfo("1.2", "9"), manifest("1.2", "9", url).dump(), 200, "", "none"},
      {"the domain itself", test::hostInfo("1.0", "1"), manifest("2.0", "1", "https://example.test/u.zip").dump(),
       200, "", "newer 2.0/1"},
      {"a subdomain", test::hostInfo("1.0", "1"), manifest("2.0", "1", "https://a.cdn.example.test:8443/u").dump(),
       200, "", "newer 2.0/1"},
      {"not the domain", test::hostInfo("1.0", "1"), manifest("2.0", "1", "https://notexample.test/u").dump(), 200,
       "", error(Kind::untrustedHost, "notexample.test")},
      {"case differs", test::hostInfo("1.0", "1"), manifest("2.0", "1", "https://Example.TEST/u").dump(), 200, "",
       error(Kind::untrustedHost, "Example.TEST")},
      {"http", test::hostInfo("1.0", "1"), manifest("2.0", "1", "http://dl.example.test/u").dump(), 200, "",
       error(Kind::untrustedHost, "dl.example.test")},
      {"HTTPS in capitals", test::hostInfo("1.0", "1"), manifest("2.0", "1", "HTTPS://dl.example.test/u").dump(),
       200, "", error(Kind::untrustedHost, "dl.example.test")},
      {"a bare word", test::hostInfo("1.0", "1"), manifest("2.0", "1", "?").dump(), 200, "",
       error(Kind::untrustedHost, "?")},
      {"optional keys", test::hostInfo("1.0", "1"), withOptional.dump(), 200, "", "newer 2.0/1"},
      {"system too old", test::hostInfo("1.0", "1"), tooNew.dump(), 200, "", error(Kind::systemTooOld, "99")},
      {"wrong type", test::hostInfo("1.0", "1"), wrongType.dump(), 200, "", error(Kind::badManifest)},
      {"optional key of a wrong type", test::hostInfo("1.0", "1"), notesWrongType.dump(), 200, "",
       error(Kind::badManifest)},
      {"missing key", test::hostInfo("1.0", "1"), missing.dump(), 200, "", error(Kind::badManifest)},
      {"not JSON", test::hostInfo("1.0", "1"), "<html>", 200, "", error(Kind::badManifest)},
      {"URL with a space", test::hostInfo("1.0", "1"), manifest("2.0", "1", "https://dl.example.test/a b").dump(),
       200, "", error(Kind::badManifest)},
      {"404", test::hostInfo("1.0", "1"), "gone", 404, "", error(Kind::network, "HTTP 404")},
      {"204", test::hostInfo("1.0", "1"), "", 204, "", error(Kind::network, "HTTP 204")},
  };
  // One service runs all the cases. That works because it reads the running bundle's Info.json
  // from disk anew, so each case's file must be written before its check.
  auto service = makeService();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeText(runningBundle() / "Contents/Info.json", c.running.dump());
    serve(c.body, c.status, c.location);
    EXPECT_EQ(describe(check(*service)), c.expected);
  }
}

TEST_F(AppUpdateCheckTest, ARunningBundleWithoutAVersionCountsAsZero) {
  json info = test::hostInfo("1", "1");
  // The build stays "1", equal to the manifest's, so only the missing version, taken as zero, can
  // make 1.0 newer.
  info.erase("CFBundleShortVersionString");
  test::writeText(runningBundle() / "Contents/Info.json", info.dump());
  auto service = makeService();
  serve(manifest("1.0", "1", "https://dl.example.test/u").dump());
  EXPECT_EQ(describe(check(*service)), "newer 1.0/1");
}

TEST_F(AppUpdateCheckTest, NeverLeavesHttps) {
  // The plain http server offers a tempting 9.0, so following the redirect would show up as "newer
  // 9.0/1" instead of a failure.
  plain.server().Get("/updates/version.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(manifest("9.0", "1", "https://dl.example.test/u").dump(), "application/json");
  });
  serve("", 302, plain.url("/updates/version.json", kUpdateHost));
  auto service = makeService();
  // The card reads what failed in the interface language, not the client's detail.
  Bundle::setMainBundlePath(fs::path(MIVELA_BUILD_BUNDLE));
  setLocalizationLanguageOverride("zh-Hans");
  const auto result = check(*service);
  // The overrides hold for the whole process, so they are undone before the ASSERT, which would
  // return early on failure and leave them set for later tests. The text compared below was
  // already fixed during the check, while the override was on.
  setLocalizationLanguageOverride(std::nullopt);
  Bundle::setMainBundlePath(std::nullopt);
  const auto* failure = std::get_if<AppUpdateService::UpdateError>(&result);
  ASSERT_TRUE(failure) << describe(result);
  EXPECT_EQ(failure->kind, Kind::network);
  EXPECT_EQ(failure->text, "服务器把请求转到了另一个地址；为保护密钥和数据，没有跟随。");
}

TEST_F(AppUpdateCheckTest, RefusesAServerTheAuthorityDidNotSign) {
  // A second authority signs a certificate for the same host name. The name therefore matches, and
  // the signer is the one thing wrong with this server.
  test::TestCertificateAuthority stranger;
  test::TlsLoopbackServer impostor(stranger, std::vector<std::string>{kUpdateHost});
  impostor.server().Get("/updates/version.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(manifest("9.0", "1", "https://dl.example.test/u").dump(), "application/json");
  });
  impostor.start();
  // The client trusts the fixture's authority, while connectTo sends connections for the update
  // host to the impostor.
  HttpClient trusting(queue, HttpClient::Options{.caFile = authority.caFile(),
                                                 .connectTo = {impostor.connectTo(kUpdateHost)}});
  auto deployed = deployment();
  deployed.updateHost = std::string(kUpdateHost) + ":" + std::to_string(impostor.port());
  AppUpdateService service(trusting, queue, deployed, runningBundle(),
                           AppUpdateService::Options{.system = SystemInfo(dir / "os-release")});
  const auto result = check(service);
  const auto* failure = std::get_if<AppUpdateService::UpdateError>(&result);
  ASSERT_TRUE(failure) << describe(result);
  // Only the kind is compared; the detail text is left open.
  EXPECT_EQ(failure->kind, Kind::network);
}

TEST_F(AppUpdateCheckTest, WithoutADeploymentUpdatesAreOff) {
  // A newer version is on offer, so the result below comes from the empty deployment and not from
  // having nothing to find.
  serve(manifest("9.0", "1", "https://dl.example.test/u").dump());
  auto service = makeService(UpdateDeployment{});
  const auto result = check(*service);
  const auto* failure = std::get_if<AppUpdateService::UpdateError>(&result);
  ASSERT_TRUE(failure) << describe(result);
  // Its own kind, not a failure of the network.
  EXPECT_EQ(failure->kind, Kind::notConfigured);
  EXPECT_EQ(failure->text, "");
}

TEST_F(AppUpdateCheckTest, BundleInfoIsReadFromDiskEachTimeElseFromTheLoadedValues) {
  auto service = makeService();
  EXPECT_EQ(service->bundleInfoString("CFBundleShortVersionString"), "1.0");
  // The same service object must see the rewritten file, as it would when the bundle is replaced
  // while the program runs.
  test::writeText(runningBundle() / "Contents/Info.json", test::hostInfo("2.5", "7").dump());
  EXPECT_EQ(service->bundleInfoString("CFBundleShortVersionString"), "2.5");
  EXPECT_EQ(service->bundleInfoString("CFBundleVersion"), "7");
  fs::remove(runningBundle() / "Contents/Info.json");
  // The fallback is the value loaded at the start, 1.0, and not 2.5, the last one read from disk.
  EXPECT_EQ(service->bundleInfoString("CFBundleShortVersionString"), "1.0");
  // A key found in neither place gives an empty optional, not an empty string.
  EXPECT_EQ(service->bundleInfoString("NoSuchKey"), std::nullopt);
}

// Nothing is requested here; the client and queue only satisfy the constructor. The system version
// comes from a written os-release file, so the test doesn't depend on the machine it runs on.
TEST(AppUpdateService, SystemVersionAndVersionOrder) {
  test::TempDir dir;
  MainQueue queue;
  HttpClient client(queue);
  test::writeText(dir / "os-release", "VERSION_ID=12\n");
  AppUpdateService service(client, queue, UpdateDeployment{}, dir / "x.app",
                           AppUpdateService::Options{.system = SystemInfo(dir / "os-release")});
  // An empty minimum asks for nothing, an equal one is met, and 12.0.1 is above 12 because the
  // parts 12 lacks count as zero.
  EXPECT_TRUE(service.isSystemVersionSupported(""));
  EXPECT_TRUE(service.isSystemVersionSupported("12"));
  EXPECT_FALSE(service.isSystemVersionSupported("12.0.1"));
  test::writeText(dir / "bare", "ID=arch\n");
  AppUpdateService unversioned(client, queue, UpdateDeployment{}, dir / "x.app",
                               AppUpdateService::Options{.system = SystemInfo(dir / "bare")});
  // A system without a VERSION_ID can't be compared, so it passes every minimum, here even 99.
  EXPECT_TRUE(unversioned.isSystemVersionSupported("99"));

  EXPECT_TRUE(AppUpdateService::isNewerVersion("1.10", "1.9"));
  // Missing parts count as zero, so 2 equals 2.0.0. A part that is no number, as in 1.2.a, doesn't
  // beat a zero either.
  EXPECT_FALSE(AppUpdateService::isNewerVersion("2", "2.0.0"));
  EXPECT_FALSE(AppUpdateService::isNewerVersion("1.2.a", "1.2.0"));
  // Builds made only of digits compare as numbers: "0010" is 10 and beats 9, though as text it
  // would sort first. One letter on either side switches to text order, where "9a" follows "9" but
  // "10a" comes before it.
  EXPECT_TRUE(AppUpdateService::isNewerBuild("10", "9"));
  EXPECT_TRUE(AppUpdateService::isNewerBuild("0010", "9"));
  EXPECT_FALSE(AppUpdateService::isNewerBuild("9", "9"));
  EXPECT_TRUE(AppUpdateService::isNewerBuild("9a", "9"));
  EXPECT_FALSE(AppUpdateService::isNewerBuild("10a", "9"));  // text order
}

TEST(AppUpdateService, ErrorTextsInEachLanguageCarryTheirMessage) {
  // The texts come from the built program's tables, so its bundle must be set before any
  // description is asked for.
  Bundle::setMainBundlePath(fs::path(MIVELA_BUILD_BUNDLE));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"en", "Network error: HTTP 404"}, {"zh-Hans", "网络错误：HTTP 404"}, {"zh-Hant", "網路錯誤：HTTP 404"}};
  for (const auto& [language, text] : expected) {
    SCOPED_TRACE(language);
    setLocalizationLanguageOverride(language);
    EXPECT_EQ((AppUpdateService::UpdateError{.kind = Kind::network, .text = "HTTP 404"}.localizedDescription()), text);
    // These kinds must show their message. The search for "Update_Err" catches a text missing from
    // a language's table, where the key itself would appear.
    for (const auto kind : {Kind::untrustedHost, Kind::signatureInvalid, Kind::unzipFailed, Kind::replaceFailed,
                            Kind::systemTooOld, Kind::versionMismatch}) {
      const auto described = AppUpdateService::UpdateError{.kind = kind, .text = "MSG"}.localizedDescription();
      EXPECT_NE(described.find("MSG"), std::string::npos) << described;
      EXPECT_EQ(described.find("Update_Err"), std::string::npos) << described;
    }
    // These kinds are described without a message, so a "%@" left in the text would be a
    // placeholder that nothing filled.
    for (const auto kind : {Kind::badManifest, Kind::hashMismatch, Kind::notConfigured}) {
      const auto described = AppUpdateService::UpdateError{.kind = kind}.localizedDescription();
      EXPECT_EQ(described.find("Update_Err"), std::string::npos) << described;
      EXPECT_EQ(described.find("%@"), std::string::npos) << described;
    }
  }
  setLocalizationLanguageOverride(std::nullopt);
  Bundle::setMainBundlePath(std::nullopt);
}

}  // namespace
}  // namespace mivela
