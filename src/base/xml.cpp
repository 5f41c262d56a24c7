#include "base/xml.hpp"

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/error.hpp"
#include "base/text.hpp"

namespace dorvane::xml {

namespace {

// The memory of every XML tree. A tree of a large part takes hundreds of thousands of fresh
// pages, and on a virtual machine each page fault costs tens of microseconds: the tree's pages
// come from blocks of 4 MiB that ask for huge pages. A block is returned when the last page
// in it is freed. Sanitizer builds keep the library's own allocator, which they can watch.
#if defined(__SANITIZE_ADDRESS__)
#define DORVANE_XML_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DORVANE_XML_OWN_ALLOCATOR 0
#endif
#endif
#ifndef DORVANE_XML_OWN_ALLOCATOR
#define DORVANE_XML_OWN_ALLOCATOR 1
#endif

namespace tree_memory {

constexpr size_t kBlock = size_t(4) << 20;
constexpr size_t kHead = 16;  // owning block (null: a mapping of its own) and mapped size
constexpr size_t kOwnMapping = size_t(1) << 20;
constexpr size_t kFirst = 64;  // the block's own record, rounded to the alignment

struct Block {
  size_t live;
  size_t used;
};

std::mutex mu;
Block* current = nullptr;

// Every block asks for huge pages: a tree is laid out block after block, so only the current one
// is used in part (at most two huge pages that hold no node), and a tree of millions of nodes (two
// million runs in one paragraph) takes a fault per 2 MiB instead of one per 4 KiB, which is most of
// its parse where faults are dear. Measured parsing that paragraph: 8.5 s -> 3.2 s.

void* map_fresh(size_t n, bool huge) {
  void* m = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  if (huge) ::madvise(m, n, MADV_HUGEPAGE);
  return m;
}

void* allocate(size_t n) {
  n = (n + 15) & ~size_t(15);
  if (n > kOwnMapping) {
    size_t total = n + kHead;
    auto* p = static_cast<char*>(map_fresh(total, true));
    if (!p) return nullptr;
    reinterpret_cast<Block**>(p)[0] = nullptr;
    reinterpret_cast<size_t*>(p)[1] = total;
    return p + kHead;
  }
  std::lock_guard<std::mutex> lock(mu);
  if (!current || current->used + kHead + n > kBlock) {
    auto* b = static_cast<Block*>(map_fresh(kBlock, true));
    if (!b) return nullptr;
    if (current && current->live == 0) ::munmap(current, kBlock);
    current = b;
    current->live = 0;
    current->used = kFirst;
  }
  char* p = reinterpret_cast<char*>(current) + current->used;
  current->used += kHead + n;
  ++current->live;
  reinterpret_cast<Block**>(p)[0] = current;
  reinterpret_cast<size_t*>(p)[1] = kHead + n;
  return p + kHead;
}

void deallocate(void* q) {
  if (!q) return;
  char* p = static_cast<char*>(q) - kHead;
  Block* b = reinterpret_cast<Block**>(p)[0];
  if (!b) {
    ::munmap(p, reinterpret_cast<size_t*>(p)[1]);
    return;
  }
  std::lock_guard<std::mutex> lock(mu);
  if (--b->live > 0) return;
  if (b == current) b->used = kFirst;
  else ::munmap(b, kBlock);
}

}  // namespace tree_memory

}  // namespace

void use_tree_memory() { pugi::set_memory_management_functions(tree_memory::allocate, tree_memory::deallocate); }

namespace {

#if DORVANE_XML_OWN_ALLOCATOR
// Ahead of every other static initialiser, so that no tree is made with one allocator and
// freed with the other.
struct Install {
  Install() { use_tree_memory(); }
};
__attribute__((init_priority(101))) Install install;
#endif

struct KnownNamespace {
  const char* uri;
  const char* prefix;
};

// Namespaces whose usual prefix code relies on. The strict-conformance URIs are absent on
// purpose: a strict document keeps its own names and is not read as a transitional one.
constexpr KnownNamespace kKnown[] = {
    {ns::W, "w"},
    {ns::R, "r"},
    {ns::WP, "wp"},
    {ns::A, "a"},
    {ns::PIC, "pic"},
    {ns::MC, "mc"},
    {"http://schemas.openxmlformats.org/officeDocument/2006/math", "m"},
    {"http://schemas.openxmlformats.org/drawingml/2006/chart", "c"},
    {"http://schemas.openxmlformats.org/drawingml/2006/diagram", "dgm"},
    {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", "x"},
    {"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes", "vt"},
    {"http://schemas.microsoft.com/office/word/2006/wordml", "wne"},
    {"http://schemas.microsoft.com/office/word/2010/wordml", "w14"},
    {"http://schemas.microsoft.com/office/word/2012/wordml", "w15"},
    {"http://schemas.microsoft.com/office/word/2015/wordml/symex", "w16se"},
    {"http://schemas.microsoft.com/office/word/2016/wordml/cid", "w16cid"},
    {"http://schemas.microsoft.com/office/word/2018/wordml", "w16"},
    {"http://schemas.microsoft.com/office/word/2018/wordml/cex", "w16cex"},
    {"http://schemas.microsoft.com/office/word/2020/wordml/sdtdatahash", "w16sdtdh"},
    {"http://schemas.microsoft.com/office/word/2023/wordml/word16du", "w16du"},
    {"http://schemas.microsoft.com/office/word/2024/wordml/sdtformatlock", "w16sdtfl"},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing", "wp14"},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingShape", "wps"},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup", "wpg"},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas", "wpc"},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingInk", "wpi"},
    {"http://schemas.microsoft.com/office/drawing/2010/main", "a14"},
    {"http://schemas.microsoft.com/office/drawing/2014/chartex", "cx"},
    {"http://schemas.microsoft.com/office/drawing/2015/9/8/chartex", "cx1"},
    {"http://schemas.microsoft.com/office/drawing/2015/10/21/chartex", "cx2"},
    {"http://schemas.microsoft.com/office/drawing/2016/5/9/chartex", "cx3"},
    {"http://schemas.microsoft.com/office/drawing/2016/5/10/chartex", "cx4"},
    {"http://schemas.microsoft.com/office/drawing/2016/5/11/chartex", "cx5"},
    {"http://schemas.microsoft.com/office/drawing/2016/5/12/chartex", "cx6"},
    {"http://schemas.microsoft.com/office/drawing/2016/5/13/chartex", "cx7"},
    {"http://schemas.microsoft.com/office/drawing/2016/5/14/chartex", "cx8"},
    {"http://schemas.microsoft.com/office/drawing/2016/ink", "aink"},
    {"http://schemas.microsoft.com/office/drawing/2017/model3d", "am3d"},
    {"http://schemas.microsoft.com/office/2019/extlst", "oel"},
    {"urn:schemas-microsoft-com:vml", "v"},
    {"urn:schemas-microsoft-com:office:office", "o"},
    {"urn:schemas-microsoft-com:office:word", "w10"},
    {"http://schemas.openxmlformats.org/package/2006/metadata/core-properties", "cp"},
    {"http://purl.org/dc/elements/1.1/", "dc"},
    {"http://purl.org/dc/terms/", "dcterms"},
    {"http://purl.org/dc/dcmitype/", "dcmitype"},
    {"http://www.w3.org/2001/XMLSchema-instance", "xsi"},
    {ns::CT, ""},
    {ns::REL, ""},
};

const std::unordered_map<std::string_view, std::string_view>& known_map() {
  static const auto* m = [] {
    auto* r = new std::unordered_map<std::string_view, std::string_view>();
    for (const KnownNamespace& k : kKnown) r->emplace(k.uri, k.prefix);
    return r;
  }();
  return *m;
}

// Usual prefixes (and the two fixed ones): a document may not bind these to other namespaces.
bool is_reserved_prefix(std::string_view p) {
  static const auto* s = [] {
    auto* r = new std::unordered_set<std::string_view>{"xml", "xmlns"};
    for (const KnownNamespace& k : kKnown) {
      if (*k.prefix) r->insert(k.prefix);
    }
    return r;
  }();
  return s->count(p) != 0;
}

std::optional<std::string_view> known(std::string_view uri) {
  const auto& m = known_map();
  auto it = m.find(uri);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

inline bool is_element(pugi::xml_node n) { return n.type() == pugi::node_element; }

// strncmp(name, q, q.size()) == 0 && name[q.size()] == 0, without the library call: most
// names differ from q in their first bytes.
inline bool name_eq(const char* name, std::string_view q) {
  for (size_t i = 0; i < q.size(); ++i) {
    if (name[i] != q[i]) return false;
    if (name[i] == '\0') break;
  }
  return name[q.size()] == '\0';
}

// name_eq for one q against many names. Without a NUL in q, a name's terminator differs from
// q's byte at that place, so the comparison needs no test of its own for the end of the name.
class NameMatcher {
 public:
  explicit NameMatcher(std::string_view q) : q_(q), plain_(!q.empty() && q.find('\0') == std::string_view::npos) {}
  bool operator()(const char* name) const {
    if (!plain_) return name_eq(name, q_);
    if (name[0] != q_[0]) return false;
    for (size_t i = 1; i < q_.size(); ++i) {
      if (name[i] != q_[i]) return false;
    }
    return name[q_.size()] == '\0';
  }

 private:
  std::string_view q_;
  bool plain_;
};

// A qualified name as the C string pugixml's own lookups take (child(name), attribute(name),
// next_sibling(name) loop inside the library instead of one call per step from here). Those
// compare with strcmp and pass over nodes without a name, which is name_eq for a name that is
// neither empty nor holds a NUL; such names, and long ones, keep the loops here (ok() is false).
class CName {
 public:
  explicit CName(std::string_view q) : ok_(!q.empty() && q.size() < sizeof buf_) {
    if (!ok_) return;
    // Whole words where the name has them (overlapping at the end), a byte at a time below
    // four: a name is copied for every lookup.
    const char* src = q.data();
    const size_t n = q.size();
    bool nul = false;
    if (n >= 8) {
      for (size_t i = 0; i < n; i += 8) {
        const size_t at = i + 8 <= n ? i : n - 8;
        nul |= copy_word<uint64_t>(src + at, buf_ + at);
      }
    } else if (n >= 4) {
      nul = copy_word<uint32_t>(src, buf_) | copy_word<uint32_t>(src + n - 4, buf_ + n - 4);
    } else {
      for (size_t i = 0; i < n; ++i) nul |= (buf_[i] = src[i]) == '\0';
    }
    buf_[n] = '\0';
    ok_ = !nul;
  }
  bool ok() const { return ok_; }
  const char* c_str() const { return buf_; }

 private:
  bool ok_;
  char buf_[64];

  // Copies one word; true when it holds a NUL byte.
  template <class U>
  static bool copy_word(const char* from, char* to) {
    U w;
    std::memcpy(&w, from, sizeof w);
    std::memcpy(to, &w, sizeof w);
    constexpr U ones = static_cast<U>(0x0101010101010101ull), highs = static_cast<U>(0x8080808080808080ull);
    return ((w - ones) & ~w & highs) != 0;
  }
};

pugi::xml_node first_element_child(pugi::xml_node n) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (is_element(c)) return c;
  }
  return {};
}

pugi::xml_node next_element_sibling(pugi::xml_node n) {
  for (pugi::xml_node c = n.next_sibling(); c; c = c.next_sibling()) {
    if (is_element(c)) return c;
  }
  return {};
}

// ---- character checks ----------------------------------------------------------------------

inline bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of the strict UTF-8 sequence at s[i] (0 when invalid) and its code point.
inline size_t utf8_seq(std::string_view s, size_t i, char32_t& cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  unsigned char b = p[i];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  auto cont = [&](size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
  if (b >= 0xC2 && b <= 0xDF) {
    if (!cont(1)) return 0;
    cp = (char32_t(b & 0x1F) << 6) | (p[i + 1] & 0x3F);
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    unsigned char b1 = p[i + 1];
    if (b == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b == 0xED && b1 > 0x9F) return 0;  // surrogate
    cp = (char32_t(b & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (p[i + 2] & 0x3F);
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    unsigned char b1 = p[i + 1];
    if (b == 0xF0 && b1 < 0x90) return 0;
    if (b == 0xF4 && b1 > 0x8F) return 0;
    cp = (char32_t(b & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) |
         (char32_t(p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
    return 4;
  }
  return 0;
}

std::string hex_cp(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// A character reference "&#…;" at s[i]: its value, or nullopt when it is not a well-formed one
// (pugixml then keeps it as text, which is harmless).
std::optional<char32_t> char_ref_at(std::string_view s, size_t i) {
  size_t j = i + 2;
  bool hex = j < s.size() && s[j] == 'x';
  if (hex) ++j;
  uint64_t v = 0;
  size_t digits = 0;
  for (; j < s.size() && s[j] != ';'; ++j, ++digits) {
    char c = s[j];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * (hex ? 16 : 10) + d;
    if (v > 0x10FFFF) v = 0x110000;  // keep it out of range without overflowing
  }
  if (j >= s.size() || digits == 0) return std::nullopt;
  return static_cast<char32_t>(v);
}

// A byte that needs no look: printable ASCII other than '&'. Both byte scans below pass over
// runs of such bytes, which are most of any part.
inline bool plain_byte(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '&'; }

// The index of the first byte at or after i that is not plain, or n.
inline size_t skip_plain(const unsigned char* p, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x1F), amp = _mm_set1_epi8('&');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed compare: bytes from 0x80 up are negative, so "> 0x1F" is 0x20-0x7F.
    const __m128i plain = _mm_andnot_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpgt_epi8(v, below));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(plain)) & 0xFFFFu;
    if (other) return i + static_cast<size_t>(std::countr_zero(other));
  }
#else
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t amp = w ^ (ones * '&');
    if ((w & highs) || ((w - ones * 0x20) & ~w & highs) || ((amp - ones) & ~amp & highs)) break;
  }
#endif
  while (i < n && plain_byte(p[i])) ++i;
  return i;
}

inline bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The common three-byte form (Chinese text): E1-EC and EE lead to U+1000-U+CFFF and
// U+E000-U+EFFF, all of them XML characters, so two continuation bytes are all there is to see.
inline bool plain_three_byte(const unsigned char* p, size_t i, size_t n) {
  const unsigned char b = p[i];
  return b >= 0xE1 && b <= 0xEE && b != 0xED && i + 2 < n && continuation(p[i + 1]) && continuation(p[i + 2]);
}

// Strict UTF-8 and XML 1.0 characters over the raw bytes. `bad_ref` is set when a character
// reference names a character XML forbids (it may sit in a comment, so the caller confirms on
// the parsed values).
void check_bytes(std::string_view s, std::string_view what, size_t base, bool& bad_ref) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  for (;;) {
    i = skip_plain(p, i, n);
    if (i >= n) return;
    // One character at a time up to the next plain byte.
    do {
      const unsigned char b = p[i];
      if (b == '&') {
        if (i + 1 < n && p[i + 1] == '#') {
          auto v = char_ref_at(s, i);
          if (v && !is_xml_char(*v)) bad_ref = true;
        }
        ++i;
        continue;
      }
      if (b == '\n' || b == '\r' || b == '\t') {
        ++i;
        continue;
      }
      if (plain_three_byte(p, i, n)) {
        i += 3;
        continue;
      }
      char32_t cp = 0;
      size_t len = utf8_seq(s, i, cp);
      if (len == 0) {
        throw Error(std::string(what) + " 不是有效的 UTF-8 文本（第 " + std::to_string(base + i) +
                    " 字节处有无效的字节序列）");
      }
      if (!is_xml_char(cp)) {
        throw Error(std::string(what) + " 不是有效的 XML：含有 XML 不允许的字符 " + hex_cp(cp) +
                    "（第 " + std::to_string(base + i) + " 字节）");
      }
      i += len;
    } while (i < n && !plain_byte(p[i]));
  }
}

// The value of a parsed text or attribute: the characters a character reference produced.
std::optional<char32_t> forbidden_in_value(const char* v) {
  std::string_view s(v);
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t len = utf8_seq(s, i, cp);
    if (len == 0) return static_cast<char32_t>(static_cast<unsigned char>(s[i]));
    if (!is_xml_char(cp)) return cp;
    i += len;
  }
  return std::nullopt;
}

void check_parsed_values(pugi::xml_node root, std::string_view what) {
  auto fail = [&](char32_t cp) {
    throw Error(std::string(what) + " 不是有效的 XML：字符引用指向 XML 不允许的字符 " + hex_cp(cp));
  };
  auto check_node = [&](pugi::xml_node n) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      if (auto c = forbidden_in_value(a.value())) fail(*c);
    }
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        if (auto f = forbidden_in_value(c.value())) fail(*f);
      }
    }
    return true;
  };
  check_node(root);
  walk_elements(root, [&](pugi::xml_node n) { return check_node(n), Visit::descend; });
}

const char* status_text(pugi::xml_parse_status s) {
  switch (s) {
    case pugi::status_out_of_memory: return "内存不足";
    case pugi::status_unrecognized_tag: return "无法识别的标记";
    case pugi::status_bad_pi: return "XML 声明或处理指令有误";
    case pugi::status_bad_comment: return "注释有误";
    case pugi::status_bad_cdata: return "CDATA 段有误";
    case pugi::status_bad_doctype: return "文档类型声明有误";
    case pugi::status_bad_pcdata: return "文本内容有误";
    case pugi::status_bad_start_element: return "开始标签有误";
    case pugi::status_bad_attribute: return "属性有误";
    case pugi::status_bad_end_element: return "结束标签有误";
    case pugi::status_end_element_mismatch: return "开始标签与结束标签不匹配";
    case pugi::status_no_document_element: return "没有根元素";
    default: return "无法解析";
  }
}

// ---- namespace canonicalisation -------------------------------------------------------------

inline bool is_xmlns_name(const char* name) {
  return name[0] == 'x' && std::strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':');
}

inline bool same_name(const char* x, const char* y) {
  for (;; ++x, ++y) {
    if (*x != *y) return false;
    if (!*x) return true;
  }
}

// The name given twice among one element's attribute names, if any: the first repeated one in
// document order for a short list, the least one for a long list (which is sorted; strcmp
// orders C strings as string_view orders them).
const char* repeated_name(std::vector<const char*>& names) {
  if (names.size() <= 16) {
    for (size_t i = 1; i < names.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (same_name(names[i], names[j])) return names[i];
    return nullptr;
  }
  std::sort(names.begin(), names.end(), [](const char* x, const char* y) { return std::strcmp(x, y) < 0; });
  auto it = std::adjacent_find(names.begin(), names.end(), same_name);
  return it != names.end() ? *it : nullptr;
}

// Walks the tree once, on pugixml's own traversal, with a stack of declarations in effect.
// Scopes where every prefix is already the usual one (the common case: files written by Word,
// whose drawings declare their namespaces again below the root) are passed over untouched:
// there an element costs one look at its attributes, which also serves the duplicate test.
//
// An element's names are final once it has been visited (renaming changes only the element
// being visited), so the attributes given twice are looked for right then, after the renaming,
// and two prefixes of one known namespace count as one. Every error of the renaming itself is
// thrown where it is met; an attribute given twice is reported only after the whole tree, so
// that a renaming error further on comes first, as when the two were separate walks.
// Counts, as elements are met in document order, those of one name wherever they stand, and what a
// main part holds by where it stands: a paragraph in a text box at any depth is a text box's, else
// one in a table at any nesting is a cell's. Both branches of alternate content are counted, as
// every tool reads and writes both. Leaving a table or a text box is meeting the first element past
// the outermost one: no depth is asked per element.
class Tally {
 public:
  explicit Tally(const char* name) : name_(name) {}

  void meet(pugi::xml_node n) {
    if (!name_) return;
    ++c_.elements;
    if (in_box_ && n == past_box_) in_box_ = false;
    if (in_table_ && n == past_table_) in_table_ = false;
    const char* nm = n.name();
    if (nm[0] == name_[0] && std::strcmp(nm, name_) == 0) ++c_.named;
    if (nm[0] != 'w' || nm[1] != ':') return;
    const char* local = nm + 2;
    switch (local[0]) {
      case 'p':
        if (!local[1]) ++(in_box_ ? c_.in_text_boxes : in_table_ ? c_.in_cells : c_.paragraphs);
        break;
      case 'r':
        if (!local[1]) ++c_.runs;
        break;
      case 's':
        if (std::strcmp(local, "sectPr") == 0) ++c_.sections;
        break;
      case 'f':
        if (std::strcmp(local, "fldSimple") == 0) ++c_.fields;
        else if (std::strcmp(local, "fldChar") == 0 && std::strcmp(n.attribute("w:fldCharType").value(), "begin") == 0)
          ++c_.fields;
        break;
      case 'n':
        if (std::strcmp(local, "numPr") == 0) ++c_.numbered;
        break;
      case 't':
        if (!local[1]) ++c_.texts;
        else if (!in_table_ && std::strcmp(local, "tbl") == 0) {
          in_table_ = true;
          past_table_ = element_past(n);
        } else if (!in_box_ && std::strcmp(local, "txbxContent") == 0) {
          in_box_ = true;
          past_box_ = element_past(n);
        }
        break;
      default:
        break;
    }
  }

  // Text and white space between the elements.
  void meet_text(pugi::xml_node n) {
    if (name_ && (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)) c_.text_bytes += std::strlen(n.value());
  }

  Counted counted() const { return c_; }

 private:
  // The first element after `n`'s subtree in document order; empty when none.
  static pugi::xml_node element_past(pugi::xml_node n) {
    for (; n; n = n.parent()) {
      for (pugi::xml_node s = n.next_sibling(); s; s = s.next_sibling())
        if (is_element(s)) return s;
    }
    return {};
  }

  const char* name_;
  Counted c_;
  // Inside the outermost w:tbl, the outermost w:txbxContent; each with the first element past it.
  bool in_table_ = false, in_box_ = false;
  pugi::xml_node past_table_, past_box_;
};

class Canonicaliser : public pugi::xml_tree_walker {
 public:
  Canonicaliser(std::string_view what, const char* count_qname) : what_(what), tally_(count_qname) {}

  void run(pugi::xml_node root) {
    depth_ = -1;
    visit(root);
    tally_.meet(root);
    root.traverse(*this);
    if (dup_found_) {
      // pugixml keeps an attribute given twice on one element; such a part is not well-formed XML.
      throw Error(std::string(what_) + " 不是有效的 XML：元素 " + text::to_valid_utf8(dup_element_.name()) + " 的属性 " +
                  text::to_valid_utf8(dup_name_) + " 出现了不止一次");
    }
  }

  bool for_each(pugi::xml_node& n) override {
    if (!is_element(n)) {
      tally_.meet_text(n);
      return true;
    }
    depth_ = kUnknownDepth;
    // Scopes opened below the root end where the traversal comes back to their depth. Every
    // ancestor of n between such a scope's owner and n is an element visited here, so looking
    // only at elements closes each scope before anything outside it is visited.
    if (!frames_.empty() && frames_.back().depth >= 0) {
      depth_ = depth();
      while (!frames_.empty() && frames_.back().depth >= depth_) {
        pop_bindings(frames_.back().begin);
        frames_.pop_back();
      }
    }
    visit(n);
    tally_.meet(n);
    return true;
  }

  Counted counted() const { return tally_.counted(); }

 private:
  struct Binding {
    std::string doc;  // prefix in the document ("" = default namespace)
    std::string uri;  // "" = no namespace (xmlns="")
    std::string out;  // prefix written
    bool doc_visible;  // false for declarations added here
    bool out_indexed = false;  // in out_index_ (an element's later binding of a written prefix is not)
  };
  // Positions in bindings_, innermost last, so that a look-up costs the same however many
  // declarations one element or its ancestors carry.
  using Index = std::unordered_map<std::string, std::vector<size_t>>;
  struct Frame {
    pugi::xml_node owner;
    size_t begin;
    bool clean;  // every binding in effect writes its own document prefix
    int depth;   // of the owner in the traversal (-1: the root)
  };
  static constexpr int kUnknownDepth = -2;

  std::string_view what_;
  Tally tally_;
  std::vector<Binding> bindings_;
  Index doc_index_;  // document prefix -> its visible bindings
  Index out_index_;  // written prefix -> its bindings
  std::vector<Frame> frames_;
  std::unordered_set<std::string> own_prefixes_;  // declared on the element being entered
  unsigned fresh_from_ = 1;  // every nsK below it is taken, while the element is visited
  int depth_ = -1;                         // of the element being visited, when known
  std::vector<const char*> names_;         // its attribute names
  bool dup_found_ = false;
  pugi::xml_node dup_element_;             // the first element with an attribute given twice
  const char* dup_name_ = nullptr;

  bool clean() const { return frames_.empty() || frames_.back().clean; }

  int current_depth() {
    if (depth_ == kUnknownDepth) depth_ = depth();
    return depth_;
  }

  static const std::vector<size_t>* positions(const Index& index, std::string_view key) {
    auto it = index.find(std::string(key));
    return it == index.end() || it->second.empty() ? nullptr : &it->second;
  }

  const Binding* doc_find(std::string_view prefix) const {
    const auto* v = positions(doc_index_, prefix);
    return v ? &bindings_[v->back()] : nullptr;
  }

  // An element's bindings of one written prefix share its URI, and only the first is indexed,
  // so at most one position at or past `end` (the element's first binding) is passed over.
  const Binding* out_find(std::string_view prefix, size_t end) const {
    const auto* v = positions(out_index_, prefix);
    if (!v) return nullptr;
    for (size_t i = v->size(); i-- > 0;) {
      if ((*v)[i] < end) return &bindings_[(*v)[i]];
    }
    return nullptr;
  }
  const Binding* out_find(std::string_view prefix) const { return out_find(prefix, bindings_.size()); }

  // The binding of written prefix `out` made on the element whose bindings start at elem_begin.
  const Binding* elem_out_find(std::string_view out, size_t elem_begin) const {
    const auto* v = positions(out_index_, out);
    return v && v->back() >= elem_begin ? &bindings_[v->back()] : nullptr;
  }

  // Every binding is pushed here, after the frame of the element that makes it.
  void push_binding(Binding b) {
    const size_t at = bindings_.size();
    if (b.doc_visible) doc_index_[b.doc].push_back(at);
    if (!elem_out_find(b.out, frames_.back().begin)) {
      out_index_[b.out].push_back(at);
      b.out_indexed = true;
    }
    bindings_.push_back(std::move(b));
  }

  void pop_bindings(size_t begin) {
    while (bindings_.size() > begin) {
      const Binding& b = bindings_.back();
      if (b.doc_visible) doc_index_[b.doc].pop_back();
      if (b.out_indexed) out_index_[b.out].pop_back();
      bindings_.pop_back();
    }
  }

  [[noreturn]] void fail(const std::string& reason) const {
    throw Error(std::string(what_) + " 不是有效的 XML：" + reason);
  }

  void ensure_frame(pugi::xml_node n) {
    if (!frames_.empty() && frames_.back().owner == n) {
      frames_.back().clean = false;
      return;
    }
    frames_.push_back({n, bindings_.size(), false, current_depth()});
  }

  // The attribute names into names_; true when one declares a namespace.
  bool collect_names(pugi::xml_node n) {
    names_.clear();
    bool has_decl = false;
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      const char* name = a.name();
      if (is_xmlns_name(name)) has_decl = true;
      names_.push_back(name);
    }
    return has_decl;
  }

  void visit(pugi::xml_node n) {
    fresh_from_ = 1;
    bool changed = false;
    if (collect_names(n)) {
      declare(n);
      changed = true;
    }
    if (!clean()) {
      rename(n);
      changed = true;
    }
    if (dup_found_) return;
    if (changed) collect_names(n);
    if (names_.size() < 2) return;
    if (const char* d = repeated_name(names_)) {
      dup_found_ = true;
      dup_element_ = n;
      dup_name_ = d;
    }
  }

  // While one element is visited bindings are only added, so a prefix found taken stays taken.
  std::string fresh() {
    for (unsigned k = fresh_from_;; ++k) {
      std::string cand = "ns" + std::to_string(k);
      if (out_find(cand) || doc_find(cand) || own_prefixes_.count(cand)) continue;
      fresh_from_ = k;
      return cand;
    }
  }

  // Whether `cand` may be written for (p, u) on the element whose bindings start at elem_begin.
  bool acceptable(const std::string& cand, std::string_view p, std::string_view u, size_t elem_begin) const {
    if (const Binding* e = elem_out_find(cand, elem_begin); e && e->uri != u) return false;
    const Binding* o = out_find(cand, elem_begin);
    if (o && o->uri != u && !(o->doc_visible && o->doc == p)) return false;
    return true;
  }

  std::string choose_out(std::string_view p, std::string_view u, size_t elem_begin) {
    bool reserved = !p.empty() && is_reserved_prefix(p);
    std::string q;
    if (auto k = known(u)) q = std::string(*k);
    else if (reserved) q = fresh();
    else q = std::string(p);
    if (acceptable(q, p, u, elem_begin)) return q;
    std::string own(p);
    if (q != own && !reserved && acceptable(own, p, u, elem_begin)) return own;
    return fresh();
  }

  void declare(pugi::xml_node n) {
    bool parent_clean = clean();
    frames_.push_back({n, bindings_.size(), parent_clean, current_depth()});
    size_t begin = bindings_.size();
    own_prefixes_.clear();
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      const char* name = a.name();
      if (!is_xmlns_name(name)) continue;
      std::string_view p = name[5] ? std::string_view(name + 6) : std::string_view();
      if (!own_prefixes_.emplace(p).second) {
        fail("元素 <" + std::string(n.name()) + "> 重复声明了命名空间前缀 \"" + std::string(p) + "\"");
      }
    }

    for (pugi::xml_attribute a = n.first_attribute(); a;) {
      pugi::xml_attribute next = a.next_attribute();
      const char* name = a.name();
      if (!is_xmlns_name(name)) {
        a = next;
        continue;
      }
      std::string p = name[5] ? std::string(name + 6) : std::string();
      std::string u = a.value();
      if (p == "xml" || p == "xmlns") {
        a = next;
        continue;
      }
      std::string q = choose_out(p, u, begin);
      const Binding* same = elem_out_find(q, begin);
      if (same && same->uri == u) {
        n.remove_attribute(a);  // two document prefixes of one namespace on one element
      } else if (q != p) {
        a.set_name(q.empty() ? "xmlns" : ("xmlns:" + q).c_str());
      }
      if (q != p) frames_.back().clean = false;
      push_binding({std::move(p), std::move(u), std::move(q), true});
      a = next;
    }
    own_prefixes_.clear();
  }

  // Declares the default namespace `uri` ("" = none) on n when the written default differs.
  void ensure_out_default(pugi::xml_node n, std::string_view uri) {
    const Binding* o = out_find("");
    std::string_view current = o ? std::string_view(o->uri) : std::string_view();
    if (current == uri) return;
    if (n.attribute("xmlns")) fail("无法整理元素 <" + std::string(n.name()) + "> 的默认命名空间");
    ensure_frame(n);
    n.append_attribute("xmlns").set_value(std::string(uri).c_str());
    push_binding({"", std::string(uri), "", false});
  }

  // A non-empty written prefix for `uri` (attributes cannot use the default namespace).
  std::string attr_prefix_for(pugi::xml_node n, const std::string& uri, const std::string& p) {
    for (size_t i = bindings_.size(); i-- > 0;) {
      const Binding& b = bindings_[i];
      if (b.uri == uri && !b.out.empty() && out_find(b.out) == &b) return b.out;
    }
    std::string cand = p;
    const Binding* o = out_find(cand);
    if (cand.empty() || is_reserved_prefix(cand) || (o && o->uri != uri)) cand = fresh();
    ensure_frame(n);
    n.append_attribute(("xmlns:" + cand).c_str()).set_value(uri.c_str());
    push_binding({"", uri, cand, false});
    return cand;
  }

  // Prefix tokens (mc:Ignorable, mc:Choice/@Requires) or qualified-name tokens (mc:ProcessContent).
  void rename_tokens(pugi::xml_attribute a, bool qualified) {
    std::string_view v = a.value();
    std::string out;
    bool changed = false;
    size_t i = 0;
    while (i < v.size()) {
      size_t j = i;
      while (j < v.size() && !(v[j] == ' ' || v[j] == '\t' || v[j] == '\n' || v[j] == '\r')) ++j;
      if (j > i) {
        std::string_view tok = v.substr(i, j - i);
        std::string_view prefix = tok, rest;
        if (qualified) {
          size_t c = tok.find(':');
          if (c != std::string_view::npos) {
            prefix = tok.substr(0, c);
            rest = tok.substr(c);
          } else {
            prefix = {};
          }
        }
        const Binding* b = prefix.empty() ? nullptr : doc_find(prefix);
        if (!out.empty()) out += ' ';
        if (b && !b->out.empty() && b->out != prefix) {
          out += b->out;
          out += rest;
          changed = true;
        } else {
          out += tok;
        }
      }
      i = j;
      while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r')) ++i;
    }
    if (changed) a.set_value(out.c_str());
  }

  void rename(pugi::xml_node n) {
    const char* name = n.name();
    const char* colon = std::strchr(name, ':');
    std::string elem_uri;
    if (!colon) {
      const Binding* d = doc_find("");
      std::string uri = d ? d->uri : std::string();
      std::string q = d ? d->out : std::string();
      if (!q.empty()) {
        n.set_name((q + ":" + name).c_str());
      } else {
        ensure_out_default(n, uri);
      }
      elem_uri = std::move(uri);
    } else {
      std::string p(name, colon);
      if (p != "xml" && p != "xmlns") {
        if (const Binding* d = doc_find(p)) {
          elem_uri = d->uri;
          std::string q = d->out;
          if (q != p) n.set_name((q.empty() ? std::string(colon + 1) : q + ":" + (colon + 1)).c_str());
          if (q.empty()) ensure_out_default(n, elem_uri);
        }
      }
    }

    bool in_mc = elem_uri == ns::MC;
    bool renamed_attr = false;
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      const char* an = a.name();
      if (is_xmlns_name(an)) continue;
      const char* ac = std::strchr(an, ':');
      if (!ac) {
        if (in_mc && std::strcmp(an, "Requires") == 0 && std::strcmp(n.name(), "mc:Choice") == 0) {
          rename_tokens(a, false);
        }
        continue;
      }
      std::string p(an, ac);
      if (p == "xml") continue;
      const Binding* d = doc_find(p);
      if (!d) continue;
      std::string uri = d->uri;
      std::string q = d->out.empty() ? attr_prefix_for(n, uri, p) : d->out;
      std::string local(ac + 1);
      if (q != p) {
        a.set_name((q + ":" + local).c_str());
        renamed_attr = true;
      }
      if (uri == ns::MC) {
        if (local == "Ignorable" || local == "MustUnderstand") {
          rename_tokens(a, false);
        } else if (local == "ProcessContent" || local == "PreserveElements" || local == "PreserveAttributes") {
          rename_tokens(a, true);
        }
      }
    }
    if (renamed_attr) check_unique_attributes(n);
  }

  void check_unique_attributes(pugi::xml_node n) const {
    std::vector<std::string_view> names;
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) names.emplace_back(a.name());
    std::sort(names.begin(), names.end());
    auto dup = std::adjacent_find(names.begin(), names.end());
    if (dup != names.end()) {
      fail("元素 <" + std::string(n.name()) + "> 的属性 " + std::string(*dup) + " 重复");
    }
  }
};

struct StringWriter : pugi::xml_writer {
  std::string& out;
  explicit StringWriter(std::string& o) : out(o) {}
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// One character of `s` at i (`len` its bytes) that make_well_formed drops or replaces.
bool problem_at(std::string_view s, size_t i, size_t& len) {
  const size_t n = s.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char b = bytes[i];
  if (b >= 0x20 && b < 0x80) {
    len = 1;
    if (b == '&' && i + 1 < n && s[i + 1] == '#') {
      auto v = char_ref_at(s, i);
      if (v && !is_xml_char(*v)) {
        len = s.find(';', i) - i + 1;
        return true;
      }
    }
    return false;
  }
  if (b == '\n' || b == '\r' || b == '\t') {
    len = 1;
    return false;
  }
  if (plain_three_byte(bytes, i, n)) {
    len = 3;
    return false;
  }
  char32_t cp = 0;
  len = utf8_seq(s, i, cp);
  if (len == 0) {
    len = 1;
    return true;
  }
  return !is_xml_char(cp);
}

// Where make_well_formed would first change `s`; its size where it would not.
size_t first_problem(std::string_view s) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0, len = 0;
  for (;;) {
    i = skip_plain(bytes, i, n);
    if (i >= n) return n;
    if (problem_at(s, i, len)) return i;
    i += len;
  }
}

// What pugixml cannot be trusted to keep out of its output: references to characters XML 1.0
// forbids (it writes "&#01;" for a control character) and bytes that are not UTF-8 (set by code,
// never by parse). Those are dropped or replaced so every part we write is well-formed.
void make_well_formed(std::string& s) {
  const size_t n = s.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  size_t len = 0;
  size_t i = first_problem(s);
  if (i >= n) return;
  std::string out;
  out.reserve(n);
  out.append(s, 0, i);
  while (i < n) {
    const size_t j = skip_plain(bytes, i, n);
    if (j > i) {
      out.append(s, i, j - i);
      i = j;
      continue;
    }
    if (problem_at(s, i, len)) {
      unsigned char b = bytes[i];
      char32_t cp = 0;
      // A stray byte becomes U+FFFD; a forbidden character is dropped.
      if (b >= 0x80 && utf8_seq(s, i, cp) == 0) out += "\xEF\xBF\xBD";
    } else {
      out.append(s, i, len);
    }
    i += len;
  }
  s = std::move(out);
}

}  // namespace

std::optional<std::string> known_prefix(std::string_view uri) {
  if (uri == ns::XML) return std::string("xml");
  if (auto k = known(uri)) return std::string(*k);
  return std::nullopt;
}

Document::Document() : doc_(std::make_unique<pugi::xml_document>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;
pugi::xml_node Document::root() const { return doc_ ? doc_->document_element() : pugi::xml_node(); }
pugi::xml_document& Document::doc() { return *doc_; }
const pugi::xml_document& Document::doc() const { return *doc_; }

namespace {

// `in_place`: the bytes are writable and outlive the tree.
Document parse_into(Document d, std::string_view bytes, std::string_view what, bool in_place, const char* count_qname,
                    Counted* counted) {
  size_t base = 0;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
    base = 3;
  }
  bool bad_ref = false;
  check_bytes(bytes, what, base, bad_ref);

  // The DOCTYPE is kept only to be refused: Word opens no part that has one, and the entities it
  // declares would come out of a fix as the visible text "&name;".
  constexpr unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_doctype;
  pugi::xml_parse_result r =
      in_place ? d.doc().load_buffer_inplace(const_cast<char*>(bytes.data()), bytes.size(), options, pugi::encoding_utf8)
               : d.doc().load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
  if (!r) {
    throw Error(std::string(what) + " 不是有效的 XML：" + status_text(r.status) + "（" + r.description() +
                "，第 " + std::to_string(base + static_cast<size_t>(r.offset)) + " 字节）");
  }
  for (pugi::xml_node c = d.doc().first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_doctype) {
      throw Error(std::string(what) + " 含有文档类型声明（<!DOCTYPE …>），Word 文档的部件不允许这样的声明，文件可能被篡改");
    }
  }
  pugi::xml_node root = d.root();
  if (!root) throw Error(std::string(what) + " 不是有效的 XML：没有根元素");
  if (next_element_sibling(root)) throw Error(std::string(what) + " 不是有效的 XML：根元素不止一个");
  if (bad_ref) check_parsed_values(root, what);
  // Nothing outside the root element is kept (no stray white space, comments or instructions).
  for (pugi::xml_node c = d.doc().first_child(); c;) {
    pugi::xml_node next = c.next_sibling();
    if (c != root) d.doc().remove_child(c);
    c = next;
  }
  Canonicaliser canon(what, count_qname);
  canon.run(root);
  if (counted) *counted = canon.counted();
  return d;
}

}  // namespace

Document parse(std::string_view bytes, std::string_view what) {
  return parse_into(Document(), bytes, what, false, nullptr, nullptr);
}

Document parse_owning(std::string&& bytes, std::string_view what, const char* count_qname) {
  Document d;
  d.text_ = std::make_unique<std::string>(std::move(bytes));
  const std::string_view view = *d.text_;
  Counted counted;
  Document out = parse_into(std::move(d), view, what, true, count_qname, &counted);
  out.counted_ = counted;
  return out;
}

Counted count_elements(pugi::xml_node root, const char* qname) {
  Tally t(qname);
  for (pugi::xml_node n = root; n;) {
    if (is_element(n)) t.meet(n);
    else t.meet_text(n);
    if (pugi::xml_node c = n.first_child()) {
      n = c;
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return t.counted();
}

Document copy_of(const Document& d) {
  Document out;
  out.doc().reset(d.doc());
  return out;
}

Document make(std::string_view qname, const std::vector<std::pair<std::string, std::string>>& namespaces) {
  Document d;
  pugi::xml_node root = d.doc().append_child(std::string(qname).c_str());
  for (const auto& [prefix, uri] : namespaces) {
    std::string an = prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix;
    root.append_attribute(an.c_str()).set_value(uri.c_str());
  }
  return d;
}

namespace {
// Appends to out, which holds only ASCII so far (the declaration), so the clean-up may see it too.
void serialize_into(std::string& out, pugi::xml_node node) {
  if (!node) return;
  StringWriter w(out);
  node.print(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  make_well_formed(out);
}
}  // namespace

std::string serialize_node(pugi::xml_node node) {
  std::string out;
  serialize_into(out, node);
  return out;
}

namespace {
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
}

std::string to_part_text(pugi::xml_node root, bool newline_after_declaration) {
  std::string out(kDeclaration);
  if (newline_after_declaration) out += '\n';
  serialize_into(out, root);
  return out;
}

std::string to_part_text(const Document& doc, bool newline_after_declaration) {
  return to_part_text(doc.root(), newline_after_declaration);
}

namespace {

// Where a piece may be cut so that what make_well_formed judges is never split: before a character
// reference that has not ended yet, and before a UTF-8 sequence that has not.
size_t safe_cut(std::string_view s) {
  size_t cut = s.size();
  // Only a reference that began in the last 64 bytes is waited for: the search looks no further.
  const size_t from = s.size() > 64 ? s.size() - 63 : 0;
  size_t amp = s.substr(from).rfind('&');
  if (amp != std::string_view::npos) amp += from;
  if (amp != std::string_view::npos && s.find(';', amp) == std::string_view::npos && s.size() - amp < 64) cut = amp;
  size_t lead = cut;
  while (lead > 0 && cut - lead < 4 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0 && cut - lead < 4) {
    const unsigned char b = static_cast<unsigned char>(s[lead - 1]);
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (b >= 0xC0 && cut - (lead - 1) < need) cut = lead - 1;
  }
  return cut;
}

// Serialised text handed on in pieces of about kPiece bytes, each made well-formed on its own.
struct PieceWriter : pugi::xml_writer {
  static constexpr size_t kPiece = 256 * 1024;
  const std::function<void(std::string_view)>& put;
  std::string pending, piece;
  explicit PieceWriter(const std::function<void(std::string_view)>& p) : put(p) { pending.reserve(kPiece + 4096); }
  void write(const void* data, size_t size) override {
    pending.append(static_cast<const char*>(data), size);
    if (pending.size() >= kPiece) hand_on(safe_cut(pending));
  }
  void hand_on(size_t n) {
    // A piece is copied only where something in it must be mended, as seldom happens.
    const std::string_view head(pending.data(), n);
    if (first_problem(head) == n) {
      put(head);
    } else {
      piece.assign(head);
      make_well_formed(piece);
      put(piece);
    }
    pending.erase(0, n);
  }
  void finish() {
    if (!pending.empty()) hand_on(pending.size());
  }
};

}  // namespace

void write_part_text(pugi::xml_node root, bool newline_after_declaration,
                     const std::function<void(std::string_view)>& put) {
  put(kDeclaration);
  if (newline_after_declaration) put("\n");
  if (!root) return;
  PieceWriter w(put);
  root.print(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  w.finish();
}

std::vector<pugi::xml_node> children(pugi::xml_node parent, std::string_view qname) {
  std::vector<pugi::xml_node> out;
  const CName name(qname);
  if (name.ok()) {
    // A node of another kind with that name (a processing instruction) is passed over.
    for (pugi::xml_node c = parent.child(name.c_str()); c; c = c.next_sibling(name.c_str())) {
      if (is_element(c)) out.push_back(c);
    }
    return out;
  }
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (is_element(c) && name_eq(c.name(), qname)) out.push_back(c);
  }
  return out;
}

pugi::xml_node child(pugi::xml_node parent, std::string_view qname) {
  const CName name(qname);
  if (name.ok()) {
    for (pugi::xml_node c = parent.child(name.c_str()); c; c = c.next_sibling(name.c_str())) {
      if (is_element(c)) return c;
    }
    return {};
  }
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (is_element(c) && name_eq(c.name(), qname)) return c;
  }
  return {};
}

pugi::xml_node child(pugi::xml_node parent, const char* qname) {
  // pugixml's own loop compares with strcmp, which is name_eq for a name without a NUL; an empty
  // name takes the loop that tells it.
  if (!*qname) return child(parent, std::string_view());
  for (pugi::xml_node c = parent.child(qname); c; c = c.next_sibling(qname)) {
    if (is_element(c)) return c;
  }
  return {};
}

namespace {

// The descendant elements named q, on pugixml's traversal: the name is looked at first (a text
// node's is empty), the kind only where it matches; `first` stops at the first one.
struct NamedDescendants : pugi::xml_tree_walker {
  NameMatcher matches;
  bool only_first;
  pugi::xml_node first;
  std::vector<pugi::xml_node> all;
  NamedDescendants(std::string_view name, bool just_one) : matches(name), only_first(just_one) {}
  bool for_each(pugi::xml_node& n) override { return !matches(n.name()) || found(n); }
  // Apart, so that the test above, made for every node, stays small.
  [[gnu::noinline]] bool found(pugi::xml_node n) {
    if (!is_element(n)) return true;
    if (only_first) {
      first = n;
      return false;
    }
    all.push_back(n);
    return true;
  }
};

}  // namespace

std::vector<pugi::xml_node> descendants(pugi::xml_node node, std::string_view qname) {
  NamedDescendants w(qname, false);
  node.traverse(w);
  return std::move(w.all);
}

pugi::xml_node first_descendant(pugi::xml_node node, std::string_view qname) {
  NamedDescendants w(qname, true);
  node.traverse(w);
  return w.first;
}

bool has_descendant(pugi::xml_node node, std::string_view qname) { return bool(first_descendant(node, qname)); }

void walk(pugi::xml_node node, const std::function<bool(pugi::xml_node)>& f) {
  walk_elements(node, [&](pugi::xml_node n) { return f(n) ? Visit::descend : Visit::skip; });
}

namespace {
pugi::xml_attribute find_attr(pugi::xml_node node, const CName& name, std::string_view qname) {
  if (name.ok()) return node.attribute(name.c_str());
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (name_eq(a.name(), qname)) return a;
  }
  return {};
}

pugi::xml_attribute find_attr(pugi::xml_node node, std::string_view qname) {
  return find_attr(node, CName(qname), qname);
}
}  // namespace

std::optional<std::string> attr(pugi::xml_node node, std::string_view qname) {
  if (pugi::xml_attribute a = find_attr(node, qname)) return std::string(a.value());
  return std::nullopt;
}

std::optional<std::string_view> attr_view(pugi::xml_node node, std::string_view qname) {
  if (pugi::xml_attribute a = find_attr(node, qname)) return std::string_view(a.value());
  return std::nullopt;
}

std::optional<std::string> attr_nonempty(pugi::xml_node node, std::string_view qname) {
  auto v = attr(node, qname);
  if (v && v->empty()) return std::nullopt;
  return v;
}

namespace {
pugi::xml_attribute find_attr(pugi::xml_node node, const char* qname) {
  return *qname ? node.attribute(qname) : find_attr(node, std::string_view());
}
}  // namespace

std::optional<std::string> attr(pugi::xml_node node, const char* qname) {
  if (pugi::xml_attribute a = find_attr(node, qname)) return std::string(a.value());
  return std::nullopt;
}

std::optional<std::string_view> attr_view(pugi::xml_node node, const char* qname) {
  if (pugi::xml_attribute a = find_attr(node, qname)) return std::string_view(a.value());
  return std::nullopt;
}

std::optional<std::string> attr_nonempty(pugi::xml_node node, const char* qname) {
  if (pugi::xml_attribute a = find_attr(node, qname); a && *a.value()) return std::string(a.value());
  return std::nullopt;
}

void set_attr(pugi::xml_node node, std::string_view qname, std::string_view value) {
  const CName name(qname);
  pugi::xml_attribute a = find_attr(node, name, qname);
  if (!a) a = node.append_attribute(name.ok() ? name.c_str() : std::string(qname).c_str());
  // As a C string: the text up to a NUL, without a copy.
  a.set_value(value.data(), std::min(value.find('\0'), value.size()));
}

void append_node_text(std::string& out, pugi::xml_node node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    const pugi::xml_node_type t = c.type();
    if (t == pugi::node_pcdata || t == pugi::node_cdata) out += c.value();
  }
}

std::string node_text(pugi::xml_node node) {
  std::string out;
  append_node_text(out, node);
  return out;
}

pugi::xml_node insert_child_at(pugi::xml_node parent, std::string_view qname, size_t index) {
  std::string q(qname);
  size_t k = 0;
  for (pugi::xml_node c = first_element_child(parent); c; c = next_element_sibling(c), ++k) {
    if (k == index) return parent.insert_child_before(q.c_str(), c);
  }
  return parent.append_child(q.c_str());
}

namespace {

size_t rank_of(const char* name, const std::vector<std::string_view>& order) {
  for (size_t i = 0; i < order.size(); ++i) {
    if (name_eq(name, order[i])) return i;
  }
  return order.size();
}

// The first element child that comes after `qname` in the schema order, or an empty node.
pugi::xml_node successor(pugi::xml_node parent, const char* qname, const std::vector<std::string_view>& order) {
  size_t r = rank_of(qname, order);
  for (pugi::xml_node c = first_element_child(parent); c; c = next_element_sibling(c)) {
    if (rank_of(c.name(), order) > r) return c;
  }
  return {};
}

}  // namespace

pugi::xml_node insert_in_order(pugi::xml_node parent, std::string_view child_qname,
                               const std::vector<std::string_view>& order) {
  std::string q(child_qname);
  pugi::xml_node before = successor(parent, q.c_str(), order);
  return before ? parent.insert_child_before(q.c_str(), before) : parent.append_child(q.c_str());
}

pugi::xml_node insert_copy_in_order(pugi::xml_node parent, pugi::xml_node node,
                                    const std::vector<std::string_view>& order) {
  pugi::xml_node before = successor(parent, node.name(), order);
  return before ? parent.insert_copy_before(node, before) : parent.append_copy(node);
}

size_t child_index(pugi::xml_node node) {
  size_t k = 0;
  for (pugi::xml_node c = node.previous_sibling(); c; c = c.previous_sibling()) {
    if (is_element(c)) ++k;
  }
  return k;
}

std::optional<std::string> lookup_namespace(pugi::xml_node node, std::string_view prefix) {
  if (prefix == "xml") return std::string(ns::XML);
  std::string an = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
  for (pugi::xml_node n = node; n; n = n.parent()) {
    if (!is_element(n)) continue;
    if (pugi::xml_attribute a = n.attribute(an.c_str())) {
      if (!*a.value()) return std::nullopt;  // xmlns="" undeclares the default
      return std::string(a.value());
    }
  }
  return std::nullopt;
}

}  // namespace dorvane::xml
