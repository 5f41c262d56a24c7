#include "core/format_profile/page_req.hpp"

#include <algorithm>
#include <cstdlib>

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

std::optional<std::string> paper_requirement(const Json& profile) {
  if (!profile.is_object()) return std::nullopt;
  const auto spec = profile.find("spec");
  if (spec == profile.end() || !spec->is_object()) return std::nullopt;
  const auto page = spec->find("page");
  if (page == spec->end() || !page->is_object()) return std::nullopt;
  const auto v = page->find("paper");
  if (v == page->end() || !v->is_string() || !paper_twips(v->get<std::string>())) return std::nullopt;
  return v->get<std::string>();
}

namespace {

struct Paper {
  const char* name;
  long long w, h;
};
// Word's sizes; B5 is the JIS size Word offers as 「B5」 and the ISO one beside it.
constexpr Paper kPapers[] = {{"A3", 16838, 23811}, {"A4", 11906, 16838}, {"A5", 8391, 11906}, {"A6", 5953, 8391},
                             {"B4", 14570, 20636}, {"B5", 10319, 14571}, {"B5", 9979, 14175}, {"B6", 7087, 9979},
                             {"Letter", 12240, 15840}};
constexpr long long kPaperTolerance = 57;  // a millimetre

}  // namespace

std::optional<std::pair<long long, long long>> paper_twips(std::string_view name) {
  for (const Paper& p : kPapers)
    if (name == p.name) return std::pair{p.w, p.h};
  return std::nullopt;
}

std::string paper_words(long long w, long long h) {
  const long long a = std::min(w, h), b = std::max(w, h);
  for (const Paper& p : kPapers)
    if (std::llabs(a - p.w) <= kPaperTolerance && std::llabs(b - p.h) <= kPaperTolerance) return p.name;
  auto cm = [](long long tw) { return num::py_float_repr(num::round_half_even(static_cast<double>(tw) / 1440 * 2.54, 1)); };
  return cm(w) + "×" + cm(h) + " 厘米";
}

}  // namespace dorvane::format_profile
