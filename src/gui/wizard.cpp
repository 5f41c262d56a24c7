/*
 * Turns a run state and lists of paths into what the window shows: step colours, button captions,
 * status rows and notices. The view functions take the RunState as const and return plain values;
 * a button carries its command as a name, so nothing here runs one. is_own_output is the shared
 * test by which scan_folder and picked_outputs_notice tell the program's results from theses, and
 * the list scan_folder fills is in the form folder_notice counts. The settings functions derive a
 * folder from the environment and keep one template path there as JSON.
 */
#include "gui/wizard.hpp"
#include "update_check/desktop_shortcut.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "gui/look.hpp"

namespace dorvane::gui {

namespace {
std::string s(std::string_view v) { return std::string(v); }

// Values follow StepLook's field order: circle fill, mark colour, ring, mark, title colour,
// connector.
const StepLook FINISHED{"#f0ece3", "#b3a890", "#d8d0bf", "✔", "#b3a890", "#d8d0bf"};
StepLook done_look() { return {"#ffffff", s(OKC), s(OKC), "✔", s(INK), s(OKC)}; }
StepLook failed_look() { return {"#ffffff", s(ERRC), s(ERRC), "✕", s(INK), "#e3dccb"}; }
StepLook current_look(int n) { return {"#ffffff", s(ACCENT), s(ACCENT), std::to_string(n), s(INK), "#e3dccb"}; }
StepLook pending_look(int n) { return {"#ffffff", "#8b8378", "#c9c1ae", std::to_string(n), s(MUTED), "#e3dccb"}; }
}  // namespace

std::string fix_phase(const RunState& st, const std::string& mode) {
  auto it = st._fix_phase.find(mode);
  return it == st._fix_phase.end() ? "idle" : it->second;
}

// Any mode other than "fix" and "both", unknown ones included, gets the annotated-copy caption.
std::string delivery_label(const std::string& fix_mode) {
  if (fix_mode == "fix") return "一键修正";
  if (fix_mode == "both") return "生成批注副本 + 已修正版";
  return "生成批注副本";
}

std::string step1_label(const RunState& st) {
  if (st.input_mode.get() == "manual") return st._manual_filled ? "① 使用手动格式" : "① 填写格式要求";
  return text::strip(st.template_path.get()).empty() ? "① 下一步" : "① 提取模板要求";
}

// Both chains below are first-match-wins, so the order of their conditions decides what shows when
// several flags are set at once.
WizardView wizard_view(const RunState& st) {
  WizardView v;
  const int n = static_cast<int>(st.step_defs.size());
  const int last = n - 1;
  // Phase and export are looked up for the selected delivery mode only, so switching the mode can
  // change the last step's tick and button.
  const std::string phase = fix_phase(st, st._fix_mode);
  const bool exported = st._exported.count(st._fix_mode) > 0;
  // Lets the last step be ticked while step_index still points at it. Because this is tested
  // before _errored, a delivered last step shows as done, not failed.
  const bool delivery_done = exported || phase == "fixed" || phase == "saved";
  for (int i = 0; i < n; ++i) {
    if (st._all_done) {
      v.steps.push_back(FINISHED);
    } else if (i < st.step_index || (i == last && delivery_done)) {
      v.steps.push_back(done_look());
    } else if (i == st.step_index && st._errored) {
      v.steps.push_back(failed_look());
    } else if (i == st.step_index) {
      v.steps.push_back(current_look(i + 1));
    } else {
      v.steps.push_back(pending_look(i + 1));
    }
  }
  // step_index is zero-based, and the min holds the counter at the total: with 4 steps, index 3
  // and index 4 both give "4 / 4".
  v.counter = std::to_string(std::min(st.step_index + 1, n)) + " / " + std::to_string(n);

  const std::string off = st.running ? "disabled" : "normal";
  // A default that the branches below override, so it has to be set before them.
  v.prev = {"上一步", "_go_prev", off};
  if (st.step_index == last) {
    if (st._all_done) {
      v.next = {"再处理一篇", "_reset_wizard", off};
      v.prev.state = "disabled";
    } else if (exported) {
      v.next = {"已完成", "_re_export_prompt", off};
    } else if (phase == "idle") {
      v.next = {delivery_label(st._fix_mode), "_confirm_delivery", off};
    } else if (phase == "fixed") {
      v.next = {"保存结果", st._results_from.size() > 1 ? "_export_batch_fix" : "_export_fix", off};
      v.prev.state = "normal";
    } else {
      // Reached for phases such as "saved" when the mode is not in _exported. The main button is
      // inert here, so the previous button carries the reset.
      v.next = {"完成", "", "disabled"};
      v.prev = {"再处理一篇", "_reset_wizard", off};
    }
  } else if (st.step_index == 0) {
    v.next = {step1_label(st), "_run_step", off};
    v.prev.state = "disabled";
  } else if (st.step_index == 1) {
    v.next = st._check_unsaved ? ButtonView{"保存检查报告", "_save_check_again", off}
                               : ButtonView{"② 开始检查", "_run_step", off};
  } else {
    v.next = {"下一步", "_run_step", off};
  }
  // Placed last so that it overrides whichever main button was chosen above; the previous button
  // is left as its branch set it.
  if (st.running) v.next = {"处理中…", "", "disabled"};
  return v;
}

ProfileStrip profile_box_text(const RunState& st, bool profile_file_exists) {
  if (st.input_mode.get() == "manual") {
    if (st._manual_filled && profile_file_exists) return {"已填写手动格式", true};
    return {"手动格式未填写：现按通用规范处理，填写后按手动格式", false};
  }
  // Tested before the profile file, so a declined template reports the general rules even when its
  // profile still exists.
  if (st._profile_abandoned) return {"未使用模板格式：按通用规范处理，确认模板要求后才按模板", false};
  if (profile_file_exists) {
    return {st._profile_confirmed ? "已载入模板格式" : "已载入模板格式（使用前请您确认）", true};
  }
  if (!text::strip(st.template_path.get()).empty()) return {"模板要求尚未提取：提取后按模板，提取不到按通用规范", false};
  return {"未选择学校模板：按通用规范处理", false};
}

std::string clip(const std::optional<std::string>& str, std::size_t n) {
  if (!str || str->empty()) return "";
  if (text::length(*str) <= n) return *str;
  // Without this, n - 1 would wrap around for n = 0. With n = 40, a text of 41 code points becomes
  // its first 39 plus "…", which is 40 again.
  if (n == 0) return "";
  return text::slice(*str, 0, static_cast<long>(n - 1)) + "…";
}

// Each corner is listed between two points r away from it on the adjoining edges. For (0, 0, 100,
// 40) and r = 10 the list starts 10,0, 90,0, 100,0, 100,10. r is not clamped: above half a side,
// the points on that edge change order.
std::vector<double> round_pts(double x1, double y1, double x2, double y2, double r) {
  return {x1 + r, y1, x2 - r, y1, x2, y1, x2, y1 + r, x2, y2 - r, x2, y2,
          x2 - r, y2, x1 + r, y2, x1, y2, x1, y2 - r, x1, y1 + r, x1, y1};
}

ThesisStatus thesis_status(const std::vector<fs::path>& paths) {
  const std::size_t n = paths.size();
  if (n == 0) return {{"○", s(MUTED)}, {"未选择论文", s(MUTED)}, {THESIS_DESC, s(MUTED)}};
  const std::string first = files::to_utf8(paths.front().filename());
  const std::string count = std::to_string(n);
  if (n == 1) return {{"✓", s(OKC)}, {"已选择 1 篇论文", s(INK)}, {clip(first), s(INK)}};
  // The whole line is clipped, not just the file name, so the count at the front survives a long
  // name.
  return {{"✓", s(OKC)}, {"已选择 " + count + " 篇论文", s(INK)}, {clip("已选 " + count + " 篇：" + first + " …"), s(INK)}};
}

namespace {
bool is_word_name(const std::string& low) {
  return text::ends_with(low, ".docx") || text::ends_with(low, ".doc") || text::ends_with(low, ".wps");
}
}  // namespace

bool is_own_output(const std::string& name) {
  const std::string low = text::lower(name);
  const bool workbook = text::ends_with(low, ".xlsx");
  if (!workbook && !is_word_name(low)) return false;
  if (text::starts_with(name, "汇总_")) return true;
  // The extension was matched above, so a dot is certain to be found. Tails must stand directly
  // before it and fit the file type: "a_已修正.docx" counts as an output, "a_已修正.xlsx" does not.
  const std::string stem = name.substr(0, name.rfind('.'));
  if (workbook) return text::ends_with(stem, "_修改明细");
  for (std::string_view tail : {"_批注副本", "_已修正", "_修改报告", "_检查报告", "_格式检查报告"}) {
    if (text::ends_with(stem, tail)) return true;
  }
  return false;
}

std::vector<fs::path> scan_folder(const fs::path& folder, std::vector<fs::path>* own_outputs) {
  std::vector<std::pair<std::string, fs::path>> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = files::to_utf8(entry.path().filename());
    const std::string low = text::lower(name);
    const bool word = is_word_name(low);
    // Workbooks pass this filter only so that the program's own can be reported; other workbooks
    // are dropped at the end of the loop.
    if (!word && !text::ends_with(low, ".xlsx")) continue;
    // The owner file Word (or Excel) keeps beside an open document is no thesis.
    if (text::starts_with(name, "~$")) continue;
    std::error_code ec;
    // The error_code overload skips an entry that cannot be examined instead of ending the scan.
    // Folders with names like "x.docx" are dropped here too.
    if (!fs::is_regular_file(entry.path(), ec)) continue;
    if (is_own_output(name)) {
      // Appended in directory order, which is unspecified; the caller's list is neither cleared
      // nor sorted.
      if (own_outputs) own_outputs->push_back(entry.path());
      continue;
    }
    if (word) found.emplace_back(name, entry.path());
  }
  // UTF-8 byte order is code-point order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> out;
  for (auto& f : found) out.push_back(folder / files::from_utf8(f.first));
  return out;
}

std::optional<FolderNotice> folder_notice(std::size_t imported, const std::vector<fs::path>& own) {
  std::size_t word = 0, workbooks = 0;
  // Everything without an .xlsx extension counts as a Word document, so the list must hold only
  // paths that is_own_output accepted.
  for (const auto& p : own) ++(text::ends_with(text::lower(files::to_utf8(p.extension())), ".xlsx") ? workbooks : word);
  const std::string word_n = std::to_string(word) + " 个 Word 文档", book_n = std::to_string(workbooks) + " 个 Excel 表格";
  const std::string word_kinds = "（批注副本、已修正稿、报告或汇总）", book_kinds = "（修改明细或汇总）";
  if (imported == 0 && word > 0) {
    return FolderNotice{"文件夹内没有待处理的论文",
                        "该文件夹中没有待处理的论文：其中的 " + word_n + (word > 1 ? "都" : "") + "是本程序生成的结果" + word_kinds + "，" +
                            (workbooks ? "另有 " + book_n + "是本程序生成的修改明细或汇总，" : std::string()) +
                            std::string(word + workbooks > 1 ? "均" : "") + "未作为论文导入。\n请选择论文原稿所在的文件夹。"};
  }
  // No Word output is present at this point, so workbooks are the only results left to mention.
  if (imported == 0) {
    return FolderNotice{"文件夹内无文档", "该文件夹中没有找到 Word 文档（.docx / .doc / .wps）。\n请确认论文已放在此文件夹下。" +
                                             (workbooks ? "\n\n其中的 " + book_n + "是本程序生成的结果" + book_kinds + "。" : std::string())};
  }
  if (own.empty()) return std::nullopt;
  std::vector<std::string> kinds;
  if (word) kinds.push_back(word_n + word_kinds);
  if (workbooks) kinds.push_back(book_n + book_kinds);
  return FolderNotice{"已导入论文", "已从文件夹导入 " + std::to_string(imported) + " 篇论文。\n\n另有本程序生成的结果未作为论文导入：" +
                                        text::join(kinds, "、") + "。"};
}

namespace {

// What kind of output a name is, in the words the folder notice uses.
std::string output_kind(const std::string& name) {
  if (text::starts_with(name, "汇总_")) return "汇总";
  const std::string stem = name.substr(0, name.rfind('.'));
  if (text::ends_with(stem, "_批注副本")) return "批注副本";
  if (text::ends_with(stem, "_已修正")) return "已修正稿";
  if (text::ends_with(stem, "_修改明细")) return "修改明细";
  // Covers the three report tails. It is also the answer for any unrecognised name, so call this
  // only after is_own_output has returned true.
  return "报告";
}

}  // namespace

std::optional<FolderNotice> picked_outputs_notice(const std::vector<fs::path>& picked) {
  std::vector<std::string> names, kinds;
  bool commented = false;
  for (const fs::path& p : picked) {
    const std::string name = files::to_utf8(p.filename());
    if (!is_own_output(name)) continue;
    names.push_back(name);
    const std::string kind = output_kind(name);
    commented = commented || kind == "批注副本" || kind == "已修正稿";
    // Keeps each kind once, in the order first met.
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
  }
  if (names.empty()) return std::nullopt;
  const std::string what = "是本程序生成的结果（" + text::join(kinds, "、") + "）";
  const std::string after =
      std::string(commented ? "\n再次批注或修正时，本程序以同一署名添加的说明批注会被删除，它们说明的修改仍保留在文档中。" : "") +
      "\n如需处理论文原稿，请重新选择。";
  // One file was picked and names is not empty, so names.front() is that file.
  if (picked.size() == 1) {
    return FolderNotice{"所选论文是本程序生成的结果", "「" + names.front() + "」" + what + "，将作为论文处理。" + after};
  }
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < 5; ++i) list += "\n" + names[i];
  // The number is the total, not the remainder: 7 outputs give five names and then "等 7 个文件".
  if (names.size() > 5) list += "\n等 " + std::to_string(names.size()) + " 个文件";
  return FolderNotice{"所选论文含本程序生成的结果", "所选的 " + std::to_string(picked.size()) + " 篇中有 " +
                                                     std::to_string(names.size()) + " 个文件" + what + "，将作为论文处理：" +
                                                     list + "\n" + after};
}

fs::path settings_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  // An empty or relative XDG_CONFIG_HOME is treated as unset. If HOME is missing or empty as well,
  // the result is relative to the working directory.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = fs::path(xdg);
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".config";
  }
  return base / std::string(update_check::SHORTCUT_FLAG_TAG);
}

fs::path template_lock_file() { return settings_dir() / "template_lock.json"; }

void write_template_lock(const fs::path& file, const std::string& template_path) {
  Json obj = Json::object();
  obj["path"] = template_path;
  files::atomic_write(file, json::dumps(obj, std::nullopt, false, false), true);
}

std::optional<std::string> read_template_lock(const fs::path& file) {
  // Failures in the file check, the read and the parse all end in the one catch, so callers cannot
  // tell a damaged file from an absent one.
  try {
    if (!fs::is_regular_file(file)) return std::nullopt;
    const Json v = json::loads(files::read_file(file));
    if (!v.is_object()) return std::nullopt;
    return json::string_at(v, "path");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Holds its own strings, so later changes to the state do not alter a stamp already taken. The
// generation tells runs apart when a reset is followed by choosing the same template again.
ExtractStamp extract_stamp(const RunState& st) {
  return {st.template_path.get(), st.input_mode.get(), st._reset_generation};
}

}  // namespace dorvane::gui
