/*
 * Splits a document's paragraph list by position: where the first chapter starts, where the
 * references start, which chapter lines stand close together and which paragraphs belong to the
 * cover. find_regions strips the texts once, then makes a strict pass for a chapter heading and a
 * looser one if that finds none. The reference heading is picked from the format checker's records
 * and mapped back to a list index. All results are indices into, or nodes of, the caller's list,
 * so the indices hold only while its order stays the same.
 */
#include "core/headings_fix/regions.hpp"

#include <unordered_map>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/format_checker/stats.hpp"
#include "core/headings_fix/toc_style.hpp"

namespace dorvane::headings_fix {

bool _region_skip(pugi::xml_node p, const std::string& t, const docxutils::StylesMap& styles_map,
                  const std::set<std::string>& heading_sids) {
  return t.empty() || docxutils::is_toc_residue(t) || _is_toc_style(_cur_style_ref(p), &styles_map, &heading_sids) ||
         _para_has_toc_field(p);
}

// Either index stays empty when nothing qualifies. A null fmt turns the outline-level test off.
Regions find_regions(const std::vector<pugi::xml_node>& paras_list, const NodeSet& tbl_ps,
                     const docxutils::StylesMap& styles_map, const std::set<std::string>& heading_sids,
                     const docxutils::DocFormat* fmt) {
  static const re::Regex chapter_kw("^第[一二三四五六七八九十百千\\d]+[章篇编]");
  static const re::Regex multi_num(R"(^\d+\.\d+)");
  static const re::Regex single_num(R"(^\d{1,3}[.\s、：:（(\t])");
  static const re::Regex cn_ord("^[一二三四五六七八九十百千]+、");
  Regions r;
  std::vector<std::string> texts;
  texts.reserve(paras_list.size());
  for (pugi::xml_node p : paras_list) texts.push_back(text::strip(_text_of(p)));

  for (size_t i = 0; i < paras_list.size() && !r.first_chap; ++i) {
    const std::string& t = texts[i];
    if (_region_skip(paras_list[i], t, styles_map, heading_sids)) continue;
    // A chapter heading whose number comes from automatic numbering is known by its outline level.
    const bool styled = fmt && !tbl_ps.count(paras_list[i]) && docxutils::outline_level(*fmt, paras_list[i]) == 1 &&
                        !docxutils::is_front_matter_title(t);
    // An empty level also compares unequal to 1, so text not detected as a heading is passed over.
    if (!styled && docxutils::detect_heading(t).level != 1) continue;
    // A styled heading may have no number in its text; any other must start with one of the four
    // number forms.
    const bool flag = styled || chapter_kw.match(t) || multi_num.match(t) || single_num.match(t) || cn_ord.match(t);
    if (flag && !docxutils::_looks_like_body_despite_heading_style(t)) r.first_chap = i;
  }

  // The checker's own rule over the checker's own records, so both name the same heading.
  if (!paras_list.empty()) {
    pugi::xml_node top = paras_list.front();
    while (top.parent() && top.parent().type() != pugi::node_document) top = top.parent();
    const std::vector<docxutils::Paragraph> recs = docxutils::paragraphs(top, &styles_map);
    if (auto k = format_checker::find_ref_start(recs)) {
      // Record positions need not equal positions in paras_list, so the heading is looked up by
      // node; one outside the list leaves ref_start empty.
      std::unordered_map<pugi::xml_node, size_t, NodeHash> pos;
      for (size_t i = 0; i < paras_list.size(); ++i) pos.emplace(paras_list[i], i);
      auto it = pos.find(recs[*k].elem);
      if (it != pos.end()) r.ref_start = it->second;
    }
  }

  if (!r.first_chap) {
    for (size_t i = 0; i < paras_list.size(); ++i) {
      pugi::xml_node p = paras_list[i];
      if (tbl_ps.count(p)) continue;
      const std::string& t = texts[i];
      if (_region_skip(p, t, styles_map, heading_sids) || docxutils::is_structural_title(t)) continue;
      const auto lv = docxutils::detect_heading(t).level;
      // Length alone is enough here, so a long plain paragraph can start the body.
      if ((lv && *lv >= 1 && *lv <= 4) || text::length(t) >= 20) {
        r.first_chap = i;
        break;
      }
    }
  }
  return r;
}

// One close neighbour is enough: candidates at 10, 13 and 16 are all demoted, while 10 and 14 are
// 4 apart and both stay.
ChapterCluster chapter_cluster(const std::vector<pugi::xml_node>& paras_list) {
  static const re::Regex cand(CHAP_CAND);
  ChapterCluster c;
  for (size_t i = 0; i < paras_list.size(); ++i)
    if (cand.match(text::strip(_text_of(paras_list[i])))) c.chap_idx.push_back(i);
  for (size_t k = 0; k < c.chap_idx.size(); ++k) {
    // Indices ascend, so the unsigned differences cannot wrap.
    const bool near_prev = k > 0 && c.chap_idx[k] - c.chap_idx[k - 1] <= static_cast<size_t>(K_CLUSTER);
    const bool near_next =
        k + 1 < c.chap_idx.size() && c.chap_idx[k + 1] - c.chap_idx[k] <= static_cast<size_t>(K_CLUSTER);
    if (near_prev || near_next) c.demote.insert(c.chap_idx[k]);
  }
  return c;
}

// The chapter paragraph itself is included: index 2 gives three paragraphs.
NodeSet cover_paras(const std::vector<pugi::xml_node>& paras_list, std::optional<size_t> first_chap) {
  NodeSet out;
  if (!first_chap) return out;
  for (size_t i = 0; i <= *first_chap && i < paras_list.size(); ++i) out.insert(paras_list[i]);
  return out;
}

}  // namespace dorvane::headings_fix
