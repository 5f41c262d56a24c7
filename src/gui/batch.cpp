/*
 * Takes a group of theses through one check or fix run, then gets the results out of the batch
 * folder. run_batch normalises the inputs, calls the FlowEngine steps for one thesis after another
 * and gathers rows and issue categories in a BatchOutcome, which write_batch_workbooks turns into
 * two Excel files. The export functions work on the finished folder: batch_destination_refusal and
 * batch_existing_targets belong before move_dir_contents, since the move replaces namesakes
 * without asking. Labels, titles and workbook names come from small functions of the request, so
 * that rows, workbooks and messages agree.
 */
#include "gui/batch.hpp"

#include <algorithm>
#include <set>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "core/group_report/group_report.hpp"
#include "core/xlsx_report/xlsx_report.hpp"

namespace dorvane::gui {

namespace {

std::string name_of(const fs::path& p) { return files::to_utf8(p.filename()); }

// weakly_canonical resolves the part of the path that exists and keeps the rest, so a folder not
// created yet can be compared as well. On an error the path is only tidied as text, which leaves
// links in it unresolved.
fs::path canonical_or_self(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

// symlink_status looks at the entry itself, so a link to a file does not count as plain. An error
// gives a status that is not a regular file, hence false.
bool is_plain_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// The plain files of a folder by name, so moves and questions follow one order.
std::vector<fs::path> plain_files(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  // Errors end the loop through ec instead of throwing: a folder that cannot be opened gives an
  // empty list, and a failure midway keeps the names read so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_plain_file(it->path())) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Two values are matched; whatever else comes in, "annotate" as well as an empty string, gets the
// label of the annotated copy.
std::string batch_delivery_label(const std::string& fix_mode) {
  if (fix_mode == "fix") return "一键修正";
  if (fix_mode == "both") return "批注副本 + 已修正";
  return "生成批注副本";
}

// A check batch ignores fix_mode: mode "check" with fix_mode "both" still gives 格式检查.
std::string batch_mode_label(const BatchRequest& r) {
  return r.mode == "check" ? "格式检查" : batch_delivery_label(r.fix_mode);
}

// Blanks alone count as no author: "  王老师 " signs as 王老师, while "   " falls back to the default.
std::string batch_signature(const std::string& author) {
  const std::string a = text::strip(author);
  return a.empty() ? "Dorvane·导师版" : a;
}

std::vector<std::string> batch_bases(const std::vector<fs::path>& theses) {
  std::vector<std::string> out;
  std::set<std::string> taken;  // lower-cased: Windows file names ignore letter case
  for (const auto& p : theses) {
    const std::string base = files::to_utf8(p.stem());
    std::string ext = files::to_utf8(p.extension());
    if (!ext.empty()) ext.erase(0, 1);
    std::string pick = base;
    // The extension is tried before a number, as it tells the reader which file the output belongs
    // to. A thesis without an extension goes straight to the numbers.
    if (taken.count(text::lower(pick)) && !ext.empty()) pick = base + "_" + ext;
    // The loop tests pick first, so it does nothing when the name is already free. After 论文.doc
    // and 论文.docx, a third 论文.DOCX finds 论文_DOCX taken once lower-cased and becomes 论文_2.
    for (int n = 2; taken.count(text::lower(pick)); ++n) pick = base + "_" + std::to_string(n);
    // The final name is recorded, not the base, so that a later file really called 论文_docx.docx
    // sees the clash and becomes 论文_docx_docx.
    taken.insert(text::lower(pick));
    out.push_back(pick);
  }
  return out;
}

// The five headers follow the order of the five texts in each row run_batch pushes; a change here
// needs the same change in those rows.
const std::vector<report_docx::Column> BATCH_COLUMNS{
    {"序号", 600}, {"原文件名", 2600}, {"交付方式", 1400}, {"输出文件", 2400}, {"说明", 2600}};

BatchOutcome run_batch(const FlowEngine& e, const BatchRequest& r, engine::ConvJob& job, const BatchHooks& hooks) {
  BatchOutcome o;
  const std::string label = batch_mode_label(r);
  const std::vector<std::string> bases = batch_bases(r.theses);
  const std::size_t total = r.theses.size();
  // The hooks may be left empty, so each one is tested before its call.
  const auto debug = [&](const std::string& t) {
    if (hooks.debug) hooks.debug(t);
  };
  // Every input is normalised before the first step: LibreOffice starts once for all legacy theses.
  std::vector<engine::NormalizedInput> prepared;
  if (e.normalize_inputs) {
    std::vector<std::string> srcs;
    for (const fs::path& t : r.theses) srcs.push_back(files::to_utf8(t));
    const auto legacy = std::count_if(r.theses.begin(), r.theses.end(), [](const fs::path& t) { return is_legacy_name(t); });
    if (legacy > 0 && hooks.status) {
      hooks.status("正在把 " + std::to_string(legacy) + " 篇旧格式论文（.doc / .wps）转换为 .docx，可能需要几分钟…");
    }
    // Results are matched to the theses by index, so their order must be that of srcs. An
    // exception from this call is not caught here and ends the batch before its first row.
    prepared = e.normalize_inputs(srcs, job);
  }
  for (std::size_t i = 0; i < total; ++i) {
    // The stop is tested between theses, outside the try blocks below, so BatchStopped leaves
    // run_batch instead of becoming a failure row. The outcome gathered so far goes with it.
    if (hooks.stopped && hooks.stopped()) throw BatchStopped();
    const fs::path& thesis = r.theses[i];
    const std::string no = std::to_string(i + 1), name = name_of(thesis), src = files::to_utf8(thesis);
    if (hooks.status) hooks.status("正在处理第 " + no + "/" + std::to_string(total) + " 篇：" + name);
    const auto fail_row = [&](const std::string& why) {
      o.rows.push_back({no, name, label, "（处理失败）", "错误：" + why});
    };
    engine::Normalized norm;
    // Without normalize_inputs, prepared is empty and each thesis is normalised alone. In both
    // branches a failure gives one row and skips the rest of the loop body, so that thesis adds no
    // categories.
    if (i < prepared.size()) {
      if (!prepared[i].normalized) {
        fail_row(prepared[i].error);
        continue;
      }
      norm = *prepared[i].normalized;
    } else {
      try {
        norm = e.normalize_input(src, job);
      } catch (const std::exception& ex) {
        fail_row(ex.what());
        continue;
      }
    }
    if (norm.note && !norm.note->empty()) debug(*norm.note);
    // bases[i] replaces the thesis's own stem because theses from different folders may share a
    // name, and their outputs would overwrite each other in out_dir.
    const std::string stem = files::to_utf8(r.out_dir / files::from_utf8(bases[i]));
    std::optional<std::string> report;
    try {
      if (r.mode == "check") {
        const std::string out = stem + "_格式检查报告.docx";
        // report is set before the document is written: if md_to_docx throws, the row says failed
        // but the issues found still reach the group statistics below.
        report = declined_template_report(e.run_check(norm.docx_path, r.profile), r.declined_template);
        e.md_to_docx(*report, out);
        o.rows.push_back({no, name, "格式检查", "检查报告：" + name_of(files::from_utf8(out)), "检查报告已生成"});
      } else {
        // A row is pushed once its delivery has been made. With "both", a fix that fails after the
        // annotated copy leaves the first row standing and adds a failure row with the same
        // number.
        for (const std::string& d : fix_deliveries(r.fix_mode)) {
          const std::string doc = stem + delivery_suffix(d) + ".docx";
          const std::string xlsx = stem + delivery_suffix(d) + "_修改明细.xlsx";
          std::string shown;
          if (d == "annotate") {
            e.run_annotate(norm.docx_path, doc, r.profile, r.author, xlsx);
            shown = "批注副本：";
          } else {
            engine::FixOptions fo;
            fo.profile_path = r.profile;
            fo.report_docx = stem + delivery_suffix(d) + "_修改报告.docx";
            fo.add_comments = true;
            fo.author = r.author;
            fo.xlsx_path = xlsx;
            e.run_fix_headings(norm.docx_path, doc, fo);
            // The check report of the corrected copy is an extra: its failure goes to the debug
            // log, and the row still reports the correction that succeeded.
            try {
              e.md_to_docx(declined_template_report(e.run_check(doc, r.profile), r.declined_template),
                           stem + delivery_suffix(d) + "_检查报告.docx");
            } catch (const std::exception& ex) {
              debug(std::string("[批量检查报告失败] ") + ex.what());
            }
            shown = "修正稿：";
          }
          o.rows.push_back({no, name, label, shown + name_of(files::from_utf8(doc)),
                            "明细见 " + name_of(files::from_utf8(xlsx))});
        }
      }
    } catch (const std::exception& ex) {
      debug("[批量处理失败] " + src + " → " + ex.what());
      fail_row(ex.what());
    }
    // Statistics have their own try so that a failure here cannot add a failure row to a thesis
    // whose outputs exist. A check batch reuses its report; a fix batch runs a check, even after a
    // failed delivery.
    try {
      // The group statistics describe the theses as handed in, not the copies made of them.
      if (r.mode != "check") report = e.run_check(norm.docx_path, r.profile);
      std::vector<std::string> cats;
      for (const auto& issue : group_report::extract_issues_from_markdown(report.value_or("")))
        cats.push_back(group_report::classify_issue(issue));
      // A thesis without issues, or one whose check threw, gets no entry at all.
      if (!cats.empty()) o.categories.emplace_back(name, std::move(cats));
    } catch (const std::exception& ex) {
      debug(std::string("[全组共性问题采集失败，已跳过] ") + ex.what());
    }
  }
  return o;
}

// batch_done_text spells the fix-mode names of both workbooks again and compares them exactly; a
// name changed in one place alone would vanish from that message.
std::string batch_details_name(const BatchRequest& r) {
  return r.mode == "check" ? "汇总_检查明细.xlsx" : "汇总_修改明细.xlsx";
}

std::string batch_group_name(const BatchRequest& r) {
  return r.mode == "check" ? "汇总_检查_全组共性问题.xlsx" : "汇总_修改_全组共性问题.xlsx";
}

std::string batch_details_title(const BatchRequest& r) {
  return (r.mode == "check" ? "批量检查汇总（" : "批量处理汇总（") + batch_signature(r.author) + "）";
}

std::vector<std::string> batch_summary_lines(const BatchRequest& r) {
  const bool check = r.mode == "check";
  return {std::string("批量") + (check ? "检查" : "处理") + "模式：" + batch_mode_label(r),
          "共 " + std::to_string(r.theses.size()) + " 篇，署名：" + batch_signature(r.author),
          check ? "每篇的检查报告已生成于本文件夹" : "每篇的逐条修改/批注明细见同名 _修改明细.xlsx"};
}

void write_batch_workbooks(const BatchRequest& r, const BatchOutcome& o,
                           const std::function<void(const std::string&)>& debug) {
  // The two workbooks fail independently: an error in the first must not keep the second from
  // being written. debug is called without a test, so it has to be callable.
  try {
    xlsx_report::write_change_report_xlsx(r.out_dir / files::from_utf8(batch_details_name(r)), batch_details_title(r),
                                          batch_summary_lines(r), BATCH_COLUMNS, o.rows);
  } catch (const std::exception& ex) {
    debug(std::string("[汇总 Excel 生成失败] ") + ex.what());
  }
  try {
    // The count passed is that of the whole request, including theses that failed or had no
    // issues, not the number of entries in categories.
    const group_report::Aggregate g =
        group_report::aggregate(o.categories, static_cast<long long>(r.theses.size()));
    std::vector<report_docx::Column> cols;
    for (const auto& c : g.columns) cols.emplace_back(c.header, c.width);
    xlsx_report::write_change_report_xlsx(r.out_dir / files::from_utf8(batch_group_name(r)),
                                          "全组共性问题总表（" + batch_signature(r.author) + "）", g.summary, cols,
                                          g.rows);
  } catch (const std::exception& ex) {
    debug(std::string("[全组共性问题总表生成失败] ") + ex.what());
  }
}

std::optional<std::string> batch_destination_refusal(const fs::path& dst, const fs::path& batch_dir,
                                                     const std::vector<fs::path>& inputs) {
  const fs::path d = canonical_or_self(dst), b = canonical_or_self(batch_dir);
  // Paths are compared component by component, not as text. With /t/batch as the batch folder,
  // /t/batch/sub uses up all of b and is refused, while /t/batchx differs in its last component
  // and passes.
  const auto [bi, di] = std::mismatch(b.begin(), b.end(), d.begin(), d.end());
  if (bi == b.end()) {
    return "所选文件夹就是本次结果的临时文件夹（或在其中），导出后它会被删除：\n" + files::to_utf8(dst) +
           "\n\n请换一个文件夹。";
  }
  std::vector<fs::path> hits;
  for (const auto& f : plain_files(batch_dir)) {
    const fs::path target = dst / f.filename();
    for (const auto& in : inputs) {
      // An empty entry names no file and cannot be hit by a result.
      if (in.empty()) continue;
      if (files::same_file(target, in) || canonical_or_self(target) == canonical_or_self(in)) {
        hits.push_back(target);
        // One matching input is enough; going on could list the same target twice.
        break;
      }
    }
  }
  if (hits.empty()) return std::nullopt;
  return "以下位置是待处理论文或学校模板，不能用来保存（原文件不会被覆盖）：\n" + path_lines(hits) +
         "\n\n请换一个文件夹。";
}

std::vector<fs::path> batch_existing_targets(const fs::path& batch_dir, const fs::path& dst) {
  std::vector<fs::path> out;
  for (const auto& f : plain_files(batch_dir)) {
    std::error_code ec;
    // symlink_status also reports a link whose target is missing, so such a name is listed as
    // taken too.
    if (fs::exists(fs::symlink_status(dst / f.filename(), ec))) out.push_back(dst / f.filename());
  }
  return out;
}

void move_dir_contents(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (ec) throw Error("无法创建文件夹：" + files::to_utf8(dst) + "\n（" + ec.message() + "）");
  // plain_files returns a finished list, so moving files out of src does not disturb a running
  // directory iteration.
  for (const auto& f : plain_files(src)) {
    const fs::path to = dst / f.filename();
    // As the command line writes an output: into a pipe or a device, through a link to its target.
    try {
      files::move_to(f, to);
    } catch (const Error& e) {
      // The original message, which tells what failed, is kept in front and the likely cause is
      // added for the user.
      throw Error(std::string(e.what()) + "\n（文件可能正被其他程序打开或没有写入权限）");
    }
  }
}

std::string batch_check_done_text(const fs::path& folder, std::size_t n) {
  return "已批量检查 " + std::to_string(n) + " 篇论文，每篇的格式检查报告（_格式检查报告.docx）已保存在：\n" +
         files::to_utf8(folder) + "\n\n" +
         "另含一份「汇总_检查明细.xlsx」（逐篇结果）与「汇总_检查_全组共性问题.xlsx」（共性问题汇总，便于导师组会一句话汇报）。\n\n" +
         "如需按学校要求进一步修正，请在「交付方式」中选一种，再点右下角的主按钮。";
}

// The text is built from the names really saved, so a kind that failed for the whole group is not
// promised. Table order, not the order of saved, decides the order in the sentence, and an empty
// list drops its sentence.
std::string batch_done_text(const fs::path& folder, std::size_t n, const std::vector<std::string>& saved) {
  // Each kind by the ending of its name, in the order a reader goes through them.
  static const std::pair<const char*, const char*> per_thesis[] = {
      {"_批注副本.docx", "批注副本（_批注副本.docx）"},
      {"_批注副本_修改明细.xlsx", "批注明细（_批注副本_修改明细.xlsx）"},
      {"_已修正.docx", "修正稿（_已修正.docx）"},
      {"_已修正_修改明细.xlsx", "修改明细（_已修正_修改明细.xlsx）"},
      {"_已修正_修改报告.docx", "修改报告（_已修正_修改报告.docx）"},
      {"_已修正_检查报告.docx", "修正稿的检查报告（_已修正_检查报告.docx）"},
  };
  static const std::pair<const char*, const char*> group[] = {
      {"汇总_修改明细.xlsx", "「汇总_修改明细.xlsx」（逐篇结果）"},
      {"汇总_修改_全组共性问题.xlsx", "「汇总_修改_全组共性问题.xlsx」（全组共性问题）"},
  };
  const auto any = [&](const auto& pred) { return std::any_of(saved.begin(), saved.end(), pred); };
  std::vector<std::string> kinds, totals;
  for (const auto& kind : per_thesis) {
    const std::string tail = kind.first;
    // Names beginning with 汇总_ are left to the second table, which compares whole names instead of
    // endings.
    if (any([&](const std::string& f) { return !text::starts_with(f, "汇总_") && text::ends_with(f, tail); })) {
      kinds.push_back(kind.second);
    }
  }
  for (const auto& kind : group) {
    const std::string name = kind.first;
    if (any([&](const std::string& f) { return f == name; })) totals.push_back(kind.second);
  }
  std::string out = "已批量处理 " + std::to_string(n) + " 篇论文，结果保存在：\n" + files::to_utf8(folder) + "\n\n";
  if (!kinds.empty()) out += "每篇生成：" + text::join(kinds, "、") + "；\n";
  if (!totals.empty()) out += "另含" + text::join(totals, "与") + "。\n";
  return out + "\n全程在本机完成，原文件未改动。";
}

// check selects the button caption quoted in the message, which has to match the one the window
// shows for that step.
std::string batch_cancel_text(bool check) {
  // Where the results wait is the program's business: a temporary folder is no place to fetch them.
  return std::string("未选择保存位置，本次结果尚未导出。\n如需导出，请点「") + (check ? "保存检查报告" : "保存结果") +
         "」重新选择保存位置。";
}

}  // namespace dorvane::gui
