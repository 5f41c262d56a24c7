#include "core/headings_fix/cli.hpp"

#include <optional>

#include "base/cli.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/format_profile/summary.hpp"
#include "core/headings_fix/change_list.hpp"
#include "core/headings_fix/fix.hpp"
#include "core/headings_fix/report_data.hpp"
#include "core/xlsx_report/xlsx_report.hpp"

namespace dorvane::headings_fix {

int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  const cli::Args args = cli::parse(argv, {"headings-fix", {"--no-comments", "--no-modify"},
                                           {"--author", "--profile", "--report", "--xlsx"}, 2});
  if (args.help || args.operands.size() < 2 || !args.missing_value.empty()) {
    out << USAGE << "\n";
    return args.help ? 0 : 1;
  }
  const std::string& src = args.operands[0];
  const std::string& dst = args.operands[1];
  const bool add_comments = !args.has("--no-comments");
  FixContext fx;
  fx.modify = !args.has("--no-modify");
  fx.add_comments = add_comments;
  const auto author = args.value("--author");
  const auto profile_path = args.value("--profile");
  const auto report_path = args.value("--report");
  const auto xlsx_path = args.value("--xlsx");
  const auto src_path = files::from_utf8(src);
  const auto dst_path = files::from_utf8(dst);
  const bool want_report = report_path.has_value();
  const bool want_xlsx = xlsx_path.has_value();
  const auto rep_path = want_report ? files::from_utf8(*report_path) : std::filesystem::path();
  const auto xl_path = want_xlsx ? files::from_utf8(*xlsx_path) : std::filesystem::path();
  // Checked before anything is read or written: no output may replace an input or another output.
  std::vector<std::filesystem::path> inputs{src_path};
  if (profile_path) inputs.push_back(files::from_utf8(*profile_path));
  files::check_output_paths(inputs, {dst_path, rep_path, xl_path});

  Json profile;
  if (profile_path) profile = format_profile::read_profile_file(files::from_utf8(*profile_path));
  if (author) fx.author = *author;

  // Every output goes to a temporary name and all are renamed at the end: a run that fails
  // halfway leaves none of them behind.
  files::StagedOutputs staged;
  std::string listing;
  // The writers below are given temporary names: what they say of one is said of its output.
  try {
    const auto dst_tmp = staged.stage(dst_path);
    // One read: the fix turns the thesis into its corrected copy, which the report's diagnosis reads.
    // The tree and its records go before the reports are built, which need neither.
    FixResult res;
    std::vector<ManualItem> manual;
    {
      docxutils::Thesis thesis = docxutils::load_thesis(src_path);
      res = fix(thesis, src_path, dst_tmp, profile, fx, err);
      try {
        for (const auto& i : format_checker::collect_manual_items(thesis, profile, &err))
          manual.emplace_back(i.sev, i.msg);
      } catch (const std::exception& e) {
        err << "[手动处理项检查跳过] " << e.what() << "\n";
        manual.clear();
      }
    }
    listing = _render(res.applied, res.low_conf, res.skipped_residue, res.style_info, dst, manual);
    if (json::truthy(profile)) {
      try {
        listing = format_profile::profile_summary_block(profile) + listing;
      } catch (const std::exception&) {
      }
    }
    if (want_report)
      _build_change_docx(res.applied, res.low_conf, res.skipped_residue, res.style_info, staged.stage(rep_path, true),
                         manual);
    if (want_xlsx) {
      ReportData d = _build_report_data(res.applied, res.low_conf, res.skipped_residue, res.style_info, manual);
      xlsx_report::write_change_report_xlsx(staged.stage(xl_path, true), REPORT_TITLE, d.summary, d.columns, d.rows);
    }
    staged.commit();
  } catch (const Error& e) {
    throw Error(staged.shown_as_destinations(e.what()));
  }

  // Printed once every output is in place: the change list says the copy was written.
  out << listing << "\n";
  if (want_report) out << "\n[已生成修改明细报告] " << *report_path << "\n";
  if (want_xlsx) out << "\n[已生成 Excel 修改明细] " << *xlsx_path << "\n";
  return 0;
}

}  // namespace dorvane::headings_fix
