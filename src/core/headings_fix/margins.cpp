#include "core/headings_fix/margins.hpp"

#include "core/docxutils/value_words.hpp"

#include <cstdio>
#include <cstring>
#include <optional>

#include "base/error.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/schema.hpp"
#include "core/docxutils/sections.hpp"
#include "core/format_profile/page_req.hpp"
#include "core/docxutils/values.hpp"

namespace dorvane::headings_fix {

namespace {


struct Edge {
  const char* name;  // as docxutils::pg_mar_attr names it
  const char* key;
  const char* label;
};
constexpr Edge kEdges[] = {{"top", "top_cm", "上"}, {"bottom", "bottom_cm", "下"}, {"left", "left_cm", "左"}, {"right", "right_cm", "右"}};

std::array<SectSide, 4> sides_of(bool landscape) {
  static constexpr std::pair<const char*, const char*> own[] = {{"w:top", "上"}, {"w:bottom", "下"}, {"w:left", "左"}, {"w:right", "右"}};
  std::array<SectSide, 4> out{};
  for (size_t i = 0; i < 4; ++i)
    for (const Edge& e : kEdges)
      if (std::strcmp(docxutils::pg_mar_attr(e.name, landscape), own[i].first) == 0)
        out[i] = {own[i].first, e.key, own[i].second, e.label};
  return out;
}

std::string cm_text(double cm) { return docxutils::cm_words(cm); }

// A number read from the profile the way _cm_to_twips reads it, for the display text.
double profile_cm(const Json& v) {
  if (v.is_number()) return v.get<double>();
  return text::to_float(v.get<std::string>()).value_or(0);
}

}  // namespace

std::optional<long long> _required_margin_twips(const Json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end() || !(it->is_number() || it->is_string())) return std::nullopt;
  const auto want = docxutils::_cm_to_twips(*it);
  if (!want || *want < 0) return std::nullopt;  // no usable requirement; Word rejects negative margins
  return want;
}

const std::array<SectSide, 4>& _sect_sides(bool landscape) {
  static const std::array<SectSide, 4> portrait = sides_of(false), turned = sides_of(true);
  return landscape ? turned : portrait;
}

std::vector<SectionMargins> _fix_sect_margins(std::span<const docxutils::BodySection> sections,
                                              const Json& profile, std::vector<std::string>& skipped) {
  std::vector<SectionMargins> out;
  if (!profile.is_object() || format_profile::page_requirement(profile).empty()) return out;
  for (const docxutils::BodySection& bs : sections) {
    const std::string where = sections.size() > 1 ? docxutils::section_words(bs) : "";
    // Every side is read before any is written; one that does not read is left alone.
    Json own = profile;
    Json page = format_profile::page_requirement(profile);
    const pugi::xml_node pgmar = xml::child(bs.sect_pr, "w:pgMar");
    for (const SectSide& s : _sect_sides(bs.landscape)) {
      const auto cur = pgmar ? xml::attr(pgmar, s.attr) : std::nullopt;
      if (!cur || text::to_int(*cur) || !page.contains(s.key)) continue;
      skipped.push_back(where + s.label + "边距：文档中的现有值「" + *cur + "」不是整数缇值，未作修改");
      page.erase(s.key);
    }
    // With no side left the profile would fall back to the template's own margins.
    bool any = false;
    for (const Edge& e : kEdges) any = any || page.contains(e.key);
    if (!any) continue;
    if (!own["spec"].is_object()) own["spec"] = Json::object();
    own["spec"]["page"] = std::move(page);
    MarginResult r = _fix_margins_of(bs.sect_pr, own);
    if (r.changed) out.push_back({bs, std::move(r)});
  }
  return out;
}

MarginResult _fix_margins_of(pugi::xml_node sect, const Json& profile) {
  MarginResult result;
  if (!profile.is_object()) return result;
  const Json req = format_profile::page_requirement(profile);
  if (req.empty()) return result;
  const Json* page = &req;
  if (!sect) return result;
  pugi::xml_node pgmar = xml::child(sect, "w:pgMar");

  struct Planned {
    const SectSide* side;
    long long twips;
    MarginChange change;
  };
  std::vector<Planned> plan;
  for (const SectSide& side : _sect_sides(docxutils::is_landscape(sect))) {
    const auto want = _required_margin_twips(*page, side.key);
    if (!want) continue;
    auto it = page->find(side.key);
    std::optional<std::string> cur_text = pgmar ? xml::attr(pgmar, side.attr) : std::nullopt;
    std::string old_value = "（默认）";
    if (cur_text) {
      const auto cur = text::to_int(*cur_text);
      if (!cur) {
        throw Error(std::string("页边距（") + side.label + "）的现有值「" + *cur_text +
                    "」不是整数缇值，页边距未作修改");
      }
      if (*cur == *want) continue;
      old_value = cm_text(static_cast<double>(*cur) / 1440 * 2.54);
      // A side off by a twip or two reads as what it is, not as the value it gets.
      if (old_value == cm_text(profile_cm(*it))) old_value = docxutils::cm_words(static_cast<double>(*cur) / 1440 * 2.54, 3);
    }
    const bool turned = std::strcmp(side.label, side.paper) != 0;
    plan.push_back({&side, *want, {side.label, old_value, cm_text(profile_cm(*it)), turned ? side.paper : ""}});
  }
  if (plan.empty()) return result;

  if (!pgmar) pgmar = xml::insert_in_order(sect, "w:pgMar", docxutils::SECTPR_SEQ);
  for (const Planned& p : plan) {
    xml::set_attr(pgmar, p.side->attr, std::to_string(p.twips));
    result.sides.push_back(p.change);
  }
  result.changed = true;
  return result;
}

}  // namespace dorvane::headings_fix
