// The About, Help and feedback windows, the update offer and the desktop shortcut link as a
// person meets them, on the virtual display; the maker's server is a loopback HTTPS server that
// the test trusts through CA_FILE, the desktop a recording stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "gui/app.hpp"
#include "gui/launch.hpp"
#include "gui/look.hpp"
#include "gui/start.hpp"
#include "gui/xvfb_test_support.hpp"
#include "support/https_server.hpp"
#include "support/recording_desktop.hpp"

namespace dorvane::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CannedReply;
using testing::LoopbackHttps;
using testing::RecordingDesktop;
using xvfb::pump_for;
using xvfb::pump_until;
using xvfb::screenshot;

// One interpreter, main window, recording desktop and loopback server serve the whole suite
// through static pointers, and SetUp puts back what a test changed in them. Window numbers run on
// across the suite, so the tests that spell out .about1 and .help1 must be the first to open such
// a window; the others use the name the opening call returns or read the counter. Each test leaves
// its own windows closed, so that no grab or leftover window meets the next one.
class OnlineWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // release() hands the interpreter to a raw static pointer, as is done for the main window
    // below. These two, the look and the desktop stay alive until the process ends; the server
    // alone is deleted in TearDownTestSuite.
    tk_ = tk::Interp::create(true).release();
    look_ = new Look;
    desktop_ = new RecordingDesktop;
    desktop_->packaged = false;
    server_ = new LoopbackHttps;
    app_ = open_main_window(*tk_, *look_).release();
    app_->desktop = desktop_;  // before the first event: the automatic shortcut asks it too
    ASSERT_TRUE(xvfb::wait_until_shown(*tk_, *app_, false));
    // Gives the work scheduled at start-up time to run out, so that its calls to the desktop are
    // recorded before SetUp clears the list for the first test.
    pump_for(*tk_, 1000ms);
  }
  // The server's listener and workers end here, not in the middle of the program's exit.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Runs before each test and undoes what earlier ones left: recorded calls, a desktop set to fail
  // or to look packaged, and requests the server has noted. A test that changes another field of
  // the desktop has to put it back itself, as the shortcut test does.
  void SetUp() override {
    desktop_->calls.clear();
    desktop_->open_result = true;
    desktop_->packaged = false;
    server_->forget();
    // Starts from default settings and replaces two fields, so a site that an earlier test wrote
    // into app_->online does not carry over.
    update_check::OnlineSettings s;
    s.API_BASE = server_->base();
    s.CA_FILE = LoopbackHttps::ca_file();
    app_->online = s;
  }
  static std::string call(const tk::Words& w) { return tk_->call(w); }
  // stoi stops at the first character that is not part of a whole number, so a canvas coordinate
  // such as "80.0" reads as 80. Text that does not start with a number throws and fails the test.
  static int num(const tk::Words& w) { return std::stoi(call(w)); }
  static void settle() { pump_for(*tk_, 300ms); }
  // The window is raised and given time to redraw first, since a window still covered by another
  // would be pictured with that other on top. The wm frame call gives the id of the outermost
  // window, which includes a window manager's border if there is one.
  static std::string shot_of(const std::string& win, const std::string& name) {
    call({"raise", win});
    settle();
    const fs::path png = screenshot(name, call({"wm", "frame", win}));
    EXPECT_TRUE(fs::exists(png)) << name;
    return png.string();
  }
  // Answers the next message box with `button` once it shows, recording its title and text.
  struct Box {
    std::string title, message;
    bool seen = false;
  };
  // Must be called before the code that opens the box. The box blocks its caller while Tk keeps
  // handling events, so a timer set beforehand is what still runs and can press the button. Once
  // the blocking call returns, the shared Box is already filled and can be checked without further
  // pumping.
  static std::shared_ptr<Box> answer_next_box(const std::string& button, const std::string& shot = "") {
    auto box = std::make_shared<Box>();
    // The command has to schedule itself again by name, but the name is known only when command()
    // returns. The closure therefore holds a shared string that is filled after the closure is
    // made.
    auto poll = std::make_shared<std::string>();
    auto tries = std::make_shared<int>(0);
    *poll = tk_->command("box_probe", [box, button, shot, poll, tries](const tk::Words&) {
      const std::string w = ".__tk__messagebox";
      // The box exists before it is on screen, so both are asked. Existence comes first because
      // the && then skips the second question while there is no such window.
      if (call({"winfo", "exists", w}) == "1" && call({"winfo", "ismapped", w}) == "1") {
        box->seen = true;
        box->title = call({"wm", "title", w});
        box->message = call({w + ".msg", "cget", "-text"});
        if (!shot.empty()) {
          for (int i = 0; i < 3; ++i) {  // drawn before it is taken
            call({"update"});
            std::this_thread::sleep_for(50ms);
          }
          screenshot(shot, call({"wm", "frame", w}));
        }
        // Pressing the button destroys the box, so title, text and picture have to be taken before
        // this. Tk names the buttons after their answers: "yes" gives .__tk__messagebox.yes.
        call({w + "." + button, "invoke"});
      } else if (++*tries < 1200) {  // a hang guard of one minute
        // tk::list makes the command name a single well-formed script word for "after". Each round
        // sets just one new timer, and none is set once the box has been answered.
        call({"after", "50", tk::list({*poll})});
      }
      return std::string();
    });
    call({"after", "50", tk::list({*poll})});
    return box;
  }

  static tk::Interp* tk_;
  static Look* look_;
  static App* app_;
  static RecordingDesktop* desktop_;
  static LoopbackHttps* server_;
};
tk::Interp* OnlineWindows::tk_ = nullptr;
Look* OnlineWindows::look_ = nullptr;
App* OnlineWindows::app_ = nullptr;
RecordingDesktop* OnlineWindows::desktop_ = nullptr;
LoopbackHttps* OnlineWindows::server_ = nullptr;

// The labels under `inner` whose wrap length follows the width (those made with a wrap length).
std::vector<std::string> wrapping_labels(tk::Interp& tk, const std::string& inner) {
  std::vector<std::string> out;
  for (const std::string& w : tk.call_list({"winfo", "children", inner})) {
    if (tk.call({"winfo", "class", w}) == "Label" && tk.call({w, "cget", "-wraplength"}) != "0") out.push_back(w);
  }
  return out;
}

TEST_F(OnlineWindows, AboutIsACentredCardWhoseTextWrapsWithTheWidth) {
  // With "-when now" the event is handled before the call returns, so the window has been asked
  // for by the time settle() lets it draw.
  call({"event", "generate", ".topbar.about", "<Button-1>", "-when", "now"});
  settle();
  const std::string win = ".about1", inner = win + ".sf_canvas.inner";
  ASSERT_EQ(call({"winfo", "exists", win}), "1");
  EXPECT_EQ(call({"wm", "title", win}), "关于 · Dorvane·导师版");
  EXPECT_EQ(call({"wm", "minsize", win}), "520 560");
  EXPECT_EQ(call({inner + ".row1", "cget", "-text"}), "D o r v a n e");
  EXPECT_EQ(call({inner + ".row2", "cget", "-text"}), "版本 v1.1.50");
  EXPECT_EQ(call({inner + ".site", "cget", "-text"}), app_->online.ABOUT_SITE_TEXT);
  const auto labels = wrapping_labels(*tk_, inner);
  // Description, reply line, the heading and two statements; the third, about Windows' SmartScreen,
  // only on Windows.
  ASSERT_EQ(labels.size(), 5u);
  // The sizes go from the starting shape to a wider one and then down to 520, the minimum width,
  // so the labels have to follow the width in both directions.
  for (const auto& [geometry, name] :
       std::vector<std::pair<std::string, std::string>>{{"565x680", "about_window_565x680.png"},
                                                        {"900x680", "about_window_900x680.png"},
                                                        {"520x600", "about_window_520x600.png"}}) {
    call({"wm", "geometry", win, geometry});
    settle();
    const int inner_w = num({"winfo", "width", inner});
    // The wrap length is the content's width less 88 pixels of margin: an inner width of 540 would
    // give 452. The width is read from the widget, not taken from the geometry, because the
    // content need not fill the window.
    for (const auto& l : labels) EXPECT_EQ(num({l, "cget", "-wraplength"}), inner_w - 88) << geometry << " " << l;
    shot_of(win, name);
  }
  // Every press opens one more window.
  call({"event", "generate", ".topbar.about", "<Button-1>", "-when", "now"});
  settle();
  EXPECT_EQ(call({"winfo", "exists", ".about2"}), "1");
  call({"destroy", win, ".about2"});
}

TEST_F(OnlineWindows, HelpWrapsWithTheWidthAndTheWheelScrollsOnlyIt) {
  call({"event", "generate", ".topbar.help", "<Button-1>", "-when", "now"});
  settle();
  const std::string win = ".help1", cv = win + ".sf_canvas", inner = cv + ".inner";
  ASSERT_EQ(call({"winfo", "exists", win}), "1");
  EXPECT_EQ(call({"wm", "title", win}), "使用帮助 · Dorvane·导师版");
  EXPECT_EQ(call({inner + ".title", "cget", "-text"}), "使 用 帮 助");
  const auto labels = wrapping_labels(*tk_, inner);
  // 10 items of title and body (the SmartScreen question only on Windows), and the contact text.
  ASSERT_EQ(labels.size(), 21u);
  for (const auto& [geometry, name] :
       std::vector<std::pair<std::string, std::string>>{{"805x680", "help_window_805x680.png"},
                                                        {"1200x680", "help_window_1200x680.png"},
                                                        {"680x560", "help_window_680x560.png"}}) {
    call({"wm", "geometry", win, geometry});
    settle();
    const int inner_w = num({"winfo", "width", inner});
    for (const auto& l : labels) EXPECT_EQ(num({l, "cget", "-wraplength"}), inner_w - 80) << geometry << " " << l;
    // The scroll region is the content, taller than the window.
    const auto region = tk_->split_list(call({cv, "cget", "-scrollregion"}));
    // Stops the test before region[3] is read, since the list may be shorter than the four numbers
    // left, top, right and bottom.
    ASSERT_EQ(region.size(), 4u);
    EXPECT_EQ(std::stoi(region[3]), num({"winfo", "reqheight", inner})) << geometry;
    EXPECT_GT(std::stoi(region[3]), num({"winfo", "height", cv}));
    shot_of(win, name);
  }
  // canvasy 0 turns the top edge of the visible part into a content coordinate, so it states in
  // pixels how far the text is scrolled.
  const auto top = [&] { return num({cv, "canvasy", "0"}); };
  const auto main_top = [&] { return tk_->split_list(call({app_->_body_cv, "yview"})).at(0); };
  const std::string before = main_top();
  // The wheel events go to a label inside the content, not to the canvas, because that is what
  // lies under a person's pointer. Tk delivers them to that label, so scrolling shows that they
  // are passed on.
  const std::string over = labels.at(3);
  ASSERT_EQ(top(), 0);
  struct Turn {
    tk::Words event;
    int expected_top;
  };
  // Each turn starts where the one before ended. One notch, a delta of 120, moves 40 pixels, so
  // -240 goes from 0 to 80 and 120 back to 40; a half notch of 60 still moves a full step to 0.
  // Buttons 5 and 4 are the X11 wheel, 40 pixels down or up, and a delta of 0 leaves the text at
  // 80.
  for (const Turn& t : std::vector<Turn>{{{"<MouseWheel>", "-delta", "-240"}, 80},  // 4 units down
                                         {{"<MouseWheel>", "-delta", "120"}, 40},
                                         {{"<MouseWheel>", "-delta", "60"}, 0},
                                         {{"<Button-5>"}, 40},
                                         {{"<Button-5>"}, 80},
                                         {{"<MouseWheel>", "-delta", "0"}, 80},
                                         {{"<Button-4>"}, 40}}) {
    tk::Words words{"event", "generate", over, t.event[0]};
    // The event name has to follow the widget directly, and the option pairs come after it. The
    // button events have no options, so this adds nothing for them.
    words.insert(words.end(), t.event.begin() + 1, t.event.end());
    words.insert(words.end(), {"-when", "now"});
    call(words);
    settle();
    EXPECT_EQ(top(), t.expected_top) << t.event[0] << (t.event.size() > 2 ? " " + t.event[2] : "");
  }
  shot_of(win, "help_window_scrolled.png");
  EXPECT_EQ(main_top(), before);  // the main window behind it stayed where it was
  call({"destroy", win});
}

TEST_F(OnlineWindows, TheSiteLinkOpensOnlyAnHttpsSite) {
  // Besides a proper site, one value names a local file and one has the form of a command-line
  // option. For both, the link is still drawn and changes colour, but a press opens nothing.
  for (const auto& [site, opened] : std::vector<std::pair<std::string, bool>>{
           {"https://www.dorvane.example", true}, {"file:///etc/passwd", false}, {"--help", false}}) {
    app_->online.OFFICIAL_SITE = site;
    const std::string win = app_->show_about();
    settle();
    const std::string link = win + ".sf_canvas.inner.site";
    call({"event", "generate", link, "<Enter>", "-when", "now"});
    EXPECT_EQ(call({link, "cget", "-foreground"}), "#0c447c");
    call({"event", "generate", link, "<Leave>", "-when", "now"});
    EXPECT_EQ(call({link, "cget", "-foreground"}), "#185FA5");
    // Cleared after the window is up, so the comparison below covers the two presses alone. Two
    // presses must give two openings: the link stays live after its first use.
    desktop_->calls.clear();
    call({"event", "generate", link, "<Button-1>", "-when", "now"});
    call({"event", "generate", link, "<Button-1>", "-when", "now"});
    const std::vector<std::string> expected =
        opened ? std::vector<std::string>{"open " + site, "open " + site} : std::vector<std::string>{};
    EXPECT_EQ(desktop_->calls, expected) << site;
    call({"destroy", win});
  }
}

// The feedback window's widgets.
struct FeedbackWin {
  // win must stay declared before f. Members are initialised in this order, and f is built from
  // win because the parameter w has been moved from by then.
  std::string win, f;
  explicit FeedbackWin(std::string w) : win(std::move(w)), f(win + ".f") {}
  std::string status() const { return f + ".status"; }
  std::string send() const { return f + ".row.send"; }
};

TEST_F(OnlineWindows, FeedbackIsSentOffTheUiThreadAndTheWindowClosesASecondLater) {
  // The reply is held back by 300 ms, which leaves a moment in which the request is still under
  // way and the disabled button can be seen.
  server_->reply("/api/feedback", CannedReply(200, R"({"ok": true})", "application/json", "", 300ms));
  call({"event", "generate", ".topbar.feedback", "<Button-1>", "-when", "now"});
  settle();
  // The press opened the window, so its number is read from the counter afterwards; other tests
  // may have opened feedback windows before.
  const FeedbackWin fw(".feedback" + std::to_string(app_->_feedback_seq));
  ASSERT_EQ(call({"winfo", "exists", fw.win}), "1");
  EXPECT_EQ(call({"wm", "title", fw.win}), "意见反馈 · Dorvane·导师版");
  EXPECT_EQ(call({"grab", "current"}), fw.win);
  // The blanks around the address and the newline after the message are there to be trimmed: the
  // body expected below has neither.
  call({fw.f + ".email", "insert", "0", "  teacher@school.edu.cn "});
  call({fw.f + ".msg", "insert", "1.0", "目录页码不对\n"});
  shot_of(fw.win, "feedback_dialog_filled.png");
  call({fw.send(), "invoke"});
  // The request is under way and the window still answers: the button waits for the outcome.
  EXPECT_EQ(call({fw.send(), "cget", "-state"}), "disabled");
  // The status line starts out empty, so any text in it marks the outcome. Events have to be
  // pumped meanwhile, as the outcome is shown by the UI thread.
  ASSERT_TRUE(pump_until(*tk_, [&] { return !call({fw.status(), "cget", "-text"}).empty(); }));
  EXPECT_EQ(call({fw.status(), "cget", "-text"}), "已收到，谢谢你。");
  EXPECT_EQ(call({fw.status(), "cget", "-foreground"}), std::string(OKC));
  EXPECT_EQ(call({fw.send(), "cget", "-state"}), "normal");
  shot_of(fw.win, "feedback_dialog_sent.png");
  const auto arrived = server_->arrived();
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].method, "POST");
  EXPECT_EQ(arrived[0].user_agent, "zuk-mentor/1.1.50");
  EXPECT_EQ(arrived[0].body,
            R"({"email": "teacher@school.edu.cn", "message": "\u76ee\u5f55\u9875\u7801\u4e0d\u5bf9", "app": "zuk-mentor", "version": "1.1.50"})");
  EXPECT_TRUE(desktop_->calls.empty());
  // Longer than the one second after which the window closes itself.
  pump_for(*tk_, 1300ms);
  EXPECT_EQ(call({"winfo", "exists", fw.win}), "0");
}

TEST_F(OnlineWindows, FeedbackThatTheServerRefusesFallsBackToThePrefilledMail) {
  // The status is 200, yet "ok": false counts as a refusal, so success is judged by the body as
  // well.
  server_->reply("/api/feedback", CannedReply(200, R"({"ok": false})"));
  const FeedbackWin fw(app_->_feedback_dialog());
  settle();
  call({fw.f + ".msg", "insert", "1.0", "批注 位置"});
  call({fw.send(), "invoke"});
  ASSERT_TRUE(pump_until(*tk_, [&] { return !call({fw.status(), "cget", "-text"}).empty(); }));
  EXPECT_EQ(call({fw.status(), "cget", "-text"}), "网络没通，已帮你打开邮件客户端，直接发送即可。");
  EXPECT_EQ(call({fw.status(), "cget", "-foreground"}), std::string(MUTED));
  ASSERT_EQ(desktop_->calls.size(), 1u);
  // Subject and body are percent-encoded UTF-8: 批 becomes %E6%89%B9, and a space becomes %20 and
  // not a plus sign, which mail programs would show as it is.
  EXPECT_EQ(desktop_->calls[0],
            "open mailto:support@dorvane.example?subject=Dorvane%C2%B7%E5%AF%BC%E5%B8%88%E7%89%88%20%E7%94%A8%E6%88%B7%E5%8F%8D%E9%A6%88"
            "&body=%E6%89%B9%E6%B3%A8%20%E4%BD%8D%E7%BD%AE");
  shot_of(fw.win, "feedback_dialog_mail_fallback.png");

  // No mail program either: the address is shown instead of a claim that one opened.
  server_->reply("/api/feedback", CannedReply(500, "oops", "text/plain"));
  desktop_->open_result = false;
  call({fw.send(), "invoke"});
  // This wait works because pressing Send empties the status line. If the first outcome's text
  // were still there, the wait would end at once and the next check would see the old line.
  ASSERT_TRUE(pump_until(*tk_, [&] { return !call({fw.status(), "cget", "-text"}).empty(); }));
  EXPECT_EQ(call({fw.status(), "cget", "-text"}), "网络没通，也没能打开邮件客户端，请直接发邮件至 support@dorvane.example。");
  EXPECT_EQ(call({fw.status(), "cget", "-foreground"}), std::string(ERRC));
  shot_of(fw.win, "feedback_dialog_no_mail_program.png");
  pump_for(*tk_, 1300ms);
  EXPECT_EQ(call({"winfo", "exists", fw.win}), "1");  // stays open with its texts
  EXPECT_EQ(call({fw.f + ".msg", "get", "1.0", "end-1c"}), "批注 位置");
  EXPECT_EQ(server_->arrived().size(), 2u);
  call({"destroy", fw.win});
}

TEST_F(OnlineWindows, FeedbackInputIsJudgedBeforeAnythingIsSent) {
  const FeedbackWin fw(app_->_feedback_dialog());
  settle();
  struct Case {
    std::string email, message, line;
  };
  // The first case has a bad address and no message, and gets the address line: the address is
  // judged first. The second has a space inside the address. In the third the empty address is
  // accepted, and a message of blanks and newlines counts as empty.
  for (const Case& c : std::vector<Case>{{"不是邮箱", "", "邮箱格式不对，请检查一下（也可留空）。"},
                                         {"a b@c.d", "有内容", "邮箱格式不对，请检查一下（也可留空）。"},
                                         {"", " \n \n", "请先写点什么再提交吧。"}}) {
    call({fw.f + ".email", "delete", "0", "end"});
    call({fw.f + ".email", "insert", "0", c.email});
    call({fw.f + ".msg", "delete", "1.0", "end"});
    call({fw.f + ".msg", "insert", "1.0", c.message});
    call({fw.send(), "invoke"});
    ASSERT_TRUE(pump_until(*tk_, [&] { return !call({fw.status(), "cget", "-text"}).empty(); }));
    EXPECT_EQ(call({fw.status(), "cget", "-text"}), c.line) << c.email;
    EXPECT_EQ(call({fw.status(), "cget", "-foreground"}), std::string(ERRC));
  }
  EXPECT_TRUE(server_->arrived().empty());
  EXPECT_TRUE(desktop_->calls.empty());
  call({"destroy", fw.win});
}

TEST_F(OnlineWindows, FeedbackWindowClosedDuringTheRequestTakesTheLateOutcomeQuietly) {
  // The 800 ms delay makes sure that Cancel is pressed while the request is still on its way.
  server_->reply("/api/feedback", CannedReply(200, "{}", "application/json", "", 800ms));
  const FeedbackWin fw(app_->_feedback_dialog());
  settle();
  call({fw.f + ".msg", "insert", "1.0", "很好用"});
  call({fw.send(), "invoke"});
  call({fw.f + ".row.cancel", "invoke"});
  EXPECT_EQ(call({"winfo", "exists", fw.win}), "0");
  // A new window must not receive the old outcome.
  const FeedbackWin next(app_->_feedback_dialog());
  ASSERT_NE(next.win, fw.win);
  // The request still reaches the server after its window has gone. The pumping that follows
  // outlasts the 800 ms delay, so the late outcome has had time to arrive before the new window is
  // checked.
  ASSERT_TRUE(pump_until(*tk_, [&] { return server_->arrived().size() == 1; }));
  pump_for(*tk_, 1500ms);
  EXPECT_EQ(call({next.status(), "cget", "-text"}), "");
  EXPECT_TRUE(app_->state._msgs.empty());
  call({"destroy", next.win});
}

TEST_F(OnlineWindows, TheLaunchCheckOffersOnlyANewerVersionOnTheMakersSite) {
  struct Case {
    std::string latest, url;
    bool offered;
  };
  // Versions 1.1.50 and 1.1.49 are the running one and an older one. In the next two rows the
  // maker's name is only the start of a longer host, or stands before the @ as a user name while
  // the host is evil.test. The last two have the right name but not https.
  for (const Case& c : std::vector<Case>{{"1.1.51", "https://www.dorvane.example/download", true},
                                         {"1.1.50", "https://www.dorvane.example/download", false},
                                         {"1.1.49", "https://www.dorvane.example/download", false},
                                         {"1.1.51", "https://dorvane.example.evil.test/download", false},
                                         {"1.1.51", "https://www.dorvane.example@evil.test/download", false},
                                         {"1.1.51", "http://www.dorvane.example/download", false},
                                         {"1.1.51", "file:///www.dorvane.example/download", false}}) {
    // SetUp runs once for the whole test, so each row clears the requests and calls of the row
    // before; otherwise the count of one request below would fail from the second row on.
    server_->forget();
    desktop_->calls.clear();
    server_->reply("/api/version", CannedReply(200, Json{{"latest_version", c.latest}, {"download_url", c.url}}.dump()));
    // Where no offer is expected, nothing is set to answer a box. One that appeared would block
    // _on_launch_check, and `handled` would not become true.
    std::shared_ptr<Box> box = c.offered ? answer_next_box("yes", "update_offer_box.png") : std::make_shared<Box>();
    bool handled = false;
    // post_to_window passes the result through the interpreter's queue, so the lambda runs while
    // this thread pumps events. It refers to `handled` in this pass of the loop, hence the wait
    // before the pass ends.
    online_launch()(app_->online, post_to_window(tk_->queue(), [&](const update_check::LaunchResult& res) {
                      app_->_on_launch_check(res);
                      handled = true;
                    }));
    ASSERT_TRUE(pump_until(*tk_, [&] { return handled; })) << c.url;
    EXPECT_EQ(box->seen, c.offered) << c.latest << " " << c.url;
    ASSERT_EQ(server_->arrived().size(), 1u);
    EXPECT_EQ(server_->arrived()[0].query, "product=zuk-mentor");
    if (c.offered) {
      EXPECT_EQ(box->title, "发现新版本");
      EXPECT_EQ(box->message, "检测到新版本 v1.1.51（当前 v1.1.50）。\n\n是否前往下载页更新？");
      EXPECT_EQ(desktop_->calls, std::vector<std::string>{"open " + c.url});
    } else {
      EXPECT_TRUE(desktop_->calls.empty()) << c.url;
    }
  }
  // Declined: nothing opens.
  auto declined = answer_next_box("no");
  app_->_offer_update("1.2", "https://www.dorvane.example/download");
  EXPECT_TRUE(declined->seen);
  EXPECT_TRUE(desktop_->calls.empty());
}

TEST_F(OnlineWindows, TheShortcutLinkReportsWhatHappened) {
  const fs::path dir = testing::scratch_dir("gui-shortcut");
  desktop_->desktop_setting = dir;
  desktop_->exe = dir / "bin" / "dorvane";
  struct Case {
    bool packaged;
    std::string title, message;
  };
  // The unpackaged case must come first, while the folder holds no shortcut yet; after a packaged
  // case the file would be there and the check for its absence would fail.
  for (const Case& c : std::vector<Case>{
           {false, "桌面快捷方式", "仅 Windows 正式版支持自动创建；\n可手动：右键主程序 → 发送到 → 桌面快捷方式。"},
           {true, "桌面快捷方式", "已创建「Dorvane·导师版」桌面快捷方式，双击即可打开。"},
           {true, "桌面快捷方式", "已创建「Dorvane·导师版」桌面快捷方式，双击即可打开。"}}) {  // rewritten
    desktop_->packaged = c.packaged;
    auto box = answer_next_box("ok");
    EXPECT_EQ(app_->_create_desktop_shortcut(false), c.packaged);
    EXPECT_EQ(box->title, c.title);
    // The box breaks its lines itself: the words are the message's.
    const auto words = [](const std::string& t) { return text::replace_all(t, "\n", ""); };
    EXPECT_EQ(words(box->message), words(c.message));
    EXPECT_EQ(fs::exists(dir / "Dorvane·导师版.desktop"), c.packaged);
  }
  // The loop left packaged set to true, so creation is really tried, now in a folder that does not
  // exist and with no home folder set.
  desktop_->desktop_setting = dir / "没有这个文件夹";
  desktop_->home.reset();
  auto box = answer_next_box("ok", "shortcut_failed_box.png");
  EXPECT_FALSE(app_->_create_desktop_shortcut(false));
  EXPECT_EQ(box->title, "创建失败");
  // rfind with position 0 matches at the very start only, so this tests the prefix. The reason
  // after it is left open.
  EXPECT_EQ(box->message.rfind("自动创建失败：", 0), 0u) << box->message;
  // SetUp does not touch these two fields, so they are cleared here for whichever test runs next.
  desktop_->desktop_setting.reset();
  desktop_->exe.reset();
}

}  // namespace
}  // namespace dorvane::gui
