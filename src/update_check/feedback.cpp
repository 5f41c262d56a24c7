/*
 * Delivers a user's feedback, first as a JSON POST to the online service and, if that is not
 * accepted, as a prepared message in the mail program. _feedback_deliver runs these steps in order
 * and returns an outcome, which feedback_line turns into the text to display. The asynchronous
 * variant does the same on a detached thread and hands the outcome to a callback. Failures in
 * either channel become false, so the next step can still run.
 */
#include "update_check/feedback.hpp"

#include <thread>

#include "base/json.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "update_check/http.hpp"
#include "update_check/update_check.hpp"
#include "update_check/url.hpp"

namespace dorvane::update_check {

std::string FEEDBACK_ENDPOINT(const OnlineSettings& settings) { return settings.API_BASE + std::string(FEEDBACK_PATH); }

bool _is_valid_email(std::string_view email) {
  static const re::Regex pattern(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)");
  return !email.empty() && email.find('@') != std::string_view::npos && pattern.fullmatch(email).has_value();
}

std::string feedback_body(std::string_view email, std::string_view message, std::string_view version) {
  Json body = Json::object();
  body["email"] = std::string(email);
  body["message"] = std::string(message);
  body["app"] = std::string(DEFAULT_PRODUCT);
  body["version"] = std::string(version);
  return json::dumps(body);
}

bool _feedback_post(const OnlineSettings& settings, std::string_view email, std::string_view message,
                    std::string_view version, std::chrono::milliseconds deadline) {
  try {
    HttpRequest req;
    req.method = "POST";
    req.url = FEEDBACK_ENDPOINT(settings);
    req.headers = {"Content-Type: application/json"};
    req.user_agent = "zuk-mentor/" + std::string(version);
    req.body = feedback_body(email, message, version);
    req.deadline = deadline;
    req.use_proxy = true;
    req.ca_file = settings.CA_FILE;
    HttpReply r = http_request(req);
    // Taken only when the server says so: a 2xx whose body is a JSON object not saying ok=false.
    if (!r.error.empty() || !r.status || *r.status < 200 || *r.status >= 300) return false;
    // Checked before parsing, so a reply in another encoding counts as not accepted.
    if (!text::valid_utf8(r.body)) return false;
    Json reply = json::loads(r.body, "反馈回复");
    if (!reply.is_object()) return false;
    // A missing "ok" counts as acceptance: {} is taken, {"ok": false} is not.
    auto ok = reply.find("ok");
    return ok == reply.end() || json::truthy(*ok);
  } catch (...) {
    // Parse errors and exceptions from the request land here too, which lets the caller fall back
    // to mail.
    return false;
  }
}

std::string feedback_mailto_url(std::string_view about_mail, std::string_view email, std::string_view message) {
  std::string body = email.empty() ? std::string(message) : "From: " + std::string(email) + "\n\n" + std::string(message);
  return "mailto:" + percent_encode(about_mail, "/@+") + "?subject=" + percent_encode("Dorvane·导师版 用户反馈") +
         "&body=" + percent_encode(body);
}

bool _feedback_mailto(platform::Desktop& desktop, std::string_view about_mail, std::string_view email,
                      std::string_view message) {
  try {
    return desktop.open(feedback_mailto_url(about_mail, email, message));
  } catch (...) {
    return false;
  }
}

FeedbackOutcome _feedback_deliver(const OnlineSettings& settings, platform::Desktop& desktop,
                                  std::string_view email_in, std::string_view message_in, std::string_view version,
                                  std::chrono::milliseconds deadline) {
  // Stripped before the checks, so an address of blanks counts as left out and a message of blanks
  // as empty. The address is checked first: a bad one is reported even when the message is empty
  // too.
  std::string email = text::strip(email_in);
  std::string message = text::strip(message_in);
  if (!email.empty() && !_is_valid_email(email)) return {FeedbackStatus::invalid_email, ""};
  if (message.empty()) return {FeedbackStatus::empty, ""};
  if (_feedback_post(settings, email, message, version, deadline)) return {FeedbackStatus::sent, ""};
  if (_feedback_mailto(desktop, settings.ABOUT_MAIL, email, message)) return {FeedbackStatus::mailto, ""};
  // Only this outcome carries the address as its detail, because the user now has to write the
  // mail by hand.
  return {FeedbackStatus::mail_unavailable, settings.ABOUT_MAIL};
}

void _feedback_deliver_async(OnlineSettings settings, platform::Desktop& desktop, std::string email,
                             std::string message, std::string version, std::function<void(FeedbackOutcome)> done,
                             std::chrono::milliseconds deadline) {
  // The thread outlives this call, so it owns its strings and settings. The desktop is captured by
  // reference and must stay alive until the thread has finished.
  std::thread([settings = std::move(settings), &desktop, email = std::move(email), message = std::move(message),
               version = std::move(version), done = std::move(done), deadline] {
    // Preset to the last resort, so an exception during delivery still gives the callback an
    // address to show.
    FeedbackOutcome out{FeedbackStatus::mail_unavailable, settings.ABOUT_MAIL};
    try {
      out = _feedback_deliver(settings, desktop, email, message, version, deadline);
    } catch (...) {
    }
    try {
      // Runs on the worker thread, not the caller's. The catch matters because an exception
      // leaving a thread function terminates the program.
      if (done) done(std::move(out));
    } catch (...) {
    }
  }).detach();
}

FeedbackLine feedback_line(const FeedbackOutcome& outcome) {
  switch (outcome.status) {
    case FeedbackStatus::invalid_email: return {"邮箱格式不对，请检查一下（也可留空）。", FeedbackLine::error};
    case FeedbackStatus::empty: return {"请先写点什么再提交吧。", FeedbackLine::error};
    case FeedbackStatus::sent: return {"已收到，谢谢你。", FeedbackLine::ok, true};
    case FeedbackStatus::mailto: return {"网络没通，已帮你打开邮件客户端，直接发送即可。", FeedbackLine::muted};
    case FeedbackStatus::mail_unavailable:
      return {"网络没通，也没能打开邮件客户端，请直接发邮件至 " + outcome.detail + "。", FeedbackLine::error};
  }
  // Reached only for a value outside the listed statuses; it gives an empty, muted line.
  return {"", FeedbackLine::muted};
}

}  // namespace dorvane::update_check
