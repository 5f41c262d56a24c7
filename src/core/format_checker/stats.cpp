#include "core/format_checker/stats.hpp"

#include <unordered_map>

#include <algorithm>
#include <cmath>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/regions.hpp"

namespace dorvane::format_checker {

void Counter::add(std::string_view key, long long n) {
  auto it = index_.find(std::string(key));
  if (it != index_.end()) {
    entries_[it->second].second += n;
    return;
  }
  index_.emplace(std::string(key), entries_.size());
  entries_.emplace_back(std::string(key), n);
}

long long Counter::count(std::string_view key) const {
  auto it = index_.find(std::string(key));
  return it == index_.end() ? 0 : entries_[it->second].second;
}

std::vector<std::pair<std::string, long long>> Counter::most_common(size_t n) const {
  auto sorted = entries_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (sorted.size() > n) sorted.resize(n);
  return sorted;
}

Json Counter::to_json() const {
  Json o = Json::object();
  for (const auto& [k, v] : entries_) o[k] = v;
  return o;
}

Json Stats::to_json() const {
  Json o = Json::object();
  o["font_c"] = font_c.to_json();
  o["sz_c"] = sz_c.to_json();
  o["firstline_c"] = firstline_c.to_json();
  o["heading_builtin"] = heading_builtin;
  o["heading_custom"] = heading_custom;
  o["body_total"] = body_total;
  o["body_no_indent"] = body_no_indent;
  o["margins"] = margins.to_json();
  Json t = Json::array();
  for (const auto& m : tables) t.push_back(m.to_json());
  o["tables"] = std::move(t);
  o["media"] = media;
  o["para_count"] = para_count;
  return o;
}

namespace {

// The first-line indent a paragraph sets itself, in hundredths of a character (the report shows
// every key so): twips, which Word uses where the characters are zero or absent, are counted in
// characters of the paragraph's own text, as the check counts them.
// The width of one character of p's text: its first run's own size where it sets one, else what its
// style gives (the same for every paragraph of the style, so asked once per style).
long long unit_of(const docxutils::Paragraph& p, const docxutils::DocFormat& fmt,
                  std::unordered_map<std::string, long long>& by_style) {
  if (p.rpr.sz.has_value())
    if (auto v = text::to_int(*p.rpr.sz); v && *v > 0) return docxutils::char_twips(*v);
  if (!p.elem) return docxutils::char_twips(std::nullopt);
  const std::string key = p.style.value_or("");
  auto it = by_style.find(key);
  if (it == by_style.end()) it = by_style.emplace(key, docxutils::char_twips(fmt, p.elem)).first;
  return it->second;
}

std::optional<std::string> first_line_value(const docxutils::Paragraph& p, const docxutils::DocFormat& fmt,
                                            std::unordered_map<std::string, long long>& by_style) {
  const auto& ppr = p.pPr;
  const bool chars = ppr.firstLineChars.has_value() && !ppr.firstLineChars->empty();
  if (chars && text::to_int(*ppr.firstLineChars) != 0) return *ppr.firstLineChars;
  if (ppr.firstLine.has_value() && !ppr.firstLine->empty()) {
    const std::optional<long long> tw = text::to_int(*ppr.firstLine);
    if (!tw) return *ppr.firstLine;
    const long long unit = unit_of(p, fmt, by_style);
    return std::to_string(std::llround(static_cast<double>(*tw) * 100 / static_cast<double>(unit > 0 ? unit : 210)));
  }
  if (chars) return *ppr.firstLineChars;
  return std::nullopt;
}

// At an outline level, by its heading style or its own: Word lists the paragraph in a contents
// list it builds, whatever its text.
bool in_heading_style(const docxutils::Paragraph& p, const docxutils::DocFormat* fmt) {
  if (fmt && fmt->has_styles() && p.elem) return docxutils::outline_level(*fmt, p.elem).has_value();
  return p.style && docxutils::heading_style_id_level(*p.style);
}

}  // namespace

Stats collect_stats(const zip::Reader& z, const docxutils::Reading& rd, const docxutils::ElementLists* lists) {
  const pugi::xml_node root = rd.root();
  const std::vector<docxutils::Paragraph>& paras = rd.records();
  const docxutils::DocFormat* const fmt = &rd.format();
  Stats st;
  const std::string r_tag = W + "r", rpr_tag = W + "rPr", fonts_tag = W + "rFonts",
                    sz_tag = W + "sz", ea_attr = W + "eastAsia", val_attr = W + "val";

  std::vector<pugi::xml_node> own_runs;
  if (!lists) own_runs = xml::descendants(root, r_tag);
  for (pugi::xml_node r : lists ? lists->runs : own_runs) {
    pugi::xml_node rpr = xml::child(r, rpr_tag);
    if (!rpr) continue;
    if (pugi::xml_node f = xml::child(rpr, fonts_tag)) {
      if (auto ea = xml::attr_nonempty(f, ea_attr)) st.font_c.add(*ea);
    }
    if (pugi::xml_node sz = xml::child(rpr, sz_tag)) {
      if (auto v = xml::attr_nonempty(sz, val_attr)) st.sz_c.add(*v);
    }
  }

  std::unordered_map<std::string, long long> char_units;  // by paragraph style

  for (size_t i = 0; i < paras.size(); ++i) {
    const auto& p = paras[i];
    if (p.in_toc) continue;
    const std::optional<std::string> fl = first_line_value(p, *fmt, char_units);
    st.firstline_c.add(fl ? *fl : "None");

    const std::string t = text::strip(p.text);
    const std::optional<int> level = rd.heading(i);
    const bool outlined = in_heading_style(p, fmt);
    const bool is_heading = level.has_value() || outlined;
    const bool in_refs = rd.past_body_or_in_list(i);
    // An empty line in a heading style shows no heading, and no contents list shows it.
    // What the file holds: a paragraph in Word's own heading style or in another at an outline
    // level; a title the reading finds typed in the body's style is no style's.
    if (outlined && !t.empty()) {
      ++st.heading_outline;
      const bool builtin = p.style && (fmt->has_styles() ? docxutils::is_builtin_heading_style(*fmt, *p.style)
                                                         : docxutils::heading_style_id_level(*p.style).has_value());
      ++(builtin ? st.heading_builtin : st.heading_custom);
    } else if (level) {
      ++st.heading_custom;
      ++st.heading_text_only;
    }
    if (!is_heading && !in_refs && !p.in_table) {
      ++st.body_total;
      if (!fl) ++st.body_no_indent;
    }
  }

  st.margins = docxutils::margins(root);
  st.tables = lists ? docxutils::tables(lists->tables) : docxutils::tables(root);
  for (const auto& name : z.names()) {
    if (text::starts_with(name, "word/media/") && !text::ends_with(name, "/")) ++st.media;
  }
  st.para_count = static_cast<long long>(paras.size());
  return st;
}

}  // namespace dorvane::format_checker
