#include "base/zip.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/zip_reader.hpp"

namespace dorvane::zip {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// The fastest level of libdeflate. The best compression made deflating a fifth of a fix; level 1
// writes the XML parts about a third larger, which next to the pictures (copied as they are) is a
// few per cent of a thesis. Its levels 2 to 4 write less again but cost twice as much.
constexpr int kDeflateLevel = 1;

// An archive collected member by member and written by commit() through one files::OutputFile
// (a nameless file linked into place, or a temporary renamed; copied into a device or pipe). Nothing is written before commit, so a damaged member
// fails the copy before any file is made; on failure the temporary file is removed.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(const fs::path& dst) : dst_(dst) {
    std::error_code ec;
    fs::path parent = dst.parent_path().empty() ? fs::path(".") : dst.parent_path();
    if (!fs::is_directory(parent, ec)) fail_plain("文件夹不存在：" + shown(parent));
  }
  ~ArchiveWriter() = default;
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
    const std::string key = fold_name(up_to_nul(enc == Enc::kCp437 ? cp437_to_utf8(e.name) : e.name));
    if (!names_.insert(key).second) fail("无法添加部件 " + shown_name, {kExists, 0});
    e.version_needed = version_needed(e);
    entries_.push_back(std::move(e));
  }

  void commit(const std::string& archive_comment) {
    if (entries_.empty()) {
      // An empty archive is its end record alone.
      files::atomic_write(dst_, end_records(0, 0, 0, false, archive_comment.substr(0, 0xFFFF)));
      return;
    }
    out_.emplace(dst_);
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
    out_->commit();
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
  void write_out(std::string_view s) { out_->write(s); }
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
  fs::path dst_;
  std::optional<files::OutputFile> out_;  // one temporary, put in place by commit
  uint64_t offset_ = 0;
  std::string buf_;
  std::vector<OutEntry> entries_;
  std::unordered_set<std::string> names_;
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
// Names compare regardless of ASCII case, as part names do: two spellings are one part.
struct ReplacementIndex {
  std::unordered_map<std::string, const Replacement*> data;  // by folded name
  std::vector<std::string> order;  // as first spelled
  explicit ReplacementIndex(const std::vector<Replacement>& reps) {
    for (const Replacement& r : reps) {
      auto [it, inserted] = data.try_emplace(fold_name(r.name), &r);
      if (inserted) order.push_back(r.name);
      else it->second = &r;
    }
  }
  const Replacement* find(std::string_view name) const {
    auto it = data.find(fold_name(name));
    return it == data.end() ? nullptr : it->second;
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

// Pieces up to this size in all are gathered and deflated at once by libdeflate, faster than zlib's
// stream; past it they go through zlib as they come, so that no more than this is ever held.
constexpr size_t kWhole = 4u << 20;

struct ZStream {
  z_stream z{};
  bool open = false;
  ~ZStream() {
    if (open) deflateEnd(&z);
  }
};

// The pieces of `src` deflated into the entry (stored, when `stored`), the text never held whole.
void pieces_into(OutEntry& e, const PieceSource& src, bool stored, const ArchiveWriter& w, const std::string& shown_name) {
  std::string whole;
  ZStream zs;
  uint32_t crc = 0;
  uint64_t size = 0;
  char out[64 * 1024];
  auto feed = [&](std::string_view s, int flush) {
    zs.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    zs.z.avail_in = static_cast<uInt>(s.size());
    do {
      zs.z.next_out = reinterpret_cast<Bytef*>(out);
      zs.z.avail_out = sizeof out;
      const int rc = deflate(&zs.z, flush);
      if (rc == Z_STREAM_ERROR) w.fail_plain("无法压缩部件 " + shown_name);
      e.owned.append(out, sizeof out - zs.z.avail_out);
    } while (zs.z.avail_out == 0 || zs.z.avail_in > 0);
  };
  src([&](std::string_view piece) {
    size += piece.size();
    e.markup += markup_of(piece);
    if (stored) {
      crc = static_cast<uint32_t>(libdeflate_crc32(crc, piece.data(), piece.size()));
      e.owned.append(piece);
      return;
    }
    if (!zs.open) {
      // Gathered whole, the text's checksum is deflate_into's.
      if (whole.size() + piece.size() <= kWhole) {
        whole.append(piece);
        return;
      }
      if (deflateInit2(&zs.z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        w.fail("无法压缩部件 " + shown_name, {kMemory, 0});
      zs.open = true;
      crc = static_cast<uint32_t>(libdeflate_crc32(0, whole.data(), whole.size()));
      feed(whole, Z_NO_FLUSH);
      std::string().swap(whole);
    }
    crc = static_cast<uint32_t>(libdeflate_crc32(crc, piece.data(), piece.size()));
    // zlib takes at most 4 GiB a call.
    for (size_t at = 0; at < piece.size(); at += 1u << 30) feed(piece.substr(at, 1u << 30), Z_NO_FLUSH);
  });
  if (stored) {
    e.method = 0;
    e.size = e.comp_size = size;
    e.crc = crc;
    return;
  }
  if (!zs.open) {
    deflate_into(e, whole, w, shown_name);
    return;
  }
  feed({}, Z_FINISH);
  e.method = 8;
  e.flags = 0x0004;
  e.size = size;
  e.comp_size = e.owned.size();
  e.crc = crc;
  e.version_at_least = 20;
}

// The replacement's data into the entry, with the member's own method.
void replacement_into(OutEntry& e, const Replacement& rep, bool stored, const ArchiveWriter& w, const std::string& shown_name) {
  if (rep.pieces) {
    pieces_into(e, rep.pieces, stored, w, shown_name);
    return;
  }
  e.markup = markup_of(rep.data);
  if (stored) {
    e.method = 0;
    e.borrowed = &rep.data;
    e.size = e.comp_size = rep.data.size();
    e.crc = crc_of(rep.data);
  } else {
    deflate_into(e, rep.data, w, shown_name);
  }
}

OutEntry new_member(const std::string& name, const Replacement& rep, const ArchiveWriter& w) {
  OutEntry e;
  e.name = name;
  replacement_into(e, rep, false, w, name);
  time_to_dos(std::time(nullptr), e.dos_time, e.dos_date);
  return e;
}

// The copy must pass the caps its source passed: a copy no tool reads back is not written.
class ReadBack {
 public:
  explicit ReadBack(const Limits& l) : limits_(l) {}
  void add(const std::string& shown_name, uint64_t size, uint64_t markup) {
    if (!is_parsed_part(shown_name)) return;
    if (!over_member_ && size > limits_.max_member) {
      over_member_ = true;
      member_ = shown_name;
      member_size_ = size;
    }
    parts_ += size;
    markup_ += markup;
  }
  void check(const ArchiveWriter& w) const {
    const std::string after = "，本程序将无法再读取这份副本，因此未写出。可将附录中的数据表等拆分为单独的文档后再处理";
    if (over_member_)
      w.fail_plain("副本中的部件 " + member_ + " 解压后将有 " + mib(member_size_) + "，超过本程序读取文档时单个部件的上限 " +
                   mib(limits_.max_member) + after);
    if (parts_ > limits_.max_total)
      w.fail_plain("副本的 XML 部件解压后共有 " + mib(parts_) + "，超过本程序读取文档时的总上限 " + mib(limits_.max_total) + after);
    if (markup_ > limits_.max_markup)
      w.fail_plain("副本的 XML 部件共有 " + std::to_string(markup_) + " 个标签与属性，超过本程序读取文档时的上限 " +
                   std::to_string(limits_.max_markup) + " 个" + after);
  }

 private:
  Limits limits_;
  bool over_member_ = false;
  std::string member_;
  uint64_t member_size_ = 0, parts_ = 0, markup_ = 0;
};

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

void copy_with_replacements(const Reader& src, const fs::path& dst, const std::vector<Replacement>& replacements) {
  if (!src.archive_) throw Error("无法写入 " + shown(dst) + "：输入文件已关闭");
  refuse_same(src.path(), dst);
  const Archive& a = *src.archive_;
  ReplacementIndex reps(replacements);

  ArchiveWriter w(dst);
  ReadBack read_back(src.limits_);
  std::unordered_set<std::string> written;   // folded names
  std::unordered_set<std::string> replaced;  // folded names as callers see them
  uint64_t verified = 0;                      // bytes inflated to check copied members
  std::optional<std::pair<uint16_t, uint16_t>> last_in;  // the last member's DOS date, and as it went
  std::pair<uint16_t, uint16_t> last_out;
  std::unordered_map<std::string, std::string> alias_of;  // folded member -> the name callers use for it
  for (const auto& [name, member] : a.aliases) alias_of.emplace(fold_name(member), name);
  for (size_t i = 0; i < a.records.size(); ++i) {
    const Record& r = a.records[i];
    std::string name = r.shown_name();
    const std::string raw_name = r.raw_name();
    if (!written.insert(fold_name(name)).second) continue;  // a name is written once: first wins
    if (auto al = alias_of.find(fold_name(name)); al != alias_of.end()) name = al->second;
    else if (a.aliases.count(fold_name(name))) name.clear();  // hidden behind an alias: copied as it is

    OutEntry e;
    if (const Replacement* rep = name.empty() ? nullptr : reps.find(name)) {
      replaced.insert(fold_name(name));
      replacement_into(e, *rep, r.info.method == 0, w, name);
    } else {
      if (verified >= kMaxCopiedBytes) w.fail_plain("输入文件解压后的总大小超过上限（可能是压缩炸弹）");
      verified += verify_member(a, i, src.path(), kMaxCopiedBytes - verified);
      e = copied_member(a, i);
      if (is_parsed_part(r.shown_name())) e.markup = src.markup_of_member(i);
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
    read_back.add(r.shown_name(), e.size, e.markup);
    w.add(std::move(e), r.strictly_cp437(), r.shown_name());
  }

  for (const std::string& name : reps.order) {
    if (replaced.count(fold_name(name))) continue;
    auto al = a.aliases.find(fold_name(name));
    const std::string member = al != a.aliases.end() ? al->second : name;
    if (!written.insert(fold_name(member)).second) continue;
    OutEntry e = new_member(member, *reps.find(name), w);
    read_back.add(member, e.size, e.markup);
    w.add(std::move(e), false, member);
  }
  read_back.check(w);
  // An archive comment in a legacy code page (GBK, say) cannot be told apart from damage: the copy
  // goes without it, as a copy does not need it.
  w.commit(guess_encoding(a.comment) == Enc::kCp437 ? std::string() : a.comment);
}

void write_new(const fs::path& dst, const std::vector<Replacement>& members) {
  ReplacementIndex reps(members);
  ArchiveWriter w(dst);
  for (const std::string& name : reps.order) w.add(new_member(name, *reps.find(name), w), false, name);
  w.commit("");
}

void write_new_creating_parents(const fs::path& dst, const std::vector<Replacement>& members) {
  const fs::path parent = fs::absolute(dst).parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) throw Error("无法创建文件夹 " + shown(parent) + "：" + files::system_reason(ec.value()));
  write_new(dst, members);
}

}  // namespace dorvane::zip
