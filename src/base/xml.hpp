#pragma once
// XML parts on pugixml. On load the prefixes of known namespaces are renamed to their usual ones
// (w, wp, a, pic, r, mc, w14, ...; the package namespaces become the default namespace), so code
// addresses "w:p" by name and never depends on the prefix a document used. Every namespace
// declaration of a root survives; tokens of mc:Ignorable follow the renaming; a document prefix
// that clashes with a usual one is renamed instead.
#include <pugixml.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::xml {

namespace ns {
inline constexpr const char* W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr const char* A = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* PIC = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr const char* R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* MC = "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr const char* CT = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char* REL = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* XML = "http://www.w3.org/XML/1998/namespace";
}  // namespace ns

// The usual prefix of a namespace URI ("" for the package namespaces), or nullopt when unknown.
std::optional<std::string> known_prefix(std::string_view uri);

// Makes every later tree take its memory from blocks of 4 MiB that ask for huge pages (fresh
// pages are dear on a virtual machine). Optimised builds do this before any other static
// initialiser; sanitizer builds keep pugixml's allocator, which they can watch, unless a test
// calls this. Only while no tree is alive.
void use_tree_memory();

// What a parse counted (parse_owning with a name to count): the elements of that name wherever
// they stand, and what a main part holds. A paragraph in a text box at any depth counts as a text
// box's, else one in a table at any nesting as a cell's; both branches of alternate content count.
struct Counted {
  size_t named = 0;
  size_t paragraphs = 0, in_cells = 0, in_text_boxes = 0;  // paragraphs: outside both
  size_t runs = 0, texts = 0;  // w:r, and w:t wherever it stands
  size_t numbered = 0;  // w:numPr: paragraphs (and styles) that name a list
  size_t sections = 0;  // w:sectPr, the body's last included
  size_t fields = 0;    // simple fields and the begin marks of complex ones
  size_t elements = 0;  // every element
  size_t text_bytes = 0;  // text and white space between elements
};

// An owned, parsed part. Movable; nodes stay valid while the Document lives.
class Document {
 public:
  Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();
  pugi::xml_node root() const;  // the document element
  pugi::xml_document& doc();
  const pugi::xml_document& doc() const;
  // The elements named `count_qname` its parse met (parse_owning with a name to count).
  size_t counted() const { return counted_.named; }
  const Counted& counts() const { return counted_; }

 private:
  friend Document parse_owning(std::string&& bytes, std::string_view what, const char* count_qname);
  std::unique_ptr<std::string> text_;  // the bytes a tree parsed in place points into
  Counted counted_;
  std::unique_ptr<pugi::xml_document> doc_;
};

// Parses `bytes` strictly as UTF-8 (a UTF-8 BOM is allowed): whitespace-only text is kept, no
// entity processing, then canonicalises the prefixes. Throws dorvane::Error naming `what` (for
// example the member name) and the reason on bad UTF-8, bad XML or a DOCTYPE.
Document parse(std::string_view bytes, std::string_view what);
// The same, parsing in place: the document keeps `bytes` instead of a copy of them. With
// `count_qname`, counts() gives what the walk that canonicalises the prefixes met (Counted), so a
// limit on a part needs no walk of its own; nullptr counts nothing.
Document parse_owning(std::string&& bytes, std::string_view what, const char* count_qname);
// The same counts of a tree, for one that was changed since.
Counted count_elements(pugi::xml_node root, const char* qname);

// A document of its own holding a copy of `d`'s tree (no second parse of the part's text).
Document copy_of(const Document& d);

// A new document whose root element has the qualified name `qname` and the given declarations
// (pairs of prefix, uri; prefix "" is the default namespace).
Document make(std::string_view qname,
              const std::vector<std::pair<std::string, std::string>>& namespaces = {});

// The serialised node: no declaration, raw format (no added whitespace), non-ASCII as itself.
std::string serialize_node(pugi::xml_node node);
// <?xml version="1.0" encoding="UTF-8" standalone="yes"?> + "\n" (no newline for workbook
// parts) + the serialised root.
std::string to_part_text(const Document& doc, bool newline_after_declaration = true);
std::string to_part_text(pugi::xml_node root, bool newline_after_declaration = true);
// The same text handed to `put` in pieces as it is serialised, never held whole (a corrected
// thesis's main part is tens of megabytes).
void write_part_text(pugi::xml_node root, bool newline_after_declaration,
                     const std::function<void(std::string_view)>& put);

// Qualified-name searches in document order.
std::vector<pugi::xml_node> children(pugi::xml_node parent, std::string_view qname);
pugi::xml_node child(pugi::xml_node parent, std::string_view qname);  // first, or empty node
// The same for a name that ends at its NUL (a literal): handed to pugixml without a copy.
pugi::xml_node child(pugi::xml_node parent, const char* qname);
// Every descendant (not the node itself) with that name, depth first, an element before its
// descendants.
std::vector<pugi::xml_node> descendants(pugi::xml_node node, std::string_view qname);
pugi::xml_node first_descendant(pugi::xml_node node, std::string_view qname);
bool has_descendant(pugi::xml_node node, std::string_view qname);
// Calls f for every descendant element in document order; f returns false to skip the subtree.
void walk(pugi::xml_node node, const std::function<bool(pugi::xml_node)>& f);

// What the visitor of walk_elements wants after seeing an element.
enum class Visit { descend, skip, stop };
// The same pre-order over the elements below `top` (not `top` itself), inlined for the walks that
// run once per paragraph, and with a way to stop early.
template <class F>
void walk_elements(pugi::xml_node top, F&& f) {
  pugi::xml_node n = top.first_child();
  while (n) {
    Visit v = Visit::skip;
    if (n.type() == pugi::node_element) {
      v = f(n);
      if (v == Visit::stop) return;
    }
    if (v == Visit::descend && n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (!n.next_sibling()) {
      n = n.parent();
      if (!n || n == top) return;
    }
    n = n.next_sibling();
  }
}

// The same pre-order for visitors that only read, on pugixml's own traversal: about three times
// as fast as stepping through the tree from outside, which counts where a paragraph holds
// millions of runs. A skipped subtree is still passed over (cheaply), so walks that prune large
// parts of the tree stay with walk_elements. The visitor must not change the tree.
template <class F>
void scan_elements(pugi::xml_node top, F&& f) {
  struct Walker : pugi::xml_tree_walker {
    F& f;
    int skip_below = -1;  // depth of the skipped element, -1 when none
    explicit Walker(F& fn) : f(fn) {}
    bool for_each(pugi::xml_node& n) override {
      // depth() is a call into the library: asked only while a skip is on or begins.
      if (skip_below >= 0) {
        if (depth() > skip_below) return true;
        skip_below = -1;
      }
      if (n.type() != pugi::node_element) return true;
      const Visit v = f(n);
      if (v == Visit::stop) return false;
      if (v == Visit::skip) skip_below = depth();
      return true;
    }
  } w(f);
  top.traverse(w);
}

// Attribute text, nullopt when the attribute is missing.
std::optional<std::string> attr(pugi::xml_node node, std::string_view qname);
// The same without a copy; valid while the attribute is neither changed nor removed.
std::optional<std::string_view> attr_view(pugi::xml_node node, std::string_view qname);
// Attribute text when present and non-empty.
std::optional<std::string> attr_nonempty(pugi::xml_node node, std::string_view qname);
// The three for a name that ends at its NUL (a literal): handed to pugixml without a copy.
std::optional<std::string> attr(pugi::xml_node node, const char* qname);
std::optional<std::string_view> attr_view(pugi::xml_node node, const char* qname);
std::optional<std::string> attr_nonempty(pugi::xml_node node, const char* qname);
void set_attr(pugi::xml_node node, std::string_view qname, std::string_view value);
// Concatenated character data of the node's own text children (pcdata and cdata).
std::string node_text(pugi::xml_node node);
// The same appended to `out`, for texts gathered from many elements.
void append_node_text(std::string& out, pugi::xml_node node);

// Inserts `qname` as child number `index` (clamped; 0 = first).
pugi::xml_node insert_child_at(pugi::xml_node parent, std::string_view qname, size_t index);
// Inserts `child_qname` into `parent` at its schema position: after every existing child whose
// name comes earlier in `order`, before the first that comes later; names not in `order` are
// treated as coming after all named ones. Returns the new element.
pugi::xml_node insert_in_order(pugi::xml_node parent, std::string_view child_qname,
                               const std::vector<std::string_view>& order);
// Same for an already-built node (moved/copied by caller): returns the inserted copy.
pugi::xml_node insert_copy_in_order(pugi::xml_node parent, pugi::xml_node node,
                                    const std::vector<std::string_view>& order);
size_t child_index(pugi::xml_node node);  // element position among its parent's element children

// The namespace URI bound to `prefix` at `node` (walking up the declarations), or nullopt.
std::optional<std::string> lookup_namespace(pugi::xml_node node, std::string_view prefix);

}  // namespace dorvane::xml
