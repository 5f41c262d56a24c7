/*
 * Checks the update decision from its smallest parts up to a whole launch. Pure cases come first:
 * version tuples, https addresses, the decision on a ready-made reply, and the offer with its
 * browser call against a recording desktop. The UpdateServer cases then send real requests to an
 * https server on the loopback address, so certificate trust, redirects and error statuses take
 * part. The last case goes through the detached thread and waits on a future for its post.
 */
#include "update_check/update_check.hpp"

#include <gtest/gtest.h>

#include <future>

#include "support/https_server.hpp"
#include "support/recording_desktop.hpp"
#include "update_check/url.hpp"

namespace dorvane::update_check {
namespace {

using testing::CannedReply;
using testing::LoopbackHttps;

TEST(VersionTuple, ParsesAndCompares) {
  using V = std::vector<long long>;
  EXPECT_EQ(_parse_version_tuple("1.1.29"), (V{1, 1, 29}));
  EXPECT_EQ(_parse_version_tuple(""), (V{0}));
  EXPECT_EQ(_parse_version_tuple("1.x"), (V{1, 0}));
  // The segment "v1" as a whole is not a number, so it becomes 0 rather than 1, while the 2 after
  // the point still counts.
  EXPECT_EQ(_parse_version_tuple("v1.2"), (V{0, 2}));
  // Blanks around a segment and a leading plus sign are accepted.
  EXPECT_EQ(_parse_version_tuple(" 2 . +3"), (V{2, 3}));
  // The empty segment between two points keeps its place as 0, so later segments do not move up.
  EXPECT_EQ(_parse_version_tuple("1..2"), (V{1, 0, 2}));
  // The second element decides, 1 against 2, so the shorter tuple is the greater one here.
  EXPECT_LT(_parse_version_tuple("1.1.50"), _parse_version_tuple("1.2"));
  EXPECT_LT(_parse_version_tuple("1.1.50"), _parse_version_tuple("1.1.50.0"));
  // Segments compare as numbers; as text "9" would sort after "10" and the newer version would be
  // missed.
  EXPECT_LT(_parse_version_tuple("1.1.9"), _parse_version_tuple("1.1.10"));
  // Equal versions are not less than each other, which is why the running version is not offered
  // to itself.
  EXPECT_FALSE(_parse_version_tuple("1.1.50") < _parse_version_tuple("1.1.50"));
}

TEST(HttpsUrl, HostsAreJudgedAsABrowserWould) {
  struct Case {
    const char* url;
    const char* host;  // nullptr: refused
  };
  // The refused rows each break one rule. With an @ the real host is what follows it, so
  // dorvane.example can stand in front of another site's name. Browsers read a backslash in an
  // https address as a slash, so they would go to evil.example where a plain reader sees only user
  // information before the @.
  const Case cases[] = {
      {"https://www.dorvane.example/download", "www.dorvane.example"},
      {"HTTPS://DORVANE.EXAMPLE", "dorvane.example"},
      {"https://dorvane.example:8443?x=1", "dorvane.example"},
      {"https://dorvane.example@evil.example/", nullptr},
      {"https://user:pw@dorvane.example/", nullptr},
      {"https://evil.example\\@dorvane.example/", nullptr},
      {"https://dorvane.example /", nullptr},
      {"https://[::1]/", nullptr},
      {"https://dorvane.example:/", nullptr},
      {"https://dorvane.example:80x/", nullptr},
      {"https:///path", nullptr},
      {"https://dorvane..example/", nullptr},
      {"https://dörvane.example/", nullptr},
      {"http://dorvane.example/", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto u = parse_https_url(c.url);
    if (c.host) {
      // Must be an ASSERT, because the next line dereferences u.
      ASSERT_TRUE(u);
      EXPECT_EQ(u->host, c.host);
    } else {
      EXPECT_FALSE(u);
    }
  }
  EXPECT_TRUE(host_within("dorvane.example", "dorvane.example"));
  EXPECT_TRUE(host_within("a.b.dorvane.example", "dorvane.example"));
  // A matching ending is not enough: the character before the domain is "l", not a point.
  EXPECT_FALSE(host_within("evildorvane.example", "dorvane.example"));
  EXPECT_FALSE(host_within("dorvane.example.evil.com", "dorvane.example"));
  EXPECT_FALSE(host_within("dorvane.example", ""));
  EXPECT_EQ(percent_encode("zuk-mentor"), "zuk-mentor");
  // The slash stays because it is in the default safe set; the Chinese character becomes its three
  // UTF-8 bytes.
  EXPECT_EQ(percent_encode("a b/导"), "a%20b/%E5%AF%BC");
}

// Every row is judged against the running version 1.1.50 and the domain dorvane.example. The rows
// with a bad or absent download page carry 9.9, clearly newer, so only the page can be what stops
// the offer.
TEST(VersionInfo, OffersOnlyANewerPlainVersionOnTheMakersSite) {
  const std::string own = "dorvane.example";
  const std::string page = "https://www.dorvane.example/download";
  struct Case {
    const char* what;
    Json reply;
    bool offer;
    // A nullptr means the row makes no claim about latest_version, not that it must be absent.
    const char* latest;  // expected latest_version text when it is one
  };
  const std::vector<Case> cases = {
      {"newer", {{"latest_version", "1.1.51"}, {"download_url", page}}, true, "1.1.51"},
      {"same", {{"latest_version", "1.1.50"}, {"download_url", page}}, false, "1.1.50"},
      {"older", {{"latest_version", "1.1.49"}, {"download_url", page}}, false, "1.1.49"},
      {"shorter but greater", {{"latest_version", "1.2"}, {"download_url", page}}, true, "1.2"},
      {"longer with the same start", {{"latest_version", "1.1.50.0"}, {"download_url", page}}, true, "1.1.50.0"},
      {"version as fallback", {{"latest_version", ""}, {"version", "1.1.60"}, {"download_url", page}}, true, "1.1.60"},
      {"number, not text", {{"latest_version", 2}, {"download_url", page}}, false, nullptr},
      {"not digits and points", {{"latest_version", "1.2-beta"}, {"download_url", page}}, false, "1.2-beta"},
      {"leading v", {{"latest_version", "v9.0"}, {"download_url", page}}, false, "v9.0"},
      {"upper case url", {{"latest_version", "1.1.51"}, {"download_url", "HTTPS://WWW.DORVANE.EXAMPLE/DL"}}, true, "1.1.51"},
      {"look-alike host", {{"latest_version", "9.9"}, {"download_url", "https://dorvane.example.evil.com/"}}, false, nullptr},
      {"look-alike prefix", {{"latest_version", "9.9"}, {"download_url", "https://evildorvane.example/"}}, false, nullptr},
      {"domain in the path", {{"latest_version", "9.9"}, {"download_url", "https://evil.com/dorvane.example"}}, false, nullptr},
      {"userinfo", {{"latest_version", "9.9"}, {"download_url", "https://dorvane.example@evil.com/"}}, false, nullptr},
      {"http", {{"latest_version", "9.9"}, {"download_url", "http://www.dorvane.example/"}}, false, nullptr},
      {"file", {{"latest_version", "9.9"}, {"download_url", "file:///www.dorvane.example/x"}}, false, nullptr},
      {"no download page", {{"latest_version", "9.9"}}, false, nullptr},
      {"download page not text", {{"latest_version", "9.9"}, {"download_url", 5}}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VersionInfo info = _version_info_from(c.reply, "1.1.50", own);
    EXPECT_EQ(info.update_available, c.offer);
    if (c.latest) {
      // Rows without an offer are checked here too: "1.2-beta" is still carried in the result
      // although it does not count as an update.
      ASSERT_TRUE(info.latest_version);
      EXPECT_EQ(*info.latest_version, c.latest);
    }
  }
  VersionInfo none = _version_info_from(std::nullopt, "1.1.50", own);
  EXPECT_FALSE(none.update_available);
  EXPECT_FALSE(none.latest_version);
  // A reply that parses but is an array instead of an object gives no offer.
  EXPECT_FALSE(_version_info_from(Json::array({1}), "1.1.50", own).update_available);
  // min_version has no part in the checks on offers here; this only shows that it and the page
  // come through unchanged.
  VersionInfo carried = _version_info_from(Json{{"latest_version", "2.0"}, {"download_url", page}, {"min_version", "1.0"}},
                                           "1.1.50", own);
  EXPECT_EQ(carried.min_version, Json("1.0"));
  EXPECT_EQ(carried.download_url, Json(page));
}

TEST(UpdateOffer, TextNamesBothVersionsAndOpensOnlyTheMakersPage) {
  LaunchResult res{_version_info_from(Json{{"latest_version", "1.1.51"}, {"download_url", "https://dl.dorvane.example/x"}},
                                      "1.1.50", "dorvane.example")};
  auto offer = update_offer_for(res, "1.1.50");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->title, "发现新版本");
  EXPECT_EQ(offer->text, "检测到新版本 v1.1.51（当前 v1.1.50）。\n\n是否前往下载页更新？");
  testing::RecordingDesktop desktop;
  EXPECT_TRUE(open_download_page(desktop, *offer, "dorvane.example"));
  // The desktop records its calls as text, so this shows that the address was passed on unaltered
  // and that nothing else was called.
  EXPECT_EQ(desktop.calls, std::vector<std::string>{"open https://dl.dorvane.example/x"});

  UpdateOffer forged = *offer;
  // Only the address changes after the offer was made, so a refusal must come from
  // open_download_page's own check, not from the earlier decision.
  forged.url = "file:///etc/passwd";
  EXPECT_FALSE(open_download_page(desktop, forged, "dorvane.example"));
  // The count is still 1 from the accepted offer: the forged address never reached the desktop.
  EXPECT_EQ(desktop.calls.size(), 1u);

  // A default LaunchResult has update_available false, which is enough for there to be no offer.
  EXPECT_FALSE(update_offer_for(LaunchResult{}, "1.1.50"));
}

// GoogleTest builds a new fixture object for each test, so each starts with its own server and no
// requests from another test.
class UpdateServer : public ::testing::Test {
 protected:
  LoopbackHttps server;
  // Returns a fresh copy each time, so a test can spoil one field without affecting later calls.
  // The server asked (API_BASE, on loopback) and the domain allowed for download pages (OWN_HOST)
  // are set apart from each other.
  OnlineSettings settings() {
    OnlineSettings s;
    s.API_BASE = server.base();
    s.OWN_HOST = "dorvane.example";
    s.CA_FILE = LoopbackHttps::ca_file();
    return s;
  }
  // Both values go in unchecked, so a test can serve any version and page.
  void version_reply(const std::string& latest, const std::string& url) {
    server.reply("/api/version", CannedReply{200, Json{{"latest_version", latest}, {"download_url", url}}.dump()});
  }
};

TEST_F(UpdateServer, AsksForTheProductAndOffersANewerVersion) {
  version_reply("1.1.51", "https://www.dorvane.example/download");
  // Runs on this thread, so the request has already arrived when the server's list is read below.
  LaunchResult res = run_launch_check(settings(), "1.1.50");
  EXPECT_TRUE(res.version.update_available);
  ASSERT_TRUE(update_offer_for(res, "1.1.50"));
  auto arrived = server.arrived();
  // Exactly one request per check; the ASSERT also guards the indexing that follows.
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].method, "GET");
  EXPECT_EQ(arrived[0].path, "/api/version");
  EXPECT_EQ(arrived[0].query, "product=zuk-mentor");
  EXPECT_EQ(arrived[0].user_agent, "zuk-mentor/1.0");
}

TEST_F(UpdateServer, RefusedReplies) {
  struct Case {
    const char* what;
    CannedReply reply;
  };
  const std::vector<Case> cases = {
      {"same", {200, R"({"latest_version": "1.1.50", "download_url": "https://www.dorvane.example/"})"}},
      {"older", {200, R"({"latest_version": "1.1.49", "download_url": "https://www.dorvane.example/"})"}},
      {"look-alike host", {200, R"({"latest_version": "9.0", "download_url": "https://www.dorvane.example.evil.com/"})"}},
      {"userinfo", {200, R"({"latest_version": "9.0", "download_url": "https://www.dorvane.example@evil.com/"})"}},
      {"http page", {200, R"({"latest_version": "9.0", "download_url": "http://www.dorvane.example/"})"}},
      {"file page", {200, R"({"latest_version": "9.0", "download_url": "file:///home/x/dorvane.example"})"}},
      {"a list", {200, R"([{"latest_version": "9.0", "download_url": "https://www.dorvane.example/"}])"}},
      {"empty body", {200, ""}},
      {"html", {200, "<html>dorvane.example 9.0</html>", "text/html"}},
      {"redirect to another host", {302, "", "text/plain", "https://127.0.0.1:{port}/api/v2"}},
      {"redirect to http", {302, "", "text/plain", "http://localhost:{port}/api/v2"}},
      {"redirect to another port", {302, "", "text/plain", "https://localhost:{other}/api/v2"}},
  };
  // The redirect target serves an offer that would be accepted, so wrongly following a redirect
  // would turn the result true.
  server.reply("/api/v2", CannedReply{200, R"({"latest_version": "9.0", "download_url": "https://www.dorvane.example/"})"});
  LoopbackHttps other;  // the same host on another port
  other.reply("/api/v2", CannedReply{200, R"({"latest_version": "9.0", "download_url": "https://www.dorvane.example/"})"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CannedReply r = c.reply;
    size_t at = r.location.find("{port}");
    // 6 and, below, 7 are the lengths of "{port}" and "{other}"; rows without a placeholder pass
    // through unchanged.
    if (at != std::string::npos) r.location.replace(at, 6, std::to_string(server.port()));
    at = r.location.find("{other}");
    if (at != std::string::npos) r.location.replace(at, 7, std::to_string(other.port()));
    server.reply("/api/version", r);
    EXPECT_FALSE(run_launch_check(settings(), "1.1.50").version.update_available);
  }
  // The refused redirects were not followed.
  for (const auto& a : server.arrived()) EXPECT_NE(a.path, "/api/v2");
  // Looks at the second server's own list, since a request that went to the other port would not
  // show in the first one's.
  EXPECT_TRUE(other.arrived().empty());

  // A redirect that stays on the server is followed.
  server.reply("/api/version", CannedReply{302, "", "text/plain", server.base() + "/api/v2"});
  // The counterpart to the refusals: the same target gives an offer once the redirect keeps host
  // and port, so the rows above did not fail because of /api/v2 itself.
  EXPECT_TRUE(run_launch_check(settings(), "1.1.50").version.update_available);
}

TEST_F(UpdateServer, ErrorsAndTrust) {
  server.reply("/api/version", CannedReply{500, "oops", "text/plain"});
  // The body "oops" is not JSON, so only the status is left to report.
  JsonReply r = _http_get_json(settings(), "/api/version", VERSION_TIMEOUT);
  EXPECT_FALSE(r.value);
  EXPECT_EQ(r.error, "HTTP 500");
  // An error status whose body is JSON counts as a reply.
  r = _http_get_json(settings(), "/nowhere", VERSION_TIMEOUT);
  // No reply was set for this path; the server's own answer is a JSON object with an error text.
  ASSERT_TRUE(r.value);
  EXPECT_EQ((*r.value)["error"], "not found");

  // Without the test CA the certificate is not trusted: no reply at all.
  version_reply("9.0", "https://www.dorvane.example/");
  OnlineSettings untrusted = settings();
  untrusted.CA_FILE.clear();
  EXPECT_FALSE(_check_latest_version(untrusted));
  // A plain http server address is never asked.
  OnlineSettings plain = settings();
  // Same host name and port as the working settings, so the scheme is the only difference.
  plain.API_BASE = "http://localhost:" + std::to_string(server.port());
  r = _http_get_json(plain, "/api/version", VERSION_TIMEOUT);
  EXPECT_FALSE(r.value);
  EXPECT_TRUE(r.error);
  // The unchanged settings still get the reply, which ties the two failures above to the
  // certificate and the scheme.
  EXPECT_TRUE(_check_latest_version(settings()));
}

// The thread is detached and cannot be joined, so a promise carries its result back. A promise
// takes a value only once; a second set_value would throw.
TEST_F(UpdateServer, LaunchThreadPostsOnce) {
  version_reply("1.2", "https://www.dorvane.example/");
  std::promise<LaunchResult> got;
  auto fut = got.get_future();
  start_launch_thread(settings(), "1.1.50", [&](LaunchResult r) { got.set_value(std::move(r)); });
  // The wait is far longer than the 4 second request timeout, so a slow machine does not fail it.
  // It comes before get, which would block without limit if no post came.
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(fut.get().version.update_available);

  // Nothing listening: the post still comes, without an offer.
  OnlineSettings gone = settings();
  gone.API_BASE = "https://localhost:1";
  std::promise<LaunchResult> none;
  auto nfut = none.get_future();
  // A failed request is an ordinary outcome, not a reason to stay silent: the result arrives with
  // update_available false.
  start_launch_thread(gone, "1.1.50", [&](LaunchResult r) { none.set_value(std::move(r)); });
  ASSERT_EQ(nfut.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(nfut.get().version.update_available);
}

}  // namespace
}  // namespace dorvane::update_check
