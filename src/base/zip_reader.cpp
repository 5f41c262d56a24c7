#include "base/zip.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/zip_reader.hpp"

namespace dorvane::zip {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// ---- the archive's directory ------------------------------------------------------------------------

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

// An end record whose archive comment runs to the end of the file and holds another end record's
// signature: readers that take the last signature (Python's zipfile, LibreOffice) read what the
// comment holds, or fail on it, while the comment's own record describes another archive.
bool end_record_in_comment(const std::string& tail) {
  std::vector<size_t> sigs;
  for (size_t p = 0; p + 4 <= tail.size(); ++p) {
    if (std::memcmp(tail.data() + p, "PK\x05\x06", 4) == 0) sigs.push_back(p);
  }
  for (size_t q : sigs) {
    if (q + 22 > tail.size()) break;
    const size_t comment_end = q + 22 + le16(ubytes(tail, q + 20));
    if (comment_end == tail.size() && sigs.back() >= q + 22) return true;
  }
  return false;
}

// Finds and reads the central directory behind the last end record of the file that describes
// one, as Python's zipfile and LibreOffice take the last. One that describes a directory further on
// (data in front of the archive, which they allow for: most often a second archive behind a first)
// is refused rather than read as another document than theirs, and so is an end record hidden in
// the archive comment of another.
Failure read_archive(int fd, uint64_t size, Archive& out) {
  if (size < 22) return {kNozip, 0};
  const size_t tail_len = static_cast<size_t>(std::min<uint64_t>(size, kTailLen));
  const uint64_t tail_at = size - tail_len;
  std::string tail;
  if (!read_at(fd, tail_at, tail_len, tail)) return read_failure();
  if (end_record_in_comment(tail)) return {kHiddenEnd, 0};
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
      for (size_t i = 0; i < out.records.size(); ++i) out.index.try_emplace(fold_name(out.records[i].shown_name()), i);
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

}  // namespace

uint64_t detail::verify_member(const Archive& a, size_t i, const fs::path& path, uint64_t limit) {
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

// ---- Reader -------------------------------------------------------------------------------------

namespace detail {

std::string mib(uint64_t n) { return std::to_string((n >> 20) + ((n & 0xFFFFF) != 0)) + " MiB"; }

bool is_parsed_part(std::string_view name) {
  auto ends = [&](std::string_view tail) {
    return name.size() >= tail.size() && fold_name(name.substr(name.size() - tail.size())) == tail;
  };
  return ends(".xml") || ends(".rels");
}

}  // namespace detail

namespace {

Error member_error(const std::string& shown_path, const std::string& member, uint64_t size, uint64_t max_member) {
  return Error("文件中的部件 " + member + " 过大（解压后有 " + mib(size) + "，上限为 " + mib(max_member) +
               "，可能是压缩炸弹）：" + shown_path);
}

Error markup_error(const std::string& shown_path, const std::string& member, uint64_t n, uint64_t max_markup) {
  return Error("文件 " + shown_path + " 的 XML 部件读到 " + member + " 时已有 " + std::to_string(n) +
               " 个标签与属性，超过本程序可处理的上限 " + std::to_string(max_markup) +
               " 个，解析它会耗尽内存与时间，因此不予处理（可能是构造出来的文件）");
}

Error total_error(const std::string& shown_path, uint64_t max_total) {
  return Error("文件 " + shown_path + " 解压后的总大小超过上限 " + mib(max_total) + "（可能是压缩炸弹）");
}

}  // namespace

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
    if (f.code == kNozip || f.code == kIncons || f.code == kMultidisk || f.code == kConcatenated ||
        f.code == kHiddenEnd)
      throw Error("无法打开 " + p + "：不是有效的 .docx（ZIP）文件（" + code_text(f.code) + "）");
    throw Error("无法打开 " + p + "：" + code_text(f.code));
  }
  check_structure(path, *a);
  // The parts a tool parses are counted once, from the directory, whatever reads them and how
  // often; a member of another kind (a picture, never parsed) counts when it is first read.
  uint64_t parts = 0;
  for (const Record& r : a->records) {
    if (!is_parsed_part(r.shown_name())) continue;
    if (r.info.size > limits_.max_member) throw member_error(p, r.shown_name(), r.info.size, limits_.max_member);
    parts += r.info.size;
  }
  if (parts > limits_.max_total) throw total_error(p, limits_.max_total);
  counted_ = parts;
  counted_member_.assign(a->records.size(), false);
  markup_member_.assign(a->records.size(), -1);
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
// The member of that name regardless of ASCII case, or -1.
int64_t locate(const Archive* a, std::string_view name) {
  if (!a || name.find('\0') != std::string_view::npos) return -1;
  std::string key = fold_name(name);
  if (auto al = a->aliases.find(key); al != a->aliases.end()) key = fold_name(al->second);
  auto it = a->index.find(key);
  return it == a->index.end() ? -1 : static_cast<int64_t>(it->second);
}
}  // namespace

bool Reader::has(std::string_view name) const { return locate(archive_.get(), name) >= 0; }

void Reader::alias(const std::string& name, const std::string& member) {
  if (archive_ && fold_name(name) != fold_name(member)) archive_->aliases[fold_name(name)] = member;
}

std::string Reader::member_name(std::string_view name) const {
  if (archive_) {
    if (const int64_t idx = locate(archive_.get(), name); idx >= 0)
      return archive_->records[static_cast<size_t>(idx)].shown_name();
    if (auto al = archive_->aliases.find(fold_name(name)); al != archive_->aliases.end()) return al->second;
  }
  return std::string(name);
}

std::string Reader::read(std::string_view name) const {
  std::string p = shown(path_);
  std::string member(name);
  if (!archive_) throw Error("无法读取 " + p + " 中的部件 " + member + "：文件已关闭");
  const int64_t idx = locate(archive_.get(), name);
  if (idx < 0) throw MissingMember("文件 " + p + " 中缺少部件 " + member);
  const Archive& a = *archive_;
  const EntryInfo& e = a.records[static_cast<size_t>(idx)].info;
  const uint64_t at = a.data_at[static_cast<size_t>(idx)];
  if (e.size > limits_.max_member) throw member_error(p, member, e.size, limits_.max_member);
  // The data must come to the recorded size (or they are refused below): the caps hold on it.
  const bool first_count = !counted_member_[static_cast<size_t>(idx)] && !is_parsed_part(a.records[static_cast<size_t>(idx)].shown_name());
  if (first_count && e.size > limits_.max_total - std::min(counted_, limits_.max_total)) throw total_error(p, limits_.max_total);
  Decoded d = decode_member(a.fd, at, e);
  auto damaged = [&](const std::string& why) {
    return Error("无法读取 " + p + " 中的部件 " + member + "（文件可能已损坏）：" + why);
  };
  if (d.verdict == Verdict::kLonger)
    throw Error("文件中的部件 " + member + " 过大（解压后超过目录记录的大小，文件可能已损坏或是压缩炸弹）：" + p);
  if (d.verdict == Verdict::kShorter) throw damaged("解压后的大小与目录记录不符");
  if (d.verdict == Verdict::kFailed) throw damaged(reason_text(d.failure));
  if (first_count) {
    counted_ += d.data.size();
    counted_member_[static_cast<size_t>(idx)] = true;
  }
  if (markup_member_[static_cast<size_t>(idx)] < 0 && is_parsed_part(a.records[static_cast<size_t>(idx)].shown_name())) {
    const uint64_t n = markup_of(d.data);
    if (n > limits_.max_markup - std::min(markup_, limits_.max_markup)) throw markup_error(p, member, markup_ + n, limits_.max_markup);
    markup_ += n;
    markup_member_[static_cast<size_t>(idx)] = static_cast<int64_t>(n);
  }
  return std::move(d.data);
}

uint64_t Reader::markup_of_member(size_t i) const {
  if (markup_member_[i] >= 0) return static_cast<uint64_t>(markup_member_[i]);
  const Archive& a = *archive_;
  const EntryInfo& e = a.records[i].info;
  // Bounded by the caps, which the directory passed when the package was opened; a member that
  // cannot be read is the copier's to refuse.
  if (e.size > limits_.max_member) return 0;
  Decoded d = decode_member(a.fd, a.data_at[i], e);
  return d.verdict == Verdict::kOk ? markup_of(d.data) : 0;
}

uint64_t markup_of(std::string_view xml) {
  uint64_t n = 0;
  for (const char c : xml) n += (c == '<') | (c == '=');  // the compiler counts many bytes at once
  return n;
}

std::optional<std::string> Reader::read_if_exists(std::string_view name) const {
  if (!has(name)) return std::nullopt;
  return read(name);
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

}  // namespace dorvane::zip
