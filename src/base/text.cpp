/*
 * Works on UTF-8 text held as bytes, following Python's str rules for trimming, slicing,
 * splitting, case and number parsing, and prepares text for XML. Character-wise work mostly runs
 * through next_cp, which wraps the strict decode and reads a byte that fits no valid sequence as
 * U+FFFD while moving one byte on, so damaged input neither stops nor stalls a loop. valid_utf8
 * reports damage instead of mending it. No state is kept between calls, and the functions
 * returning a string_view point into the caller's bytes, which must outlive the result. Several
 * fast paths skip decoding for common byte patterns and must accept only what the slow path would
 * treat the same way.
 */
#include "base/text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>

#include "base/error.hpp"

namespace dorvane::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

inline bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Strict decoding: no overlongs, no surrogates, nothing above U+10FFFF. Returns the length of
// the sequence at s[pos], 0 when it is not a valid one.
inline size_t decode(std::string_view s, size_t pos, char32_t& cp) {
  // The caller must pass pos < s.size(), since the first byte is read without a check. On a return
  // of 0, cp is left untouched.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const size_t left = s.size() - pos;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // 80..BF are continuation bytes with no lead, and C0 and C1 could only begin overlong forms of
  // ASCII.
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) {
    if (left < 2 || !is_cont(p[1])) return 0;
    // Five bits come from the lead and six from the next byte: C3 A9 gives (3 << 6) | 0x29 =
    // U+00E9.
    cp = (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (b0 < 0xF0) {
    if (left < 3 || !is_cont(p[1]) || !is_cont(p[2])) return 0;
    if (b0 == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (b0 == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    // Example: E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = U+4E2D.
    cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 3;
  }
  // Leads F5 and above could only encode values past U+10FFFF, so they fall through to the final
  // 0.
  if (b0 < 0xF5) {
    if (left < 4 || !is_cont(p[1]) || !is_cont(p[2]) || !is_cont(p[3])) return 0;
    if (b0 == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    cp = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
         (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return 4;
  }
  return 0;
}

// The code point that ends just before byte `end`; `start` receives its first byte. A byte that
// does not end a valid sequence is its own U+FFFD, as next_cp reads it.
inline char32_t prev_cp(std::string_view s, size_t end, size_t& start) {
  // The caller must pass end > 0.
  const auto b = static_cast<unsigned char>(s[end - 1]);
  if (b < 0x80) {
    start = end - 1;
    return b;
  }
  size_t lead = end - 1;
  size_t steps = 0;
  // Steps back over at most three continuation bytes, because the longest sequence has four bytes.
  while (lead > 0 && steps < 3 && is_cont(static_cast<unsigned char>(s[lead]))) {
    --lead;
    ++steps;
  }
  char32_t cp = 0;
  // The sequence must finish exactly at end. For "A" followed by a stray 80, the walk reaches A,
  // decode returns 1 but end - lead is 2, so the stray byte is reported alone as U+FFFD.
  if (decode(s, lead, cp) == end - lead) {
    start = lead;
    return cp;
  }
  start = end - 1;
  return kReplacement;
}

inline bool in_set(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

template <class Pred>
std::string_view lstrip_if(std::string_view s, Pred pred) {
  size_t pos = 0;
  while (pos < s.size()) {
    // A scratch position is advanced so that the first character failing pred stays in the result.
    size_t next = pos;
    if (!pred(next_cp(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

// Mirror of lstrip_if, walking backwards with prev_cp. Both only narrow the view, so damaged bytes
// that remain are kept as they were.
template <class Pred>
std::string_view rstrip_if(std::string_view s, Pred pred) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = 0;
    if (!pred(prev_cp(s, end, start))) break;
    end = start;
  }
  return s.substr(0, end);
}

void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // Surrogate pair: U+1F600 less 0x10000 is 0xF600, whose top ten bits give D83D and low ten
    // bits DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

bool all_ascii(std::string_view s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

using CaseFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// ICU's case functions take UTF-16, so the text is converted there and back; damaged bytes come
// out as U+FFFD. The empty locale name selects ICU's root rules, keeping results independent of
// the machine's language.
std::string map_case(std::string_view s, CaseFn fn) {
  std::u16string src;
  src.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) append_utf16(src, next_cp(s, pos));
  // Case mapping can lengthen text, as when ß becomes SS, so a little room is added to avoid a
  // second call in common cases.
  std::u16string dst(src.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = fn(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                 reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "",
                 &status);
  // On overflow ICU still returns the full length needed, so one retry with exactly that size is
  // enough. The status must be reset first, because ICU functions do nothing when handed a failure
  // code.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dst.assign(static_cast<size_t>(n), u'\0');
    status = U_ZERO_ERROR;
    n = fn(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
           reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "",
           &status);
  }
  // A result that fills the buffer exactly only raises a "not terminated" warning, which U_FAILURE
  // does not count as an error.
  if (U_FAILURE(status)) throw Error(std::string("大小写转换失败：") + u_errorName(status));
  dst.resize(static_cast<size_t>(n));
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < dst.size(); ++i) {
    char32_t c = dst[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < dst.size() && dst[i + 1] >= 0xDC00 &&
        dst[i + 1] < 0xE000) {
      // Joins a high and a low surrogate into one code point and skips the second unit. An
      // unpaired one would be written as U+FFFD by append_cp.
      c = 0x10000 + ((c - 0xD800) << 10) + (dst[i + 1] - 0xDC00);
      ++i;
    }
    append_cp(out, c);
  }
  return out;
}

// Python's int()/float() read digits of any script; everything else must be ASCII. Returns the
// trimmed text with Nd digits folded to ASCII, nullopt when a non-ASCII character other than a
// digit remains.
std::optional<std::string> ascii_number_text(std::string_view s) {
  // Space is trimmed at the ends only. ASCII inside passes through unjudged, so "1 2" comes back
  // as it is and the callers' own syntax checks must refuse it.
  std::string_view t = strip_view(s);
  std::string out;
  out.reserve(t.size());
  for (size_t pos = 0; pos < t.size();) {
    const auto b = static_cast<unsigned char>(t[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    const char32_t c = next_cp(t, pos);
    auto d = digit_value(c);
    if (!d) return std::nullopt;
    out.push_back(static_cast<char>('0' + *d));
  }
  return out;
}

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Only a is folded, so b must already be lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  // Every regex call checks its whole subject, so this runs over each paragraph many times: ASCII
  // goes sixteen bytes a step, and the three-byte form most of Chinese text is made of is tested
  // in place, one character after another.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  // Each round skips a run of ASCII, then a run of three-byte characters, and gives decode the one
  // sequence neither loop could take: two or four bytes long, led by E0 or ED, or broken.
  while (i < n) {
#if defined(__SSE2__)
    while (i + 16 <= n && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) == 0) i += 16;
#else
    // The word is loaded with memcpy because p + i need not be aligned; the mask tests the high
    // bit of all eight bytes at once.
    for (uint64_t w; i + 8 <= n && (std::memcpy(&w, p + i, 8), (w & 0x8080808080808080ull) == 0);) i += 8;
#endif
    while (i < n && p[i] < 0x80) ++i;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Lead E0..EF and two continuation bytes in one test of a word, E0 and ED (which bound their
    // second byte) left to the test below.
    for (uint32_t w; i + 4 <= n && (std::memcpy(&w, p + i, 4), (w & 0x00C0C0F0u) == 0x008080E0u) &&
                     (w & 0xFFu) != 0xE0 && (w & 0xFFu) != 0xED;)
      i += 3;
#endif
    // The same test byte by byte. It takes a character in the last three bytes, where a four-byte
    // load would run past the end, and does all of this work where the word test is not compiled
    // in.
    while (i + 2 < n && p[i] >= 0xE1 && p[i] <= 0xEF && p[i] != 0xED && (p[i + 1] & 0xC0) == 0x80 &&
           (p[i + 2] & 0xC0) == 0x80)
      i += 3;
    if (i >= n || p[i] < 0x80) continue;
    char32_t cp = 0;
    const size_t len = decode(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Needs pos < s.size() and moves pos by at least one byte, which is what lets the callers' loops
// end.
char32_t next_cp(std::string_view s, size_t& pos) {
  char32_t cp = 0;
  const size_t n = decode(s, pos, cp);
  if (n == 0) {
    ++pos;
    return kReplacement;
  }
  pos += n;
  return cp;
}

// Each byte that decode cannot place becomes its own U+FFFD, so the result may be longer than the
// input: "a", FF, "b" grows from three bytes to five.
std::string to_valid_utf8(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t pos = 0; pos < s.size();) append_cp(out, next_cp(s, pos));
  return out;
}

void append_cp(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so they are replaced and the appended
  // bytes are always valid.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string from_cp(char32_t cp) {
  std::string out;
  append_cp(out, cp);
  return out;
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) out.push_back(next_cp(s, pos));
  return out;
}

std::string from_u32(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_cp(out, c);
  return out;
}

// Counts as next_cp steps: a valid sequence is one, and so is each damaged byte. byte_offset and
// cp_index step the same way, so their indexes agree with this length.
size_t length(std::string_view s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); ++n) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
    } else {
      next_cp(s, pos);
    }
  }
  return n;
}

// An index past the end yields s.size(). slice depends on this when it has not counted the length.
size_t byte_offset(std::string_view s, size_t cp_index) {
  size_t pos = 0;
  for (size_t i = 0; i < cp_index && pos < s.size(); ++i) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
    } else {
      next_cp(s, pos);
    }
  }
  return pos;
}

// A position inside a character counts that character whole: for "中", byte 0 gives 0, and bytes 1
// to 3 give 1.
size_t cp_index(std::string_view s, size_t byte_pos) {
  if (byte_pos > s.size()) byte_pos = s.size();
  size_t n = 0;
  for (size_t pos = 0; pos < byte_pos; ++n) next_cp(s, pos);
  return n;
}

std::string slice(std::string_view s, long start, std::optional<long> stop) {
  // The length is counted only when a negative index needs it. Otherwise n is the largest long,
  // clamp changes nothing, and byte_offset stops at the end of the text. For "中文ab" with -3 and
  // -1, n is 4, the range becomes 1 to 3 and the result is "文a".
  const bool need_len = start < 0 || (stop && *stop < 0);
  const long n = need_len ? static_cast<long>(length(s)) : std::numeric_limits<long>::max();
  auto clamp = [n](long i) {
    if (i < 0) {
      i += n;
      return i < 0 ? 0L : i;
    }
    return i > n ? n : i;
  };
  const long b = clamp(start);
  if (stop) {
    const long e = clamp(*stop);
    if (e <= b) return {};
    const size_t from = byte_offset(s, static_cast<size_t>(b));
    // Measured from the start already found, so the leading characters are not walked twice.
    const size_t to = from + byte_offset(s.substr(from), static_cast<size_t>(e - b));
    return std::string(s.substr(from, to - from));
  }
  return std::string(s.substr(byte_offset(s, static_cast<size_t>(b))));
}

// The set matches Python's str.isspace, which includes the separators 1C to 1F; the zero-width
// space U+200B is not in it.
bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Text made only of space gives an empty view.
std::string_view strip_view(std::string_view s) {
  return rstrip_if(lstrip_if(s, is_space), is_space);
}
std::string_view lstrip_view(std::string_view s) { return lstrip_if(s, is_space); }
std::string_view rstrip_view(std::string_view s) { return rstrip_if(s, is_space); }

std::string strip(std::string_view s) { return std::string(strip_view(s)); }

std::string remove_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    // Kept characters are encoded again, so a damaged byte leaves as U+FFFD, unlike in the strip
    // functions, which keep the bytes.
    char32_t c = next_cp(s, pos);
    if (!is_space(c)) append_cp(out, c);
  }
  return out;
}
std::string lstrip(std::string_view s) { return std::string(lstrip_view(s)); }
std::string rstrip(std::string_view s) { return std::string(rstrip_view(s)); }

// chars is a set of characters, not a prefix or suffix: stripping "xy" from "xyax" leaves "a". It
// is decoded first so that a multi-byte character is compared whole and never by its single bytes.
std::string strip_chars(std::string_view s, std::string_view chars) {
  const std::u32string set = to_u32(chars);
  auto pred = [&set](char32_t c) { return in_set(c, set); };
  return std::string(rstrip_if(lstrip_if(s, pred), pred));
}
std::string rstrip_chars(std::string_view s, std::string_view chars) {
  const std::u32string set = to_u32(chars);
  return std::string(rstrip_if(s, [&set](char32_t c) { return in_set(c, set); }));
}
std::string lstrip_chars(std::string_view s, std::string_view chars) {
  const std::u32string set = to_u32(chars);
  return std::string(lstrip_if(s, [&set](char32_t c) { return in_set(c, set); }));
}

namespace {

// Code points with no case mapping that Chinese text is mostly made of: general punctuation, CJK
// symbols and kana, the ideographs, and the full-width forms other than the Latin letters.
bool caseless(char32_t c) {
  // FF21..FF3A and FF41..FF5A are left out because full-width Latin letters do have case. A
  // caseless range missing here only costs a trip through ICU, but a cased one added by mistake
  // would leave capitals unlowered.
  return (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
         (c >= 0xFF5B && c <= 0xFFEF);
}

}  // namespace

std::string lower(std::string_view s) {
  // ASCII and caseless characters lower in place; anything else (and damaged UTF-8) goes to ICU.
  // The checks lower every paragraph's head several times, and ICU's round trip through UTF-16
  // was a tenth of a check.
  std::string out(s);
  // out is edited while decode reads s. Every in-place change keeps the length, so i fits both.
  for (size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b < 0x80) {
      if (b >= 'A' && b <= 'Z') out[i] = static_cast<char>(b - 'A' + 'a');
      ++i;
      continue;
    }
    char32_t c = 0;
    const size_t len = decode(s, i, c);
    // The work done so far is dropped and the whole text goes to ICU, since lowering can depend on
    // neighbours: a Greek capital sigma at the end of a word takes a different form.
    if (len == 0 || !caseless(c)) return map_case(s, u_strToLower);
    i += len;
  }
  return out;
}

std::string upper(std::string_view s) {
  // One non-ASCII byte sends the whole text to ICU, where the result may grow in length.
  if (all_ascii(s)) {
    std::string out(s);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
  }
  return map_case(s, u_strToUpper);
}

std::optional<int> digit_value(char32_t c) {
  if (c < 0x80) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    return std::nullopt;
  }
  // Only decimal digits of some script pass: the full-width １ gives 1, while ² and Roman numeral
  // characters have other categories and give nullopt.
  if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return std::nullopt;
  const int32_t v = u_charDigitValue(static_cast<UChar32>(c));
  if (v < 0 || v > 9) return std::nullopt;
  return v;
}

// No sign, point or space is accepted, and empty text is not a number. A damaged byte reads as
// U+FFFD and fails too.
bool is_decimal(std::string_view s) {
  if (s.empty()) return false;
  for (size_t pos = 0; pos < s.size();)
    if (!digit_value(next_cp(s, pos))) return false;
  return true;
}

bool is_alpha(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_isalpha(static_cast<UChar32>(c));
}

bool is_alnum(char32_t c) {
  if (c < 0x80) return is_alpha(c) || (c >= '0' && c <= '9');
  // Any character with a numeric value counts, so ² and ½ are alphanumeric here although
  // digit_value refuses them.
  return is_alpha(c) || u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE;
}

bool is_cjk_ideograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

// Much wider than is_cjk_ideograph: it also takes radicals, kana, CJK punctuation, compatibility
// and full-width forms and the supplementary ideograph planes. The comma U+FF0C is true here and
// false there.
bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool has_cjk_ideograph(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    // Stepping a single byte is enough: the continuation bytes of a skipped character are 80..BF,
    // so they are passed over by this same test.
    if (static_cast<unsigned char>(s[pos]) < 0xE4) {  // U+4E00 starts with E4
      ++pos;
      continue;
    }
    if (is_cjk_ideograph(next_cp(s, pos))) return true;
  }
  return false;
}

// Characters of ambiguous width, such as the curly quote U+201C, count as narrow.
bool is_wide(char32_t c) {
  if (c < 0x1100) return false;
  const int32_t w = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
  return w == U_EA_WIDE || w == U_EA_FULLWIDTH;
}

// Wide and full-width characters take two columns and everything else one, so "中a" measures 3.
// Combining marks are not treated specially.
size_t columns(std::string_view s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      ++pos;
      ++n;
      continue;
    }
    n += is_wide(next_cp(s, pos)) ? 2 : 1;
  }
  return n;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool contains(std::string_view s, std::string_view needle) {
  return s.find(needle) != std::string_view::npos;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) {
    // Python inserts the replacement between all code points and at both ends.
    out.reserve(s.size() + (s.size() + 1) * to.size());
    out.append(to);
    for (size_t pos = 0; pos < s.size();) {
      const size_t begin = pos;
      next_cp(s, pos);
      out.append(s.substr(begin, pos - begin));
      out.append(to);
    }
    return out;
  }
  out.reserve(s.size());
  size_t pos = 0;
  // The search resumes behind the match, so matches do not overlap and inserted text is not
  // searched again: replacing "aa" by "b" in "aaa" gives "ba".
  for (size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  // The empty case is split off because parts.size() - 1 would wrap around to a huge size.
  size_t total = parts.empty() ? 0 : sep.size() * (parts.size() - 1);
  for (const auto& p : parts) total += p.size();
  std::string out;
  out.reserve(total);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  if (sep.empty()) throw Error("分隔符不能为空");
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(sep, pos)) != std::string_view::npos; pos = hit + sep.size())
    out.emplace_back(s.substr(pos, hit - pos));
  // The rest is added even when empty, so n separators always give n + 1 parts: "a," gives "a" and
  // "", and "" gives one empty part.
  out.emplace_back(s.substr(pos));
  return out;
}

std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> out;
  size_t pos = 0;
  // Start byte of the word being read, npos between words. Runs of space therefore produce no
  // empty parts.
  size_t word = std::string_view::npos;
  while (pos < s.size()) {
    const size_t begin = pos;
    const char32_t c = next_cp(s, pos);
    if (is_space(c)) {
      if (word != std::string_view::npos) {
        out.emplace_back(s.substr(word, begin - word));
        word = std::string_view::npos;
      }
    } else if (word == std::string_view::npos) {
      word = begin;
    }
  }
  if (word != std::string_view::npos) out.emplace_back(s.substr(word));
  return out;
}

std::vector<std::string> splitlines(std::string_view s) {
  std::vector<std::string> out;
  size_t line = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t begin = pos;
    const char32_t c = next_cp(s, pos);
    bool brk = false;
    switch (c) {
      case '\n': case '\v': case '\f': case 0x1C: case 0x1D: case 0x1E: case 0x85: case 0x2028:
      case 0x2029:
        brk = true;
        break;
      case '\r':
        brk = true;
        // CR LF is one break; without this step it would yield an extra empty line.
        if (pos < s.size() && s[pos] == '\n') ++pos;
        break;
      default:
        break;
    }
    if (brk) {
      out.emplace_back(s.substr(line, begin - line));
      line = pos;
    }
  }
  // A final break does not open another line: "a\n" gives only "a", while "a\n\nb" gives "a", ""
  // and "b".
  if (line < s.size()) out.emplace_back(s.substr(line));
  return out;
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// Folds the full-width full stop, the full-width hyphen and the minus sign U+2212 along with
// digits of any script, so "－１２．５" becomes "-12.5". Other characters, damaged bytes included, are
// copied byte for byte.
std::string fold_number_chars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    const size_t begin = pos;
    const char32_t c = next_cp(s, pos);
    if (c == 0xFF0E) {
      out.push_back('.');
    } else if (c == 0xFF0D || c == 0x2212) {
      out.push_back('-');
    } else if (auto d = digit_value(c)) {
      out.push_back(static_cast<char>('0' + *d));
    } else {
      out.append(s.substr(begin, pos - begin));
    }
  }
  return out;
}

std::optional<long long> to_int(std::string_view s) {
  auto t = ascii_number_text(s);
  if (!t || t->empty()) return std::nullopt;
  std::string_view v = *t;
  bool neg = false;
  // The sign is taken off by hand because std::from_chars accepts no plus. Only digits may follow,
  // so "+-5", "1_000" and "1.0" are refused.
  if (v[0] == '+' || v[0] == '-') {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return std::nullopt;
  for (char c : v)
    if (!is_ascii_digit(c)) return std::nullopt;
  // Parse the magnitude as unsigned so that the most negative int64 reads.
  unsigned long long mag = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), mag);
  if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  if (neg) {
    // The negative side reaches one further than the positive: 9223372036854775808 is accepted
    // only after a minus. It is returned as min directly, as the value has no positive long long
    // to negate.
    if (mag > kMax + 1) return std::nullopt;
    return mag == kMax + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(mag);
  }
  if (mag > kMax) return std::nullopt;
  return static_cast<long long>(mag);
}

std::optional<double> to_float(std::string_view s) {
  auto t = ascii_number_text(s);
  if (!t || t->empty()) return std::nullopt;
  std::string_view v = *t;
  bool neg = false;
  // From here v is a magnitude; the sign is put back at the return, and nan ignores it.
  if (v[0] == '+' || v[0] == '-') {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  if (iequals(v, "inf") || iequals(v, "infinity")) {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (iequals(v, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] [e|E [sign] digits], with at least one mantissa digit.
  size_t i = 0;
  size_t mant_digits = 0;
  // Stays at -1 until a nonzero digit is seen and then becomes 0; only its sign is tested.
  long first_nonzero = -1;  // decimal exponent estimate of the leading digit
  long int_digits = 0;
  while (i < v.size() && is_ascii_digit(v[i])) {
    if (first_nonzero < 0 && v[i] != '0') first_nonzero = 0;
    // Leading zeros are not counted, so "00123" has three integer digits.
    if (first_nonzero >= 0) ++int_digits;
    ++i;
    ++mant_digits;
  }
  long lead_zeros_after_point = 0;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && is_ascii_digit(v[i])) {
      if (first_nonzero < 0) {
        if (v[i] != '0') first_nonzero = 0;
        else ++lead_zeros_after_point;
      }
      ++i;
      ++mant_digits;
    }
  }
  if (mant_digits == 0) return std::nullopt;
  long exp10 = 0;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
      eneg = v[i] == '-';
      ++i;
    }
    const size_t exp_start = i;
    while (i < v.size() && is_ascii_digit(v[i])) {
      // Stops growing after six digits, which keeps a long exponent from overflowing while staying
      // far outside the range of double.
      if (exp10 < 100000) exp10 = exp10 * 10 + (v[i] - '0');
      ++i;
    }
    if (i == exp_start) return std::nullopt;
    if (eneg) exp10 = -exp10;
  }
  // The whole text must fit the grammar before from_chars sees it, which also keeps out forms that
  // from_chars would take by itself, such as "nan(1)".
  if (i != v.size()) return std::nullopt;

  double out = 0.0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // from_chars does not tell overflow from underflow, so the size is judged from the digits
  // counted above.
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as Python's float() does.
    const long magnitude = first_nonzero < 0 ? std::numeric_limits<long>::min()
                           : int_digits > 0   ? int_digits + exp10
                                              : exp10 - lead_zeros_after_point;
    // "1e400" has magnitude 1 + 400 and reads as infinity; "0.001e-400" has -400 - 2 and reads as
    // zero.
    out = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != v.data() + v.size()) {
    return std::nullopt;
  }
  return neg ? -out : out;
}

namespace {

// Appends the character at s[pos] (not ASCII) as XML may carry it and moves pos past it: a lone
// surrogate and U+FFFE/U+FFFF are dropped, a broken sequence becomes U+FFFD.
void append_safe_non_ascii(std::string& out, std::string_view s, size_t& pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  // An encoded surrogate (ED A0..BF xx) is one lone surrogate: drop it whole.
  if (b == 0xED && pos + 2 < s.size() && static_cast<unsigned char>(s[pos + 1]) >= 0xA0 &&
      is_cont(static_cast<unsigned char>(s[pos + 1])) && is_cont(static_cast<unsigned char>(s[pos + 2]))) {
    // Without this case decode would refuse the lead byte and the three bytes would turn into
    // three U+FFFD.
    pos += 3;
    return;
  }
  const size_t begin = pos;
  char32_t cp = 0;
  const size_t n = decode(s, pos, cp);
  if (n == 0) {
    append_cp(out, kReplacement);
    ++pos;
    return;
  }
  pos += n;
  // These two decode as valid UTF-8, but XML 1.0 does not allow them as characters.
  if (cp == 0xFFFE || cp == 0xFFFF) return;
  out.append(s.substr(begin, n));
}

// Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0 allows.
bool xml_control_kept(unsigned char b) { return b >= 0x20 || b == '\t' || b == '\n' || b == '\r'; }

}  // namespace

std::string xml_escaped(std::string_view s, bool quotes) {
  std::string out;
  out.reserve(s.size() + 16);
  append_xml_escaped(out, s, quotes);
  return out;
}

// The length of the two- or three-byte sequence at p[i] when it is a character XML carries as it
// is (no surrogate, not U+FFFE or U+FFFF), else 0: most of a Chinese text, copied without a decode.
namespace {
size_t plain_sequence(const unsigned char* p, size_t i, size_t n) {
  // A 0 means "look closer", not "broken": leads E0 and F0..F4 also end here, and the caller then
  // decodes them in append_safe_non_ascii.
  const unsigned b = p[i];
  if (b >= 0xE1 && b <= 0xEF && b != 0xED)
    return i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80 &&
                   !(b == 0xEF && p[i + 1] == 0xBF && p[i + 2] >= 0xBE)
               ? 3
               : 0;
  if (b >= 0xC2 && b <= 0xDF) return i + 1 < n && (p[i + 1] & 0xC0) == 0x80 ? 2 : 0;
  return 0;
}
}  // namespace

void append_xml_escaped(std::string& out, std::string_view s, bool quotes) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t pos = 0; pos < s.size();) {
    // Each round copies the longest run needing no change in one append, then deals with the
    // single character that stopped it: "a<b" is copied as "a", then "&lt;", then "b".
    size_t plain = pos;
    while (plain < s.size()) {
      const auto b = p[plain];
      if (b >= 0x80) {
        const size_t k = plain_sequence(p, plain, s.size());
        if (k == 0) break;
        plain += k;
        continue;
      }
      // Quotes stop the run even when they are not to be escaped; the switch below then writes
      // them unchanged. Tab and line breaks stop it as well and are kept there.
      if (b < 0x20 || b == '&' || b == '<' || b == '>' || b == '"' || b == '\'') break;
      ++plain;
    }
    out.append(s.data() + pos, plain - pos);
    if ((pos = plain) == s.size()) break;
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b >= 0x80) {
      append_safe_non_ascii(out, s, pos);
      continue;
    }
    switch (b) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += quotes ? "&quot;" : "\""; break;
      case '\'': out += quotes ? "&apos;" : "'"; break;
      default:
        // Other control characters are dropped without a trace, since XML 1.0 cannot carry them
        // even as references.
        if (xml_control_kept(b)) out += static_cast<char>(b);
    }
    ++pos;
  }
}

namespace {

// How much of the start of `s` xml_safe keeps as it is (most text is all of it): ASCII it keeps,
// and the two- and three-byte forms that are neither surrogates nor U+FFFE, U+FFFF.
size_t kept_as_is(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      if (!xml_control_kept(b)) break;
      ++i;
    } else if (b >= 0xC2 && b <= 0xDF && i + 1 < n && is_cont(p[i + 1])) {
      i += 2;
    } else if (b >= 0xE1 && b <= 0xEF && b != 0xED && i + 2 < n && is_cont(p[i + 1]) && is_cont(p[i + 2]) &&
               !(b == 0xEF && p[i + 1] == 0xBF && p[i + 2] >= 0xBE)) {
      i += 3;
    } else {
      // Stops at a dropped control character or U+FFFE, at damage, and also at valid E0 and
      // four-byte sequences. Stopping early is harmless, because xml_safe decodes from there on.
      break;
    }
  }
  return i;
}

}  // namespace

// Removes or replaces what XML cannot carry but escapes nothing, so & and < stay as they are. For
// "a", 01, "b" the kept head is one byte and the result is "ab".
std::string xml_safe(std::string_view s) {
  const size_t kept = kept_as_is(s);
  if (kept == s.size()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  out.append(s.substr(0, kept));
  for (size_t pos = kept; pos < s.size();) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      if (xml_control_kept(b)) out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    append_safe_non_ascii(out, s, pos);
  }
  return out;
}

}  // namespace dorvane::text
