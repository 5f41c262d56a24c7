#pragma once
// Sets and maps of elements by identity: pugixml nodes are handles, their internal object is the
// element.
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

namespace dorvane::docxutils {

struct NodeHash {
  size_t operator()(const pugi::xml_node& n) const noexcept {
    return std::hash<const void*>()(n.internal_object());
  }
};
using NodeSet = std::unordered_set<pugi::xml_node, NodeHash>;
template <class T>
using NodeMap = std::unordered_map<pugi::xml_node, T, NodeHash>;

// A value each node takes from its parent's, `step(parent_value, node)`, `top` above `stop` (an
// empty `stop`: above the document). Each node is answered once, into `memo`, and a walk goes up
// only to the nearest node answered before: over every paragraph of a tree the cost is the size
// of the tree, not its size times its depth.
template <class T, class Step>
T fold_up(NodeMap<T>& memo, pugi::xml_node n, pugi::xml_node stop, const T& top, Step step) {
  std::vector<pugi::xml_node> way;
  T value = top;
  for (; n && n != stop; n = n.parent()) {
    auto it = memo.find(n);
    if (it != memo.end()) {
      value = it->second;
      break;
    }
    way.push_back(n);
  }
  for (auto it = way.rbegin(); it != way.rend(); ++it) {
    value = step(value, *it);
    memo.emplace(*it, value);
  }
  return value;
}

}  // namespace dorvane::docxutils
