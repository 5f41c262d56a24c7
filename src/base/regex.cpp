#include "base/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <mutex>

#include "base/error.hpp"
#include "base/text.hpp"

namespace dorvane::re {

namespace {

// Enough for any sane pattern on a thesis paragraph; a runaway backtrack stops here as no match.
constexpr uint32_t kMatchLimit = 5'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool verbose_inline(std::string_view p) {
  // A leading (?x...) flag group.
  if (!p.starts_with("(?")) return false;
  for (size_t i = 2; i < p.size(); ++i) {
    const char c = p[i];
    if (c == 'x') return true;
    if (c == ')' || c == ':' || !((c >= 'a' && c <= 'z') || c == '-')) return false;
  }
  return false;
}

// Python `re` syntax that PCRE2 reads differently or not at all.
std::string translate(std::string_view p, bool verbose) {
  std::string out;
  out.reserve(p.size() + 8);
  bool in_class = false;
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char n = p[i + 1];
      if (n == 'Z' && !in_class) {
        out += "\\z";
        ++i;
        continue;
      }
      const size_t width = n == 'u' ? 4 : n == 'U' ? 8 : 0;
      if (width && i + 2 + width <= p.size()) {
        bool ok = true;
        for (size_t k = 0; k < width; ++k) ok = ok && is_hex(p[i + 2 + k]);
        if (ok) {
          out += "\\x{";
          out.append(p.substr(i + 2, width));
          out += '}';
          i += 1 + width;
          continue;
        }
      }
      out += c;
      out += n;
      ++i;
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      // A ']' first in the set (after an optional '^') is literal.
      if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
      if (i + 1 < p.size() && p[i + 1] == ']') out += p[++i];
      continue;
    }
    if (c == '{' && i + 1 < p.size() && p[i + 1] == ',') {
      size_t j = i + 2;
      while (j < p.size() && is_digit(p[j])) ++j;
      if (j > i + 2 && j < p.size() && p[j] == '}') {
        out += "{0";
        continue;  // the ',' and the rest copy as they are
      }
    }
    if (c == '#' && verbose) {
      const size_t eol = p.find('\n', i);
      const size_t stop = eol == std::string_view::npos ? p.size() : eol;
      out.append(p.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    out += c;
  }
  return out;
}

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  const int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "错误码 " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

struct MatchData {
  pcre2_match_data* md;
  explicit MatchData(const pcre2_code* code) : md(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!md) throw Error("正则表达式匹配时内存不足");
  }
  ~MatchData() { pcre2_match_data_free(md); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

// A single match copies its result out before it returns (no callouts run inside one), so one
// match data per thread serves every pattern with few enough groups: no allocation per call.
class SingleMatchData {
 public:
  SingleMatchData(const pcre2_code* code, size_t groups) {
    if (groups + 1 <= kSharedPairs && (md = shared())) return;
    own_.emplace(code);
    md = own_->md;
  }
  pcre2_match_data* md = nullptr;

 private:
  static constexpr uint32_t kSharedPairs = 32;
  static pcre2_match_data* shared() {
    thread_local struct Holder {
      pcre2_match_data* m = pcre2_match_data_create(kSharedPairs, nullptr);
      ~Holder() { pcre2_match_data_free(m); }
    } holder;
    return holder.m;
  }
  std::optional<MatchData> own_;
};

// The JIT runs on 32 KiB of machine stack by default; a long subject with a repeated group needs
// more. Each thread gets one larger stack, used only for the retry: a match never runs inside
// another on the same thread (callbacks run between matches), so sharing it per thread is safe.
class JitStack {
 public:
  JitStack() : stack_(pcre2_jit_stack_create(256 * 1024, 32 * 1024 * 1024, nullptr)) {}
  ~JitStack() { pcre2_jit_stack_free(stack_); }
  JitStack(const JitStack&) = delete;
  JitStack& operator=(const JitStack&) = delete;
  pcre2_jit_stack* get() const { return stack_; }

 private:
  pcre2_jit_stack* stack_;
};

pcre2_jit_stack* thread_jit_stack(void*) {
  thread_local JitStack stack;
  return stack.get();  // nullptr (no memory) falls back to the machine stack
}

PCRE2_SPTR subject_ptr(std::string_view s) {
  static const char empty[1] = {0};
  return reinterpret_cast<PCRE2_SPTR>(s.data() ? s.data() : empty);
}

}  // namespace

// Compiling for the JIT costs as much as tens of interpreted matches on a paragraph, and most
// patterns of a run meet a few dozen paragraphs at most: a pattern is interpreted until it has
// worked through kJitAfterBytes of subject (a call counting kCallBytes on top of its length), then
// runs compiled. Subjects longer than kInterpretMaxBytes always go to the JIT, so the interpreter,
// whose backtracking is the slower to reach the limits, never meets a hostile megabyte of text.
constexpr uint64_t kJitAfterBytes = 512;
constexpr uint64_t kCallBytes = 64;
constexpr size_t kInterpretMaxBytes = 4096;

struct Regex::Impl {
  std::string source;  // translated pattern
  uint32_t options = 0;
  pcre2_compile_context* cctx = nullptr;
  pcre2_match_context* mctx = nullptr;
  pcre2_match_context* mctx_big = nullptr;  // the same, with the thread's large JIT stack
  pcre2_code* interpreted = nullptr;        // anchoring comes as match options
  // JIT does not honour PCRE2_ANCHORED given at match time: one compiled form per anchoring.
  std::atomic<pcre2_code*> jit[3] = {nullptr, nullptr, nullptr};
  std::once_flag once[3];
  std::atomic<uint64_t> work{0};

  ~Impl() {
    pcre2_code_free(interpreted);
    for (auto& c : jit) pcre2_code_free(c.load());
    pcre2_match_context_free(mctx);
    pcre2_match_context_free(mctx_big);
    pcre2_compile_context_free(cctx);
  }

  pcre2_code* compile(uint32_t extra, std::string_view original) const {
    int err = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                  options | extra, &err, &offset, cctx);
    if (!c) {
      throw Error("正则表达式无法编译（" + pcre2_message(err) + "，位置 " + std::to_string(offset) +
                  "）：" + std::string(original));
    }
    return c;
  }

  static uint32_t anchoring(Anchor a) {
    return a == Anchor::none ? 0 : a == Anchor::start ? PCRE2_ANCHORED : PCRE2_ANCHORED | PCRE2_ENDANCHORED;
  }

  // The code to run on `len` bytes of subject, and the match options its anchoring needs.
  std::pair<pcre2_code*, uint32_t> get(Anchor a, size_t len, std::string_view original) {
    const int i = static_cast<int>(a);
    if (pcre2_code* c = jit[i].load(std::memory_order_acquire)) return {c, 0};
    if (len <= kInterpretMaxBytes &&
        work.fetch_add(len + kCallBytes, std::memory_order_relaxed) + len + kCallBytes <= kJitAfterBytes)
      return {interpreted, anchoring(a)};
    std::call_once(once[i], [&] {
      // The unanchored form is the interpreted one compiled once more: a copy of it will do.
      pcre2_code* c = a == Anchor::none ? pcre2_code_copy(interpreted) : nullptr;
      if (!c) c = compile(anchoring(a), original);
      pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);  // without JIT the interpreter runs
      jit[i].store(c, std::memory_order_release);
    });
    return {jit[i].load(std::memory_order_acquire), 0};
  }
};

Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(pattern), impl_(new Impl) {
  const bool verbose = (flags & VERBOSE) != 0 || verbose_inline(pattern);
  impl_->source = translate(pattern, verbose);
  impl_->options = PCRE2_UTF | PCRE2_UCP;
  if (flags & IGNORECASE) impl_->options |= PCRE2_CASELESS;
  if (flags & MULTILINE) impl_->options |= PCRE2_MULTILINE;
  if (flags & DOTALL) impl_->options |= PCRE2_DOTALL;
  if (flags & VERBOSE) impl_->options |= PCRE2_EXTENDED;
  impl_->cctx = pcre2_compile_context_create(nullptr);
  impl_->mctx = pcre2_match_context_create(nullptr);
  if (!impl_->cctx || !impl_->mctx) throw Error("正则表达式编译时内存不足");
  pcre2_set_newline(impl_->cctx, PCRE2_NEWLINE_LF);
  pcre2_set_match_limit(impl_->mctx, kMatchLimit);
  pcre2_set_depth_limit(impl_->mctx, kDepthLimit);
  impl_->mctx_big = pcre2_match_context_copy(impl_->mctx);
  if (!impl_->mctx_big) throw Error("正则表达式编译时内存不足");
  pcre2_jit_stack_assign(impl_->mctx_big, thread_jit_stack, nullptr);
  impl_->interpreted = impl_->compile(0, pattern_);
  uint32_t n = 0;
  pcre2_pattern_info(impl_->interpreted, PCRE2_INFO_CAPTURECOUNT, &n);
  groups_ = n;
}

Regex::~Regex() = default;

size_t Regex::group_count() const { return groups_; }

int Regex::group_index(std::string_view name) const {
  const std::string z(name);
  const int n = pcre2_substring_number_from_name(impl_->interpreted, reinterpret_cast<PCRE2_SPTR>(z.c_str()));
  return n < 0 ? -1 : n;
}

std::optional<Match> Regex::exec(std::string_view s, size_t pos, Anchor anchor, unsigned options,
                                 void* mdv) const {
  // The subject was validated; an offset inside a character would be undefined for PCRE2.
  if (pos > s.size() || (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80))
    return std::nullopt;
  auto* md = static_cast<pcre2_match_data*>(mdv);
  const auto [code, anchoring] = impl_->get(anchor, s.size() - pos, pattern_);
  const uint32_t opts = options | anchoring | PCRE2_NO_UTF_CHECK;
  int rc = pcre2_match(code, subject_ptr(s), s.size(), pos, opts, md, impl_->mctx);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(code, subject_ptr(s), s.size(), pos, opts, md, impl_->mctx_big);
  // Beyond the large stack (a subject of megabytes) it is no match, as for the other limits: the
  // interpreter would copy its backtracking frames for many seconds before reaching its own.
  if (rc < 0) return std::nullopt;  // no match, a limit reached, or an offset inside a character
  Match m;
  m.subject_ = s;
  m.re_ = this;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  m.ovector_.assign(ov, ov + 2 * (groups_ + 1));
  return m;
}

std::optional<Match> Regex::search(std::string_view s, size_t pos) const {
  if (!text::valid_utf8(s)) return std::nullopt;
  SingleMatchData md(impl_->interpreted, groups_);
  return exec(s, pos, Anchor::none, 0, md.md);
}

std::optional<Match> Regex::match(std::string_view s, size_t pos) const {
  if (!text::valid_utf8(s)) return std::nullopt;
  SingleMatchData md(impl_->interpreted, groups_);
  return exec(s, pos, Anchor::start, 0, md.md);
}

std::optional<Match> Regex::fullmatch(std::string_view s) const {
  if (!text::valid_utf8(s)) return std::nullopt;
  SingleMatchData md(impl_->interpreted, groups_);
  return exec(s, 0, Anchor::both, 0, md.md);
}

// Python's scan: leftmost matches that do not overlap; after an empty match the next one may not
// be empty at the same place, so the search moves on by a character unless a longer match starts
// there.
template <class Fn>
void Regex::each_match(std::string_view s, size_t count, Fn&& fn) const {
  if (!text::valid_utf8(s)) return;
  MatchData md(impl_->interpreted);
  size_t pos = 0;
  bool prev_empty = false;
  for (size_t n = 0; (count == 0 || n < count) && pos <= s.size(); ++n) {
    auto m = exec(s, pos, Anchor::none, prev_empty ? PCRE2_NOTEMPTY_ATSTART : 0, md.md);
    if (!m) break;
    prev_empty = m->end() == m->start();
    pos = m->end();
    fn(*m);
  }
}

std::vector<Match> Regex::finditer(std::string_view s) const {
  std::vector<Match> out;
  each_match(s, 0, [&](const Match& m) { out.push_back(m); });
  return out;
}

std::vector<std::string> Regex::findall(std::string_view s) const {
  std::vector<std::string> out;
  const int g = groups_ > 0 ? 1 : 0;
  each_match(s, 0, [&](const Match& m) { out.push_back(m.group(g)); });
  return out;
}

namespace {

struct Piece {
  std::string literal;
  int group = -1;  // -1: literal
};

std::vector<Piece> parse_template(std::string_view t, const Regex& re) {
  std::vector<Piece> out;
  auto lit = [&out]() -> std::string& {
    if (out.empty() || out.back().group >= 0) out.push_back({});
    return out.back().literal;
  };
  auto group = [&](int g) {
    if (g < 0 || static_cast<size_t>(g) > re.group_count())
      throw Error("替换模板引用了不存在的分组：" + std::string(t));
    out.push_back({{}, g});
  };
  auto is_oct = [](char c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c != '\\') {
      lit() += c;
      continue;
    }
    if (i + 1 >= t.size()) throw Error("替换模板以单个反斜杠结尾：" + std::string(t));
    const char n = t[++i];
    if (n == 'g') {
      if (i + 1 >= t.size() || t[i + 1] != '<') throw Error("替换模板中 \\g 缺少 <：" + std::string(t));
      const size_t close = t.find('>', i + 2);
      if (close == std::string_view::npos) throw Error("替换模板中分组名缺少 >：" + std::string(t));
      const std::string_view name = t.substr(i + 2, close - i - 2);
      if (name.empty()) throw Error("替换模板中分组名为空：" + std::string(t));
      bool numeric = true;
      for (char d : name) numeric = numeric && is_digit(d);
      int g = -1;
      if (numeric) {
        g = name.size() > 6 ? -1 : std::stoi(std::string(name));
      } else {
        g = re.group_index(name);
        if (g < 0) throw Error("替换模板引用了不存在的分组名 " + std::string(name) + "：" + std::string(t));
      }
      group(g);
      i = close;
    } else if (n == '0') {
      int v = 0;
      for (int k = 0; k < 2 && i + 1 < t.size() && is_oct(t[i + 1]); ++k) v = v * 8 + (t[++i] - '0');
      text::append_cp(lit(), static_cast<char32_t>(v));
    } else if (is_digit(n)) {
      int v = n - '0';
      if (i + 1 < t.size() && is_digit(t[i + 1])) {
        const char d2 = t[i + 1];
        if (is_oct(n) && is_oct(d2) && i + 2 < t.size() && is_oct(t[i + 2])) {
          const int oct = (n - '0') * 64 + (d2 - '0') * 8 + (t[i + 2] - '0');
          if (oct > 0377) throw Error("替换模板中的八进制转义超出范围：" + std::string(t));
          text::append_cp(lit(), static_cast<char32_t>(oct));
          i += 2;
          continue;
        }
        v = v * 10 + (d2 - '0');
        ++i;
      }
      group(v);
    } else {
      switch (n) {
        case 'a': lit() += '\a'; break;
        case 'b': lit() += '\b'; break;
        case 'f': lit() += '\f'; break;
        case 'n': lit() += '\n'; break;
        case 'r': lit() += '\r'; break;
        case 't': lit() += '\t'; break;
        case 'v': lit() += '\v'; break;
        case '\\': lit() += '\\'; break;
        default:
          if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z'))
            throw Error(std::string("替换模板中有无效的转义 \\") + n + "：" + std::string(t));
          lit() += '\\';
          lit() += n;
      }
    }
  }
  return out;
}

}  // namespace

std::string Regex::sub(std::string_view repl, std::string_view s, size_t count) const {
  const std::vector<Piece> pieces = parse_template(repl, *this);
  std::string out;
  size_t last = 0;
  each_match(s, count, [&](const Match& m) {
    out.append(s.substr(last, m.start() - last));
    for (const auto& p : pieces) {
      if (p.group < 0) {
        out += p.literal;
      } else if (m.matched(p.group)) {
        out.append(s.substr(m.start(p.group), m.end(p.group) - m.start(p.group)));
      }
    }
    last = m.end();
  });
  out.append(s.substr(last));
  return out;
}

std::string Regex::sub(const std::function<std::string(const Match&)>& repl, std::string_view s,
                       size_t count) const {
  std::string out;
  size_t last = 0;
  each_match(s, count, [&](const Match& m) {
    out.append(s.substr(last, m.start() - last));
    out += repl(m);
    last = m.end();
  });
  out.append(s.substr(last));
  return out;
}

std::vector<std::string> Regex::split(std::string_view s, size_t maxsplit) const {
  std::vector<std::string> out;
  size_t last = 0;
  each_match(s, maxsplit, [&](const Match& m) {
    out.emplace_back(s.substr(last, m.start() - last));
    for (size_t g = 1; g <= groups_; ++g) out.push_back(m.group(static_cast<int>(g)));
    last = m.end();
  });
  out.emplace_back(s.substr(last));
  return out;
}

// ---- Match

bool Match::matched(int i) const {
  if (i < 0 || static_cast<size_t>(i) * 2 + 1 >= ovector_.size()) return false;
  return ovector_[2 * i] != PCRE2_UNSET;
}

size_t Match::start(int i) const {
  if (!matched(i)) return std::string::npos;
  return ovector_[2 * i];
}

size_t Match::end(int i) const {
  if (!matched(i)) return std::string::npos;
  return ovector_[2 * i + 1];
}

size_t Match::group_count() const { return ovector_.empty() ? 0 : ovector_.size() / 2 - 1; }

std::optional<std::string> Match::opt_group(int i) const {
  if (i < 0 || static_cast<size_t>(i) > group_count())
    throw Error("正则表达式没有第 " + std::to_string(i) + " 个分组");
  if (!matched(i)) return std::nullopt;
  return std::string(subject_.substr(ovector_[2 * i], ovector_[2 * i + 1] - ovector_[2 * i]));
}

std::optional<std::string> Match::opt_group(std::string_view name) const {
  const int i = re_ ? re_->group_index(name) : -1;
  if (i < 0) throw Error("正则表达式没有名为 " + std::string(name) + " 的分组");
  return opt_group(i);
}

std::string Match::group(int i) const { return opt_group(i).value_or(std::string()); }
std::string Match::group(std::string_view name) const {
  return opt_group(name).value_or(std::string());
}

// ---- one-shots

bool search(std::string_view pattern, std::string_view s, unsigned flags) {
  return Regex(pattern, flags).search(s).has_value();
}
bool match(std::string_view pattern, std::string_view s, unsigned flags) {
  return Regex(pattern, flags).match(s).has_value();
}
bool fullmatch(std::string_view pattern, std::string_view s, unsigned flags) {
  return Regex(pattern, flags).fullmatch(s).has_value();
}

}  // namespace dorvane::re
