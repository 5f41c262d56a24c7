#pragma once
// Feedback to the maker: the address test, the one POST to the feedback endpoint, the pre-filled
// mail as the fallback, and the decision between them. No window state: the dialog runs
// _feedback_deliver_async, keeps its send button disabled until the outcome arrives, and shows
// the outcome's line. Neither the message nor anything else of it is written anywhere.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"
#include "update_check/settings.hpp"

namespace dorvane::update_check {

inline constexpr std::string_view FEEDBACK_PATH = "/api/feedback";
inline constexpr std::chrono::milliseconds FEEDBACK_TIMEOUT{8000};

// API_BASE followed by "/api/feedback".
std::string FEEDBACK_ENDPOINT(const OnlineSettings& settings);

// Lenient: name "@" domain "." part, no blank and no second "@".
bool _is_valid_email(std::string_view email);

// The request body: {"email": ..., "message": ..., "app": ..., "version": ...} on one line,
// non-ASCII as \u escapes.
std::string feedback_body(std::string_view email, std::string_view message, std::string_view version);

// Sends the feedback once, within one deadline for the whole exchange. True only when a 2xx
// reply is a JSON object whose "ok" is absent or true-like. Never throws.
bool _feedback_post(const OnlineSettings& settings, std::string_view email, std::string_view message,
                    std::string_view version, std::chrono::milliseconds deadline = FEEDBACK_TIMEOUT);

// "mailto:<ABOUT_MAIL>?subject=...&body=..." with subject and body percent-encoded.
std::string feedback_mailto_url(std::string_view about_mail, std::string_view email, std::string_view message);

// Hands the pre-filled mail to the mail program; true when a handler took it. Never throws.
bool _feedback_mailto(platform::Desktop& desktop, std::string_view about_mail, std::string_view email,
                      std::string_view message);

enum class FeedbackStatus {
  invalid_email,
  empty,
  sent,
  mailto,            // the pre-filled mail was handed to the mail program
  mail_unavailable,  // neither the request nor the mail program worked: detail is the address
};

struct FeedbackOutcome {
  FeedbackStatus status;
  std::string detail;
};

FeedbackOutcome _feedback_deliver(const OnlineSettings& settings, platform::Desktop& desktop,
                                  std::string_view email, std::string_view message, std::string_view version,
                                  std::chrono::milliseconds deadline = FEEDBACK_TIMEOUT);

// _feedback_deliver on a thread of its own (detached); `done` is called there once with the
// outcome, so it must post to the window thread itself. `desktop` must outlive the call.
void _feedback_deliver_async(OnlineSettings settings, platform::Desktop& desktop, std::string email,
                             std::string message, std::string version, std::function<void(FeedbackOutcome)> done,
                             std::chrono::milliseconds deadline = FEEDBACK_TIMEOUT);

// The dialog's status line for an outcome.
struct FeedbackLine {
  enum Tone { error, ok, muted };
  std::string text;
  Tone tone;
  bool close_after = false;  // the window closes 1000 ms later
};
FeedbackLine feedback_line(const FeedbackOutcome& outcome);

}  // namespace dorvane::update_check
