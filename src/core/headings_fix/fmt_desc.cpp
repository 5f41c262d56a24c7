#include "core/headings_fix/fmt_desc.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include "base/num.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/values.hpp"

namespace dorvane::headings_fix {

namespace {

// The value as the profile stores it: a text unchanged, a number in its stored form.
std::string stored_form(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_number()) return num::py_float_repr(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  return v.dump();
}

bool text_is(const Json& spec, const char* key, const char* want) {
  return spec.is_object() && spec.contains(key) && spec[key].is_string() && spec[key] == want;
}

long long floor_div2(long long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

std::string _fmt_summary(const Json& spec) {
  std::vector<std::string> parts;
  if (docxutils::_is_set(spec, "zh_font")) parts.push_back("字体" + stored_form(spec["zh_font"]));
  if (docxutils::_is_set(spec, "size")) parts.push_back("字号" + stored_form(spec["size"]));
  if (text_is(spec, "indent_type", "first")) {
    const Json v = spec.contains("indent_chars") ? spec["indent_chars"] : Json();
    parts.push_back("首行缩进" + docxutils::_num_str(v) + "字符");
  }
  if (text_is(spec, "line_rule", "exact") && docxutils::_is_set(spec, "line_val"))
    parts.push_back("固定值" + docxutils::_num_str(spec["line_val"]) + "磅");
  if (parts.empty()) return "（同模板）";
  return text::join(parts, " / ");
}

namespace {

// What _current_fmt gathers from the runs in document order, up to the first that completes it.
struct RunFmt {
  std::optional<std::string> font;
  std::optional<long long> size;
  // Takes run r; true once both are known (a size of 0 does not count).
  bool take(pugi::xml_node r) {
    pugi::xml_node rpr = xml::child(r, "w:rPr");
    if (!rpr) return false;
    if (!font) {
      if (pugi::xml_node rf = xml::child(rpr, "w:rFonts")) font = xml::attr_nonempty(rf, "w:eastAsia");
    }
    if (!size) {
      // A size that is no whole number of half-points (a unit, a fraction) is passed over.
      if (pugi::xml_node sz = xml::child(rpr, "w:sz")) {
        if (auto v = xml::attr_nonempty(sz, "w:val")) size = text::to_int(*v);
      }
    }
    return font && size && *size != 0;
  }
};

std::string describe(pugi::xml_node p, const RunFmt& f) {
  std::vector<std::string> parts;
  if (f.font) parts.push_back("字体" + *f.font);
  if (f.size && *f.size != 0) parts.push_back("字号" + std::to_string(floor_div2(*f.size)) + "pt");
  bool indented = false;
  if (pugi::xml_node ppr = xml::child(p, "w:pPr")) {
    if (pugi::xml_node ind = xml::child(ppr, "w:ind")) indented = xml::attr_nonempty(ind, "w:firstLineChars").has_value();
  }
  parts.push_back(indented ? "有缩进" : "无缩进");
  return text::join(parts, " / ");
}

}  // namespace

std::string _current_fmt(pugi::xml_node p, const Json& /*element dict*/) {
  RunFmt f;
  // The runs in document order, up to the first that completes both.
  xml::scan_elements(p, [&](pugi::xml_node r) {
    if (std::strcmp(r.name(), "w:r") != 0) return xml::Visit::descend;
    return f.take(r) ? xml::Visit::stop : xml::Visit::descend;
  });
  return describe(p, f);
}

std::string _current_fmt_of(pugi::xml_node p, const std::vector<pugi::xml_node>& runs) {
  RunFmt f;
  for (pugi::xml_node r : runs)
    if (f.take(r)) break;
  return describe(p, f);
}

}  // namespace dorvane::headings_fix
