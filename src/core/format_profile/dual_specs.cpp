#include "core/format_profile/dual_specs.hpp"

#include <string>
#include <vector>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/toc.hpp"
#include "core/format_profile/readers.hpp"

namespace dorvane::format_profile {

namespace {

using docxutils::classify_structural_title;
using docxutils::is_reference_heading;

bool missing(const Json& cats, const std::string& key) {
  auto it = cats.find(key);
  return it == cats.end() || !json::truthy(*it);
}

bool is_struct_cat(const std::string& cat) {
  for (auto c : _STRUCT_CATS)
    if (cat == c) return true;
  return false;
}

bool has_element_child(pugi::xml_node n) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return true;
  return false;
}

void store_if_nonempty(Json& cats, const std::string& key, Json spec) {
  if (!spec.empty()) cats[key] = std::move(spec);
}

}  // namespace

void _extract_structural_dual_specs(const docxutils::Reading& rd, Json& cats) {
  static const re::Regex ref_entry(R"(^\[\d+\])");
  const pugi::xml_node root = rd.root();
  if (!root || !has_element_child(root)) return;
  if (!cats.is_object()) cats = Json::object();
  const docxutils::StylesMap* const styles = &rd.style_map();

  const std::vector<pugi::xml_node>& paras = rd.nodes();
  std::vector<std::string> texts;
  texts.reserve(paras.size());
  for (const docxutils::Paragraph& p : rd.records()) texts.push_back(text::strip(p.text));

  // The reference headings are those the checker and the fixer take: a section of the body about
  // references is none.
  const std::vector<docxutils::ReferenceList>& lists = rd.regions().ref_lists;
  auto list_under = [&](size_t i) -> const docxutils::ReferenceList* {
    for (const docxutils::ReferenceList& l : lists)
      if (l.heading == i) return &l;
    return nullptr;
  };
  // The structural pages are the reading's (Reading::pages), in document order: the title of each
  // kind's first page and the first paragraph of text under it sample that kind's look.
  const std::vector<docxutils::StructuralSection>& pages = rd.pages();
  auto next_page = pages.begin();

  bool seen_en_abstract = false;
  for (size_t i = 0; i < paras.size(); ++i) {
    const docxutils::StructuralSection* page = next_page != pages.end() && next_page->title == i ? &*next_page++ : nullptr;
    const std::string& t = texts[i];
    if (t.empty()) continue;
    // A contents entry carries the contents page's look, not that of the title it names.
    if (rd.contents_line(i)) continue;

    const docxutils::ReferenceList* list = list_under(i);
    if (is_reference_heading(t) && text::length(t) <= 24 && (lists.empty() || list)) {
      if (missing(cats, "reference_heading"))
        store_if_nonempty(cats, "reference_heading", _para_xml_spec(paras[i], styles));
      // The sample is the list's first typed entry, in the list as checker and fixer read it: a
      // publication list under 「攻读……期间」 has entries of its own. A Word-numbered entry's indent
      // is its list's, no sample of the entries' look.
      if (missing(cats, "reference") && list) {
        for (size_t j : list->entries()) {
          if (_is_hint_para(paras[j]) || !ref_entry.match(texts[j])) continue;
          store_if_nonempty(cats, "reference", _para_xml_spec(paras[j], styles));
          break;
        }
      }
      continue;
    }

    if (!page) continue;
    if (page->cat == "en_abstract") seen_en_abstract = true;
    if (!is_struct_cat(page->cat)) continue;
    const std::string title_key = page->cat + "_title";
    if (missing(cats, title_key)) store_if_nonempty(cats, title_key, _para_xml_spec(paras[i], styles));

    if (missing(cats, page->cat)) {
      const bool abstract = page->cat == "abstract" || page->cat == "en_abstract";
      for (size_t j = i + 1; j < paras.size(); ++j) {
        const std::string& u = texts[j];
        if (u.empty() || _is_hint_para(paras[j])) continue;
        if (abstract) {
          const Json spec = _para_xml_spec(paras[j], styles);
          if (docxutils::is_title_block_line(u, json::string_at(spec, "align").value_or(""))) continue;
        }
        // A sub-heading of the page (「期刊论文」 in a style with an outline level) is no sample of its text.
        if (classify_structural_title(u, seen_en_abstract) || is_reference_heading(u) ||
            rd.heading(j) || docxutils::is_back_matter_title(u))
          continue;
        store_if_nonempty(cats, page->cat, _para_xml_spec(paras[j], styles));
        break;
      }
    }
  }
}

}  // namespace dorvane::format_profile
