#pragma once
// Sets and maps of elements by identity: pugixml nodes are handles, their internal object is the
// element.
#include <functional>
#include <unordered_set>

#include <pugixml.hpp>

namespace dorvane::docxutils {

struct NodeHash {
  size_t operator()(const pugi::xml_node& n) const noexcept {
    return std::hash<const void*>()(n.internal_object());
  }
};
using NodeSet = std::unordered_set<pugi::xml_node, NodeHash>;

}  // namespace dorvane::docxutils
