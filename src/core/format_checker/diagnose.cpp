#include "core/format_checker/diagnose.hpp"

#include <exception>

#include "base/text.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/parts.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/docxutils/toc.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/format_checker/issues.hpp"
#include "core/format_checker/structural.hpp"
#include "core/format_checker/template_checks.hpp"

namespace dorvane::format_checker {

bool has_profile(const Json& profile) { return profile.is_object() && !profile.empty(); }

namespace {

// The headings a fix made body text because they read as sentences, as its comments in the copy
// name them: the advisor confirms each.
std::vector<Issue> check_demoted_headings(const docxutils::Thesis& t) {
  std::vector<Issue> out;
  std::optional<xml::Document> part = docxutils::_read_zip_xml(t.z, docxutils::comments_part_name(t.z));
  if (!part) return out;
  std::vector<docxutils::CommentRec> list = docxutils::comments_from_xml(part->root());
  std::erase_if(list, [](const docxutils::CommentRec& c) { return !text::contains(c.text, docxutils::DEMOTED_HEADING); });
  if (list.empty()) return out;
  docxutils::read_comment_anchors(list, t.root(), &t.styles);
  for (const docxutils::CommentRec& c : list)
    if (c.anchor_text)
      out.push_back({"低", "标题样式改为正文的段落（读作句子），请确认是否确为正文：「" + text::slice(*c.anchor_text, 0, 20) + "」",
                     true});
  return out;
}

// `structural`: the structural-page findings too (they are not among d.all, so the manual items
// do not need them).
Diagnosis diagnose_thesis(const docxutils::Thesis& t, const Json& profile, bool structural) {
  const docxutils::StylesMap& styles = t.styles;
  Json prof = profile.is_object() ? profile : Json::object();
  docxutils::normalize_heading_styles(prof);
  // One reading of the thesis for every check and the statistics, with the levels the profile
  // maps styles to, as the fix reads it.
  const docxutils::Reading rd = docxutils::read_thesis(t, format_profile::reading_view(prof, styles));
  const docxutils::NodeSet punct_fixable = docxutils::punctuation_targets(rd);

  Diagnosis d;
  d.stats = collect_stats(t.z, rd, &t.lists);
  // The margins of the section that holds the first chapter, for the statistics.
  d.stats.margins = docxutils::section_margins(rd.body_sect());

  const bool templ = has_profile(profile);
  auto append = [&](std::vector<Issue> v) {
    d.all.insert(d.all.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  };
  const Stats& st = d.stats;
  append(check_headings(rd));
  append(check_demoted_headings(t));
  if (!templ) append(check_heading_styles(st));
  append(check_three_line(st.tables));
  if (!templ) {
    append(check_fonts(st.font_c));
    append(check_sizes(st.sz_c));
    append(check_indent(st.body_total, st.body_no_indent));
    append(check_margins(rd.body_sections()));
  }
  append(check_punct(rd, &punct_fixable));
  append(check_references(rd));
  append(check_captions(rd));
  if (structural)
    d.structural = check_structural_pages(rd, st);
  if (templ) append(template_driven_checks(rd, prof, &d.compared));
  sort_issues(d.all);
  return d;
}

}  // namespace

Diagnosis _diagnose(const docxutils::Thesis& t, const Json& profile) { return diagnose_thesis(t, profile, true); }

Diagnosis _diagnose(const std::filesystem::path& path, const Json& profile) {
  return _diagnose(docxutils::load_thesis(path), profile);
}

namespace {

template <class Diagnose>
std::vector<Issue> manual_items(const Diagnose& diagnose, std::ostream* err) {
  try {
    return _split_issues(diagnose().all).manual;
  } catch (const std::exception& e) {
    if (err) *err << "[手动处理项检查跳过] " << e.what() << "\n";
  }
  return {};
}

}  // namespace

std::vector<Issue> collect_manual_items(const docxutils::Thesis& t, const Json& profile, std::ostream* err) {
  return manual_items([&] { return diagnose_thesis(t, profile, false); }, err);
}

std::vector<Issue> collect_manual_items(const std::filesystem::path& path, const Json& profile,
                                        std::ostream* err) {
  return manual_items([&] { return diagnose_thesis(docxutils::load_thesis(path), profile, false); }, err);
}

}  // namespace dorvane::format_checker
