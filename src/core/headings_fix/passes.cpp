#include "core/headings_fix/passes.hpp"

#include "base/text.hpp"

namespace dorvane::headings_fix {

Change make_change(std::string kind, pugi::xml_node p, std::string_view text, size_t cut, std::string old,
                   std::string new_, double conf) {
  Change c;
  c.kind = std::move(kind);
  c.text = text::slice(text, 0, static_cast<long>(cut));
  c.old = std::move(old);
  c.new_name = new_;
  c.new_ = std::move(new_);
  c.conf = conf;
  c._para = p;
  return c;
}

}  // namespace dorvane::headings_fix
