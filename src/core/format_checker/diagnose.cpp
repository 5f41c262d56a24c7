#include "core/format_checker/diagnose.hpp"

#include <exception>

#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/sections.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/format_checker/issues.hpp"
#include "core/format_checker/structural.hpp"
#include "core/format_checker/template_checks.hpp"

namespace dorvane::format_checker {

bool has_profile(const Json& profile) { return profile.is_object() && !profile.empty(); }

namespace {

// `structural`: the structural-page findings too (they are not among d.all, so the manual items
// do not need them).
Diagnosis diagnose_thesis(const docxutils::Thesis& t, const Json& profile, bool structural) {
  const docxutils::DocFormat& fmt = t.fmt;
  const docxutils::StylesMap& styles = t.styles;
  StyleContext sc = style_context(fmt.styles_doc ? fmt.styles_doc->root() : pugi::xml_node(), &styles);
  sc.fmt = &fmt;
  const docxutils::SectionIndex sections(xml::child(t.root(), "w:body"));
  sc.sections = &sections;
  const std::vector<docxutils::Paragraph>& paras = t.paras;
  Json prof = profile.is_object() ? profile : Json::object();
  docxutils::normalize_heading_styles(prof);
  const std::set<std::string> heading_sids = format_profile::heading_style_ids(prof, &styles);
  // The regions as the template checks and the fix find them, with the levels the profile maps
  // styles to.
  const docxutils::StyleLevels levels =
      has_profile(profile) ? format_profile::mapped_style_levels(prof, &styles) : docxutils::StyleLevels();
  const docxutils::Regions regions = docxutils::find_regions(paras, fmt, &levels, heading_sids);
  const docxutils::NodeSet punct_fixable =
      docxutils::punctuation_targets(t.root(), styles, fmt, heading_sids, &paras, &regions);

  Diagnosis d;
  d.stats = collect_stats(t.z, t.root(), paras, &t.lists, &regions.ref_lists, &fmt);
  // The margins of the section that holds the body, for every check and the statistics alike.
  d.stats.body_sections = docxutils::body_sections(t.root(), paras, regions);
  d.stats.margins = d.stats.body_sections.empty() ? docxutils::PageMargins()
                                                  : docxutils::section_margins(d.stats.body_sections.front().sect_pr);

  const bool templ = has_profile(profile);
  auto append = [&](std::vector<Issue> v) {
    d.all.insert(d.all.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  };
  const Stats& st = d.stats;
  append(check_headings(paras));
  if (!templ) append(check_heading_styles(st));
  append(check_three_line(st.tables));
  if (!templ) {
    append(check_fonts(st.font_c));
    append(check_sizes(st.sz_c));
    append(check_indent(st.body_total, st.body_no_indent));
    append(check_margins(st.body_sections));
  }
  append(check_punct(paras, &punct_fixable, &fmt, &regions.ref_lists));
  append(check_references(paras, &fmt, &regions.ref_lists));
  append(check_captions(paras, regions));
  if (structural)
    d.structural = check_structural_pages(paras, st, regions.first_chap_fallback ? std::nullopt : regions.first_chap);
  if (templ) append(template_driven_checks(paras, st, prof, &sc, &d.compared));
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
