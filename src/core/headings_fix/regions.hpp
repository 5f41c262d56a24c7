#pragma once
// Front matter, body and back matter: the first chapter heading and the reference heading, the
// chapter-keyword lines that stand in a cluster (a hand-typed contents list), the cover paragraphs.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/headings_fix/fix_types.hpp"

namespace dorvane::headings_fix {

inline constexpr const char* CHAP_CAND = "^第[一二三四五六七八九十百千\\d]+[章篇编节]";
inline constexpr int K_CLUSTER = 3;

struct Regions {
  std::optional<size_t> first_chap, ref_start;
};

// Contents lines (TOC residue, TOC styles, TOC fields) and empty paragraphs: never a region start.
bool _region_skip(pugi::xml_node p, const std::string& stripped_text, const docxutils::StylesMap& styles_map,
                  const std::set<std::string>& heading_sids);

// The reference heading follows the checker's rule, so checker and fixer agree on the body region.
Regions find_regions(const std::vector<pugi::xml_node>& paras_list, const NodeSet& tbl_ps,
                     const docxutils::StylesMap& styles_map, const std::set<std::string>& heading_sids,
                     const docxutils::DocFormat* fmt = nullptr);

struct ChapterCluster {
  std::vector<size_t> chap_idx;
  std::set<size_t> demote;
};
ChapterCluster chapter_cluster(const std::vector<pugi::xml_node>& paras_list);

NodeSet cover_paras(const std::vector<pugi::xml_node>& paras_list, std::optional<size_t> first_chap);

}  // namespace dorvane::headings_fix
