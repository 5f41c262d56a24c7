/*
 * Turns the byte layout of a ZIP archive into structs and back, and words the failures met on the
 * way. Reading goes through a Cursor, over a buffer or a file descriptor: read_record takes the
 * fixed part, then the variable part, lets Unicode and ZIP64 extra fields override what the fixed
 * part says, and drops those fields at the end. Writing is the mirror: record_bytes builds a local
 * header or central record from an OutEntry and generates such fields afresh, and end_records
 * closes the archive. Failures travel as a code plus a system or inflater status, and errno links
 * a failed read to read_failure.
 */
#include "base/zip_records.hpp"

#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dorvane::zip::detail {

namespace {

// Indexed by the failure code itself, so order and count matter: the 33 texts cover codes 0 to 32,
// the same bound reason_text tests before it looks here.
const char* const kEnglish[] = {
    "No error", "Multi-disk zip archives not supported", "Renaming temporary file failed", "Closing zip archive failed",
    "Seek error", "Read error", "Write error", "CRC error", "Containing zip archive was closed", "No such file",
    "File already exists", "Can't open file", "Failure to create temporary file", "Zlib error", "Malloc failure",
    "Entry has been changed", "Compression method not supported", "Premature end of file", "Invalid argument",
    "Not a zip archive", "Internal error", "Zip archive inconsistent", "Can't remove file", "Entry has been deleted",
    "Encryption method not supported", "Read-only archive", "No password provided", "Wrong password provided",
    "Operation not supported", "Resource still in use", "Tell error", "Compressed data invalid",
    "Operation cancelled"};

// The codes whose second number is an errno. The bare numbers are keys that the Code enum does not
// name.
bool is_system_kind(int code) {
  return code == 2 || code == 3 || code == kSeek || code == kRead || code == kWrite || code == 11 ||
         code == kTmpOpen || code == 22 || code == 30;
}

// Codes without a case of their own still get a usable text: kInval (18) falls to the default, and
// reason_text makes it "压缩包处理失败（Invalid argument）".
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
    case kHiddenEnd: return "压缩包的注释里藏着另一条目录结束记录，各程序会读出不同的内容，文件已损坏";
    case 26:
    case 27: return "文件已加密（设有密码），无法读取";
    default: return "压缩包处理失败";
  }
}

// Takes the inflater's status, not a failure code; the numbers are zlib's return codes. An
// unlisted status, 0 included, adds no words.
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

}  // namespace

std::string reason_text(Failure f) {
  // With an errno at hand the system's reason says more than the English words, so this form
  // leaves them out.
  if (is_system_kind(f.code) && f.sys != 0) return std::string(zh_reason(f.code)) + "：" + files::system_reason(f.sys);
  // Must come before the table lookup: codes from 33 on have no English text and would otherwise
  // read "Unknown error".
  if (f.code >= kConcatenated) return zh_reason(f.code);
  std::string en = f.code >= 0 && f.code <= 32 ? kEnglish[f.code] : "Unknown error";
  if (is_system_kind(f.code)) en += std::string(": ") + std::strerror(f.sys);
  else if (f.code == kZlib) en += std::string(": ") + inflate_status_text(f.sys);
  // Example: {kZlib, -3} gives "压缩数据损坏（Zlib error: data error）".
  return std::string(zh_reason(f.code)) + "（" + en + "）";
}

std::string code_text(int code) { return reason_text({code, 0}); }

// Shifts rather than a memory copy keep the output little-endian on every host: 0x0800 becomes the
// bytes 00 08. The wider writers build on this one, low half first.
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

namespace {

// Reads exactly n bytes; a short read sets errno to 0.
bool pread_all(int fd, uint64_t off, char* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    // pread takes an explicit offset and leaves the descriptor's own position alone, so reads at
    // different places do not disturb each other.
    ssize_t r = ::pread(fd, dst + got, n - got, static_cast<off_t>(off + got));
    // A signal that interrupts the call before any byte arrives is no failure; the same range is
    // asked for again.
    if (r < 0 && errno == EINTR) continue;
    // End of file leaves errno untouched, so a stale value would make read_failure report a read
    // error instead of kEof.
    if (r == 0) errno = 0;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

// Relies on errno as the failed read left it, so call it before anything else that may change
// errno.
Failure read_failure() { return errno != 0 ? Failure{kRead, errno} : Failure{kEof, 0}; }

bool read_at(int fd, uint64_t off, size_t n, std::string& out) {
  // On failure the string keeps its full length n with only part of it filled; use it only when
  // the result is true.
  out.resize(n);
  return pread_all(fd, off, out.data(), n);
}

uint32_t crc_of(std::string_view s) { return static_cast<uint32_t>(libdeflate_crc32(0, s.data(), s.size())); }

// ---- extra fields ----------------------------------------------------------------------------------

namespace {

// The fields the records are built from, not copied: ZIP64 sizes, the Unicode path and comment,
// and the AES header.
bool is_internal_field(uint16_t id) { return id == 0x0001 || id == 0x6375 || id == 0x7075 || id == 0x9901; }

// The first of several fields with one id wins. The pointer goes into the vector and is void once
// fields are added or erased.
const Field* find_field(const std::vector<Field>& fields, uint16_t id) {
  for (const Field& f : fields) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

}  // namespace

// Appends to out, and fields parsed before a failure stay in it.
bool parse_fields(std::string_view raw, bool local, std::vector<Field>& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  size_t pos = 0;
  // pos never passes raw.size(), so comparing the remaining length cannot wrap around; the same
  // form guards the field's data below.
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
  // Fewer than four bytes are left here, too few for another field header; a single non-zero byte
  // among them makes the block invalid.
  for (; pos < raw.size(); ++pos) {
    if (raw.size() - pos >= 4 || raw[pos] != '\0') return false;
  }
  return true;
}

void drop_internal(std::vector<Field>& fields) {
  fields.erase(std::remove_if(fields.begin(), fields.end(), [](const Field& f) { return is_internal_field(f.id); }),
               fields.end());
}

// ---- entry records, as read --------------------------------------------------------------------

bool Cursor::take(size_t n, std::string& out, Failure& f, int short_code) {
  // In buffer mode a shortage means the directory's bytes ran out, and the caller chooses the code
  // for that. In file mode short_code is not used: read_failure tells end of file from a system
  // error. The position moves only on success in both modes.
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

namespace {

// The Unicode path or comment field replaces the text it was made for when its checksum matches.
void apply_unicode_field(const std::vector<Field>& fields, uint16_t id, std::string& text, bool& known) {
  const Field* f = find_field(fields, id);
  // The field holds a version byte (1), the CRC-32 of the text it stands for, then the UTF-8 text;
  // five bytes are the least that can be examined.
  if (!f || f->data.size() < 5 || f->data[0] != 1) return;
  // A checksum that does not match means the text was changed after the field was made, so the
  // stale field is ignored and the record's own text stays.
  if (le32(ubytes(f->data, 1)) != crc_of(text)) return;
  std::string value = f->data.substr(5);
  if (value.empty()) return;
  if (guess_encoding(value) == Enc::kCp437) return;
  text = std::move(value);
  known = true;
}


}  // namespace

int64_t read_record(Cursor& c, bool local, Record& r, Failure& f) {
  // Sizes of the fixed parts, signatures included.
  const size_t fixed = local ? 30 : 46;
  std::string head;
  // Too few bytes for the fixed part counts as no ZIP record at all, whereas a shortage in the
  // variable part, below, counts as an inconsistent archive.
  if (!c.take(fixed, head, f, kNozip)) return -1;
  const unsigned char* h = ubytes(head);
  if (le32(h) != (local ? 0x04034b50u : 0x02014b50u)) {
    f = {kNozip, 0};
    return -1;
  }
  // From here on both layouts run alike up to the extra length, so one set of offsets serves both.
  const unsigned char* q = local ? h + 4 : h + 6;  // past the version made by
  EntryInfo& e = r.info;
  // The high byte of "version made by" names the system (3 is Unix). A local header lacks the
  // field, hence 0.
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
  // Kept so that a name replaced by the Unicode field can be told from the stored one, and put
  // back if the two conflict.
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

  // 0xFFFFFFFF in a 32-bit field means that the true value is in the ZIP64 field; without that
  // field the record cannot be understood.
  if (e.size == kMax32 || e.comp_size == kMax32 || (!local && e.local_offset == kMax32)) {
    const Field* z = find_field(r.fields, 0x0001);
    if (!z) {
      f = {kIncons, 0};
      return -1;
    }
    // The field has no tags: it lists just the values whose 32-bit form is the marker, in fixed
    // order (size, compressed size, offset, disk). The reads below must keep that order, or one
    // value is taken for another.
    const std::string& d = z->data;
    size_t pos = 0;
    bool ok = true;
    auto get64 = [&](uint64_t& v) {
      if (d.size() - pos < 8) {
        ok = false;
        // Moving to the end makes the later reads fail too and keeps the subtraction from
        // wrapping.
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
  // File offsets are signed 64-bit, so a larger value would turn negative when cast for pread.
  if (e.local_offset > static_cast<uint64_t>(INT64_MAX)) {
    f = {kSeek, EFBIG};
    return -1;
  }
  // AES: the real method is in its header field.
  if (e.method == 99) {
    // The header is only checked here: e.method stays 99. The seven bytes are a version, the
    // letters AE, a key strength from 1 to 3 and the real method.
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
  // Has to come last, since the Unicode, ZIP64 and AES steps above look their fields up in this
  // list.
  drop_internal(r.fields);
  return static_cast<int64_t>(fixed + var);
}

// Example: date 0x5021 and time 0x6000 give year 40 + 1980, month 1, day 1, hour 12, so 2020-01-01
// 12:00:00 local time. Out-of-range parts are not refused: mktime normalizes them, so date 0 lands
// on 30 November 1979.
time_t dos_to_time(uint16_t dtime, uint16_t ddate) {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_isdst = -1;  // the local time zone decides
  tm.tm_year = ((ddate >> 9) & 127) + 1980 - 1900;
  tm.tm_mon = ((ddate >> 5) & 15) - 1;
  tm.tm_mday = ddate & 31;
  tm.tm_hour = (dtime >> 11) & 31;
  tm.tm_min = (dtime >> 5) & 63;
  // DOS time counts seconds in steps of two; the shift doubles the low five bits and the mask
  // drops the minutes.
  tm.tm_sec = (dtime << 1) & 62;
  return std::mktime(&tm);
}

void time_to_dos(time_t t, uint16_t& dtime, uint16_t& ddate) {
  struct tm tm;
  if (!localtime_r(&t, &tm)) {
    // 1 January 1980, the earliest date the format can hold, stands in when the time cannot be
    // converted.
    ddate = (1 << 5) + 1;
    dtime = 0;
    return;
  }
  // Only the year is raised to 1980; month, day and time stay. Without this the year's bits would
  // go negative.
  if (tm.tm_year < 80) tm.tm_year = 80;
  ddate = static_cast<uint16_t>(((tm.tm_year + 1900 - 1980) << 9) + ((tm.tm_mon + 1) << 5) + tm.tm_mday);
  dtime = static_cast<uint16_t>((tm.tm_hour << 11) + (tm.tm_min << 5) + (tm.tm_sec >> 1));
}

// ---- entry records, as written -------------------------------------------------------------------

bool needs_zip64(const OutEntry& e, bool central) {
  // The comparison includes 0xFFFFFFFF because that value is the marker and cannot be stored as a
  // plain size. The offset counts for the central record alone, as a local header has no such
  // field.
  return e.size >= kMax32 || e.comp_size >= kMax32 || (central && e.offset >= kMax32);
}

uint16_t version_needed(const OutEntry& e) {
  const bool folder = !e.name.empty() && e.name.back() == '/';
  // 4.5 is the version for ZIP64, 2.0 for deflate and folders, 1.0 for plain stored data. The
  // entry's own minimum can only raise it.
  const uint16_t v = needs_zip64(e, false) ? 45 : (e.method == 8 || folder) ? 20 : 10;
  return std::max(v, e.version_at_least);
}

namespace {

std::string unicode_field(uint16_t id, const std::string& text) {
  std::string f;
  put16(f, id);
  // The 5 is the version byte and the four checksum bytes before the text.
  put16(f, static_cast<uint16_t>(5 + text.size()));
  f += '\x01';
  put32(f, crc_of(text));
  f += text;
  return f;
}

}  // namespace

std::string record_bytes(OutEntry& e, bool central) {
  const Enc name_enc = guess_encoding(e.name), com_enc = guess_encoding(e.comment);
  std::string generated;
  if ((name_enc == Enc::kUtf8 && com_enc != Enc::kCp437) || (name_enc == Enc::kAscii && com_enc == Enc::kUtf8)) {
    // One flag covers name and comment together, so it is set only if neither contradicts UTF-8
    // and at least one needs it. The change is kept in e, which is why the entry is not const.
    e.flags |= 0x0800;
  } else {
    e.flags &= static_cast<uint16_t>(~0x0800);
    // The comment exists only in the central record, so its field goes there alone.
    if (central && com_enc == Enc::kUtf8) generated += unicode_field(0x6375, e.comment);
    if (name_enc == Enc::kUtf8) generated += unicode_field(0x7075, e.name);
  }
  const bool zip64 = needs_zip64(e, central);
  if (zip64) {
    std::string z;
    if (!central) {
      if (e.comp_size > kMax32 || e.size > kMax32) put64(z, e.size), put64(z, e.comp_size);
    } else {
      // Same order as read_record expects. With a size of 5 GiB compressed to 1 GiB, the central
      // field holds the size alone (8 bytes), while the local one above holds both (16 bytes).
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
  // Raises the entry's version to 4.5 when this record carries ZIP64 data; otherwise
  // e.version_needed is written as the caller set it.
  put16(o, std::max<uint16_t>(zip64 ? 45 : 0, e.version_needed));
  put16(o, e.flags);
  put16(o, e.method);
  put16(o, e.dos_time);
  put16(o, e.dos_date);
  put32(o, e.crc);
  // A local ZIP64 field holds both sizes, so both 32-bit fields carry the marker even if only one
  // size is too large.
  if (!central && (e.comp_size >= kMax32 || e.size >= kMax32)) {
    put32(o, kMax32);
    put32(o, kMax32);
  } else {
    put32(o, static_cast<uint32_t>(std::min<uint64_t>(e.comp_size, kMax32)));
    put32(o, static_cast<uint32_t>(std::min<uint64_t>(e.size, kMax32)));
  }
  put16(o, static_cast<uint16_t>(e.name.size()));
  // Counts generated and copied fields together and must match the bytes appended below, or a
  // reader would start the member's data at the wrong place.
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

std::string end_records(uint64_t count, uint64_t cd_at, uint64_t cd_size, bool zip64, const std::string& comment) {
  std::string o;
  // The caller's flag can be raised here but not lowered. 70000 members, for instance, exceed the
  // 16-bit count and force ZIP64 records even when the sizes are small.
  if (cd_at > kMax32 || count > 0xFFFF) zip64 = true;
  if (zip64) {
    put32(o, 0x06064b50);
    // The record's stated size leaves out its signature and the size field itself, 12 of its 56
    // bytes.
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
    // The locator points at the ZIP64 end record, which therefore has to be written directly after
    // the directory, with nothing between.
    put64(o, cd_at + cd_size);
    put32(o, 1);
  }
  put32(o, 0x06054b50);
  // Two 16-bit disk numbers written at once, both 0.
  put32(o, 0);
  // Values too large for this record are capped at all ones, which sends readers to the ZIP64
  // record: 70000 members appear here as 65535.
  put16(o, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  put16(o, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  put32(o, static_cast<uint32_t>(std::min<uint64_t>(cd_size, kMax32)));
  put32(o, static_cast<uint32_t>(std::min<uint64_t>(cd_at, kMax32)));
  put16(o, static_cast<uint16_t>(comment.size()));
  o += comment;
  return o;
}

}  // namespace dorvane::zip::detail
