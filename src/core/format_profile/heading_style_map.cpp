#include "core/format_profile/heading_style_map.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/heuristics.hpp"

namespace dorvane::format_profile {

namespace {

using docxutils::StyleRecord;

std::string name_of(const StyleRecord* info) {
  return info && info->name ? *info->name : std::string();
}

// A long table of contents repeats every heading; its styles must not outvote the real ones.
bool is_toc_style(std::string_view sid, const std::string& name) {
  const std::string lname = text::lower(name);
  const std::string lid = text::lower(sid);
  return text::contains(lname, "toc") || text::contains(name, "目录") || text::starts_with(lid, "toc") ||
         text::starts_with(lid, "contents");
}

// Counts per style id, remembering first-counted order for ties.
struct Counter {
  std::vector<std::pair<std::string, int>> items;
  void add(const std::string& sid) {
    for (auto& [id, n] : items)
      if (id == sid) {
        ++n;
        return;
      }
    items.emplace_back(sid, 1);
  }
  const std::string* top() const {
    const std::pair<std::string, int>* best = nullptr;
    for (const auto& it : items)
      if (!best || it.second > best->second) best = &it;
    return best ? &best->first : nullptr;
  }
};

}  // namespace

namespace {

template <class StyleXml>
Json heading_style_map(const docxutils::StylesMap& styles, pugi::xml_node root, const docxutils::DocFormat& fmt,
                       StyleXml&& style_xml) {
  std::array<Counter, 3> counters;
  for (pugi::xml_node p : xml::descendants(root, "w:p")) {
    const std::string t = text::strip(docxutils::para_text(p));
    if (docxutils::is_toc_residue(t)) continue;
    auto guess = docxutils::detect_heading(t);
    if (!guess.level || *guess.level < 1 || *guess.level > 3) continue;
    pugi::xml_node pstyle = xml::child(xml::child(p, "w:pPr"), "w:pStyle");
    if (!pstyle) continue;
    auto sid = xml::attr_nonempty(pstyle, "w:val");
    if (!sid) continue;
    if (is_toc_style(*sid, name_of(styles.get(*sid)))) continue;
    counters[*guess.level - 1].add(*sid);
  }

  Json out = Json::object();
  for (int level = 1; level <= 3; ++level) {
    const std::string* cand = counters[level - 1].top();
    if (!cand) continue;
    const StyleRecord* info = styles.get(*cand);
    if (!docxutils::is_heading_style(fmt, *cand)) continue;
    std::string name = name_of(info);
    std::string font;
    std::string size;
    if (info) {
      const auto& r = info->rPr;
      if (r.eastAsia && !r.eastAsia->empty())
        font = *r.eastAsia;
      else if (r.ascii && !r.ascii->empty())
        font = *r.ascii;
      if (r.sz.has_value()) size = *r.sz;
    }
    Json rec = Json::object();
    rec["level"] = level;
    rec["styleId"] = *cand;
    rec["name"] = name.empty() ? *cand : name;
    rec["font"] = font;
    rec["size"] = size;
    rec["xml"] = style_xml(*cand);
    out[std::to_string(level)] = std::move(rec);
  }
  return out;
}

}  // namespace

Json _heading_style_map(const std::filesystem::path& path, const docxutils::StylesMap& styles,
                        pugi::xml_node root) {
  const docxutils::Package pkg = docxutils::load(path);
  const docxutils::DocFormat fmt = docxutils::load_doc_format(pkg.z, &pkg.doc.counts());
  return heading_style_map(styles, root, fmt, [&](const std::string& sid) { return docxutils::style_xml(path, sid); });
}

Json _heading_style_map(const docxutils::StylesMap& styles, pugi::xml_node root, const docxutils::DocFormat& fmt) {
  const pugi::xml_node styles_root = fmt.styles_doc ? fmt.styles_doc->root() : pugi::xml_node();
  return heading_style_map(styles, root, fmt, [&](const std::string& sid) {
    return styles_root ? docxutils::style_xml_from(styles_root, sid) : std::string();
  });
}

}  // namespace dorvane::format_profile
