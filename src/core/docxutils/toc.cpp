/*
 * Decides whether a paragraph belongs to a table of contents, from its style, its fields or the
 * look of its text. A second path works from the other end: contents_bookmarks gathers the _Toc
 * names that entries point to, and listed_in_contents tells whether a paragraph carries one of
 * them.
 */
#include "core/docxutils/toc.hpp"

#include <algorithm>
#include <vector>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/heuristics.hpp"

namespace dorvane::docxutils {

// The result is a view that owns no text; _cur_style_id gives a copy for callers that keep the id.
std::optional<std::string_view> _cur_style_ref(pugi::xml_node p) {
  pugi::xml_node ppr = xml::child(p, "w:pPr");
  if (!ppr) return std::nullopt;
  pugi::xml_node ps = xml::child(ppr, "w:pStyle");
  if (!ps) return std::nullopt;
  return xml::attr_view(ps, "w:val");
}

std::optional<std::string> _cur_style_id(pugi::xml_node p) {
  if (auto v = _cur_style_ref(p)) return std::string(*v);
  return std::nullopt;
}

// Compares one by one because a find in this set would need a std::string built from the view. A
// null set holds nothing.
bool has_style_id(const std::set<std::string>* ids, std::string_view sid) {
  return ids && std::any_of(ids->begin(), ids->end(), [&](const std::string& h) { return h == sid; });
}

bool is_toc_style_id(std::optional<std::string_view> sid, const StylesMap* styles_map,
                     const std::set<std::string>* heading_sids) {
  if (!sid || sid->empty()) return false;
  // Comes before the name tests, so a known heading style is never taken for a contents style,
  // even when it is named "TOC Heading".
  if (has_style_id(heading_sids, *sid)) return false;
  static const re::Regex id_re(R"(^toc\s*\d*$)", re::IGNORECASE);
  // Ids such as "TOC1" or "toc 2" settle it without the map; "TOCHeading" fails here and depends
  // on its style's name.
  if (id_re.match(*sid)) return true;
  std::string name;
  if (styles_map) {
    if (const StyleRecord* rec = styles_map->get(*sid); rec && rec->name) name = *rec->name;
  }
  if (name.empty()) return false;
  static const re::Regex name_re(R"(^toc\b)", re::IGNORECASE);
  if (name_re.match(name)) return true;
  if (text::contains(name, "目录")) return true;
  return text::contains(text::lower(name), "table of contents");
}

namespace {

// Accepts TOC \o "1-3", PAGEREF _Toc12 and HYPERLINK \l "_Toc12"; a PAGEREF to a bookmark with
// another prefix does not count.
bool is_contents_instruction(std::string_view instr) {
  static const re::Regex toc(R"(^\s*TOC\b)", re::IGNORECASE);
  static const re::Regex pageref(R"(^\s*PAGEREF\s+"?_Toc)", re::IGNORECASE);
  static const re::Regex hyperlink(R"(^\s*HYPERLINK\b.*\\l\s*"?_Toc)", re::IGNORECASE);
  return toc.search(instr) || pageref.search(instr) || hyperlink.search(instr);
}

// A leader of at least three full stops or ellipsis characters: without one the TOC-line
// expression cannot match, and most paragraphs have none.
bool has_leader(std::string_view s) {
  // Counts characters, not bytes: an ellipsis is three bytes in UTF-8 but adds one. So "..…"
  // reaches three, "……" stops at two, and a space between dots starts the count again.
  int run = 0;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    if (s[i] == '.') {
      ++run;
      ++i;
    } else if (s[i] == '\xE2' && i + 2 < n && s[i + 1] == '\x80' && s[i + 2] == '\xA6') {
      ++run;
      i += 3;
    } else {
      run = 0;
      ++i;
    }
    if (run >= 3) return true;
  }
  return false;
}

}  // namespace

// Keeps a stack of the fields begun in this paragraph, so that instruction text goes to the
// innermost open one. Runs " TO" and "C \o" are thus judged as " TOC \o".
bool _para_has_toc_field(pugi::xml_node p) {
  // A complex field's instruction may be split over several w:instrText runs; it is judged whole,
  // once it is complete (at its separator or end). Fields nest.
  struct Open {
    std::string instr;
    // Set at the separator, so the end mark does not judge the same field again.
    bool judged = false;
  };
  std::vector<Open> open;
  std::string orphan;  // instruction text of a field that began in an earlier paragraph
  bool found = false;
  auto judge = [&](Open& f) {
    if (!f.judged && is_contents_instruction(f.instr)) found = true;
    f.judged = true;
  };
  xml::scan_elements(p, [&](pugi::xml_node n) {
    const char* nm = n.name();
    // Only w:fldSimple, w:fldChar and w:instrText are looked at: the rest is passed at its third letter.
    if (nm[0] != 'w' || nm[1] != ':' || (nm[2] != 'f' && nm[2] != 'i')) return xml::Visit::descend;
    const std::string_view name = nm;
    if (name == "w:fldSimple") {
      if (is_contents_instruction(xml::attr(n, "w:instr").value_or(""))) found = true;
    } else if (name == "w:fldChar") {
      const std::string type = xml::attr(n, "w:fldCharType").value_or("");
      if (type == "begin") {
        open.push_back({});
      } else if (type == "separate") {
        if (!open.empty()) judge(open.back());
      } else if (type == "end") {
        // An end mark with nothing open closes a field from an earlier paragraph, so there is
        // nothing to pop.
        if (!open.empty()) {
          judge(open.back());
          open.pop_back();
        }
      }
    } else if (name == "w:instrText") {
      (open.empty() ? orphan : open.back().instr) += xml::node_text(n);
    }
    return found ? xml::Visit::stop : xml::Visit::descend;
  });
  if (found) return true;
  // Fields still open when the paragraph ends have met no end mark here; those without a separator
  // either are judged on the text gathered so far.
  for (Open& f : open) judge(f);
  return found || is_contents_instruction(orphan);
}

bool _is_toc_para(pugi::xml_node p, const StylesMap* styles_map, const std::set<std::string>* heading_sids) {
  if (is_toc_residue(text::strip(para_text(p)))) return true;
  if (is_toc_style_id(_cur_style_ref(p), styles_map, heading_sids)) return true;
  return _para_has_toc_field(p);
}

// Names come from the anchors of w:hyperlink elements and from field instructions, whose runs are
// joined over the whole paragraph before the search; the set drops repeats.
std::set<std::string> contents_bookmarks(const std::vector<Paragraph>& records) {
  std::set<std::string> out;
  // The name ends at white space, a quote or a backslash, so PAGEREF _Toc12\h yields _Toc12.
  static const re::Regex ref(R"((?:PAGEREF|HYPERLINK\s+\\l)\s+"?(_Toc[^\s"\\]+))", re::IGNORECASE);
  for (const Paragraph& rec : records) {
    if (!rec.has_hyperlink && !rec.has_field) continue;
    std::string instr;
    xml::scan_elements(rec.elem, [&](pugi::xml_node n) {
      const std::string_view name = n.name();
      if (name == "w:hyperlink") {
        if (auto a = xml::attr(n, "w:anchor"); a && text::starts_with(*a, "_Toc")) out.insert(*a);
      } else if (name == "w:instrText") {
        instr += xml::node_text(n);
      } else if (name == "w:fldSimple") {
        // The spaces keep neighbouring instructions apart; without them _Toc1 followed by PAGEREF
        // would be read as the name _Toc1PAGEREF.
        instr += " " + xml::attr(n, "w:instr").value_or("") + " ";
      }
      return xml::Visit::descend;
    });
    if (instr.empty()) continue;
    for (const auto& m : ref.finditer(instr)) out.insert(m.group(1));
  }
  return out;
}

bool listed_in_contents(pugi::xml_node p, const std::set<std::string>& bookmarks) {
  if (bookmarks.empty()) return false;
  for (pugi::xml_node b : xml::children(p, "w:bookmarkStart"))
    if (auto name = xml::attr(b, "w:name"); name && bookmarks.count(*name)) return true;
  return false;
}

// "2.1 Method......12" matches: a number of up to four levels, a title of at most 80 characters
// without full stops or ellipses, a leader, and a page number of one to four digits that ends the
// line.
bool toc_line(std::string_view text) {
  static const re::Regex re(R"(^\s*(?:)" + std::string(CHAPTER_LABEL) +
                            R"(|[\d]+(?:\.[\d]+){0,3})[^\.…]{0,80}?[\.…]{3,}\s*\d{1,4}\s*$)");
  return has_leader(text) && re.match(text).has_value();
}

// Unlike _is_toc_para, this takes the text and style from the caller and passes no heading ids, so
// a heading style with a contents name counts as contents here.
bool _para_in_toc(pugi::xml_node p, std::string_view text, const std::optional<std::string>& style,
                  const StylesMap* styles_map) {
  if (style && !style->empty() && is_toc_style_id(style, styles_map)) return true;
  return _para_has_toc_field(p) || toc_line(text);
}

}  // namespace dorvane::docxutils
