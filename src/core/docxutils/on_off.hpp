#pragma once
// An on/off property (w:b, w:keepNext, w:isLgl, …) as Word reads it: on where the element stands
// without w:val or with any value but false, 0 and off. Every reader of such a property asks here.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace dorvane::docxutils {

// The w:val of a property that stands: whether it turns the property off.
inline bool off_value(std::optional<std::string_view> val) {
  return val && (*val == "false" || *val == "0" || *val == "off");
}
inline bool off_value(const std::optional<std::string>& val) {
  return off_value(val ? std::optional<std::string_view>(*val) : std::nullopt);
}
// A property element that stands is on unless its w:val turns it off; a missing one is off.
inline bool is_on(pugi::xml_node el) {
  if (!el) return false;
  const pugi::xml_attribute v = el.attribute("w:val");
  return !off_value(v ? std::optional<std::string_view>(v.value()) : std::nullopt);
}

}  // namespace dorvane::docxutils
