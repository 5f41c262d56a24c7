#pragma once
// Test helper of the fixer's passes: a fixture thesis with the pass inputs made by the driver's
// own first step, so a pass test cannot drift from the driver's setup.
#include <filesystem>
#include <sstream>
#include <string>

#include "base/json.hpp"
#include "base/xml.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/headings_fix/fix.hpp"

namespace dorvane::headings_fix {

// The thesis at `path` and its pass inputs as make_fix_inputs gives them (the profile normalised
// as fix() does). Not movable: the inputs refer into the thesis.
struct PassFixture {
  PassFixture(const std::filesystem::path& path, const Json& profile, const FixContext& fx = {})
      : thesis(docxutils::load_thesis(path)), in(make_fix_inputs(thesis, normalised(profile), fx, err)) {}
  PassFixture(const PassFixture&) = delete;
  PassFixture& operator=(const PassFixture&) = delete;

  docxutils::Thesis thesis;
  std::ostringstream err;
  FixInputs in;
  FixOutputs out;
  pugi::xml_node p(size_t i) const { return in.rd.nodes().at(i); }
  std::string tree() const { return xml::serialize_node(in.rd.root()); }

 private:
  static Json normalised(Json profile) {
    if (profile.is_object() && !profile.empty()) docxutils::normalize_heading_styles(profile);
    return profile;
  }
};

}  // namespace dorvane::headings_fix
