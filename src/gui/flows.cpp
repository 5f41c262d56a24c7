/*
 * Runs the checking, annotating and fixing of a thesis through a replaceable set of engine calls,
 * carries the results to the places they are saved, and words the questions and status lines on
 * the way. do_fix writes each delivery into a temporary folder of its own, plan_copy_set turns
 * that output into source and target pairs, and the target checks can look over the plan before
 * copy_planned writes it. The guard and question functions only read RunState and return nothing
 * when there is nothing to say, while the reset functions change it. RunTemp and WorkerGate each
 * keep their shared state under a mutex, so that closing can delete temporary folders and wait for
 * workers while these still run.
 */
#include "gui/flows.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/headings_fix/report_data.hpp"

namespace dorvane::gui {

// Binds each callable to the real engine. Only the check's result passes through window_report,
// because its text can name a command that the window offers as a button.
FlowEngine engine_flows() {
  FlowEngine e;
  e.normalize_input = [](const std::string& p, engine::ConvJob& job) { return engine::normalize_input(p, job); };
  e.normalize_inputs = [](const std::vector<std::string>& p, engine::ConvJob& job) {
    return engine::normalize_inputs(p, job);
  };
  e.run_check = [](const std::string& p, const std::string& profile) {
    return window_report(engine::run_check(p, profile));
  };
  e.run_fix_headings = [](const std::string& src, const std::string& dst, const engine::FixOptions& o) {
    return engine::run_fix_headings(src, dst, o);
  };
  e.run_annotate = [](const std::string& src, const std::string& dst, const std::string& profile,
                      const std::string& author, const std::string& xlsx) {
    return engine::run_annotate(src, dst, profile, author, xlsx);
  };
  e.run_reformat_refs = [](const std::string& src, const std::string& dst) {
    return engine::run_reformat_refs(src, dst);
  };
  e.md_to_docx = [](const std::string& md, const std::string& out) { engine::md_to_docx(md, out); };
  return e;
}

std::string window_report(const std::string& report) {
  const std::string button = "第③步的「② 一键修正·直接改好」";
  // The form with blanks around it goes first, so the blanks vanish with the name: "用 headings-fix
  // 修正" becomes "用第③步的「② 一键修正·直接改好」修正". Replacing the bare name first would leave those blanks
  // standing inside the Chinese text.
  return text::replace_all(text::replace_all(report, " headings-fix ", button), "headings-fix", button);
}

// Rewrites two fixed sentences of the report so that they speak of a template that was chosen but
// not confirmed, rather than of one never supplied. Both are matched word for word: if the check's
// wording changes, the replacement silently finds nothing and the old sentence stays. An empty
// name means no template was declined, and the report passes unchanged.
std::string declined_template_report(const std::string& report, const DeclinedTemplate& declined) {
  if (declined.name.empty()) return report;
  const std::string how = declined.closed ? "未经确认（确认时已关闭）" : "在确认时被放弃（选择了「放弃（不使用画像）」）";
  std::string out = text::replace_all(report, "未提供学校/单位格式模板，仅按学术通用红线检查。",
                                      "所选学校模板「" + declined.name + "」的格式要求" + how + "，本次改按学术通用红线检查。");
  return text::replace_all(out, "需【上传模板】做\"模板驱动诊断\"才能逐项核对，否则可能漏报。建议补传模板复检。",
                           "需在第①步确认模板要求后做\"模板驱动诊断\"才能逐项核对，否则可能漏报。建议确认后复检。");
}

bool is_legacy_name(const fs::path& path) {
  // Lower-casing lets "A.DOC" count as well. The whole extension is compared, so ".docx" does not
  // match ".doc".
  const std::string ext = text::lower(files::to_utf8(path.extension()));
  return ext == ".doc" || ext == ".wps";
}

std::string converting_status(const fs::path& path) {
  return "正在把「" + files::to_utf8(path.filename()) + "」转换为 .docx（旧格式，可能需要一两分钟）…";
}

// The texts are function-local statics, so the returned reference stays valid after the call. Any
// mode other than "fix" or "both" gets the annotate texts, the same fallback fix_deliveries uses.
const DeliveryText& delivery_text(const std::string& mode) {
  static const DeliveryText annotate{"① 只批注·不改原稿", "选 1 · 只批注·不改原稿",
                                     "仅生成批注副本，不会改动您的原稿论文。", "正在生成批注副本…"};
  // The fixed copy is a new file: the thesis itself is never written.
  static const DeliveryText fix{"② 一键修正·直接改好", "选 2 · 一键修正·直接改好",
                                "将按学校模板要求修正论文格式，另存为一份已修正的论文（原稿不会被改动）。",
                                "正在按学校要求修正论文…"};
  static const DeliveryText both{"③ ①+② 都要", "选 3 · ①+② 都要", "将同时生成批注副本与已修正版两套文件。",
                                 "正在生成批注副本 + 已修正版…"};
  if (mode == "fix") return fix;
  if (mode == "both") return both;
  return annotate;
}

std::string step_status_text(int idx, const std::string& fix_mode) {
  if (idx == 0) return "正在提取学校模板要求…";
  if (idx == 1) return "正在检查论文格式…";
  return delivery_text(fix_mode).running_status;
}

std::string confirm_delivery_message(const std::string& mode) {
  const DeliveryText& t = delivery_text(mode);
  return "第③步即将开始处理，您当前选择的交付方式是——\n\n        【" + t.confirm_title + "】\n\n" + t.confirm_desc +
         "\n\n确定要按此方式继续吗？\n（如需更换，请点「上一步」后重新选择交付方式）";
}

std::string re_export_message(const std::string& mode, const std::set<fs::path>& exported) {
  std::vector<std::pair<std::string, std::string>> rows;
  // Sorting goes by the full path while only the file name is shown, so two files of the same name
  // in different folders both appear, in a stable order.
  for (const auto& p : exported) rows.emplace_back(files::to_utf8(p), files::to_utf8(p.filename()));
  std::sort(rows.begin(), rows.end());
  std::string list;
  for (const auto& r : rows) list += (list.empty() ? "" : "\n") + r.second;
  if (list.empty()) list = "（记录缺失）";
  return "「" + delivery_text(mode).label + "」已导出过，结果已保存：\n" + list +
         "\n\n确定要重新生成并导出（覆盖）吗？\n选「否」则可直接切换其他交付方式继续。";
}

std::string fix_done_status(const std::string& delivery) {
  if (delivery == "annotate") return "批注副本已生成，请点击「保存结果」";
  if (delivery == "both") return "批注副本与已修正版已生成，请点击「保存结果」";
  return "修正完成，请点击「保存结果」";
}

// Returns the box that explains why a step can't start, or nothing when it may. A running step is
// reported before any missing input, and the manual form is demanded only for the first step.
std::optional<Box> run_step_guard(const RunState& s) {
  if (s.running) return Box{"info", "正在处理", "上一步还在处理中，请稍候…"};
  if (s.thesis_paths.empty()) return Box{"error", "缺少输入", "请先选择“待处理论文”（可多选批量导入）。"};
  if (s.step_index == 0 && s.input_mode.get() == "manual" && !s._manual_filled) {
    return Box{"info", "请先填写格式要求",
               "当前为「手动填写格式」模式，请先点「手动填写格式要求」录入格式，再点「① 使用手动格式」。"};
  }
  return std::nullopt;
}

// The order here is the order do_fix works in: for "both", the annotated copy is made before the
// fixed one.
std::vector<std::string> fix_deliveries(const std::string& fix_mode) {
  if (fix_mode == "both") return {"annotate", "fix"};
  return {fix_mode == "fix" ? "fix" : "annotate"};
}

std::string delivery_suffix(const std::string& mode) { return mode == "annotate" ? "_批注副本" : "_已修正"; }

// Builds a sibling's path by putting the tail in place of ".docx": "/a/b.docx" with "_修改明细.xlsx"
// gives "/a/b_修改明细.xlsx". A path without that ending keeps its whole name before the tail.
fs::path beside_doc(const fs::path& doc, const std::string& tail) {
  std::string d = files::to_utf8(doc);
  if (text::ends_with(d, ".docx")) d.resize(d.size() - 5);
  return files::from_utf8(d + tail);
}

namespace {

bool exists_file(const fs::path& p) {
  // The error_code overload makes a path that can't be examined count as absent instead of
  // throwing.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Replaces the fixer's document by the reformatter's, which has the reference list rewritten.
void reformat_refs_of_copy(const FlowEngine& e, const fs::path& doc, std::string& changes,
                           const std::function<void(const std::string&)>& debug) {
  // The scratch file lies in the document's own folder, so the rename below stays on one file
  // system and can put it in place of the document in one step.
  const fs::path scratch = beside_doc(doc, "_ref.docx");
  try {
    e.run_reformat_refs(files::to_utf8(doc), files::to_utf8(scratch));
    if (!exists_file(scratch)) return;  // no reference list: nothing rewritten
    std::error_code ec;
    fs::rename(scratch, doc, ec);
    // When the rename fails, the fixer's document is still in place and remains the result; only
    // the rewritten copy is dropped.
    if (ec) {
      remove_quietly(scratch);
      debug("[参考文献重排跳过] " + ec.message());
      return;
    }
    // Added only after the rename succeeded, so the change text does not claim a rewriting that
    // the document lacks.
    changes += "\n\n> 参考文献已按 GB/T 7714 自动重排。";
  } catch (const std::exception& ex) {
    // Rewriting the references is an extra: a failure is logged and the delivery goes on with the
    // fixer's document.
    remove_quietly(scratch);
    debug(std::string("[参考文献重排跳过] ") + ex.what());
  }
}

}  // namespace

// Reads the count back out of the change text: "已删除上次修正时本程序添加的 12 条说明批注" gives 12. Without that
// sentence, or with a number that can't be converted, the result is 0, so the pattern has to
// follow the wording of the text it reads.
long long removed_comments_in(const std::string& changes) {
  static const re::Regex said(R"(已删除上次修正时本程序添加的 (\d+) 条说明批注)");
  const auto m = said.search(changes);
  return m ? text::to_int(m->group(1)).value_or(0) : 0;
}

// Makes every delivery the mode asks for and returns the outputs keyed by delivery. An exception
// from annotating or fixing leaves the function and ends the whole request, whereas a failed
// reference rewriting or check report is only logged.
std::map<std::string, FixOut> do_fix(const FlowEngine& e, const FixRequest& r,
                                     const std::function<void(const std::string&)>& debug) {
  std::map<std::string, FixOut> outs;
  // The outputs are named after r.src, though the engine reads r.docx; the two can differ.
  const std::string base = files::to_utf8(files::from_utf8(_base_no_ext(r.src)).filename());
  for (const std::string& mode : fix_deliveries(r.fix_mode)) {
    const fs::path folder = files::make_temp_dir("zuk_fix_");
    // The folder is announced before anything is written to it, so its owner can delete it even if
    // the engine throws afterwards.
    if (r.on_temp_dir) r.on_temp_dir(folder);
    const std::string stem = files::to_utf8(folder / files::from_utf8(base + delivery_suffix(mode)));
    FixOut out;
    out.doc = files::from_utf8(stem + ".docx");
    // This path is not kept in FixOut. plan_copy_set derives it again from out.doc with the same
    // tail, so the two tails must stay equal.
    const fs::path xlsx = beside_doc(out.doc, "_修改明细.xlsx");
    std::string changes;
    if (mode == "annotate") {
      changes = e.run_annotate(r.docx, files::to_utf8(out.doc), r.profile, r.author, files::to_utf8(xlsx));
    } else {
      const fs::path rep = files::from_utf8(stem + "_修改报告.docx");
      engine::FixOptions o;
      o.profile_path = r.profile;
      o.report_docx = files::to_utf8(rep);
      o.add_comments = true;
      o.author = r.author;
      o.xlsx_path = files::to_utf8(xlsx);
      changes = e.run_fix_headings(r.docx, files::to_utf8(out.doc), o);
      // Must come before the check below, so that the check report describes the document with its
      // references already rewritten.
      reformat_refs_of_copy(e, out.doc, changes, debug);
      // The fixer's fallback attempt writes no change report.
      if (exists_file(rep)) out.rep = rep;
    }
    debug(changes);
    out.removed_comments = removed_comments_in(changes);
    if (mode == "fix") {
      const fs::path chk = files::from_utf8(stem + "_检查报告.docx");
      try {
        const std::string md = declined_template_report(e.run_check(files::to_utf8(out.doc), r.profile), r.declined_template);
        e.md_to_docx(md, files::to_utf8(chk));
        debug(md);
        // Set only once the report has been written, so a failure above leaves it empty and
        // plan_copy_set skips it.
        out.chk = chk;
      } catch (const std::exception& ex) {
        debug(std::string("[检查报告生成失败，已跳过] ") + ex.what());
      }
    }
    outs[mode] = out;
  }
  return outs;
}

// Adds one delivery's files to the plan without clearing it, so two deliveries can share a plan.
// Companions take their names from the chosen target: "/out/论文.docx" brings "/out/论文_检查报告.docx".
// The source folder is recorded so that protected_targets can refuse a target inside it.
void plan_copy_set(const FixOut& out, const fs::path& dst, ExportPlan& plan) {
  plan.items.push_back({out.doc, dst});
  if (out.rep) plan.items.push_back({*out.rep, beside_doc(dst, "_修改报告.docx")});
  if (out.chk) plan.items.push_back({*out.chk, beside_doc(dst, "_检查报告.docx")});
  const fs::path xlsx = beside_doc(out.doc, "_修改明细.xlsx");
  if (exists_file(xlsx)) plan.items.push_back({xlsx, beside_doc(dst, "_修改明细.xlsx")});
  plan.temp_dirs.insert(out.doc.parent_path());
}

namespace {

fs::path canonical_or_self(const fs::path& p) {
  std::error_code ec;
  // The weak form also resolves a path whose last parts don't exist yet, as is usual for a save
  // target; the strict form would fail there.
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

}  // namespace

// Returns the targets that must not be written: those directly inside one of the plan's temporary
// folders, and those that are one of the input files. Paths are compared in resolved form, so a
// link or ".." doesn't hide a match, but the hits are returned as they were planned.
std::vector<fs::path> protected_targets(const ExportPlan& plan, const std::vector<fs::path>& inputs) {
  std::vector<fs::path> hits;
  std::vector<fs::path> temp;
  for (const auto& d : plan.temp_dirs) temp.push_back(canonical_or_self(d));
  for (const auto& item : plan.items) {
    const fs::path target = canonical_or_self(item.to);
    bool hit = std::any_of(temp.begin(), temp.end(), [&](const fs::path& d) { return target.parent_path() == d; });
    for (const auto& in : inputs) {
      if (in.empty()) continue;
      hit = hit || files::same_file(item.to, in) || target == canonical_or_self(in);
    }
    if (hit) hits.push_back(item.to);
  }
  return hits;
}

std::vector<fs::path> existing_targets(const ExportPlan& plan) {
  std::vector<fs::path> out;
  for (const auto& item : plan.items) {
    std::error_code ec;
    // A target whose state can't be read is left out here, and the copy itself then reports any
    // problem.
    if (fs::exists(item.to, ec)) out.push_back(item.to);
  }
  return out;
}

// Copies in plan order and stops at the first failure. Files copied before it stay where they are,
// and the caller gets the exception instead of the set of saved paths.
std::set<fs::path> copy_planned(const ExportPlan& plan) {
  std::set<fs::path> saved;
  for (const auto& item : plan.items) {
    // As the command line writes an output: into a pipe or a device, through a link to its target.
    try {
      files::copy_to(item.from, item.to);
    } catch (const Error& e) {
      throw Error(std::string(e.what()) + "\n（文件可能正被其他程序打开或没有写入权限）");
    }
    saved.insert(item.to);
  }
  return saved;
}

std::string path_lines(const std::vector<fs::path>& paths) {
  std::string out;
  for (const auto& p : paths) out += (out.empty() ? "" : "\n") + files::to_utf8(p);
  return out;
}

// The text says that nothing was exported, so this has to be asked before copy_planned runs.
std::optional<std::string> read_only_refusal(const std::vector<fs::path>& existing) {
  std::vector<fs::path> locked;
  for (const auto& p : existing)
    if (files::is_read_only(p)) locked.push_back(p);
  if (locked.empty()) return std::nullopt;
  return "以下文件是只读的，不能覆盖（原文件保持不变，本次结果未导出）：\n" + path_lines(locked) +
         "\n\n请取消其只读属性，或换一个文件名或文件夹后再保存。";
}

std::string overwrite_question(const std::string& where, const std::vector<fs::path>& existing) {
  const std::size_t n = existing.size();
  const fs::path folder = n ? existing.front().parent_path() : fs::path();
  // When all files share a folder, it is named once and the list shows bare file names; otherwise
  // each line needs its full path to be clear.
  const bool one_folder =
      std::all_of(existing.begin(), existing.end(), [&](const fs::path& p) { return p.parent_path() == folder; });
  std::string out = where + "已有 " + std::to_string(n) + " 个同名文件";
  if (one_folder) out += "（位于 " + files::to_utf8(folder) + "）";
  out += "：\n";
  for (std::size_t i = 0; i < n && i < OVERWRITE_NAMES; ++i) {
    out += (i ? "\n" : "") + files::to_utf8(one_folder ? existing[i].filename() : existing[i]);
  }
  // The number is the total, not the remainder: with two files more than OVERWRITE_NAMES, it still
  // counts all of them.
  if (n > OVERWRITE_NAMES) out += "\n等 " + std::to_string(n) + " 个文件";
  return out + "\n\n确定要覆盖" + (n == 1 ? "它" : "它们") + "吗？";
}

std::string fix_done_title(const ExportDone& d) { return d.mode == "annotate" ? "批注完成" : "修正完成"; }

std::string fix_done_text(const ExportDone& d) {
  const std::string missing = "（本次未生成，可点“再处理一篇”重试）";
  const auto show = [&](const std::optional<fs::path>& p) { return p ? files::to_utf8(*p) : missing; };
  // The line's own break and the one added when joining together make the blank line under the
  // heading.
  std::vector<std::string> lines{"已为您保存以下文件：\n"};
  if (d.mode == "annotate") {
    // An annotated copy has no change or check report: it is not reported as missing.
    lines.push_back("① 批注副本：" + show(d.annotated));
    if (d.xlsx) lines.push_back("② 批注明细：" + files::to_utf8(*d.xlsx));
  } else {
    int n = 0;
    const auto num = [&n] {
      // Six marks are just enough: "both" with its two detail tables numbers two annotated and
      // four fixed lines. Another numbered line needs another mark, or the index runs past the
      // array.
      static const char* const marks[] = {"①", "②", "③", "④", "⑤", "⑥"};
      return std::string(marks[n++]);
    };
    if (d.mode == "both") {
      lines.push_back(num() + " 批注副本：" + show(d.annotated));
      if (d.xlsx) lines.push_back(num() + " 批注明细：" + files::to_utf8(*d.xlsx));
    }
    lines.push_back(num() + " 修正后论文：" + show(d.fixed));
    lines.push_back(num() + " 修改报告：" + show(d.rep));
    lines.push_back(num() + " 检查报告：" + show(d.chk));
    if (d.fixed_xlsx) lines.push_back(num() + " 修改明细：" + files::to_utf8(*d.fixed_xlsx));
  }
  // A thesis that was the program's own output: what the earlier run explained is no longer commented.
  if (d.removed_comments > 0) lines.push_back("\n" + headings_fix::removed_comments_line(d.removed_comments));
  lines.push_back("\n全程在本机完成，原文件未改动。");
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

namespace {

// "以下结果尚未保存：" with one line per result, or nothing when every result is saved.
std::optional<std::string> unsaved_list(const RunState& s) {
  std::vector<std::string> unsaved;
  if (s._check_unsaved) unsaved.push_back("· 第②步的检查报告");
  for (const auto& [mode, phase] : s._fix_phase) {
    // Only the phase "fixed" counts as made but not yet saved; a delivery in any other phase is
    // not listed.
    if (phase == "fixed") unsaved.push_back("· 第③步的结果（" + delivery_text(mode).label + "）");
  }
  if (unsaved.empty()) return std::nullopt;
  std::string list;
  for (const auto& u : unsaved) list += u + "\n";
  return "以下结果尚未保存：\n" + list;
}

}  // namespace

std::optional<std::string> close_question(const RunState& s, const std::string& progress) {
  // A running step is asked about first, since closing then loses the work in progress as well as
  // finished results. No question at all means the window can close at once.
  if (s.running) {
    return "正在处理中：" + progress +
           "\n\n现在关闭将中止处理，已处理完的结果也不会保存（临时文件会被删除）。\n\n确定要关闭吗？";
  }
  const auto list = unsaved_list(s);
  if (!list) return std::nullopt;
  return *list + "\n现在关闭，这些结果将被删除。\n\n确定要关闭吗？";
}

std::optional<std::string> change_theses_question(const RunState& s) {
  const auto q = drop_results_question(s, DropCause::theses);
  if (!q) return std::nullopt;
  return q->text;
}

std::optional<Question> drop_results_question(const RunState& s, DropCause cause) {
  const auto list = unsaved_list(s);
  if (!list) return std::nullopt;
  // A new thesis keeps step ① (the rules stay); new rules send every step back to ①.
  const char* const rules_tail = "这些结果将被删除，需从第①步重新处理。\n\n";
  // Each cause returns from its own case, and there is no default, so a compiler that checks
  // switches over enums can point out a newly added cause.
  switch (cause) {
    case DropCause::theses:
      return Question{"确认更换论文", *list + "\n换选论文后，这些结果将被删除，第②③步需重新处理。\n\n确定要换选吗？"};
    case DropCause::template_file:
      return Question{"确认更换模板", *list + "\n更换学校模板后，" + rules_tail + "确定要更换吗？"};
    case DropCause::source:
      return Question{"确认更换格式来源", *list + "\n更换格式来源后，" + rules_tail + "确定要更换吗？"};
    case DropCause::clear:
      return Question{"确认清除格式要求", *list + "\n清除已载入的格式要求后，" + rules_tail + "确定要清除吗？"};
    case DropCause::manual_form:
      return Question{"确认改用新的格式要求", *list + "\n改用新填写的格式要求后，" + rules_tail + "确定要改用吗？"};
  }
  return std::nullopt;
}

void RunTemp::add(const fs::path& dir) {
  std::lock_guard<std::mutex> l(mu_);
  // A worker may make a folder after remove_all has run. Since both functions hold the same mutex,
  // a folder is either listed in time to be removed there or deleted here at once.
  if (closed_) {
    files::remove_tree(dir);
    return;
  }
  dirs_.insert(dir);
}

void RunTemp::remove_all() noexcept {
  std::lock_guard<std::mutex> l(mu_);
  closed_ = true;
  // Kept: the program's end removes them again, should a worker have outlived the close.
  for (const auto& d : dirs_) files::remove_tree(d);
}

// Counts one worker as running for as long as the pass lives. The shared pointer keeps the gate
// alive for a worker that outlasts the wait in stop_and_wait.
WorkerGate::Pass::Pass(std::shared_ptr<WorkerGate> gate) : gate_(std::move(gate)) {
  std::lock_guard<std::mutex> l(gate_->mu_);
  ++gate_->running_;
}

// The inner block releases the mutex before the notification, so the woken waiter doesn't run
// straight into a lock still held here.
WorkerGate::Pass::~Pass() {
  {
    std::lock_guard<std::mutex> l(gate_->mu_);
    --gate_->running_;
  }
  gate_->cv_.notify_all();
}

bool WorkerGate::stopping() const {
  std::lock_guard<std::mutex> l(mu_);
  return stopping_;
}

// Raises the stop flag, then waits until no pass is left; false means the limit ran out with
// workers still running. The wait gives up the mutex while it sleeps, which lets workers read
// stopping() and end their passes. The flag is not lowered again.
bool WorkerGate::stop_and_wait(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> l(mu_);
  stopping_ = true;
  return cv_.wait_for(l, limit, [this] { return running_ == 0; });
}

// Forgets the progress and results of the steps but keeps the chosen thesis, template and profile;
// the two wider resets below build on it.
void reset_step_fields(RunState& s) {
  s.step_index = 0;
  s._all_done = false;
  s._errored = false;
  s._check_report_saved.reset();
  s._check_unsaved = false;
  s._fix_outs.clear();
  s._fix_phase.clear();
  s._exported.clear();
  s._results_from.clear();
}

void reset_thesis_steps(RunState& s) {
  // Read before the reset sets the index to 0. An index of 0 stays 0, while 1 and 2 both become 1:
  // a finished first step is kept and the later ones are done again.
  const int step_one_done = std::min(s.step_index, 1);
  reset_step_fields(s);
  s.step_index = step_one_done;
}

// Starts a new run: besides the step results, it drops the chosen files, the manual form and the
// profile's state, and puts the delivery back to "annotate".
void reset_run_fields(RunState& s) {
  reset_step_fields(s);
  s._profile_confirmed = false;
  s._profile_abandoned = false;
  s.thesis_paths.clear();
  s._fix_mode = "annotate";
  s.thesis_path.set("");
  s.template_path.set("");
  s.profile_path.set("");
  s._manual_filled = false;
  s.manual_profile_path.clear();
  // A profile build of the run before the reset must not land in the new run.
  s._reset_generation += 1;
}

}  // namespace dorvane::gui
