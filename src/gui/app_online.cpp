// The window side of the online services (update offer, feedback), the About and Help windows,
// opening a folder and the desktop shortcut. The decisions live in update_check; this file asks
// the questions and shows the answers.
#include <string>

#include "gui/about_help.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"
#include "update_check/desktop_shortcut.hpp"
#include "update_check/feedback.hpp"

namespace dorvane::gui {

namespace {
std::string s(std::string_view v) { return std::string(v); }
}  // namespace

std::string App::FEEDBACK_ENDPOINT() const { return update_check::FEEDBACK_ENDPOINT(online); }

void App::_on_launch_check(const update_check::LaunchResult& res) {
  if (auto offer = update_check::update_offer_for(res, APP_VERSION)) _offer_update(offer->latest, offer->url);
}

void App::_offer_update(const std::string& latest, const std::string& url) {
  if (latest.empty()) return;
  try {
    update_check::LaunchResult res;
    res.version.latest_version = Json(latest);
    res.version.download_url = Json(url);
    res.version.update_available = true;
    auto offer = update_check::update_offer_for(res, APP_VERSION);
    if (!offer) return;
    const std::string answer = message_box(tk, root, "question", "yesno", offer->title, offer->text);
    if (answer == "yes") update_check::open_download_page(*desktop, *offer, online.OWN_HOST);
  } catch (const std::exception&) {
    // A soft prompt: a box that cannot be shown or a browser that cannot start changes nothing.
  }
}

std::string App::_feedback_dialog() {
  // Never a name used before: an outcome that arrives after its window closed must not land in a
  // later one.
  const std::string win = ".feedback" + std::to_string(++_feedback_seq);
  tk.call({"toplevel", win, "-background", s(PAPER)});
  tk.call({"wm", "title", win, "意见反馈 · Dorvane·导师版"});
  tk.call({"wm", "transient", win, root});
  const std::string f = win + ".f";
  tk.call({"frame", f, "-background", s(PAPER), "-padx", "22", "-pady", "18"});
  tk.call({"pack", f, "-fill", "both", "-expand", "1"});
  const auto label = [&](const std::string& name, const std::string& text, std::string_view fg, std::string_view font,
                         const std::string& pady, bool wrap) {
    const std::string w = f + "." + name;
    tk.call({"label", w, "-text", text, "-background", s(PAPER), "-foreground", s(fg), "-font", s(font), "-justify",
             "left", "-anchor", "w"});
    if (wrap) tk.call({w, "configure", "-wraplength", "420"});
    tk.call({"pack", w, "-anchor", "w", "-fill", "x", "-pady", pady});
  };
  label("intro", "遇到什么问题，或有什么想让我们改的？写下来，我们看得到。", MUTED, F_SMALL, "0 0", true);
  label("email_lbl", "邮箱（选填，方便我们回复您）", INK, F_SMALL, "14 4", false);
  tk.call({"entry", f + ".email", "-width", "46", "-font", s(F_SMALL), "-relief", "solid", "-borderwidth", "1"});
  tk.call({"pack", f + ".email", "-anchor", "w", "-fill", "x"});
  label("msg_lbl", "反馈内容（必填）", INK, F_SMALL, "14 4", false);
  tk.call({"text", f + ".msg", "-width", "46", "-height", "7", "-font", s(F_SMALL), "-relief", "solid", "-borderwidth",
           "1", "-wrap", "word", "-background", s(PAPER), "-foreground", s(INK)});
  tk.call({"pack", f + ".msg", "-anchor", "w", "-fill", "both", "-expand", "1"});
  label("privacy", "我们只收反馈内容，不读取也不上传您的论文。", MUTED, F_FOOT, "10 0", true);
  label("status", "", ERRC, F_FOOT, "6 0", true);
  const std::string row = f + ".row";
  tk.call({"frame", row, "-background", s(PAPER)});
  tk.call({"pack", row, "-anchor", "w", "-pady", "14 0"});
  tk.call({"button", row + ".send", "-text", "提交反馈", "-relief", "flat", "-background", s(ACCENT), "-foreground",
           s(PAPER), "-font", s(F_SMALL), "-padx", "18", "-pady", "6", "-command",
           tk::list({_callback("feedback_submit", [this, win] { _submit(win); })})});
  tk.call({"pack", row + ".send", "-side", "left"});
  tk.call({"button", row + ".cancel", "-text", "取消", "-relief", "flat", "-background", s(PAPER), "-foreground",
           s(MUTED), "-font", s(F_SMALL), "-padx", "14", "-pady", "6", "-command", tk::list({"destroy", win})});
  tk.call({"pack", row + ".cancel", "-side", "left", "-padx", "10 0"});
  try {
    tk.call({"grab", "set", win});
  } catch (const tk::TclError&) {
    // Not viewable yet or another grab holds: the window stays usable, only not modal.
  }
  return win;
}

void App::_submit(const std::string& win) {
  const std::string f = win + ".f", status = f + ".status", send = f + ".row.send";
  tk.call({status, "configure", "-text", ""});
  const std::string email = tk.call({f + ".email", "get"});
  const std::string message = tk.call({f + ".msg", "get", "1.0", "end-1c"});
  // The request may take up to its deadline: it runs off the UI thread, and the button stays
  // disabled until the outcome is shown, so one press sends one request.
  tk.call({send, "configure", "-state", "disabled"});
  auto queue = tk.queue();
  update_check::_feedback_deliver_async(
      online, *desktop, email, message, std::string(APP_VERSION),
      [this, queue, win, status, send](update_check::FeedbackOutcome outcome) {
        queue->post([this, win, status, send, outcome = std::move(outcome)] {
          if (tk.call({"winfo", "exists", win}) != "1") return;  // closed meanwhile: nothing to show
          const update_check::FeedbackLine line = update_check::feedback_line(outcome);
          const std::string_view colour = line.tone == update_check::FeedbackLine::ok      ? OKC
                                          : line.tone == update_check::FeedbackLine::muted ? MUTED
                                                                                           : ERRC;
          tk.call({status, "configure", "-text", line.text, "-foreground", s(colour)});
          tk.call({send, "configure", "-state", "normal"});
          if (line.close_after) tk.call({"after", "1000", tk::list({"destroy", win})});
        });
      });
}

std::string App::show_help() { return gui::show_help(InfoContext{tk, look, online, *desktop}, root); }

std::string App::show_about() { return gui::show_about(InfoContext{tk, look, online, *desktop}, root); }

std::string App::_site_label(const std::string& parent, const std::string& name) {
  return gui::_site_label(InfoContext{tk, look, online, *desktop}, parent, name, online.OFFICIAL_SITE_TEXT);
}

void App::_open_folder(const std::filesystem::path& path) { update_check::_open_folder(*desktop, path); }

bool App::_create_desktop_shortcut(bool silent) {
  const update_check::ShortcutResult r = update_check::_create_desktop_shortcut(*desktop, silent);
  if (r.notice) {
    try {
      message_box(tk, root, r.notice->kind == update_check::Notice::error ? "error" : "info", "ok", r.notice->title,
                  r.notice->text);
    } catch (const tk::TclError&) {
    }
  }
  return r.ok;
}

void App::_maybe_auto_shortcut() { update_check::_maybe_auto_shortcut(*desktop); }

}  // namespace dorvane::gui
