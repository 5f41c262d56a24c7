#include "core/docxutils/heading_styles.hpp"

namespace dorvane::docxutils {

Json& normalize_heading_styles(Json& profile) {
  if (!profile.is_object()) return profile;
  auto it = profile.find("headingStyles");
  if (it == profile.end() || !it->is_object()) return profile;
  for (auto& value : *it) {
    if (value.is_string()) value = Json{{"styleId", value.get<std::string>()}};
  }
  return profile;
}

}  // namespace dorvane::docxutils
