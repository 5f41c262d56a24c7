#pragma once
// Test helpers of the fixer core: a WordprocessingML fragment parsed inside a body that declares
// Word's namespaces, and its serialised text for exact comparisons; a fixture thesis with the pass
// inputs made by the driver's own first step.
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/xml.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::headings_fix::testutil {

struct Fragment {
  xml::Document doc;
  pugi::xml_node node;  // the first element of the fragment
  std::string str() const { return xml::serialize_node(node); }
};

inline Fragment frag(std::string_view xml_text) {
  std::string s = "<w:body ";
  s += testing::kWordNamespaces;
  s += ">";
  s += xml_text;
  s += "</w:body>";
  Fragment f{xml::parse(s, "fragment"), {}};
  f.node = f.doc.root().first_child();
  while (f.node && f.node.type() != pugi::node_element) f.node = f.node.next_sibling();
  return f;
}

inline Json J(std::string_view text) { return Json::parse(text); }

// The thesis at `path` and its pass inputs as make_fix_inputs gives them; a test may then move a
// region bound to the paragraph it is about. Not movable: the inputs refer into the thesis.
struct Prepared {
  Prepared(const std::filesystem::path& path, const Json& profile, const FixContext& fx = {})
      : thesis(docxutils::load_thesis(path)), in(make_fix_inputs(thesis, normalised(profile), fx, err)) {}
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  docxutils::Thesis thesis;
  std::ostringstream err;
  FixInputs in;
  FixOutputs out;
  pugi::xml_node p(size_t i) const { return in.paras_list.at(i); }
  std::string tree() const { return xml::serialize_node(in.root); }

 private:
  static Json normalised(Json profile) {
    if (profile.is_object() && !profile.empty()) docxutils::normalize_heading_styles(profile);
    return profile;
  }
};

}  // namespace dorvane::headings_fix::testutil
