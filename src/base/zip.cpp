#include "base/zip.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

namespace dorvane::zip {

namespace fs = std::filesystem;

namespace {

// The fastest level of libdeflate. The best compression made deflating a fifth of a fix; level 1
// writes the XML parts about a third larger, which next to the pictures (copied as they are) is a
// few per cent of a thesis. Its levels 2 to 4 write less again but cost twice as much.
constexpr int kDeflateLevel = 1;

constexpr uint32_t kMax32 = 0xFFFFFFFFu;

std::string shown(const fs::path& p) { return files::shown(p); }

// ---- failures ------------------------------------------------------------------------------------
// The messages users have always seen name a failure in Chinese and in brackets in the English words
// of the ZIP library this code replaced (its error codes are kept as the keys); those words are part
// of the messages and stay as they were.

enum Code : int {
  kOk = 0,
  kMultidisk = 1,
  kSeek = 4,
  kRead = 5,
  kWrite = 6,
  kCrc = 7,
  kNoent = 9,
  kExists = 10,
  kTmpOpen = 12,
  kZlib = 13,
  kMemory = 14,
  kEof = 17,
  kInval = 18,
  kNozip = 19,
  kInternal = 20,
  kIncons = 21,
  kEncrNotSupp = 24,
  kConcatenated = 33,  // ours: no English words of record
};

struct Failure {
  int code = kOk;
  int sys = 0;  // errno for the system kinds, the inflater's status for kZlib
  explicit operator bool() const { return code != kOk; }
};

const char* const kEnglish[] = {
    "No error", "Multi-disk zip archives not supported", "Renaming temporary file failed", "Closing zip archive failed",
    "Seek error", "Read error", "Write error", "CRC error", "Containing zip archive was closed", "No such file",
    "File already exists", "Can't open file", "Failure to create temporary file", "Zlib error", "Malloc failure",
    "Entry has been changed", "Compression method not supported", "Premature end of file", "Invalid argument",
    "Not a zip archive", "Internal error", "Zip archive inconsistent", "Can't remove file", "Entry has been deleted",
    "Encryption method not supported", "Read-only archive", "No password provided", "Wrong password provided",
    "Operation not supported", "Resource still in use", "Tell error", "Compressed data invalid",
    "Operation cancelled"};

bool is_system_kind(int code) {
  return code == 2 || code == 3 || code == kSeek || code == kRead || code == kWrite || code == 11 ||
         code == kTmpOpen || code == 22 || code == 30;
}

const char* zh_reason(int code) {
  switch (code) {
    case kMultidisk: return "分卷压缩包不受支持";
    case 2: return "无法重命名临时文件";
    case 3: return "无法完成压缩包写入";
    case kSeek:
    case 30: return "文件定位失败";
    case kRead: return "读取失败";
    case kWrite: return "写入失败";
    case kCrc: return "部件数据校验（CRC）不符，文件已损坏";
    case kNoent: return "文件不存在";
    case kExists: return "文件已存在";
    case 11: return "无法打开文件";
    case kTmpOpen: return "无法创建临时文件";
    case kZlib:
    case 31: return "压缩数据损坏";
    case kMemory: return "内存不足";
    case 16: return "使用了不支持的压缩方式";
    case kEof: return "文件意外结束，可能不完整";
    case kNozip: return "不是 ZIP 压缩包";
    case kIncons: return "压缩包结构不一致，文件已损坏";
    case kEncrNotSupp: return "使用了不支持的加密方式";
    case kConcatenated: return "压缩包前面还有其他数据（可能是几个压缩包前后相接），无法确定哪一个是文档";
    case 26:
    case 27: return "文件已加密（设有密码），无法读取";
    default: return "压缩包处理失败";
  }
}

const char* inflate_status_text(int status) {
  switch (status) {
    case 2: return "need dictionary";
    case 1: return "stream end";
    case -1: return "file error";
    case -2: return "stream error";
    case -3: return "data error";
    case -4: return "insufficient memory";
    case -5: return "buffer error";
    case -6: return "incompatible version";
    default: return "";
  }
}

constexpr int kDataError = -3;

// The reason in Chinese with the English words in brackets; system errors in our words.
std::string reason_text(Failure f) {
  if (is_system_kind(f.code) && f.sys != 0) return std::string(zh_reason(f.code)) + "：" + files::system_reason(f.sys);
  if (f.code == kConcatenated) return zh_reason(f.code);
  std::string en = f.code >= 0 && f.code <= 32 ? kEnglish[f.code] : "Unknown error";
  if (is_system_kind(f.code)) en += std::string(": ") + std::strerror(f.sys);
  else if (f.code == kZlib) en += std::string(": ") + inflate_status_text(f.sys);
  return std::string(zh_reason(f.code)) + "（" + en + "）";
}

std::string code_text(int code) { return reason_text({code, 0}); }

// ---- bytes -----------------------------------------------------------------------------------------

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }
const unsigned char* ubytes(const std::string& s, size_t at = 0) { return reinterpret_cast<const unsigned char*>(s.data()) + at; }

void put16(std::string& o, uint16_t v) {
  o += static_cast<char>(v & 0xFF);
  o += static_cast<char>(v >> 8);
}
void put32(std::string& o, uint32_t v) {
  put16(o, static_cast<uint16_t>(v & 0xFFFF));
  put16(o, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& o, uint64_t v) {
  put32(o, static_cast<uint32_t>(v & kMax32));
  put32(o, static_cast<uint32_t>(v >> 32));
}

// Reads exactly n bytes; a short read sets errno to 0.
bool pread_all(int fd, uint64_t off, char* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, dst + got, n - got, static_cast<off_t>(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) errno = 0;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

Failure read_failure() { return errno != 0 ? Failure{kRead, errno} : Failure{kEof, 0}; }

bool read_at(int fd, uint64_t off, size_t n, std::string& out) {
  out.resize(n);
  return pread_all(fd, off, out.data(), n);
}

uint32_t crc_of(std::string_view s) { return static_cast<uint32_t>(libdeflate_crc32(0, s.data(), s.size())); }

// ---- names ---------------------------------------------------------------------------------------
// A name or comment without the UTF-8 flag is taken as UTF-8 when its bytes are, else as CP437
// (what other tools of the DOS heritage write), and shown converted.

enum class Enc { kAscii, kUtf8, kCp437 };

Enc guess_encoding(std::string_view s) {
  Enc enc = Enc::kAscii;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size(); ++i) {
    if ((p[i] > 31 && p[i] < 128) || p[i] == '\r' || p[i] == '\n' || p[i] == '\t') continue;
    enc = Enc::kUtf8;
    size_t more;
    if ((p[i] & 0xE0) == 0xC0) more = 1;
    else if ((p[i] & 0xF0) == 0xE0) more = 2;
    else if ((p[i] & 0xF8) == 0xF0) more = 3;
    else return Enc::kCp437;
    if (i + more >= s.size()) return Enc::kCp437;
    for (size_t j = 1; j <= more; ++j) {
      if ((p[i + j] & 0xC0) != 0x80) return Enc::kCp437;
    }
    i += more;
  }
  return enc;
}

const uint16_t kCp437[256] = {
    0x0000, 0x263a, 0x263b, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25d8, 0x25cb, 0x25d9, 0x2642, 0x2640, 0x266a,
    0x266b, 0x263c, 0x25ba, 0x25c4, 0x2195, 0x203c, 0x00b6, 0x00a7, 0x25ac, 0x21a8, 0x2191, 0x2193, 0x2192, 0x2190,
    0x221f, 0x2194, 0x25b2, 0x25bc, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002a, 0x002b, 0x002c, 0x002d, 0x002e, 0x002f, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003a, 0x003b, 0x003c, 0x003d, 0x003e, 0x003f, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004a, 0x004b, 0x004c, 0x004d, 0x004e, 0x004f, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005a, 0x005b, 0x005c, 0x005d, 0x005e, 0x005f, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006a, 0x006b, 0x006c, 0x006d, 0x006e, 0x006f,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007a, 0x007b, 0x007c, 0x007d,
    0x007e, 0x2302, 0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7, 0x00ea, 0x00eb, 0x00e8, 0x00ef,
    0x00ee, 0x00ec, 0x00c4, 0x00c5, 0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9, 0x00ff, 0x00d6,
    0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192, 0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba,
    0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510, 0x2514, 0x2534, 0x252c, 0x251c,
    0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567, 0x2568, 0x2564,
    0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
    0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4, 0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6,
    0x03b5, 0x2229, 0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248, 0x00b0, 0x2219, 0x00b7, 0x221a,
    0x207f, 0x00b2, 0x25a0, 0x00a0};

std::string cp437_to_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char b : s) {
    const uint32_t cp = kCp437[b];
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Names travel as C strings through every interface a package was ever read with: a NUL ends them.
std::string up_to_nul(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

// ASCII case folding: part names of a package are equal regardless of ASCII case.
std::string fold_name(std::string_view n) {
  std::string s(n);
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

// ---- extra fields ----------------------------------------------------------------------------------

struct Field {
  uint16_t id = 0;
  std::string data;
  bool local = false, central = false;
};

// The fields the records are built from, not copied: ZIP64 sizes, the Unicode path and comment,
// and the AES header.
bool is_internal_field(uint16_t id) { return id == 0x0001 || id == 0x6375 || id == 0x7075 || id == 0x9901; }

// Up to three zero bytes of padding after the last field are tolerated (aligning tools write them).
bool parse_fields(std::string_view raw, bool local, std::vector<Field>& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  size_t pos = 0;
  while (raw.size() - pos >= 4) {
    const uint16_t id = le16(p + pos), len = le16(p + pos + 2);
    if (raw.size() - pos - 4 < len) return false;
    Field f;
    f.id = id;
    f.data.assign(raw.substr(pos + 4, len));
    f.local = local;
    f.central = !local;
    out.push_back(std::move(f));
    pos += 4 + size_t(len);
  }
  for (; pos < raw.size(); ++pos) {
    if (raw.size() - pos >= 4 || raw[pos] != '\0') return false;
  }
  return true;
}

const Field* find_field(const std::vector<Field>& fields, uint16_t id) {
  for (const Field& f : fields) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

void drop_internal(std::vector<Field>& fields) {
  fields.erase(std::remove_if(fields.begin(), fields.end(), [](const Field& f) { return is_internal_field(f.id); }),
               fields.end());
}

// ---- directory records -----------------------------------------------------------------------------

// One entry record, central or local, as the reader takes it.
struct Record {
  EntryInfo info;        // as stored (name: the record's bytes)
  std::string name;      // the member's name: the Unicode path field's when its checksum matches
  bool utf8_known = false;  // flagged UTF-8, or from the Unicode field
  Enc enc = Enc::kAscii;
  std::string comment;   // likewise from the Unicode comment field
  std::vector<Field> fields;  // without the internal ones
  uint16_t version_needed = 0;
  uint16_t disk = 0;
  std::string name_conflict;  // the other name a Unicode path field gives, when it is not this one's spelling

  std::string shown_name() const { return up_to_nul(enc == Enc::kCp437 ? cp437_to_utf8(name) : name); }
  std::string raw_name() const { return up_to_nul(name); }
  // Strictly by the flag: a name without it that is not ASCII is CP437.
  bool strictly_cp437() const { return enc != Enc::kAscii && !utf8_known; }
};

// Where records are read from: a buffer already in memory (its end is the end of the directory),
// or the file itself.
struct Cursor {
  const std::string* buf = nullptr;
  size_t pos = 0, end = 0;
  int fd = -1;
  uint64_t at = 0;

  // n bytes or false with the failure a short read gives here.
  bool take(size_t n, std::string& out, Failure& f, int short_code) {
    if (buf) {
      if (end - pos < n) {
        f = {short_code, 0};
        return false;
      }
      out.assign(*buf, pos, n);
      pos += n;
      return true;
    }
    if (!read_at(fd, at, n, out)) {
      f = read_failure();
      return false;
    }
    at += n;
    return true;
  }
};

// The Unicode path or comment field replaces the text it was made for when its checksum matches.
void apply_unicode_field(const std::vector<Field>& fields, uint16_t id, std::string& text, bool& known) {
  const Field* f = find_field(fields, id);
  if (!f || f->data.size() < 5 || f->data[0] != 1) return;
  if (le32(ubytes(f->data, 1)) != crc_of(text)) return;
  std::string value = f->data.substr(5);
  if (value.empty()) return;
  if (guess_encoding(value) == Enc::kCp437) return;
  text = std::move(value);
  known = true;
}

// Reads one record at the cursor. Returns its size, or -1 with the failure.
int64_t read_record(Cursor& c, bool local, Record& r, Failure& f) {
  const size_t fixed = local ? 30 : 46;
  std::string head;
  if (!c.take(fixed, head, f, kNozip)) return -1;
  const unsigned char* h = ubytes(head);
  if (le32(h) != (local ? 0x04034b50u : 0x02014b50u)) {
    f = {kNozip, 0};
    return -1;
  }
  const unsigned char* q = local ? h + 4 : h + 6;  // past the version made by
  EntryInfo& e = r.info;
  e.opsys = local ? 0 : static_cast<uint8_t>(le16(h + 4) >> 8);
  r.version_needed = le16(q);
  e.flags = le16(q + 2);
  e.method = le16(q + 4);
  e.dos_time = le16(q + 6);
  e.dos_date = le16(q + 8);
  e.crc = le32(q + 10);
  e.comp_size = le32(q + 14);
  e.size = le32(q + 18);
  const size_t name_len = le16(q + 22), extra_len = le16(q + 24);
  size_t comment_len = 0;
  if (!local) {
    comment_len = le16(q + 26);
    r.disk = le16(q + 28);
    e.internal_attributes = le16(q + 30);
    e.external_attributes = le32(q + 32);
    e.local_offset = le32(q + 36);
  }
  const size_t var = name_len + extra_len + comment_len;
  std::string rest;
  if (!c.take(var, rest, f, kIncons)) return -1;
  e.name = rest.substr(0, name_len);
  // A NUL cannot be part of a name that is handed on as a C string: it reads as a blank.
  r.name = e.name;
  std::replace(r.name.begin(), r.name.end(), '\0', ' ');
  const bool utf8 = (e.flags & 0x0800) != 0;
  r.enc = guess_encoding(r.name);
  if (utf8) {
    if (r.enc == Enc::kCp437) {
      f = {kIncons, 0};
      return -1;
    }
    r.utf8_known = true;
  }
  if (extra_len && !parse_fields(std::string_view(rest).substr(name_len, extra_len), local, r.fields)) {
    f = {kIncons, 0};
    return -1;
  }
  e.comment = rest.substr(name_len + extra_len);
  r.comment = e.comment;
  bool comment_known = utf8;
  if (utf8 && guess_encoding(r.comment) == Enc::kCp437) {
    f = {kIncons, 0};
    return -1;
  }
  const std::string raw = r.name;
  apply_unicode_field(r.fields, 0x7075, r.name, r.utf8_known);
  if (r.name != raw) {
    // The field spells a name in Unicode that the record holds in a legacy code page. A raw name
    // that is already ASCII or UTF-8, or a field that is plain ASCII, is not such a spelling but
    // another name: other readers go by the raw name, so the two would read different members.
    if (guess_encoding(raw) != Enc::kCp437 || guess_encoding(r.name) == Enc::kAscii) r.name_conflict = std::move(r.name), r.name = raw;
    else r.enc = guess_encoding(r.name);
  }
  apply_unicode_field(r.fields, 0x6375, r.comment, comment_known);

  if (e.size == kMax32 || e.comp_size == kMax32 || (!local && e.local_offset == kMax32)) {
    const Field* z = find_field(r.fields, 0x0001);
    if (!z) {
      f = {kIncons, 0};
      return -1;
    }
    const std::string& d = z->data;
    size_t pos = 0;
    bool ok = true;
    auto get64 = [&](uint64_t& v) {
      if (d.size() - pos < 8) {
        ok = false;
        pos = d.size();
        return;
      }
      v = le64(ubytes(d, pos));
      pos += 8;
    };
    uint64_t skipped = 0;
    if (e.size == kMax32) get64(e.size);
    else if (local) get64(skipped);  // a local header's field has both sizes
    if (e.comp_size == kMax32) get64(e.comp_size);
    if (!local) {
      if (e.local_offset == kMax32) get64(e.local_offset);
      if (r.disk == 0xFFFF) {
        if (d.size() - pos < 4) ok = false;
        pos += 4;
      }
    }
    if (!ok) {
      f = {kIncons, 0};
      return -1;
    }
  }
  if (e.local_offset > static_cast<uint64_t>(INT64_MAX)) {
    f = {kSeek, EFBIG};
    return -1;
  }
  // AES: the real method is in its header field.
  if (e.method == 99) {
    const Field* a = find_field(r.fields, 0x9901);
    if (!a || a->data.size() < 7) {
      f = {kIncons, 0};
      return -1;
    }
    const auto* d = ubytes(a->data);
    const uint16_t version = le16(d);
    const unsigned strength = d[4];
    if ((version != 1 && version != 2) || d[2] != 'A' || d[3] != 'E' || strength < 1 || strength > 3) {
      f = {kEncrNotSupp, 0};
      return -1;
    }
  }
  drop_internal(r.fields);
  return static_cast<int64_t>(fixed + var);
}

time_t dos_to_time(uint16_t dtime, uint16_t ddate) {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_isdst = -1;  // the local time zone decides
  tm.tm_year = ((ddate >> 9) & 127) + 1980 - 1900;
  tm.tm_mon = ((ddate >> 5) & 15) - 1;
  tm.tm_mday = ddate & 31;
  tm.tm_hour = (dtime >> 11) & 31;
  tm.tm_min = (dtime >> 5) & 63;
  tm.tm_sec = (dtime << 1) & 62;
  return std::mktime(&tm);
}

void time_to_dos(time_t t, uint16_t& dtime, uint16_t& ddate) {
  struct tm tm;
  if (!localtime_r(&t, &tm)) {
    ddate = (1 << 5) + 1;
    dtime = 0;
    return;
  }
  if (tm.tm_year < 80) tm.tm_year = 80;
  ddate = static_cast<uint16_t>(((tm.tm_year + 1900 - 1980) << 9) + ((tm.tm_mon + 1) << 5) + tm.tm_mday);
  dtime = static_cast<uint16_t>((tm.tm_hour << 11) + (tm.tm_min << 5) + (tm.tm_sec >> 1));
}

// ---- the archive's directory ------------------------------------------------------------------------


}  // namespace

struct Archive {
  std::vector<Record> records;  // central-directory order
  std::string comment;          // raw
  uint64_t cd_offset = 0;       // where the directory starts, as recorded
  std::unordered_map<std::string, size_t> index;  // shown name -> first record with it
  std::vector<uint64_t> data_at;                  // where each member's data begin
  std::unordered_map<std::string, std::string> aliases;  // name -> member it stands for
  int fd = -1;

  ~Archive() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

struct Candidate {
  std::vector<Record> records;
  std::string comment;
  uint64_t cd_offset = 0, cd_size = 0;
};

constexpr size_t kTailLen = 65535 + 22 + 20;  // longest comment, end record, ZIP64 locator

// The directory behind the end record at `p` of the file's tail (which starts at `tail_at`).
// `shift`: bytes in front of the archive, added to the directory's recorded offset (a check only,
// see read_archive).
bool read_candidate(int fd, const std::string& tail, uint64_t tail_at, size_t p, Candidate& out, Failure& f,
                    uint64_t shift = 0) {
  const unsigned char* t = ubytes(tail);
  uint64_t count, cd_size, cd_off;
  bool zip64 = false;
  if (p >= 20 && le32(t + p - 20) == 0x07064b50) {
    const size_t loc = p - 20;
    const uint16_t num_disks = le16(t + loc + 4), eocd_disk = le16(t + loc + 6);
    const uint64_t z_at = le64(t + loc + 8);
    if (z_at > static_cast<uint64_t>(INT64_MAX)) return f = {kSeek, EFBIG}, false;
    if (z_at + 56 > loc + tail_at) return f = {kIncons, 0}, false;
    std::string rec;
    if (z_at >= tail_at && z_at + 56 <= tail_at + tail.size()) {
      rec = tail.substr(static_cast<size_t>(z_at - tail_at), 56);
    } else if (!read_at(fd, z_at, 56, rec)) {
      return f = read_failure(), false;
    }
    const unsigned char* z = ubytes(rec);
    if (le32(z) != 0x06064b50) return f = {kIncons, 0}, false;
    uint32_t disks = num_disks, disk = eocd_disk;
    if (disks == 0xFFFF) disks = le32(z + 16);
    if (disk == 0xFFFF) disk = le32(z + 20);
    if (disks != 0 || disk != 0) return f = {kMultidisk, 0}, false;
    count = le64(z + 24);
    if (count != le64(z + 32)) return f = {kMultidisk, 0}, false;
    cd_size = le64(z + 40);
    cd_off = le64(z + 48);
    if (cd_off > static_cast<uint64_t>(INT64_MAX) || cd_off + cd_size < cd_off) return f = {kSeek, EFBIG}, false;
    if (cd_off + cd_size > tail_at + z_at) return f = {kIncons, 0}, false;
    if (count > cd_size / 46) return f = {kIncons, 0}, false;
    zip64 = true;
  } else {
    if (le32(t + p + 4) != 0) return f = {kMultidisk, 0}, false;
    count = le16(t + p + 10);
    if (count != le16(t + p + 8)) return f = {kNozip, 0}, false;
    cd_size = le32(t + p + 12);
    cd_off = le32(t + p + 16) + shift;
    if (cd_off + cd_size > tail_at + p) return f = {kIncons, 0}, false;
  }
  if (cd_off + cd_size > tail_at + p) return f = {kIncons, 0}, false;
  const size_t comment_len = le16(t + p + 20);
  if (comment_len) {
    if (tail.size() - (p + 22) < comment_len) return f = {kIncons, 0}, false;
    out.comment = tail.substr(p + 22, comment_len);
  }
  Cursor c;
  if (cd_off >= tail_at) {
    c.buf = &tail;
    c.pos = static_cast<size_t>(cd_off - tail_at);
    c.end = c.pos + static_cast<size_t>(cd_size);
  } else {
    c.fd = fd;
    c.at = cd_off;
  }
  out.records.clear();
  out.records.reserve(static_cast<size_t>(std::min<uint64_t>(count, cd_size / 46 + 1)));
  uint64_t left = cd_size, expected = count;
  while (left > 0) {
    bool grown = false;
    if (out.records.size() == expected) {
      // Old archivers wrote the count modulo 65536 rather than a ZIP64 record.
      if (zip64 || left < 46) break;
      expected += 0x10000;
      grown = true;
    }
    Record r;
    const int64_t n = read_record(c, false, r, f);
    if (n < 0) {
      if (grown && f.code == kNozip) f = {kIncons, 0};
      return false;
    }
    out.records.push_back(std::move(r));
    left -= static_cast<uint64_t>(n);
  }
  if (out.records.size() != expected || left > 0) return f = {kIncons, 0}, false;
  out.cd_offset = cd_off;
  out.cd_size = cd_size;
  return true;
}

// Finds and reads the central directory behind the last end record of the file that describes
// one, as Python's zipfile and LibreOffice take the last. One that describes a directory further on
// (data in front of the archive, which they allow for: most often a second archive behind a first)
// is refused rather than read as another document than theirs.
Failure read_archive(int fd, uint64_t size, Archive& out) {
  if (size < 22) return {kNozip, 0};
  const size_t tail_len = static_cast<size_t>(std::min<uint64_t>(size, kTailLen));
  const uint64_t tail_at = size - tail_len;
  std::string tail;
  if (!read_at(fd, tail_at, tail_len, tail)) return read_failure();
  Failure err{kNozip, 0};
  bool err_set = false;
  const size_t first = tail_len >= kTailLen ? 20 : 0;
  for (size_t p = tail_len - 22 + 1; p-- > first;) {
    if (std::memcmp(tail.data() + p, "PK\x05\x06", 4) != 0) continue;
    Candidate c;
    Failure f, ignored;
    // Directory records that end before the end record: the other readers take the distance for
    // data in front of the archive and read the directory that far on.
    const unsigned char* t = ubytes(tail);
    const uint64_t recorded_end = uint64_t(le32(t + p + 12)) + le32(t + p + 16);
    if (!(p >= 20 && le32(t + p - 20) == 0x07064b50) && tail_at + p > recorded_end) {
      const uint64_t shift = tail_at + p - recorded_end;
      std::string sig;
      if (read_candidate(fd, tail, tail_at, p, c, ignored, shift) && !c.records.empty() &&
          read_at(fd, c.records[0].info.local_offset + shift, 4, sig) && le32(ubytes(sig)) == 0x04034b50)
        return {kConcatenated, 0};
    }
    if (read_candidate(fd, tail, tail_at, p, c, f)) {
      out.records = std::move(c.records);
      out.comment = std::move(c.comment);
      out.cd_offset = c.cd_offset;
      out.index.reserve(out.records.size());
      for (size_t i = 0; i < out.records.size(); ++i) out.index.try_emplace(out.records[i].shown_name(), i);
      return {};
    }
    if (!err_set) err = f, err_set = true;  // the failure of the record other readers take
  }
  return err;
}

// Refuses what Word refuses as well: two members with one name (as other readers see it, by the
// raw name, and as lookups here see it), entries whose data overlap (one local entry behind many
// directory records multiplies the output), compression other than stored or deflated, encrypted
// members, a local header that disagrees with the directory (name, method, encryption, and the
// sizes and CRC unless a data descriptor carries them). Notes where each member's data begin.
void check_structure(const fs::path& path, Archive& a) {
  const std::string p = shown(path);
  auto damaged = [&](const std::string& why) { return Error("文件 " + p + " 是损坏的 Word 文档（压缩包）：" + why); };
  std::unordered_set<std::string> seen_raw, seen_shown;
  seen_raw.reserve(a.records.size());
  seen_shown.reserve(a.records.size());
  struct Span {
    uint64_t begin, end;
    const std::string* name;
  };
  std::vector<Span> spans;
  spans.reserve(a.records.size());
  a.data_at.clear();
  a.data_at.reserve(a.records.size());
  for (const Record& r : a.records) {
    const EntryInfo& e = r.info;
    const std::string shown_name = text::to_valid_utf8(e.name);
    if (!r.name_conflict.empty())
      throw damaged("部件名 " + shown_name + " 与其 Unicode 路径字段中的名称 " + text::to_valid_utf8(r.name_conflict) +
                    " 不一致");
    if (!seen_raw.insert(fold_name(e.name)).second || !seen_shown.insert(fold_name(r.shown_name())).second)
      throw damaged("部件名 " + shown_name + " 出现了不止一次");
    if (e.flags & 0x0001) throw damaged("部件 " + shown_name + " 已加密（设有密码），无法读取");
    if (e.method != 0 && e.method != 8)
      throw damaged("部件 " + shown_name + " 使用了 Word 不支持的压缩方式（" + std::to_string(e.method) + "）");
    const uint64_t begin = e.local_offset;
    if (begin > a.cd_offset || a.cd_offset - begin < 30) throw damaged("部件 " + shown_name + " 的本地记录缺失或位置无效");
    Cursor c;
    c.fd = a.fd;
    c.at = begin;
    Record l;
    Failure f;
    const int64_t head_len = read_record(c, true, l, f);
    if (head_len < 0 && f.code == kNozip) throw damaged("部件 " + shown_name + " 的本地记录缺失或位置无效");
    if (head_len < 0) throw damaged("部件 " + shown_name + " 的本地记录无效（" + reason_text(f) + "）");
    const bool described = (l.info.flags & 0x0008) != 0;
    if (l.info.name != e.name || l.info.method != e.method || (l.info.flags & 0x0001) != 0 ||
        (!described && (l.info.crc != e.crc || l.info.comp_size != e.comp_size || l.info.size != e.size)))
      throw damaged("部件 " + shown_name + " 的本地记录与目录记录不一致");
    const uint64_t data = begin + static_cast<uint64_t>(head_len);
    // Sizes come from the file: compared by subtraction, which cannot wrap.
    if (data > a.cd_offset || e.comp_size > a.cd_offset - data) throw damaged("部件 " + shown_name + " 的数据超出了压缩包");
    spans.push_back({begin, data + e.comp_size, &e.name});
    a.data_at.push_back(data);
  }
  std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.begin < y.begin; });
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].begin < spans[i - 1].end)
      throw damaged("部件 " + text::to_valid_utf8(*spans[i].name) + " 与部件 " + text::to_valid_utf8(*spans[i - 1].name) +
                    " 的数据相互重叠");
  }
}

// ---- inflating ------------------------------------------------------------------------------------
// A member is read as its bytes in the file and inflated by libdeflate in one go into a buffer of
// its recorded size, its CRC checked; data that end short of that size are refused there. Data that
// run past it or that libdeflate finds invalid go to zlib's streaming inflater, which tells whether
// the stream overruns, runs out of input or turns invalid: what the errors of record name.

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
  return d.get();
}

// Deflate turns one compressed byte into at most 1032 (four matches of 258 in two-bit codes).
constexpr uint64_t kMaxDeflateRatio = 1032;

// What reading a member as a stream gives: the bytes that come out (counted up to limit + 1 and
// kept when asked) and how it ends, their CRC checked against the directory's at the end (and for
// stored bytes their number; for inflated ones that is for the caller to judge).
struct Streamed {
  uint64_t produced = 0;
  Failure end;
  std::string data;
};

struct InflateEnd {
  void operator()(z_stream* z) const { inflateEnd(z); }
};

Streamed stream_member(int fd, uint64_t at, const EntryInfo& e, uint64_t limit, bool keep) {
  Streamed s;
  // A member without compressed bytes reads as empty, unchecked.
  if (e.comp_size == 0) return s;
  std::string in;
  if (e.method == 0 && e.comp_size > limit) {
    s.produced = limit + 1;
    return s;
  }
  if (!read_at(fd, at, static_cast<size_t>(e.comp_size), in)) {
    s.end = read_failure();
    return s;
  }
  uint32_t crc;
  if (e.method == 0) {
    s.produced = in.size();
    crc = crc_of(in);
    if (keep) s.data = std::move(in);
  } else {
    // zlib, raw deflate: how it ends (at the stream's end, out of input, at invalid data) is what
    // the errors of record name.
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
      s.end = {kMemory, 0};
      return s;
    }
    std::unique_ptr<z_stream, InflateEnd> guard(&z);
    constexpr size_t kChunk = 256 * 1024;
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunk]);
    size_t fed = 0;
    crc = 0;
    for (;;) {
      if (z.avail_in == 0 && fed < in.size()) {
        const size_t n = std::min<size_t>(in.size() - fed, 1u << 30);
        z.next_in = reinterpret_cast<Bytef*>(in.data() + fed);
        z.avail_in = static_cast<uInt>(n);
        fed += n;
      }
      z.next_out = chunk.get();
      z.avail_out = kChunk;
      const int r = inflate(&z, Z_NO_FLUSH);
      const size_t got = kChunk - z.avail_out;
      s.produced += got;
      if (s.produced > limit) return s;
      crc = static_cast<uint32_t>(libdeflate_crc32(crc, chunk.get(), got));
      if (keep) s.data.append(reinterpret_cast<const char*>(chunk.get()), got);
      if (r == Z_STREAM_END) break;
      if (r == Z_DATA_ERROR || r == Z_NEED_DICT) {
        s.end = {kZlib, kDataError};
        return s;
      }
      if (r == Z_MEM_ERROR) {
        s.end = {kMemory, 0};
        return s;
      }
      if ((r == Z_BUF_ERROR || got == 0) && z.avail_in == 0 && fed == in.size()) break;  // ran out of input
    }
  }
  if (crc != e.crc) s.end = {kCrc, 0};
  // Stored bytes are the data: their number is checked too.
  else if (e.method == 0 && s.produced != e.size) s.end = {kIncons, 0};
  return s;
}

// What a member's data come to against its records.
enum class Verdict { kOk, kLonger, kShorter, kFailed };
struct Decoded {
  Verdict verdict = Verdict::kOk;
  Failure failure;   // for kFailed
  std::string data;  // when kept
};

// What a streamed member comes to against its recorded size.
Decoded judged(Streamed s, uint64_t size) {
  Decoded d;
  if (s.produced > size) d.verdict = Verdict::kLonger;
  else if (s.end) d.verdict = Verdict::kFailed, d.failure = s.end;
  else if (s.produced != size) d.verdict = Verdict::kShorter;
  else d.data = std::move(s.data);
  return d;
}

// The member's data checked against their records: exactly e.size bytes with the recorded CRC
// (the copier's check below takes the same decision on a stream). libdeflate decides it in one
// pass into a buffer of the recorded size (which the caller has bounded by the caps); only bytes
// that do not come to that size go through zlib's streaming inflater (never past the recorded
// size), which tells how the stream ends for the error of record.
Decoded decode_member(int fd, uint64_t at, const EntryInfo& e) {
  Decoded d;
  auto fail = [&](Failure f) {
    d.verdict = Verdict::kFailed;
    d.failure = f;
    return std::move(d);
  };
  if (e.comp_size == 0) {
    if (e.size != 0) d.verdict = Verdict::kShorter;
    return d;
  }
  if (e.method == 0) {
    if (e.comp_size > e.size) {
      d.verdict = Verdict::kLonger;
      return d;
    }
    std::string in;
    if (!read_at(fd, at, static_cast<size_t>(e.comp_size), in)) return fail(read_failure());
    if (crc_of(in) != e.crc) return fail({kCrc, 0});
    if (in.size() != e.size) return fail({kIncons, 0});
    d.data = std::move(in);
    return d;
  }
  if (e.size / kMaxDeflateRatio > e.comp_size) {
    d.verdict = Verdict::kShorter;
    return d;
  }
  libdeflate_decompressor* dec = decompressor();
  if (!dec) return fail({kMemory, 0});
  std::string in;
  if (!read_at(fd, at, static_cast<size_t>(e.comp_size), in)) return fail(read_failure());
  std::string out(static_cast<size_t>(e.size), '\0');
  size_t n = 0;
  const libdeflate_result r = libdeflate_deflate_decompress(dec, in.data(), in.size(), out.data(), out.size(), &n);
  if (r == LIBDEFLATE_SUCCESS) {
    if (n != e.size) d.verdict = Verdict::kShorter;
    else if (crc_of(out) != e.crc) return fail({kCrc, 0});
    else d.data = std::move(out);
    return d;
  }
  // More output than recorded, or invalid data (libdeflate reads a stream cut short on as zeros,
  // so either may be that): zlib tells which.
  out = std::string();
  return judged(stream_member(fd, at, e, e.size, true), e.size);
}

// Inflates a member to its end without keeping it, so that its data and CRC are checked; a member
// that is copied as compressed bytes would otherwise reach the output unchecked.
uint64_t verify_member(const Archive& a, size_t i, const fs::path& path, uint64_t limit) {
  const std::string p = shown(path);
  const Record& r = a.records[i];
  const EntryInfo& e = r.info;
  const std::string name = text::to_valid_utf8(r.shown_name());
  auto damaged = [&](const std::string& why) { return Error("文件 " + p + " 中的部件 " + name + " 已损坏：" + why); };
  if (e.size > limit) throw Error("文件中的部件 " + name + " 过大（可能是压缩炸弹）：" + p);
  // Checked as a stream, never held whole: a member of any size (a video, say) costs no memory and
  // no fresh pages, and the data do not come to the recorded size in either direction.
  const Decoded d = judged(stream_member(a.fd, a.data_at[i], e, e.size, false), e.size);
  if (d.verdict == Verdict::kLonger) throw damaged("解压后超过目录记录的大小");
  if (d.verdict == Verdict::kShorter) throw damaged("解压后的大小与目录记录不符");
  if (d.verdict == Verdict::kFailed) throw damaged(reason_text(d.failure));
  return e.size;
}

// ---- writing -----------------------------------------------------------------------------------------

// A member as it will be written: its record and where its bytes come from.
struct OutEntry {
  std::string name;  // raw bytes
  std::string comment;
  uint16_t made_by = 63 | (3 << 8);  // version 6.3, Unix
  uint16_t version_needed = 20;
  uint16_t version_at_least = 0;  // what the data's compression asks for
  uint16_t flags = 0;
  uint16_t method = 8;
  uint16_t dos_time = 0, dos_date = 0;
  uint16_t internal = 0;
  uint32_t external = 0100666u << 16;
  uint32_t crc = 0;
  uint64_t size = 0, comp_size = 0, offset = 0;
  std::vector<Field> local_fields, central_fields;
  // The bytes: deflated here, a caller's data stored as they are, or copied from the input.
  std::string owned;
  const std::string* borrowed = nullptr;
  int src_fd = -1;
  uint64_t src_at = 0;
};

bool needs_zip64(const OutEntry& e, bool central) {
  return e.size >= kMax32 || e.comp_size >= kMax32 || (central && e.offset >= kMax32);
}

// The version needed to extract, from the sizes, the method and whether it is a folder.
uint16_t version_needed(const OutEntry& e) {
  const bool folder = !e.name.empty() && e.name.back() == '/';
  const uint16_t v = needs_zip64(e, false) ? 45 : (e.method == 8 || folder) ? 20 : 10;
  return std::max(v, e.version_at_least);
}

std::string unicode_field(uint16_t id, const std::string& text) {
  std::string f;
  put16(f, id);
  put16(f, static_cast<uint16_t>(5 + text.size()));
  f += '\x01';
  put32(f, crc_of(text));
  f += text;
  return f;
}

// One local header or central record. The UTF-8 flag follows the name and comment; a UTF-8 name
// beside a comment that is not gets a Unicode path field instead (and likewise for the comment).
std::string record_bytes(OutEntry& e, bool central) {
  const Enc name_enc = guess_encoding(e.name), com_enc = guess_encoding(e.comment);
  std::string generated;
  if ((name_enc == Enc::kUtf8 && com_enc != Enc::kCp437) || (name_enc == Enc::kAscii && com_enc == Enc::kUtf8)) {
    e.flags |= 0x0800;
  } else {
    e.flags &= static_cast<uint16_t>(~0x0800);
    if (central && com_enc == Enc::kUtf8) generated += unicode_field(0x6375, e.comment);
    if (name_enc == Enc::kUtf8) generated += unicode_field(0x7075, e.name);
  }
  const bool zip64 = needs_zip64(e, central);
  if (zip64) {
    std::string z;
    if (!central) {
      if (e.comp_size > kMax32 || e.size > kMax32) put64(z, e.size), put64(z, e.comp_size);
    } else {
      if (e.size > kMax32) put64(z, e.size);
      if (e.comp_size > kMax32) put64(z, e.comp_size);
      if (e.offset > kMax32) put64(z, e.offset);
    }
    std::string f;
    put16(f, 0x0001);
    put16(f, static_cast<uint16_t>(z.size()));
    generated = f + z + generated;
  }
  std::string own;
  for (const Field& f : central ? e.central_fields : e.local_fields) {
    put16(own, f.id);
    put16(own, static_cast<uint16_t>(f.data.size()));
    own += f.data;
  }
  std::string o;
  put32(o, central ? 0x02014b50u : 0x04034b50u);
  if (central) put16(o, e.made_by);
  put16(o, std::max<uint16_t>(zip64 ? 45 : 0, e.version_needed));
  put16(o, e.flags);
  put16(o, e.method);
  put16(o, e.dos_time);
  put16(o, e.dos_date);
  put32(o, e.crc);
  if (!central && (e.comp_size >= kMax32 || e.size >= kMax32)) {
    put32(o, kMax32);
    put32(o, kMax32);
  } else {
    put32(o, static_cast<uint32_t>(std::min<uint64_t>(e.comp_size, kMax32)));
    put32(o, static_cast<uint32_t>(std::min<uint64_t>(e.size, kMax32)));
  }
  put16(o, static_cast<uint16_t>(e.name.size()));
  put16(o, static_cast<uint16_t>(generated.size() + own.size()));
  if (central) {
    put16(o, static_cast<uint16_t>(e.comment.size()));
    put16(o, 0);  // disk
    put16(o, e.internal);
    put32(o, e.external);
    put32(o, static_cast<uint32_t>(std::min<uint64_t>(e.offset, kMax32)));
  }
  o += e.name;
  o += generated;
  o += own;
  if (central) o += e.comment;
  return o;
}

// The end of the archive: the ZIP64 end record and locator where a record needed ZIP64, the
// directory starts past 4 GiB or there are more than 65535 members; then the end record.
std::string end_records(uint64_t count, uint64_t cd_at, uint64_t cd_size, bool zip64, const std::string& comment) {
  std::string o;
  if (cd_at > kMax32 || count > 0xFFFF) zip64 = true;
  if (zip64) {
    put32(o, 0x06064b50);
    put64(o, 56 - 12);
    put16(o, 45);
    put16(o, 45);
    put32(o, 0);
    put32(o, 0);
    put64(o, count);
    put64(o, count);
    put64(o, cd_size);
    put64(o, cd_at);
    put32(o, 0x07064b50);
    put32(o, 0);
    put64(o, cd_at + cd_size);
    put32(o, 1);
  }
  put32(o, 0x06054b50);
  put32(o, 0);
  put16(o, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  put16(o, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  put32(o, static_cast<uint32_t>(std::min<uint64_t>(cd_size, kMax32)));
  put32(o, static_cast<uint32_t>(std::min<uint64_t>(cd_at, kMax32)));
  put16(o, static_cast<uint16_t>(comment.size()));
  o += comment;
  return o;
}

// An archive collected member by member and written by commit() to a temporary file beside its
// destination (O_EXCL: a file planted at the name is never written through; synced; renamed into
// place). Nothing is written before commit, so a damaged member fails the copy before any file
// is made; on failure the temporary file is removed.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(const fs::path& dst) : dst_(dst) {
    std::error_code ec;
    fs::path parent = dst.parent_path().empty() ? fs::path(".") : dst.parent_path();
    if (!fs::is_directory(parent, ec)) fail_plain("文件夹不存在：" + shown(parent));
  }
  ~ArchiveWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty() && !done_) ::unlink(tmp_.c_str());
  }
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  [[noreturn]] void fail(const std::string& what, Failure f) const {
    throw Error("无法写入 " + shown(dst_) + "：" + what + "（" + reason_text(f) + "）");
  }
  [[noreturn]] void fail_plain(const std::string& why) const { throw Error("无法写入 " + shown(dst_) + "：" + why); }

  // `cp437`: the name is kept as bytes that are not UTF-8; a name that looks like UTF-8 cannot be.
  void add(OutEntry e, bool cp437, const std::string& shown_name) {
    const Enc enc = guess_encoding(e.name);
    if (cp437 && enc == Enc::kUtf8) fail("无法添加部件 " + shown_name, {kInval, 0});
    const std::string key = up_to_nul(enc == Enc::kCp437 ? cp437_to_utf8(e.name) : e.name);
    if (!names_.insert(key).second) fail("无法添加部件 " + shown_name, {kExists, 0});
    e.version_needed = version_needed(e);
    entries_.push_back(std::move(e));
  }

  void commit(const std::string& archive_comment) {
    if (entries_.empty()) {
      // An empty archive is its end record alone.
      files::atomic_write(dst_, end_records(0, 0, 0, false, archive_comment.substr(0, 0xFFFF)));
      done_ = true;
      return;
    }
    tmp_ = files::temp_sibling(dst_);
    registered_.emplace(tmp_);
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      const int err = errno;
      tmp_.clear();
      registered_.reset();
      fail("压缩包写入失败", {kTmpOpen, err});
    }
    for (OutEntry& e : entries_) {
      e.offset = offset_;
      write(record_bytes(e, false));
      if (e.src_fd >= 0) copy_bytes(e);
      else write(e.borrowed ? std::string_view(*e.borrowed) : std::string_view(e.owned));
      e.owned.clear();
      e.owned.shrink_to_fit();
    }
    const uint64_t cd_at = offset_;
    bool zip64 = false;
    for (OutEntry& e : entries_) {
      zip64 = zip64 || needs_zip64(e, true);
      write(record_bytes(e, true));
    }
    write(end_records(entries_.size(), cd_at, offset_ - cd_at, zip64, archive_comment));
    flush();
    int err = 0;
    if (::fsync(fd_) != 0 && errno != EINVAL) err = errno;  // EINVAL: nothing to sync to
    if (::close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
    if (err != 0) fail("压缩包写入失败", {kWrite, err});
    if (::rename(tmp_.c_str(), dst_.c_str()) != 0) fail_plain(files::system_reason(errno));
    done_ = true;
  }

 private:
  // Records gather in the buffer; member data of some size go straight to the file.
  void write(std::string_view s) {
    offset_ += s.size();
    if (s.size() >= kDirect || buf_.size() + s.size() > kBuffer) flush();
    if (s.size() >= kDirect) write_out(s);
    else buf_.append(s);
  }
  void flush() {
    write_out(buf_);
    buf_.clear();
  }
  void write_out(std::string_view s) {
    const char* p = s.data();
    for (size_t left = s.size(); left > 0;) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("压缩包写入失败", {kWrite, errno});
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  void copy_bytes(const OutEntry& e) {
    std::string chunk;
    for (uint64_t done = 0; done < e.comp_size;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(e.comp_size - done, 1u << 20));
      if (!read_at(e.src_fd, e.src_at + done, n, chunk)) fail("压缩包写入失败", read_failure());
      write(chunk);
      done += n;
    }
  }

  static constexpr size_t kBuffer = 256 * 1024, kDirect = 16 * 1024;
  fs::path dst_, tmp_;
  int fd_ = -1;
  bool done_ = false;
  uint64_t offset_ = 0;
  std::string buf_;
  std::vector<OutEntry> entries_;
  std::unordered_set<std::string> names_;
  std::optional<files::TemporaryFile> registered_;  // destroyed after the destructor's unlink
};

void refuse_same(const fs::path& src, const fs::path& dst) {
  std::error_code ec1, ec2;
  bool same = files::same_file(src, dst);
  if (!same && !fs::exists(dst, ec1)) {
    fs::path a = fs::weakly_canonical(src, ec1), b = fs::weakly_canonical(dst, ec2);
    same = !ec1 && !ec2 && a == b;
  }
  if (same) throw Error("输出文件不能与输入文件相同：" + shown(dst));
}

// Replacement data by name (a later entry wins), and the names in first-appearance order.
struct ReplacementIndex {
  std::unordered_map<std::string, const std::string*> data;
  std::vector<std::string> order;
  explicit ReplacementIndex(const std::vector<Replacement>& reps) {
    for (const Replacement& r : reps) {
      auto [it, inserted] = data.try_emplace(r.name, &r.data);
      if (inserted) order.push_back(r.name);
      else it->second = &r.data;
    }
  }
};

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor* compressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(kDeflateLevel));
  return c.get();
}

// `data` deflated into the entry, with the "fast" compression option flag.
void deflate_into(OutEntry& e, const std::string& data, const ArchiveWriter& w, const std::string& shown_name) {
  libdeflate_compressor* c = compressor();
  if (!c) w.fail("无法压缩部件 " + shown_name, {kMemory, 0});
  const size_t bound = libdeflate_deflate_compress_bound(c, data.size());
  std::unique_ptr<char[]> buf(new char[bound]);  // not zeroed, unlike a string of that size
  const size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), buf.get(), bound);
  if (n == 0) w.fail_plain("无法压缩部件 " + shown_name);  // cannot happen within the bound
  e.owned.assign(buf.get(), n);
  e.method = 8;
  e.flags = 0x0004;
  e.size = data.size();
  e.comp_size = n;
  e.crc = crc_of(data);
  e.version_at_least = 20;
}

OutEntry new_member(const std::string& name, const std::string& data, const ArchiveWriter& w) {
  OutEntry e;
  e.name = name;
  deflate_into(e, data, w, name);
  time_to_dos(std::time(nullptr), e.dos_time, e.dos_date);
  return e;
}

// The member's local extra fields as the copy takes them: those also in the central record (same
// id and data) in the central record's order, then the others. None when they cannot be read.
std::vector<Field> local_fields(int fd, const Record& r) {
  std::string head, raw;
  if (!read_at(fd, r.info.local_offset + 26, 4, head)) return {};
  const uint16_t name_len = le16(ubytes(head)), extra_len = le16(ubytes(head, 2));
  if (extra_len == 0) return {};
  std::vector<Field> local;
  if (!read_at(fd, r.info.local_offset + 30 + name_len, extra_len, raw) || !parse_fields(raw, true, local)) return {};
  drop_internal(local);
  if (r.fields.empty()) return local;
  std::vector<Field> merged = r.fields;
  for (Field& f : local) {
    auto same = std::find_if(merged.begin(), merged.end(), [&](const Field& m) { return m.id == f.id && m.data == f.data; });
    if (same != merged.end()) same->local = true;
    else merged.push_back(std::move(f));
  }
  std::vector<Field> out;
  for (Field& f : merged) {
    if (f.local) out.push_back(std::move(f));
  }
  return out;
}

// External attributes with a Unix file type that makes unzip create something other than a file
// (a symbolic link, a device, a FIFO; a folder for a name without the slash) become a plain file's.
uint32_t regular_file_attributes(uint32_t external, const std::string& name) {
  const uint32_t type = (external >> 16) & 0170000;
  const bool folder = type == 0040000 && !name.empty() && name.back() == '/';
  if (type == 0 || type == 0100000 || folder) return external;
  return (0100644u << 16) | (external & 0xFFFF);
}

// The record of a member copied as its compressed bytes: its attributes and option flags from the
// input's record; a member without bytes is written as an empty stored one.
OutEntry copied_member(const Archive& a, size_t i) {
  const Record& r = a.records[i];
  const EntryInfo& s = r.info;
  OutEntry e;
  e.flags = s.flags & 0x0836;
  e.internal = s.internal_attributes & 1;
  if (s.comp_size == 0) {
    // Deflated again from nothing, which comes out stored.
    e.method = 0;
    e.version_at_least = s.method == 8 ? 20 : 0;
    return e;
  }
  e.method = s.method;
  e.crc = s.crc;
  e.size = s.size;
  e.comp_size = s.comp_size;
  e.src_fd = a.fd;
  e.src_at = a.data_at[i];
  return e;
}

}  // namespace

// ---- Reader -------------------------------------------------------------------------------------

Reader::Reader(const fs::path& path, Limits limits) : path_(path), limits_(limits) {
  std::string p = shown(path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw Error("文件不存在：" + p);
    throw Error("无法打开 " + p + "：" + files::system_reason(errno));
  }
  if (S_ISDIR(st.st_mode)) throw Error("无法打开 " + p + "：这是一个文件夹，不是 .docx 文件");
  if (!S_ISREG(st.st_mode)) throw Error("无法打开 " + p + "：不是普通文件（管道、设备等不能作为输入）");
  auto a = std::make_unique<Archive>();
  a->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (a->fd < 0) throw Error("无法打开 " + p + "：" + files::system_reason(errno));
  if (st.st_size == 0) throw Error("无法打开 " + p + "：不是有效的 .docx（ZIP）文件（文件为空）");
  if (Failure f = read_archive(a->fd, static_cast<uint64_t>(st.st_size), *a)) {
    if (f.code == kNozip || f.code == kIncons || f.code == kMultidisk || f.code == kConcatenated)
      throw Error("无法打开 " + p + "：不是有效的 .docx（ZIP）文件（" + code_text(f.code) + "）");
    throw Error("无法打开 " + p + "：" + code_text(f.code));
  }
  check_structure(path, *a);
  archive_ = std::move(a);
}

Reader::Reader(Reader&& o) noexcept = default;
Reader& Reader::operator=(Reader&& o) noexcept = default;
Reader::~Reader() = default;

void Reader::close() { archive_.reset(); }
bool Reader::is_open() const { return archive_ != nullptr; }

std::string Reader::archive_comment() const { return archive_ ? archive_->comment : std::string(); }

std::vector<std::string> Reader::names() const {
  std::vector<std::string> out;
  if (!archive_) return out;
  out.reserve(archive_->records.size());
  for (const Record& r : archive_->records) out.push_back(r.shown_name());
  return out;
}

namespace {
// The first member of that exact name, or -1.
int64_t locate(const Archive* a, std::string_view name) {
  if (!a || name.find('\0') != std::string_view::npos) return -1;
  std::string key(name);
  if (auto al = a->aliases.find(key); al != a->aliases.end()) key = al->second;
  auto it = a->index.find(key);
  return it == a->index.end() ? -1 : static_cast<int64_t>(it->second);
}
}  // namespace

bool Reader::has(std::string_view name) const { return locate(archive_.get(), name) >= 0; }

void Reader::alias(const std::string& name, const std::string& member) {
  if (archive_ && name != member) archive_->aliases[name] = member;
}

std::string Reader::member_name(std::string_view name) const {
  if (archive_) {
    if (auto al = archive_->aliases.find(std::string(name)); al != archive_->aliases.end()) return al->second;
  }
  return std::string(name);
}

std::string Reader::read(std::string_view name) const {
  std::string p = shown(path_);
  std::string member(name);
  if (!archive_) throw Error("无法读取 " + p + " 中的部件 " + member + "：文件已关闭");
  const int64_t idx = locate(archive_.get(), name);
  if (idx < 0) throw MissingMember("文件 " + p + " 中缺少部件 " + member);
  auto too_big = [&] { return Error("文件中的部件 " + member + " 过大（可能是压缩炸弹）：" + p); };
  auto too_much = [&] { return Error("文件 " + p + " 解压后的总大小超过上限（可能是压缩炸弹）"); };

  const Archive& a = *archive_;
  const EntryInfo& e = a.records[static_cast<size_t>(idx)].info;
  const uint64_t at = a.data_at[static_cast<size_t>(idx)];
  if (e.size > limits_.max_member) throw too_big();
  // The data must come to the recorded size (or they are refused below): the caps hold on it.
  if (e.size > limits_.max_total - std::min(total_read_, limits_.max_total)) throw too_much();
  Decoded d = decode_member(a.fd, at, e);
  auto damaged = [&](const std::string& why) {
    return Error("无法读取 " + p + " 中的部件 " + member + "（文件可能已损坏）：" + why);
  };
  if (d.verdict == Verdict::kLonger)
    throw Error("文件中的部件 " + member + " 过大（解压后超过目录记录的大小，文件可能已损坏或是压缩炸弹）：" + p);
  if (d.verdict == Verdict::kShorter) throw damaged("解压后的大小与目录记录不符");
  if (d.verdict == Verdict::kFailed) throw damaged(reason_text(d.failure));
  total_read_ += d.data.size();
  return std::move(d.data);
}

std::optional<std::string> Reader::read_if_exists(std::string_view name) const {
  if (!has(name)) return std::nullopt;
  return read(name);
}

// ---- writing ------------------------------------------------------------------------------------

void copy_with_replacements(const Reader& src, const fs::path& dst, const std::vector<Replacement>& replacements) {
  if (!src.archive_) throw Error("无法写入 " + shown(dst) + "：输入文件已关闭");
  refuse_same(src.path(), dst);
  const Archive& a = *src.archive_;
  ReplacementIndex reps(replacements);

  ArchiveWriter w(dst);
  std::unordered_set<std::string> written;   // raw names
  std::unordered_set<std::string> replaced;  // names as callers see them
  uint64_t verified = 0;                      // bytes inflated to check copied members
  std::optional<std::pair<uint16_t, uint16_t>> last_in;  // the last member's DOS date, and as it went
  std::pair<uint16_t, uint16_t> last_out;
  std::unordered_map<std::string, std::string> alias_of;  // member -> the name callers use for it
  for (const auto& [name, member] : a.aliases) alias_of.emplace(member, name);
  for (size_t i = 0; i < a.records.size(); ++i) {
    const Record& r = a.records[i];
    std::string name = r.shown_name();
    const std::string raw_name = r.raw_name();
    if (!written.insert(raw_name).second) continue;  // a name is written once: first wins
    if (auto al = alias_of.find(name); al != alias_of.end()) name = al->second;
    else if (a.aliases.count(name)) name.clear();  // hidden behind an alias: copied as it is

    OutEntry e;
    auto rit = name.empty() ? reps.data.end() : reps.data.find(name);
    if (rit != reps.data.end()) {
      replaced.insert(name);
      const std::string& data = *rit->second;
      if (r.info.method == 0) {
        e.method = 0;
        e.borrowed = &data;
        e.size = e.comp_size = data.size();
        e.crc = crc_of(data);
      } else {
        deflate_into(e, data, w, name);
      }
    } else {
      if (verified >= kMaxTotalBytes) w.fail_plain("输入文件解压后的总大小超过上限（可能是压缩炸弹）");
      verified += verify_member(a, i, src.path(), kMaxTotalBytes - verified);
      e = copied_member(a, i);
    }
    e.name = raw_name;
    e.dos_time = r.info.dos_time;
    e.dos_date = r.info.dos_date;
    // Through the local time zone and back, as the dates of copied members always went. Most
    // members of a package share one date, and mktime reads the zone file at every call.
    if (last_in != std::pair<uint16_t, uint16_t>(e.dos_time, e.dos_date)) {
      last_in = {e.dos_time, e.dos_date};
      time_to_dos(dos_to_time(e.dos_time, e.dos_date), last_out.first, last_out.second);
    }
    e.dos_time = last_out.first;
    e.dos_date = last_out.second;
    e.made_by = static_cast<uint16_t>(63 | (r.info.opsys << 8));
    e.external = regular_file_attributes(r.info.external_attributes, raw_name);
    e.local_fields = local_fields(a.fd, r);
    e.central_fields = r.fields;
    e.comment = r.comment;
    w.add(std::move(e), r.strictly_cp437(), r.shown_name());
  }

  for (const std::string& name : reps.order) {
    if (replaced.count(name)) continue;
    auto al = a.aliases.find(name);
    const std::string member = al != a.aliases.end() ? al->second : name;
    if (written.count(member)) continue;
    written.insert(member);
    w.add(new_member(member, *reps.data.at(name), w), false, member);
  }
  // An archive comment in a legacy code page (GBK, say) cannot be told apart from damage: the copy
  // goes without it, as a copy does not need it.
  w.commit(guess_encoding(a.comment) == Enc::kCp437 ? std::string() : a.comment);
}

void write_new(const fs::path& dst, const std::vector<Replacement>& members) {
  ReplacementIndex reps(members);
  ArchiveWriter w(dst);
  for (const std::string& name : reps.order) w.add(new_member(name, *reps.data.at(name), w), false, name);
  w.commit("");
}

std::vector<EntryInfo> entries(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error("无法读取 " + shown(path) + " 的 ZIP 目录：" + files::system_reason(errno));
  Archive a;
  a.fd = fd;
  struct stat st;
  const uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (Failure f = read_archive(fd, size, a)) throw Error("无法读取 " + shown(path) + " 的 ZIP 目录：" + reason_text(f));
  std::vector<EntryInfo> out;
  out.reserve(a.records.size());
  for (Record& r : a.records) out.push_back(std::move(r.info));
  return out;
}

std::string raw_compressed(const fs::path& path, std::string_view name) {
  Reader r(path);
  const Archive& a = *r.archive_;
  const int64_t idx = locate(&a, name);
  if (idx < 0) throw MissingMember("文件 " + shown(path) + " 中缺少部件 " + std::string(name));
  const EntryInfo& e = a.records[static_cast<size_t>(idx)].info;
  std::string out;
  Failure f;
  if (e.comp_size > 0 && !read_at(a.fd, a.data_at[static_cast<size_t>(idx)], static_cast<size_t>(e.comp_size), out)) f = read_failure();
  // Stored bytes are their data: checked as such.
  else if (e.method == 0 && e.comp_size > 0 && crc_of(out) != e.crc) f = {kCrc, 0};
  else if (e.method == 0 && e.comp_size > 0 && out.size() != e.size) f = {kIncons, 0};
  if (f) throw Error("无法读取 " + shown(path) + " 中的部件 " + std::string(name) + "：" + reason_text(f));
  return out;
}

void write_new_creating_parents(const fs::path& dst, const std::vector<Replacement>& members) {
  const fs::path parent = fs::absolute(dst).parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) throw Error("无法创建文件夹 " + shown(parent) + "：" + files::system_reason(ec.value()));
  write_new(dst, members);
}

}  // namespace dorvane::zip
