#include "base/json.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/error.hpp"
#include "base/num.hpp"
#include "base/text.hpp"

namespace dorvane::json {

namespace {

// Python's json gives up with a recursion error near a thousand levels; so do we, before the
// stack does.
constexpr int kMaxDepth = 1000;

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned v) {
  out += "\\u";
  out += kHex[(v >> 12) & 0xF];
  out += kHex[(v >> 8) & 0xF];
  out += kHex[(v >> 4) & 0xF];
  out += kHex[v & 0xF];
}

void write_string(std::string& out, std::string_view s, bool ensure_ascii) {
  out += '"';
  for (size_t pos = 0; pos < s.size();) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      ++pos;
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          // Python's ASCII encoder writes only ' '..'~' as they are; DEL is escaped there too.
          if (b < 0x20 || (b == 0x7F && ensure_ascii)) {
            append_u_escape(out, b);
          } else {
            out += static_cast<char>(b);
          }
      }
      continue;
    }
    const size_t begin = pos;
    const char32_t cp = text::next_cp(s, pos);
    // A genuine U+FFFD takes three bytes in UTF-8, so the same code point after an advance of one
    // byte can only stand for a broken byte. Without the length test the raw branch would copy
    // that byte into the output.
    const bool bad = cp == 0xFFFD && pos - begin == 1;  // a byte that is no UTF-8
    if (!ensure_ascii) {
      if (bad) {
        text::append_cp(out, 0xFFFD);
      } else {
        out.append(s.substr(begin, pos - begin));
      }
    } else if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair. U+1F600 gives v = 0xF600; the top bits 0x3D
      // make 0xD83D and the low ten bits 0x200 make 0xDE00.
      const char32_t v = cp - 0x10000;
      append_u_escape(out, 0xD800 + (v >> 10));
      append_u_escape(out, 0xDC00 + (v & 0x3FF));
    } else {
      append_u_escape(out, cp);
    }
  }
  out += '"';
}

// The state of one dumps call; nested values append to the same buffer. An unset indent means one
// line, while an indent of 0 still breaks lines.
struct Writer {
  std::string out;
  std::optional<int> indent;
  bool sort_keys;
  bool ensure_ascii;

  // Reads indent without a check, so callers must test that it is set. A negative indent counts as
  // 0; indent 2 at level 3 gives six spaces.
  void newline(int level) {
    out += '\n';
    out.append(static_cast<size_t>(std::max(0, *indent)) * static_cast<size_t>(level), ' ');
  }

  void item_separator(int level) {
    if (indent) {
      out += ',';
      newline(level);
    } else {
      out += ", ";
    }
  }

  void write(const Json& v, int level) {
    // The root is level 0, so a value inside 1000 containers is still written and one inside 1001
    // throws.
    if (level > kMaxDepth) throw Error("JSON 数据嵌套过深，无法写出");
    switch (v.type()) {
      case Json::value_t::null:
      case Json::value_t::discarded:
        out += "null";
        return;
      case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
      case Json::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
      case Json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
      case Json::value_t::number_float: {
        const double d = v.get<double>();
        // The non-finite cases come first because py_float_repr spells them nan and inf, which the
        // JSON form does not use.
        if (std::isnan(d)) out += "NaN";
        else if (std::isinf(d)) out += d < 0 ? "-Infinity" : "Infinity";
        else out += num::py_float_repr(d);
        return;
      }
      case Json::value_t::string:
        write_string(out, v.get_ref<const std::string&>(), ensure_ascii);
        return;
      case Json::value_t::binary: {
        const auto& bin = v.get_binary();
        // Bytes become an array of integers from 0 to 255, written at the same level because the
        // array takes the place of the value itself.
        Json arr = Json::array();
        for (auto byte : bin) arr.push_back(static_cast<int>(byte));
        write(arr, level);
        return;
      }
      case Json::value_t::array: {
        // An empty container returns before any line break is added, so it stays [] at every
        // indent.
        if (v.empty()) {
          out += "[]";
          return;
        }
        out += '[';
        if (indent) newline(level + 1);
        bool first = true;
        for (const auto& item : v) {
          if (!first) item_separator(level + 1);
          first = false;
          write(item, level + 1);
        }
        if (indent) newline(level);
        out += ']';
        return;
      }
      case Json::value_t::object: {
        if (v.empty()) {
          out += "{}";
          return;
        }
        // Holds pointers into v, so sorting moves no keys or subtrees. They stay valid because v
        // is not changed while it is written.
        std::vector<std::pair<const std::string*, const Json*>> items;
        items.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(&it.key(), &it.value());
        if (sort_keys) {
          // std::string compares bytes as unsigned, and for UTF-8 that is also code point order,
          // the order Python sorts by: Z (0x5A), a (0x61), then 中 (first byte 0xE4).
          std::stable_sort(items.begin(), items.end(),
                           [](const auto& a, const auto& b) { return *a.first < *b.first; });
        }
        out += '{';
        if (indent) newline(level + 1);
        bool first = true;
        for (const auto& [key, value] : items) {
          if (!first) item_separator(level + 1);
          first = false;
          write_string(out, *key, ensure_ascii);
          out += ": ";
          write(*value, level + 1);
        }
        if (indent) newline(level);
        out += '}';
        return;
      }
    }
  }
};

// Python's json reads the NaN, Infinity and -Infinity that its dumps writes; nlohmann does not.
// They are swapped for marker strings before parsing and turned back into numbers after.
const std::string kNanMark = std::string("\0dorvane:NaN\0", 13);
// The length is passed because the text starts with a NUL, where a plain C string would end. Two
// NULs and 16 visible characters make 18.
const std::string kInfMark = std::string("\0dorvane:Infinity\0", 18);
const std::string kNegInfMark = std::string("\0dorvane:-Infinity\0", 19);
// The marker as it must stand in JSON source: quoted, with its NULs escaped, since JSON allows no
// raw control characters in a string. Parsing it yields exactly the matching mark above, so the
// two must change together.
constexpr std::string_view kNanText = R"("\u0000dorvane:NaN\u0000")";
constexpr std::string_view kInfText = R"("\u0000dorvane:Infinity\u0000")";
constexpr std::string_view kNegInfText = R"("\u0000dorvane:-Infinity\u0000")";

struct Scan {
  bool special = false;  // NaN / Infinity outside strings
  bool too_deep = false;
};

// One pass without recursion that skips strings, so brackets and letters inside them do not count.
// It does not check that brackets match; the parser does that.
Scan scan(std::string_view t) {
  Scan r;
  int depth = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      for (++i; i < t.size() && t[i] != '"'; ++i)
        if (t[i] == '\\') ++i;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) r.too_deep = true;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == 'N' || c == 'I') {
      r.special = true;
    }
  }
  return r;
}

std::string mark_specials(std::string_view t) {
  std::string out;
  out.reserve(t.size() + 64);
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      const size_t begin = i;
      for (++i; i < t.size() && t[i] != '"'; ++i)
        if (t[i] == '\\') ++i;
      // In an unclosed string i can end at or past the end of the text. The clamp copies up to the
      // last byte, and the parser then reports the missing quote.
      out.append(t.substr(begin, std::min(i, t.size() - 1) - begin + 1));
    } else if (t.substr(i).starts_with("NaN")) {
      out += kNanText;
      // The loop's own ++i steps over the last letter, so the skip is one less than the word's
      // length.
      i += 2;
    } else if (t.substr(i).starts_with("Infinity")) {
      out += kInfText;
      i += 7;
    } else if (t.substr(i).starts_with("-Infinity")) {
      out += kNegInfText;
      i += 8;
    } else {
      out += c;
    }
  }
  return out;
}

// Returns false when a marker turned up as an object key (the text had NaN where a key belongs).
bool unmark(Json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // The shortest marker has 13 bytes and all of them start with NUL, so ordinary strings skip
    // the three comparisons.
    if (s.size() >= 13 && s[0] == '\0') {
      // s refers into v and is gone once v is assigned; the else-if chain makes sure nothing reads
      // it afterwards.
      if (s == kNanMark) v = std::nan("");
      else if (s == kInfMark) v = HUGE_VAL;
      else if (s == kNegInfMark) v = -HUGE_VAL;
    }
    return true;
  }
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      const auto& k = it.key();
      if (k == kNanMark || k == kInfMark || k == kNegInfMark) return false;
      if (!unmark(it.value())) return false;
    }
  } else if (v.is_array()) {
    for (auto& item : v)
      if (!unmark(item)) return false;
  }
  return true;
}

}  // namespace

std::string dumps(const Json& v, std::optional<int> indent, bool sort_keys, bool ensure_ascii) {
  Writer w{{}, indent, sort_keys, ensure_ascii};
  w.write(v, 0);
  // A member is not moved implicitly on return, so without std::move the whole text would be
  // copied.
  return std::move(w.out);
}

Json loads(std::string_view text, std::string_view what) {
  const std::string name(what);
  // Must run before parsing and unmarking: unmark recurses once per level, and this check bounds
  // how deep it can go.
  const Scan sc = scan(text);
  if (sc.too_deep) throw Error("无法读取" + name + "：嵌套超过 " + std::to_string(kMaxDepth) + " 层");
  try {
    if (!sc.special) return Json::parse(text);
    Json v = Json::parse(mark_specials(text));
    if (!unmark(v)) throw Error("无法读取" + name + "：对象的键必须是字符串");
    return v;
  } catch (const Json::exception& e) {
    // The parser quotes the bytes it stopped at, which need not be UTF-8.
    throw Error("无法读取" + name + "：不是有效的 JSON 文本（" + text::to_valid_utf8(e.what()) + "）");
  }
}

std::optional<double> as_number(const Json& v) {
  // Booleans are not numbers to nlohmann, so true falls through to nullopt. Integers beyond 2^53
  // may lose their low digits in the double.
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return text::to_float(v.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<double> number_at(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(std::string(key));
  if (it == obj.end()) return std::nullopt;
  return as_number(*it);
}

std::optional<std::string> string_at(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(std::string(key));
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A key holding null counts as present, which number_at and string_at cannot tell from a missing
// one.
bool has(const Json& obj, std::string_view key) {
  return obj.is_object() && obj.find(std::string(key)) != obj.end();
}

bool truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return v.get<bool>();
    case Json::value_t::number_integer:
      return v.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return v.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return v.get<double>() != 0.0;  // NaN is true, as in Python
    case Json::value_t::string:
      return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !v.empty();
    case Json::value_t::binary:
      return !v.get_binary().empty();
  }
  // Each case above returns, so only a type value outside the enum gets here.
  return false;
}

}  // namespace dorvane::json
