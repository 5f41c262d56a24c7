/*
 * Builds the About and Help windows from plain Tk calls. Each show function takes a free window
 * path, sizes and centres the window, and puts a scrolling frame in it; then it packs labels and
 * thin rules into the inner frame from top to bottom. Resizing drives the rest: the canvas passes
 * its width to the inner frame, whose own resize event makes the labels break their lines anew and
 * the scroll region be measured again. The callbacks keep a pointer to the interpreter and look up
 * widgets by path, so they check that a widget still exists before using it.
 */
#include "gui/about_help.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "gui/look.hpp"
#include "gui/wrap.hpp"
#include "update_check/info_layout.hpp"
#include "update_check/url.hpp"

namespace dorvane::gui {

namespace {

// The lists handed to tk.call hold strings, while the colour, font and version constants are
// passed as views.
std::string s(std::string_view v) { return std::string(v); }

constexpr const char* LINK_REST = "#185FA5";
constexpr const char* LINK_HOVER = "#0c447c";

// A Tcl command that runs fn and swallows every error: layout handlers of a window being torn
// down must not reach the background-error box.
std::string quiet_command(tk::Interp& tk, const std::string& hint, std::function<void(const tk::Words&)> fn) {
  // The returned string is used as the command word in bindings and timers. Whatever fn captures
  // must live as long as Tk may call it.
  return tk.command(hint, [fn = std::move(fn)](const tk::Words& words) {
    try {
      fn(words);
    } catch (const std::exception&) {
    }
    // The handlers have no result to give, so Tcl gets an empty one, also after an error.
    return std::string();
  });
}

bool exists(tk::Interp& tk, const std::string& w) { return tk.call({"winfo", "exists", w}) == "1"; }

// The window's next free path under `stem` (several About and Help windows may be open at once).
std::string fresh_toplevel(tk::Interp& tk, const std::string& parent, const std::string& stem) {
  // The main window's path is a single dot, so it is dropped here: the child is ".about1", not
  // "..about1".
  const std::string base = (parent == "." ? std::string() : parent) + "." + stem;
  // Counting starts at 1 on each call, so the number of a closed window is used again.
  for (int n = 1;; ++n) {
    std::string w = base + std::to_string(n);
    if (!exists(tk, w)) return w;
  }
}

// "WxH+X+Y" for a window of w x h centred over `parent` (over the screen when it is not shown),
// kept wholly on the screen with room for a title bar and a task bar.
std::string centred_over(tk::Interp& tk, const std::string& parent, int w, int h) {
  const int sw = std::stoi(tk.call({"winfo", "screenwidth", parent}));
  const int sh = std::stoi(tk.call({"winfo", "screenheight", parent}));
  // Example: 565 x 680 on a 1366 x 768 screen with a hidden parent. Both sizes fit, the second
  // because 768 - 80 = 688. x is (1366 - 565) / 2 = 400. y would be 44, but the lower limit 768 -
  // 680 - 60 = 28 wins, so the result is "565x680+400+28".
  w = std::min(w, sw - 20);
  h = std::min(h, sh - 80);
  // The screen itself stands in for the parent until the parent is known to be shown.
  int px = 0, py = 0, pw = sw, ph = sh;
  if (tk.call({"winfo", "ismapped", parent}) == "1") {
    px = std::stoi(tk.call({"winfo", "rootx", parent}));
    py = std::stoi(tk.call({"winfo", "rooty", parent}));
    pw = std::stoi(tk.call({"winfo", "width", parent}));
    ph = std::stoi(tk.call({"winfo", "height", parent}));
  }
  // The size cuts above keep the right and bottom limits positive. The outer max matters when the
  // parent hangs over the left or top edge of the screen.
  const int x = std::max(0, std::min(px + (pw - w) / 2, sw - w - 10));
  const int y = std::max(0, std::min(py + (ph - h) / 2, sh - h - 60));
  return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
}

// A PNG reduced by whole-number subsampling towards `target` pixels wide, as a label in `parent`;
// "" when the file is missing or not an image. The reduced image goes with the label.
std::string qr_label(tk::Interp& tk, const std::string& parent, const std::string& name,
                     const std::filesystem::path& png, int target) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(png, ec)) return "";
  std::string full, reduced;
  try {
    full = tk.call({"image", "create", "photo", "-file", files::to_utf8(png)});
    const int width = std::stoi(tk.call({"image", "width", full}));
    const int f = update_check::qr_subsample_factor(width, target);
    reduced = tk.call({"image", "create", "photo"});
    // The same factor is used for both axes, so the code stays square and its pixels are picked,
    // not blended.
    tk.call({reduced, "copy", full, "-subsample", std::to_string(f), std::to_string(f)});
    tk.call({"image", "delete", full});
    // An empty name means there is nothing left to delete, so a later failure doesn't delete this
    // image twice.
    full.clear();
    const std::string w = parent + "." + name;
    tk.call({"label", w, "-image", reduced, "-background", s(PAPER)});
    // Tk doesn't free a named image together with the widget that shows it, so the label's end has
    // to do it.
    tk.call({"bind", w, "<Destroy>", tk::list({"image", "delete", reduced})});
    return w;
  } catch (const std::exception&) {
    // Either image may exist at this point, depending on which call failed. The caller just gets
    // "" and leaves the picture out.
    for (const std::string& img : {full, reduced}) {
      if (img.empty()) continue;
      try {
        tk.call({"image", "delete", img});
      } catch (const std::exception&) {
      }
    }
    return "";
  }
}

}  // namespace

// Creates a label that acts as a link and returns its path; the caller still has to pack it.
std::string _site_label(const InfoContext& ctx, const std::string& parent, const std::string& name,
                        const std::string& text, const std::string& bg) {
  tk::Interp& tk = ctx.tk;
  const std::string w = parent + "." + name;
  tk.call({"label", w, "-text", text, "-background", bg, "-foreground", LINK_REST, "-font", s(F_SMALL), "-cursor",
           "hand2"});
  tk.call({"bind", w, "<Enter>", tk::list({w, "configure", "-foreground", LINK_HOVER})});
  tk.call({"bind", w, "<Leave>", tk::list({w, "configure", "-foreground", LINK_REST})});
  // Only an https address goes to the browser: the setting comes from a file the user may not
  // have written.
  const std::string site = ctx.settings.OFFICIAL_SITE;
  // The handler copies the address and keeps only a pointer to the desktop. The context may be
  // gone when the user clicks, but the desktop object must not be.
  platform::Desktop* desktop = &ctx.desktop;
  tk.call({"bind", w, "<Button-1>", tk::list({quiet_command(tk, "open_site", [site, desktop](const tk::Words&) {
             if (update_check::parse_https_url(site)) desktop->open(site);
           })})});
  return w;
}

// Fills parent with a canvas and a scrollbar and returns the path of the frame to put content in.
// The two take column 0 and 1 of row 0 in a grid, so the caller shouldn't pack other widgets
// directly into parent.
std::string _scroll_frame(tk::Interp& tk, const std::string& parent, const std::string& bg) {
  const std::string base = parent == "." ? std::string() : parent;
  const std::string cv = base + ".sf_canvas", sb = base + ".sf_bar", inner = cv + ".inner";
  // The increment gives "units" a fixed size in pixels, so a wheel step moves the same distance
  // whatever the content.
  tk.call({"canvas", cv, "-background", bg, "-highlightthickness", "0", "-yscrollincrement",
           std::to_string(WHEEL_INCREMENT)});
  tk.call({"ttk::scrollbar", sb, "-orient", "vertical", "-style", "Vertical.TScrollbar", "-command",
           tk::list({cv, "yview"})});
  // The link runs both ways: the bar moves the canvas, and the canvas tells the bar which part is
  // visible.
  tk.call({cv, "configure", "-yscrollcommand", tk::list({sb, "set"})});
  tk.call({"frame", inner, "-background", bg});
  // The item number is kept because the width of an embedded window is set through the canvas
  // item, not through the frame.
  const std::string item = tk.call({cv, "create", "window", "0", "0", "-window", inner, "-anchor", "nw"});

  tk::Interp* t = &tk;
  const auto sync = [t, cv] {
    if (!exists(*t, cv)) return;
    try {
      // Pending layout has to finish first, or the box measured below would still have the old
      // height.
      t->call({"update", "idletasks"});
    } catch (const std::exception&) {
    }
    // Asked again because the update may have run handlers that closed the window.
    if (!exists(*t, cv)) return;
    t->call({cv, "configure", "-scrollregion", t->call({cv, "bbox", "all"})});
  };
  const std::string sync_cmd = quiet_command(tk, "scroll_sync", [sync](const tk::Words&) { sync(); });
  const std::string on_cv = quiet_command(tk, "scroll_on_cv", [t, cv, item, sync](const tk::Words& a) {
    // The new canvas width becomes the frame's width. Without this the frame would keep the width
    // its content asks for, and the labels wouldn't follow the window.
    if (!a.empty()) t->call({cv, "itemconfigure", item, "-width", a[0]});
    sync();
  });
  tk.call({"bind", cv, "<Configure>", tk::list({on_cv, "%w"})});
  // The frame also changes height by itself, for instance when a label gains a line, so it needs
  // its own trigger.
  tk.call({"bind", inner, "<Configure>", tk::list({sync_cmd})});

  tk.call({"grid", cv, "-row", "0", "-column", "0", "-sticky", "nsew"});
  tk.call({"grid", sb, "-row", "0", "-column", "1", "-sticky", "ns"});
  // All spare room goes to the canvas; the bar keeps its natural width.
  tk.call({"grid", "rowconfigure", parent, "0", "-weight", "1"});
  tk.call({"grid", "columnconfigure", parent, "0", "-weight", "1"});
  // Content the caller adds after this call is measured too.
  tk.call({"after", "150", tk::list({sync_cmd})});
  tk.call({"after", "500", tk::list({sync_cmd})});

  const std::string wheel = quiet_command(tk, "scroll_wheel", [t, cv](const tk::Words& a) {
    if (a.size() < 2 || !exists(*t, cv)) return;
    try {
      // Measured once more just before scrolling, so content that grew since the last sync can be
      // reached.
      t->call({cv, "configure", "-scrollregion", t->call({cv, "bbox", "all"})});
    } catch (const std::exception&) {
    }
    // Stays empty when the event's delta isn't a number; the unit calculation receives it in that
    // state.
    std::optional<long> delta;
    try {
      delta = std::stol(a[1]);
    } catch (const std::exception&) {
    }
    const int units = wheel_event_units(a[0], delta);
    if (units != 0) t->call({cv, "yview", "scroll", std::to_string(units), "units"});
  });
  // "break": neither another binding of this window nor the main window's wheel handler scrolls too.
  for (const std::string& w : {parent, cv, inner}) {
    // Button 0 marks a real wheel event with its delta in %D. X11 reports the wheel as buttons 4
    // and 5, which have no delta, so 0 is passed. Labels in the frame have no binding of their
    // own, but a Tk widget's bind tags include its toplevel, so the wheel works over them when
    // parent is a window.
    tk.call({"bind", w, "<MouseWheel>", tk::list({wheel, "0", "%D"}) + "; break"});
    tk.call({"bind", w, "<Button-4>", tk::list({wheel, "4", "0"}) + "; break"});
    tk.call({"bind", w, "<Button-5>", tk::list({wheel, "5", "0"}) + "; break"});
  }
  return inner;
}

// Wraps the label's text now and again whenever container changes width. The label needs its
// -wraplength beforehand, because the first wrapping reads it. It returns lbl.
std::string _auto_wrap(tk::Interp& tk, const std::string& lbl, const std::string& container, int padx, int extra) {
  tk::Interp* t = &tk;
  // The lines are broken here, between words: Tk breaks Chinese text between any two characters.
  const std::string text = tk.call({lbl, "cget", "-text"});
  const auto rewrap = [t, lbl, text](int width) {
    const std::string font = t->call({lbl, "cget", "-font"});
    // The text is broken 2 pixels short of the label's limit, which keeps Tk from breaking a full
    // line a second time.
    t->call({lbl, "configure", "-wraplength", std::to_string(width), "-text",
             wrap_text(text, width - 2, [t, &font](const std::string& x) {
               return std::stoi(t->call({"font", "measure", font, x}));
             })});
  };
  // Tk accepts lengths with units, such as "10c", so winfo turns the setting into whole pixels.
  rewrap(std::stoi(tk.call({"winfo", "pixels", lbl, tk.call({lbl, "cget", "-wraplength"})})));
  const std::string follow = quiet_command(tk, "auto_wrap", [t, lbl, padx, extra, rewrap](const tk::Words& a) {
    if (a.empty() || !exists(*t, lbl)) return;
    // No value means this width gives no new wrapping, and the label stays as it is.
    if (auto w = update_check::_auto_wrap_length(std::stoi(a[0]), padx, extra)) rewrap(*w);
  });
  // The plus sign adds to the existing bindings. All labels of a window share one container, so
  // without it the last label would replace the others and the scroll sync.
  tk.call({"bind", container, "<Configure>", "+" + tk::list({follow, "%w"})});
  return lbl;
}

// Opens a new window on each call and returns its path. The rows appear in the order of the calls
// below, since each one packs under the last.
std::string show_about(const InfoContext& ctx, const std::string& parent) {
  tk::Interp& tk = ctx.tk;
  const auto& st = ctx.settings;
  const std::string win = fresh_toplevel(tk, parent, "about");
  tk.call({"toplevel", win, "-background", s(PAPER)});
  tk.call({"wm", "title", win, "关于 · Dorvane·导师版"});
  tk.call({"wm", "geometry", win, centred_over(tk, parent, 565, 680)});
  tk.call({"wm", "resizable", win, "1", "1"});
  tk.call({"wm", "minsize", win, "520", "560"});
  const std::string inner = _scroll_frame(tk, win);
  constexpr int padx = 44;
  // Labels and rules share this counter, so their paths can't collide: row1, row2, rule3 and so
  // on.
  int n = 0;
  // Tk reads a pair such as "24 2" as the space above and the space below.
  const auto pady = [](int above, int below) { return std::to_string(above) + " " + std::to_string(below); };
  // Creates and packs one centred line of text. Pass nowrap for a short line that should keep its
  // form at any window width.
  const auto wlbl = [&](const std::string& text, std::string_view fg, std::string_view font, int above, int below,
                        bool nowrap = false) {
    const std::string w = inner + ".row" + std::to_string(++n);
    tk.call({"label", w, "-text", text, "-background", s(PAPER), "-foreground", s(fg), "-font", s(font), "-justify",
             "center"});
    if (!nowrap) {
      // The starting width for _auto_wrap, which has to be set before the call; the first resize
      // of the inner frame may replace it.
      tk.call({w, "configure", "-wraplength", "420"});
      _auto_wrap(tk, w, inner, padx);
    }
    tk.call({"pack", w, "-padx", std::to_string(padx), "-pady", pady(above, below)});
    return w;
  };
  const auto rule = [&](int above = 0, int below = 14) {
    const std::string w = inner + ".rule" + std::to_string(++n);
    tk.call({"frame", w, "-height", "1", "-background", s(LINE)});
    tk.call({"pack", w, "-fill", "x", "-padx", std::to_string(padx), "-pady", pady(above, below)});
  };

  wlbl("D o r v a n e", INK, F_TITLE, 24, 2, true);
  wlbl("版本 v" + s(APP_VERSION), MUTED, F_SUBTITLE, 0, 12, true);
  rule();
  wlbl("以学校模板为准绳，为论文格式把脉。", INK, F_HDR, 0, 8, true);
  // What the corrected copy changes, and what only the check finds: the fix leaves tables as they are.
  wlbl("标题层级、字体字号、页边距、行距与参考文献，逐一对照，改至合乎规范；三线表，逐一查验，留待人工调整。", BODY, F_BODY, 0, 14);
  rule();
  const std::string qr = qr_label(tk, inner, "qrcode", QRCODE(), 150);
  // A missing or broken picture leaves just this row out, and the text rows around it close up.
  if (!qr.empty()) tk.call({"pack", qr, "-pady", "0 8"});
  wlbl("微信公众号：【" + st.WECHAT_NAME + "】（ID：" + st.WECHAT_ID + "）", BODY, F_BODY, 0, 2, true);
  wlbl("联系邮箱：" + st.ABOUT_MAIL, BODY, F_BODY, 0, 6, true);
  wlbl("使用中若有疑问，欢迎关注公众号留言，或致信 " + st.ABOUT_MAIL + "，我们看到即复。", MUTED, F_SMALL, 0, 14);
  tk.call({"pack", _site_label(ctx, inner, "site", st.ABOUT_SITE_TEXT), "-padx", std::to_string(padx), "-pady",
           "0 6"});
  rule();
  wlbl("关于本软件", ACCENT, F_HDR, 0, 8);
  wlbl("论文安全 · 所有修正均在本机完成，论文不联网、不上传、不被收集。", BODY, F_SMALL, 0, 4);
  wlbl("模板驱动 · 格式要求取自学校模板，批注说明为先，样式定义次之。", BODY, F_SMALL, 0, 12);
  // A note about Windows' SmartScreen means nothing on other systems.
  if (tk.call({"tk", "windowingsystem"}) == "win32") {
    wlbl("未签名程序 · 首次打开时 Windows 可能弹出 SmartScreen 拦截，点击「详细信息」→「仍要运行」即可。", MUTED,
         F_SMALL, 0, 12);
  }
  return win;
}

// Follows the same plan as the About window, with left-aligned text arranged in sections of titled
// items.
std::string show_help(const InfoContext& ctx, const std::string& parent) {
  tk::Interp& tk = ctx.tk;
  const auto& st = ctx.settings;
  const std::string win = fresh_toplevel(tk, parent, "help");
  tk.call({"toplevel", win, "-background", s(PAPER)});
  tk.call({"wm", "title", win, "使用帮助 · Dorvane·导师版"});
  tk.call({"wm", "geometry", win, centred_over(tk, parent, 805, 680)});
  tk.call({"wm", "resizable", win, "1", "1"});
  tk.call({"wm", "minsize", win, "680", "560"});
  const std::string inner = _scroll_frame(tk, win);
  constexpr int padx = 40;
  const std::string px = std::to_string(padx);
  int n = 0;
  // Only creates the label and returns its path, so each caller can pack it with its own spacing.
  // The west anchor keeps the text at the left edge when the label is stretched across the row.
  const auto albl = [&](const std::string& text, std::string_view fg, const std::string& font, bool nowrap = false) {
    const std::string w = inner + ".row" + std::to_string(++n);
    tk.call({"label", w, "-text", text, "-background", s(PAPER), "-foreground", s(fg), "-font", font, "-justify",
             "left", "-anchor", "w"});
    if (!nowrap) {
      tk.call({w, "configure", "-wraplength", "660"});
      _auto_wrap(tk, w, inner, padx);
    }
    return w;
  };
  const auto rule = [&](const std::string& pady) {
    const std::string w = inner + ".rule" + std::to_string(++n);
    tk.call({"frame", w, "-height", "1", "-background", s(LINE)});
    tk.call({"pack", w, "-fill", "x", "-padx", px, "-pady", pady});
  };
  // The rule sits close below the title, with 4 pixels under each, so the two read as one heading.
  const auto section = [&](const std::string& title) {
    tk.call({"pack", albl(title, ACCENT, s(F_HDR), true), "-fill", "x", "-padx", px, "-pady", "14 4"});
    rule("0 4");
  };
  // Made once here and shared by all item titles.
  const std::string item_font = ctx.look.fixed_font("KaiTi", 12, true);
  const auto item = [&](const std::string& title, const std::string& body) {
    tk.call({"pack", albl(title, INK, item_font), "-fill", "x", "-padx", px, "-pady", "8 1"});
    tk.call({"pack", albl(body, BODY, s(F_SUBTITLE)), "-fill", "x", "-padx", px, "-pady", "0 4"});
  };

  const std::string title = inner + ".title", intro = inner + ".intro";
  tk.call({"label", title, "-text", "使 用 帮 助", "-background", s(PAPER), "-foreground", s(INK), "-font",
           s(F_TITLE)});
  tk.call({"pack", title, "-padx", px, "-pady", "22 4"});
  tk.call({"label", intro, "-text", "将学校模板告知软件，导入论文后依向导循序而行，格式自可妥帖。", "-background",
           s(PAPER), "-foreground", s(BODY), "-font", s(F_BODY), "-justify", "center"});
  tk.call({"pack", intro, "-padx", px, "-pady", "0 12"});
  rule("0 8");

  section("一、怎么用");
  item("1. 导入论文",
       "在主界面「文件选择」中导入待处理的论文（.docx / .doc / .wps）。有两个按钮：\n"
       "·「选择论文…」：逐个或按住 Ctrl 多选文件；\n"
       "·「选择文件夹…」：若学生论文都放在同一个文件夹里，点它即可自动收齐该文件夹内的所有 Word 文档，无需一篇篇选。\n"
       "下方会实时显示「已选择 N 篇论文」。导入后软件进入向导模式，引领你完成后续各步。");
  item("2. 导入学校模板",
       "仍在「文件选择」处，选择学校下发的格式要求文件（Word 模板或格式规范文档均可）。"
       "模板若带批注更佳：批注常写明具体要求，如「一级标题用黑体小二、居中」；软件以批注说明为先，故带批注者修正最贴近学校要求。");
  item("3. 生成模板画像", "软件读取模板中的格式要求，生成「模板画像」——字体、字号、行距、页边距、标题层级等要素。");
  item("4. 逐步确认",
       "软件分步呈现各项设定（标题层级、字体字号、页边距、缩进、行距、参考文献、三线表），逐一过目、确认即可。");
  item("5. 生成报告", "确认完毕后，软件依模板修正论文，并生成报告，注明改动之处与未能确定之处。");

  section("二、常见问题");
  // Questions are numbered as shown, so one left out for this system leaves no gap.
  int q = 0;
  // Each call takes the next number, so it has to be made in display order. On Windows the
  // blocked-start question is Q5 and the one about many papers Q6; elsewhere that last one becomes
  // Q5.
  const auto qn = [&q](const std::string& title) { return "Q" + std::to_string(++q) + " · " + title; };
  item(qn("什么是「模板驱动」？没有模板可用吗？"),
       "可用。未上传模板时，软件以通用规范（通用毕业论文格式）兜底；各校要求不一，上传本校模板，修正方更贴合。");
  item(qn("什么样的模板最好？一定要带批注吗？"),
       "非必带，但带批注的学校官方模板效果最佳。软件定格式时，批注说明优先于样式定义：批注有明确要求则遵批注，"
       "无批注则读样式定义，样式亦无则以通用规范兜底。");
  item(qn("论文安全吗？会上传吗？"), "请放心。所有修正均在本机完成，论文不联网、不上传任何服务器，亦不收集论文内容。");
  item(qn("学校模板特殊，或修正结果不尽如人意？"),
       "欢迎关注公众号【" + st.WECHAT_NAME + "】留言，告知贵校情况，我们协助处理。");
  if (tk.call({"tk", "windowingsystem"}) == "win32") {
    item(qn("打开软件时 Windows 弹出“已保护你的电脑 / 已拦截”提示？"),
         "本软件为未签名程序，Windows SmartScreen 会拦截提示，属正常现象，不代表软件有害。\n"
         "处理方式：在拦截框点击【详细信息】→ 再点击【仍要运行】即可正常打开。");
  }
  item(qn("学生论文很多，一篇篇选太麻烦？"),
       "用「选择文件夹…」按钮：把学生论文统一放进一个文件夹，点此按钮，软件会自动收齐其中的全部 Word 文档"
       "（.docx / .doc / .wps），下方即时显示「已选择 N 篇论文」，随后可批量处理。\n"
       "注意：只扫描该文件夹内的文件，不会翻入其子文件夹，以免误选不相关的文档。");

  section("三、联系我们");
  const std::string contact = "使用疑问、模板咨询，均可通过以下方式联系：\n"
                              "· 微信小程序：微信搜【" + st.MINIAPP_NAME + "】\n"
                              "· 微信公众号：【" + st.WECHAT_NAME + "】（ID：" + st.WECHAT_ID + "），关注后留言\n"
                              "· 公众号设关键词自动回复，常见问题即时应答\n"
                              "· 较复杂的问题，由人工回复\n"
                              "· 联系邮箱：" + st.ABOUT_MAIL;
  tk.call({"pack", albl(contact, BODY, s(F_SUBTITLE)), "-fill", "x", "-padx", px, "-pady", "8 0"});

  // The block is made only once the image loaded, so a broken image leaves no caption behind.
  const std::string qr = qr_label(tk, inner, "miniapp_qr_img", MINIAPP_QRCODE(), 130);
  if (!qr.empty()) {
    const std::string block = inner + ".miniapp";
    tk.call({"frame", block, "-background", s(PAPER)});
    tk.call({"pack", block, "-pady", "10 0"});
    // The picture was made as a child of inner, before the block existed. Tk can still pack it
    // inside block, because both have the same parent.
    tk.call({"pack", qr, "-in", block});
    // Block was created later and so lies above the picture; without this its background would
    // hide the picture.
    tk.call({"raise", qr, block});
    const std::string cap = block + ".caption";
    tk.call({"label", cap, "-text", "微信扫一扫，或搜索【" + st.MINIAPP_NAME + "】小程序", "-background", s(PAPER),
             "-foreground", s(MUTED), "-font", s(F_SMALL)});
    tk.call({"pack", cap, "-pady", "6 0"});
  }
  tk.call({"pack", _site_label(ctx, inner, "site", st.HELP_SITE_TEXT), "-padx", px, "-pady", "8 0"});
  const std::string bottom = inner + ".bottom";
  // An empty label whose lower padding leaves some space after the last line when scrolled to the
  // end.
  tk.call({"label", bottom, "-background", s(PAPER)});
  tk.call({"pack", bottom, "-pady", "0 18"});
  return win;
}

}  // namespace dorvane::gui
