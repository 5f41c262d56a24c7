/*
 * Turns bare heading style ids in a profile into records, and maps a template's heading style onto
 * an id for the thesis. The two functions share no state, and the resolver only reads the styles
 * map: a returned id may be undefined there, and adding that style is left to the caller.
 */
#include "core/docxutils/heading_styles.hpp"

#include <cmath>

#include "base/num.hpp"
#include "base/text.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::docxutils {

Json& normalize_heading_styles(Json& profile) {
  if (!profile.is_object()) return profile;
  auto it = profile.find("headingStyles");
  if (it == profile.end() || !it->is_object()) return profile;
  for (auto& value : *it) {
    // A second run changes nothing, since the wrapped values are objects by then.
    if (value.is_string()) value = Json{{"styleId", value.get<std::string>()}};
  }
  return profile;
}

namespace {

std::string level_digits(const Json& lvl) {
  if (lvl.is_number_integer()) return std::to_string(lvl.get<long long>());
  if (lvl.is_number()) {
    const double d = lvl.get<double>();
    // Cuts toward zero, so 2.7 gives "2"; a level held as text is not cut.
    if (std::isfinite(d)) return num::py_num(std::trunc(d), true);
    return num::py_float_repr(d);
  }
  if (lvl.is_string()) return lvl.get<std::string>();
  return lvl.dump();
}

}  // namespace

std::optional<std::string> _resolve_heading_style(const std::optional<std::string>& target,
                                                  const StylesMap* styles_map,
                                                  const Json& lvl, std::string_view name) {
  if (!target || target->empty()) return target;
  if (!styles_map) return target;
  auto norm = [](std::string_view s) { return text::lower(text::strip(s)); };
  const std::string want = norm(name);
  // The document's own style of that name is the template's style, whatever its id.
  if (!want.empty())
    for (const auto& [sid, rec] : styles_map->entries())
      if (norm(rec.name.value_or("")) == want) return sid;
  const StyleRecord* same_id = styles_map->get(*target);
  if (same_id && want.empty()) return target;
  const std::string n = level_digits(lvl);
  const std::string forms[] = {"heading " + n, "标题 " + n, "heading" + n, "标题" + n, n + "级标题"};
  // Styles are the outer loop, so their order outranks that of the forms: "2级标题" defined before
  // "Heading 2" wins for level 2.
  for (const auto& [sid, rec] : styles_map->entries()) {
    const std::string rn = norm(rec.name.value_or(""));
    if (rn.empty() || is_toc_style_id(sid, styles_map)) continue;
    for (const auto& f : forms)
      if (rn == f) return sid;
  }
  if (!same_id) return target;
  // The id names another style of the document: the template's style takes an id of its own
  // rather than redefining that one.
  for (int k = 1;; ++k) {
    // With "4" and "4-1" both defined, k = 2 yields "4-2".
    std::string fresh = *target + "-" + std::to_string(k);
    if (!styles_map->contains(fresh)) return fresh;
  }
}

}  // namespace dorvane::docxutils
