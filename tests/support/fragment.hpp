#pragma once
// Test helpers: a WordprocessingML fragment parsed inside a body that declares
// Word's namespaces, and its serialised text for exact comparisons.
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/xml.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::testutil {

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

}  // namespace dorvane::testutil
