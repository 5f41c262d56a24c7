/*
 * Exercises feedback delivery in two groups: the plain functions for address, request body and
 * mail URL, and the whole delivery against a loopback HTTPS server with a desktop that records
 * what it is asked to open. A canned reply goes in through the server and the outcome comes back
 * as a status. The server's arrived requests and the desktop's recorded calls then show which way
 * the text travelled. Tests on the fixture need its settings(), which point the request at that
 * server and make its certificate acceptable.
 */
#include "update_check/feedback.hpp"

#include <gtest/gtest.h>

#include <future>

#include "base/json.hpp"
#include "support/https_server.hpp"
#include "support/recording_desktop.hpp"

namespace dorvane::update_check {
namespace {

using testing::CannedReply;
using testing::LoopbackHttps;
using testing::RecordingDesktop;

// Sets accepted shapes beside their near misses. A blank is refused inside and at the end, be it a
// newline or the multi-byte U+3000, so text typed by a user has to be stripped before this test.
TEST(Feedback, EmailTest) {
  struct Case {
    const char* email;
    bool valid;
  };
  const Case cases[] = {
      {"zhang@school.edu.cn", true}, {"a@b.c", true},           {"张三@学校.中国", true},
      {"a@b", false},                {"a b@c.d", false},        {"a@b@c.d", false},
      {"@b.c", false},               {"a@.c", false},           {"a@b.", false},
      {"", false},                   {"a@b.c\n", false},        {"a@b.c\u3000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    EXPECT_EQ(_is_valid_email(c.email), c.valid);
  }
}

TEST(Feedback, BodyAndMailAreEncoded) {
  EXPECT_EQ(feedback_body("", "页边距\"不对\"", "1.1.50"),
            R"({"email": "", "message": "\u9875\u8fb9\u8ddd\"\u4e0d\u5bf9\"", "app": "zuk-mentor", "version": "1.1.50"})");
  // U+1F600 lies above U+FFFF, so it is written as the surrogate pair d83d, de00. The newline
  // becomes a backslash and an n, which keeps the body on one line.
  EXPECT_EQ(feedback_body("a@b.cn", "😀\n", ""),
            R"({"email": "a@b.cn", "message": "\ud83d\ude00\n", "app": "zuk-mentor", "version": ""})");
  const std::string subject = "Dorvane%C2%B7%E5%AF%BC%E5%B8%88%E7%89%88%20%E7%94%A8%E6%88%B7%E5%8F%8D%E9%A6%88";
  // '&' and '=' must be escaped, or the message would be cut there and its rest read as further
  // mail fields. A blank has to be %20, since mailto: URLs do not read '+' as a blank.
  EXPECT_EQ(feedback_mailto_url("support@dorvane.example", "", "a&b=c d\n好"),
            "mailto:support@dorvane.example?subject=" + subject + "&body=a%26b%3Dc%20d%0A%E5%A5%BD");
  // With an address given, the mail body starts with a From line, and %0A%0A puts an empty line
  // before the message.
  EXPECT_EQ(feedback_mailto_url("support@dorvane.example", "li@x.cn", "hi"),
            "mailto:support@dorvane.example?subject=" + subject + "&body=From%3A%20li%40x.cn%0A%0Ahi");
}

TEST(Feedback, InputIsJudgedBeforeAnyRequest) {
  OnlineSettings s;
  s.API_BASE = "https://localhost:1";
  RecordingDesktop desktop;
  // An empty address is allowed, so this verdict is about the message alone; U+3000 counts as
  // blank there too.
  EXPECT_EQ(_feedback_deliver(s, desktop, "", " \n\t\u3000", "1.1.50").status, FeedbackStatus::empty);
  // Both inputs are bad here, and the address is the one reported.
  EXPECT_EQ(_feedback_deliver(s, desktop, "bad", "", "1.1.50").status, FeedbackStatus::invalid_email);
  // Stripping takes only the outer blanks; the inner one stays and makes the address invalid.
  EXPECT_EQ(_feedback_deliver(s, desktop, " not an@address.cn ", "写了", "1.1.50").status,
            FeedbackStatus::invalid_email);
  // A request that was tried and failed would have led on to the mail fallback and left a call
  // here.
  EXPECT_TRUE(desktop.calls.empty());
}

// GoogleTest builds a new fixture for each test, so requests and desktop calls start empty; within
// one test they add up.
class FeedbackServer : public ::testing::Test {
 protected:
  LoopbackHttps server;
  RecordingDesktop desktop;
  OnlineSettings settings() {
    OnlineSettings s;
    s.API_BASE = server.base();
    s.CA_FILE = LoopbackHttps::ca_file();
    return s;
  }
};

TEST_F(FeedbackServer, SentOnlyWhenTheServerSaysSo) {
  struct Case {
    const char* what;
    CannedReply reply;
    FeedbackStatus status;
  };
  // "ok" is judged by truthiness: 1 and "yes" count as sent, while 0, null and "" do not. The 500
  // case carries a true "ok" to show that the status has to be 2xx as well.
  const std::vector<Case> cases = {
      {"ok true", {200, R"({"ok": true})"}, FeedbackStatus::sent},
      {"empty object", {200, "{}"}, FeedbackStatus::sent},
      {"ok 1", {201, R"({"ok": 1, "id": 7})"}, FeedbackStatus::sent},
      {"ok text", {200, R"({"ok": "yes"})"}, FeedbackStatus::sent},
      {"ok false", {200, R"({"ok": false})"}, FeedbackStatus::mailto},
      {"ok 0", {200, R"({"ok": 0})"}, FeedbackStatus::mailto},
      {"ok null", {200, R"({"ok": null})"}, FeedbackStatus::mailto},
      {"ok empty text", {200, R"({"ok": ""})"}, FeedbackStatus::mailto},
      {"a list", {200, "[1]"}, FeedbackStatus::mailto},
      {"true", {200, "true"}, FeedbackStatus::mailto},
      {"empty body", {200, ""}, FeedbackStatus::mailto},
      {"not JSON", {200, "<html>ok</html>", "text/html"}, FeedbackStatus::mailto},
      {"bad UTF-8", {200, "{\"ok\": \"\xff\"}"}, FeedbackStatus::mailto},
      {"server error", {500, R"({"ok": true})"}, FeedbackStatus::mailto},
      {"redirect", {302, R"({"ok": true})", "application/json", "https://localhost/"}, FeedbackStatus::mailto},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.reply("/api/feedback", c.reply);
    EXPECT_EQ(_feedback_deliver(settings(), desktop, "", "目录页码不对", "1.1.50").status, c.status);
  }
  auto arrived = server.arrived();
  // One request per case: a failed one is not sent again. ASSERT, because the lines below index
  // the list.
  ASSERT_EQ(arrived.size(), cases.size());
  EXPECT_EQ(arrived[0].method, "POST");
  EXPECT_EQ(arrived[0].content_type, "application/json");
  EXPECT_EQ(arrived[0].user_agent, "zuk-mentor/1.1.50");
  EXPECT_EQ(arrived[0].body, feedback_body("", "目录页码不对", "1.1.50"));
}

TEST_F(FeedbackServer, FallsBackToThePrefilledMail) {
  server.reply("/api/feedback", CannedReply{404, "not here", "text/plain"});
  FeedbackOutcome out = _feedback_deliver(settings(), desktop, " li@x.cn ", "  你好  ", "1.1.50");
  EXPECT_EQ(out.status, FeedbackStatus::mailto);
  ASSERT_EQ(desktop.calls.size(), 1u);
  EXPECT_EQ(desktop.calls[0], "open " + feedback_mailto_url("support@dorvane.example", "li@x.cn", "你好"));
  EXPECT_EQ(feedback_line(out).text, "网络没通，已帮你打开邮件客户端，直接发送即可。");
  // The trimmed texts went to the server too.
  EXPECT_EQ(server.arrived().at(0).body, feedback_body("li@x.cn", "你好", "1.1.50"));

  // No mail program either: the address is shown instead of a claim that one opened.
  desktop.open_result = false;
  // The 404 reply still stands, so with open_result false both ways fail.
  out = _feedback_deliver(settings(), desktop, "", "你好", "1.1.50");
  EXPECT_EQ(out.status, FeedbackStatus::mail_unavailable);
  EXPECT_EQ(feedback_line(out).text, "网络没通，也没能打开邮件客户端，请直接发邮件至 support@dorvane.example。");

  // An untrusted certificate is a failed request, not a sent one.
  server.reply("/api/feedback", CannedReply{200, R"({"ok": true})"});
  // Set back so that the fallback works again and the expected status is mailto, not
  // mail_unavailable.
  desktop.open_result = true;
  OnlineSettings untrusted = settings();
  // Without CA_FILE the system's trust anchors apply, and the test server's certificate does not
  // chain to them.
  untrusted.CA_FILE.clear();
  EXPECT_EQ(_feedback_deliver(untrusted, desktop, "", "你好", "1.1.50").status, FeedbackStatus::mailto);
}

TEST_F(FeedbackServer, OffTheCallersThreadWithinOneDeadline) {
  // The reply is held back for 3 s, ten times the 300 ms deadline below, so the request has to
  // time out.
  server.reply("/api/feedback", CannedReply{200, R"({"ok": true})", "application/json", "", std::chrono::seconds(3)});
  std::promise<FeedbackOutcome> got;
  auto fut = got.get_future();
  _feedback_deliver_async(settings(), desktop, "", "慢", "1.1.50",
                          [&](FeedbackOutcome o) { got.set_value(std::move(o)); }, std::chrono::milliseconds(300));
  // The 60 s only keep a lost callback from hanging the test; get() without this check would block
  // for good.
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(fut.get().status, FeedbackStatus::mailto);

  server.reply("/api/feedback", CannedReply{200, R"({"ok": true})"});
  std::promise<FeedbackOutcome> sent;
  auto sfut = sent.get_future();
  _feedback_deliver_async(settings(), desktop, "", "快", "1.1.50", [&](FeedbackOutcome o) { sent.set_value(std::move(o)); });
  ASSERT_EQ(sfut.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // get() may be called only once on a future, so the outcome is kept for both the status and the
  // line.
  FeedbackOutcome o = sfut.get();
  EXPECT_EQ(o.status, FeedbackStatus::sent);
  FeedbackLine line = feedback_line(o);
  EXPECT_EQ(line.text, "已收到，谢谢你。");
  EXPECT_TRUE(line.close_after);
}

}  // namespace
}  // namespace dorvane::update_check
