#include "core/format_profile/page_req.hpp"

#include "base/num.hpp"
#include "base/text.hpp"

namespace dorvane::format_profile {

namespace {
const char* const kSides[][2] = {{"top", "top_cm"}, {"bottom", "bottom_cm"}, {"left", "left_cm"}, {"right", "right_cm"}};
}

Json page_requirement(const Json& profile) {
  Json out = Json::object();
  if (!profile.is_object()) return out;
  if (auto spec = profile.find("spec"); spec != profile.end() && spec->is_object())
    if (auto page = spec->find("page"); page != spec->end() && page->is_object()) {
      for (const auto& s : kSides)
        if (auto v = page->find(s[1]); v != page->end() && !v->is_null()) out[s[1]] = *v;
      if (!out.empty()) {
        out["source"] = "comments";
        return out;
      }
    }
  auto page = profile.find("page");
  if (page == profile.end() || !page->is_object()) return out;
  for (const auto& s : kSides) {
    auto v = page->find(s[0]);
    if (v == page->end() || !v->is_string()) continue;
    if (auto tw = text::to_int(v->get<std::string>()); tw && *tw >= 0)
      out[s[1]] = num::round_half_even(static_cast<double>(*tw) / 1440 * 2.54, 4);
  }
  if (!out.empty()) out["source"] = "template";
  return out;
}

}  // namespace dorvane::format_profile
