#include "base/zip.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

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

// The fastest level: libdeflate's for the members we deflate ourselves, zlib's where libzip still
// does. libzip's default, the best compression, made deflating a fifth of a fix; level 1 writes the
// XML parts about a third larger, which next to the pictures (copied as they are) is a few per cent
// of a thesis. On a thesis's document.xml libdeflate's level 1 costs 60% of zlib's and writes 4%
// less; its levels 2 to 4 write less again but cost twice as much.
constexpr int kDeflateLevel = 1;

std::string shown(const fs::path& p) { return files::shown(p); }

const char* zh_reason(int ze) {
  switch (ze) {
    case ZIP_ER_MULTIDISK: return "分卷压缩包不受支持";
    case ZIP_ER_RENAME: return "无法重命名临时文件";
    case ZIP_ER_CLOSE: return "无法完成压缩包写入";
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL: return "文件定位失败";
    case ZIP_ER_READ: return "读取失败";
    case ZIP_ER_WRITE: return "写入失败";
    case ZIP_ER_CRC: return "部件数据校验（CRC）不符，文件已损坏";
    case ZIP_ER_NOENT: return "文件不存在";
    case ZIP_ER_EXISTS: return "文件已存在";
    case ZIP_ER_OPEN: return "无法打开文件";
    case ZIP_ER_TMPOPEN: return "无法创建临时文件";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return "压缩数据损坏";
    case ZIP_ER_MEMORY: return "内存不足";
    case ZIP_ER_COMPNOTSUPP: return "使用了不支持的压缩方式";
    case ZIP_ER_EOF: return "文件意外结束，可能不完整";
    case ZIP_ER_NOZIP: return "不是 ZIP 压缩包";
    case ZIP_ER_INCONS: return "压缩包结构不一致，文件已损坏";
    case ZIP_ER_ENCRNOTSUPP: return "使用了不支持的加密方式";
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return "文件已加密（设有密码），无法读取";
    default: return "压缩包处理失败";
  }
}

// The libzip reason in Chinese, its own words in brackets; system errors in our words.
std::string reason_text(zip_error_t* e) {
  const int ze = zip_error_code_zip(e);
  if (zip_error_system_type(e) == ZIP_ET_SYS && zip_error_code_system(e) != 0)
    return std::string(zh_reason(ze)) + "：" + files::system_reason(zip_error_code_system(e));
  return std::string(zh_reason(ze)) + "（" + zip_error_strerror(e) + "）";
}

std::string code_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string s = reason_text(&e);
  zip_error_fini(&e);
  return s;
}

std::string archive_error(zip_t* za) { return reason_text(zip_get_error(za)); }

zip_t* za_of(void* h) { return static_cast<zip_t*>(h); }

// ---- central directory -----------------------------------------------------------------------
// libzip does not expose an entry's raw DOS time and date (only a time_t that went through the
// local time zone), so the records are read here.

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

bool pread_all(int fd, uint64_t off, char* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, dst + got, n - got, static_cast<off_t>(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

class RawFile {
 public:
  explicit RawFile(const fs::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~RawFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  uint64_t size() const {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  bool read_at(uint64_t off, size_t n, std::string& out) const {
    out.resize(n);
    return pread_all(fd_, off, out.data(), n);
  }

 private:
  int fd_;
};

struct Directory {
  std::vector<EntryInfo> entries;
  uint64_t cd_offset = 0;  // where the directory really starts
  int64_t shift = 0;       // bytes prepended to the archive (added to every recorded offset)
  uint64_t file_size = 0;
};

Directory read_directory(const fs::path& path) {
  auto bad = [&](const std::string& why) -> Error {
    return Error("无法读取 " + shown(path) + " 的 ZIP 目录：" + why);
  };
  RawFile f(path);
  if (!f.ok()) throw bad(files::system_reason(errno));
  uint64_t size = f.size();
  if (size < 22) throw bad("文件太短");
  size_t tail_len = static_cast<size_t>(std::min<uint64_t>(size, 22 + 65535 + 20));
  uint64_t tail_off = size - tail_len;
  std::string tail;
  if (!f.read_at(tail_off, tail_len, tail)) throw bad("读取失败");
  const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  size_t eocd = std::string::npos;
  for (size_t i = tail_len - 22 + 1; i-- > 0;) {
    if (le32(t + i) == 0x06054b50 && i + 22 + le16(t + i + 20) <= tail_len) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) throw bad("找不到目录结尾记录");
  uint64_t count = le16(t + eocd + 10);
  uint64_t cd_size = le32(t + eocd + 12);
  uint64_t cd_off = le32(t + eocd + 16);
  uint64_t eocd_abs = tail_off + eocd;
  uint64_t cd_end = eocd_abs;
  if (eocd >= 20 && le32(t + eocd - 20) == 0x07064b50) {
    uint64_t z64_off = le64(t + eocd - 20 + 8);
    std::string rec;
    if (z64_off + 56 <= size && f.read_at(z64_off, 56, rec)) {
      const auto* r = reinterpret_cast<const unsigned char*>(rec.data());
      if (le32(r) == 0x06064b50) {
        count = le64(r + 32);
        cd_size = le64(r + 40);
        cd_off = le64(r + 48);
        cd_end = z64_off;
      }
    }
  }
  if (cd_size > cd_end) throw bad("目录大小无效");
  // Data prepended to the archive shifts every offset; the directory ends where its end record is.
  std::string probe;
  const uint64_t recorded_cd_off = cd_off;
  if (cd_off + 4 > size || !f.read_at(cd_off, 4, probe) ||
      le32(reinterpret_cast<const unsigned char*>(probe.data())) != 0x02014b50) {
    cd_off = cd_end - cd_size;
  }
  Directory dir;
  dir.cd_offset = cd_off;
  dir.shift = static_cast<int64_t>(cd_off) - static_cast<int64_t>(recorded_cd_off);
  dir.file_size = size;
  if (count > cd_size / 46 + 1) throw bad("条目数量无效");
  std::string cd;
  if (!f.read_at(cd_off, static_cast<size_t>(cd_size), cd)) throw bad("读取目录失败");
  const auto* c = reinterpret_cast<const unsigned char*>(cd.data());
  std::vector<EntryInfo>& out = dir.entries;
  out.reserve(static_cast<size_t>(count));
  size_t pos = 0;
  for (uint64_t k = 0; k < count; ++k) {
    if (pos + 46 > cd.size() || le32(c + pos) != 0x02014b50) throw bad("目录记录损坏");
    EntryInfo e;
    e.opsys = static_cast<uint8_t>(le16(c + pos + 4) >> 8);
    e.flags = le16(c + pos + 8);
    e.method = le16(c + pos + 10);
    e.dos_time = le16(c + pos + 12);
    e.dos_date = le16(c + pos + 14);
    e.crc = le32(c + pos + 16);
    e.comp_size = le32(c + pos + 20);
    e.size = le32(c + pos + 24);
    size_t name_len = le16(c + pos + 28), extra_len = le16(c + pos + 30), comment_len = le16(c + pos + 32);
    e.internal_attributes = le16(c + pos + 36);
    e.external_attributes = le32(c + pos + 38);
    e.local_offset = le32(c + pos + 42);
    size_t var = pos + 46;
    if (var + name_len + extra_len + comment_len > cd.size()) throw bad("目录记录损坏");
    e.name.assign(cd, var, name_len);
    // ZIP64 sizes live in extra field 0x0001, in this order, only for the fields that overflowed.
    size_t x = var + name_len, xend = x + extra_len;
    while (x + 4 <= xend) {
      uint16_t id = le16(c + x), len = le16(c + x + 2);
      if (x + 4 + len > xend) break;
      if (id == 0x0001) {
        size_t q = x + 4, qend = q + len;
        if (e.size == 0xFFFFFFFF && q + 8 <= qend) e.size = le64(c + q), q += 8;
        if (e.comp_size == 0xFFFFFFFF && q + 8 <= qend) e.comp_size = le64(c + q), q += 8;
        if (e.local_offset == 0xFFFFFFFF && q + 8 <= qend) e.local_offset = le64(c + q), q += 8;
      }
      x += 4 + len;
    }
    e.comment.assign(cd, xend, comment_len);
    out.push_back(std::move(e));
    pos = xend + comment_len;
  }
  return dir;
}

std::vector<EntryInfo> read_central_directory(const fs::path& path) { return read_directory(path).entries; }

// ASCII case folding: part names of a package are equal regardless of ASCII case.
std::string fold_name(std::string_view n) {
  std::string s(n);
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

struct Structure {
  std::vector<EntryInfo> entries;
  std::vector<uint64_t> data_at;  // where each member's data begin; empty when data were prepended
};

// Refuses what Word refuses as well: two members with one name, entries whose data overlap (one
// local entry behind many directory records multiplies the output), compression other than
// stored or deflated, encrypted members.
Structure check_structure(const fs::path& path) {
  const std::string p = shown(path);
  auto damaged = [&](const std::string& why) { return Error("文件 " + p + " 是损坏的 Word 文档（压缩包）：" + why); };
  Directory dir;
  try {
    dir = read_directory(path);
  } catch (const Error& e) {
    throw damaged(e.what());
  }
  std::unordered_set<std::string> seen;
  seen.reserve(dir.entries.size());
  struct Span {
    uint64_t begin, end;
    const std::string* name;
  };
  std::vector<Span> spans;
  spans.reserve(dir.entries.size());
  RawFile f(path);
  if (!f.ok()) throw Error("无法打开 " + p + "：" + files::system_reason(errno));
  std::string head;
  std::vector<uint64_t> data_at;
  data_at.reserve(dir.entries.size());
  for (const EntryInfo& e : dir.entries) {
    const std::string shown_name = text::to_valid_utf8(e.name);
    if (!seen.insert(fold_name(e.name)).second) throw damaged("部件名 " + shown_name + " 出现了不止一次");
    if (e.flags & 0x0001) throw damaged("部件 " + shown_name + " 已加密（设有密码），无法读取");
    if (e.method != 0 && e.method != 8)
      throw damaged("部件 " + shown_name + " 使用了 Word 不支持的压缩方式（" + std::to_string(e.method) + "）");
    const int64_t at = static_cast<int64_t>(e.local_offset) + dir.shift;
    if (at < 0 || static_cast<uint64_t>(at) + 30 > dir.cd_offset || !f.read_at(static_cast<uint64_t>(at), 30, head) ||
        le32(reinterpret_cast<const unsigned char*>(head.data())) != 0x04034b50)
      throw damaged("部件 " + shown_name + " 的本地记录缺失或位置无效");
    const auto* h = reinterpret_cast<const unsigned char*>(head.data());
    const uint64_t begin = static_cast<uint64_t>(at);
    const uint64_t data = begin + 30 + le16(h + 26) + le16(h + 28);
    const uint64_t end = data + e.comp_size;
    if (end > dir.cd_offset) throw damaged("部件 " + shown_name + " 的数据超出了压缩包");
    spans.push_back({begin, end, &e.name});
    data_at.push_back(data);
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].begin < spans[i - 1].end)
      throw damaged("部件 " + text::to_valid_utf8(*spans[i].name) + " 与部件 " + text::to_valid_utf8(*spans[i - 1].name) +
                    " 的数据相互重叠");
  }
  // libzip reads at the recorded offsets; with data prepended, ours would not be where it reads.
  if (dir.shift != 0) data_at.clear();
  return {std::move(dir.entries), std::move(data_at)};
}

// ---- whole-member reading ------------------------------------------------------------------------
// A stored or deflated member is read as its bytes in the file and inflated by libdeflate in one go
// into a buffer of its recorded size, its CRC checked by libdeflate: far cheaper than libzip's
// streaming through zlib. Whatever goes wrong there (damaged data, a size or CRC that does not match
// the directory) sends the member down libzip's streaming path, whose checks give the error of
// record. The bytes are read where libzip reads them (behind the local header), but directly:
// libzip checks a stored member's CRC with zlib even when asked for its bytes as stored.

// Where a member's bytes as stored are; fd < 0 when not known.
struct RawAt {
  int fd = -1;
  uint64_t offset = 0;
};

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
  return d.get();
}

// Deflate turns one compressed byte into at most 1032 (four matches of 258 in two-bit codes).
constexpr zip_uint64_t kMaxDeflateRatio = 1032;

// Whether a member qualifies: stored or deflated, not encrypted, its sizes and CRC recorded, none
// over `cap`, and a recorded size its compressed bytes can really give. A header that claims more
// lies; such a member streams through libzip, so no buffer is sized on its word.
bool whole_read_fits(const RawAt& raw, const zip_stat_t& st, zip_uint64_t cap) {
  constexpr zip_uint64_t needed =
      ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if (raw.fd < 0 || (st.valid & needed) != needed || st.encryption_method != ZIP_EM_NONE) return false;
  if (st.size > cap || st.comp_size > cap) return false;
  if (st.comp_method == ZIP_CM_STORE) return st.comp_size == st.size;
  if (st.comp_method == ZIP_CM_DEFLATE) return st.size / kMaxDeflateRatio <= st.comp_size;
  return false;
}

// The member's data, exactly st.size bytes, into `out`; true when they are whole and match the
// directory's CRC.
bool read_whole(const RawAt& raw, const zip_stat_t& st, char* out) {
  if (st.comp_method == ZIP_CM_STORE) {
    return pread_all(raw.fd, raw.offset, out, st.size) && libdeflate_crc32(0, out, st.size) == st.crc;
  }
  libdeflate_decompressor* d = decompressor();
  std::unique_ptr<char[]> in(new (std::nothrow) char[std::max<zip_uint64_t>(st.comp_size, 1)]);
  if (!d || !in || !pread_all(raw.fd, raw.offset, in.get(), st.comp_size)) return false;
  size_t n = 0;
  return libdeflate_deflate_decompress(d, in.get(), st.comp_size, out, st.size, &n) == LIBDEFLATE_SUCCESS &&
         n == st.size && libdeflate_crc32(0, out, st.size) == st.crc;
}

RawAt raw_at(int fd, const std::vector<uint64_t>& data_at, zip_uint64_t i) {
  if (fd < 0 || i >= data_at.size()) return {};
  return {fd, data_at[i]};
}

// Inflates a member to its end without keeping it, so that its data and CRC are checked; a member
// that is copied as compressed bytes would otherwise reach the output unchecked.
uint64_t verify_member(zip_t* za, zip_uint64_t i, const RawAt& raw, const std::string& name, const fs::path& path,
                       uint64_t limit) {
  const std::string p = shown(path);
  auto damaged = [&](const std::string& why) {
    return Error("文件 " + p + " 中的部件 " + text::to_valid_utf8(name) + " 已损坏：" + why);
  };
  zip_stat_t st;
  zip_stat_init(&st);
  const bool have_size = zip_stat_index(za, i, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
  if (have_size && st.size > limit) throw Error("文件中的部件 " + text::to_valid_utf8(name) + " 过大（可能是压缩炸弹）：" + p);
  if (whole_read_fits(raw, st, std::min(limit, kMaxMemberBytes))) {
    std::unique_ptr<char[]> out(new (std::nothrow) char[std::max<zip_uint64_t>(st.size, 1)]);
    if (out && read_whole(raw, st, out.get())) return st.size;
  }
  zip_file_t* zf = zip_fopen_index(za, i, 0);
  if (!zf) throw damaged(archive_error(za));
  thread_local std::vector<char> buf(64 * 1024);
  uint64_t total = 0;
  for (;;) {
    zip_int64_t r = zip_fread(zf, buf.data(), buf.size());
    if (r < 0) {
      std::string why = reason_text(zip_file_get_error(zf));
      zip_fclose(zf);
      throw damaged(why);
    }
    if (r == 0) break;
    total += static_cast<uint64_t>(r);
    if ((have_size && total > st.size) || total > limit) {
      zip_fclose(zf);
      throw damaged("解压后超过目录记录的大小");
    }
  }
  int rc = zip_fclose(zf);
  if (rc != 0) throw damaged(code_text(rc));
  if (have_size && total != st.size) throw damaged("解压后的大小与目录记录不符");
  return total;
}

// ---- writing ----------------------------------------------------------------------------------

// An archive being written to a temporary file beside its destination; discarded and removed
// unless commit() renames it into place.
// The archive's bytes go straight into our own temporary file. Opened on a path, libzip would
// write a second temporary file beside it, named with OpenSSL's random generator, whose start-up
// costs more than writing a small archive and keeps two megabytes of that library in memory.
class TempFileSink {
 public:
  explicit TempFileSink(fs::path path) : path_(std::move(path)) { zip_error_init(&error_); }
  ~TempFileSink() {
    if (fd_ >= 0) ::close(fd_);
    zip_error_fini(&error_);
  }
  TempFileSink(const TempFileSink&) = delete;
  TempFileSink& operator=(const TempFileSink&) = delete;

  static zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<TempFileSink*>(user);
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
      // A new archive: there is nothing to read.
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_SEEK:
      case ZIP_SOURCE_TELL:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error_);
        if (!st) return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE;
        st->size = 0;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error_, data, len);
      case ZIP_SOURCE_FREE:
        delete self;
        return 0;
      case ZIP_SOURCE_BEGIN_WRITE:
        // O_EXCL: a file planted at the name is never written through.
        self->fd_ = ::open(self->path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return self->fd_ < 0 ? self->fail(ZIP_ER_TMPOPEN) : 0;
      case ZIP_SOURCE_WRITE: {
        const char* p = static_cast<const char*>(data);
        for (zip_uint64_t left = len; left > 0;) {
          const ssize_t n = ::write(self->fd_, p, left);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return self->fail(ZIP_ER_WRITE);
          p += n;
          left -= static_cast<zip_uint64_t>(n);
        }
        return static_cast<zip_int64_t>(len);
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &self->error_);
        if (!args) return -1;
        return ::lseek(self->fd_, static_cast<off_t>(args->offset), args->whence) < 0 ? self->fail(ZIP_ER_SEEK) : 0;
      }
      case ZIP_SOURCE_TELL_WRITE: {
        const off_t at = ::lseek(self->fd_, 0, SEEK_CUR);
        return at < 0 ? self->fail(ZIP_ER_TELL) : static_cast<zip_int64_t>(at);
      }
      case ZIP_SOURCE_COMMIT_WRITE: {
        int err = 0;
        if (::fsync(self->fd_) != 0 && errno != EINVAL) err = errno;  // EINVAL: nothing to sync to
        if (::close(self->fd_) != 0 && err == 0) err = errno;
        self->fd_ = -1;
        if (err != 0) {
          errno = err;
          return self->fail(ZIP_ER_WRITE);
        }
        return 0;
      }
      case ZIP_SOURCE_ROLLBACK_WRITE:
        if (self->fd_ >= 0) ::close(self->fd_);
        self->fd_ = -1;
        ::unlink(self->path_.c_str());
        return 0;
      case ZIP_SOURCE_REMOVE:
        ::unlink(self->path_.c_str());
        return 0;
      default:
        zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

 private:
  zip_int64_t fail(int code) {
    zip_error_set(&error_, code, errno);
    return -1;
  }
  fs::path path_;
  int fd_ = -1;
  zip_error_t error_;
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(const fs::path& dst) : dst_(dst) {
    std::error_code ec;
    fs::path parent = dst.parent_path().empty() ? fs::path(".") : dst.parent_path();
    if (!fs::is_directory(parent, ec)) fail_plain("文件夹不存在：" + shown(parent));
    tmp_ = files::temp_sibling(dst);
    zip_error_t err;
    zip_error_init(&err);
    auto* sink = new TempFileSink(tmp_);
    zip_source_t* src = zip_source_function_create(TempFileSink::callback, sink, &err);
    if (!src) {
      delete sink;
      const int code = zip_error_code_zip(&err);
      zip_error_fini(&err);
      fail_plain(code_text(code));
    }
    za_ = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za_) {
      zip_source_free(src);  // frees the sink
      const int code = zip_error_code_zip(&err);
      zip_error_fini(&err);
      fail_plain(code_text(code));
    }
    zip_error_fini(&err);
  }
  ~ArchiveWriter() {
    if (za_) zip_discard(za_);
    if (!done_) {
      std::error_code ec;
      fs::remove(tmp_, ec);
    }
  }
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  zip_t* za() const { return za_; }

  [[noreturn]] void fail(const std::string& what) const {
    throw Error("无法写入 " + shown(dst_) + "：" + what + "（" + archive_error(za_) + "）");
  }
  [[noreturn]] void fail_plain(const std::string& why) const { throw Error("无法写入 " + shown(dst_) + "：" + why); }

  // Adds a member; the source is freed here when libzip does not take it.
  zip_uint64_t add(const std::string& name, zip_source_t* src, zip_flags_t enc, const std::string& shown_name) {
    if (!src) fail("无法读取部件 " + shown_name);
    zip_int64_t idx = zip_file_add(za_, name.c_str(), src, enc);
    if (idx < 0) {
      zip_source_free(src);
      fail("无法添加部件 " + shown_name);
    }
    return static_cast<zip_uint64_t>(idx);
  }

  void commit(const std::string& archive_comment) {
    if (zip_get_num_entries(za_, 0) == 0) {
      // libzip writes no file for an empty archive: write the end record ourselves.
      zip_discard(za_);
      za_ = nullptr;
      std::string eocd("PK\x05\x06", 4);
      eocd.append(16, '\0');
      size_t clen = std::min<size_t>(archive_comment.size(), 0xFFFF);
      eocd += static_cast<char>(clen & 0xFF);
      eocd += static_cast<char>(clen >> 8);
      eocd.append(archive_comment, 0, clen);
      files::atomic_write(dst_, eocd);
      done_ = true;
      return;
    }
    // The sink has written and synced the temporary file when this returns.
    if (zip_close(za_) != 0) fail("压缩包写入失败");
    za_ = nullptr;
    if (::rename(tmp_.c_str(), dst_.c_str()) != 0) fail_plain(files::system_reason(errno));
    done_ = true;
  }

 private:
  fs::path dst_, tmp_;
  zip_t* za_ = nullptr;
  bool done_ = false;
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

// Extra fields (timestamps, NTFS times, ...) other than the ones libzip writes itself.
void copy_extra_fields(ArchiveWriter& w, zip_t* sza, zip_uint64_t i, zip_uint64_t idx, const std::string& name) {
  for (zip_flags_t where : {zip_flags_t(ZIP_FL_LOCAL), zip_flags_t(ZIP_FL_CENTRAL)}) {
    zip_int16_t n = zip_file_extra_fields_count(sza, i, where);
    for (zip_int16_t k = 0; k < n; ++k) {
      zip_uint16_t id = 0, len = 0;
      const zip_uint8_t* data = zip_file_extra_field_get(sza, i, static_cast<zip_uint16_t>(k), &id, &len, where);
      if (!data || id == 0x0001 || id == 0x7075 || id == 0x6375) continue;
      if (zip_file_extra_field_set(w.za(), idx, id, ZIP_EXTRA_FIELD_NEW, data, len, where) != 0) {
        w.fail("无法复制部件 " + name + " 的扩展字段");
      }
    }
  }
}

// ---- members we deflate ------------------------------------------------------------------------
// New and replaced data are deflated by libdeflate and handed to libzip as finished compressed
// bytes with their size and CRC: with the entry's method left at the default, libzip takes the
// method from the source and copies the bytes as they are instead of deflating them with zlib.

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor* compressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(kDeflateLevel));
  return c.get();
}

struct Deflated {
  std::string bytes;  // raw deflate
  zip_uint64_t size = 0;
  zip_uint32_t crc = 0;
  time_t mtime = 0;  // what libzip's buffer source reports: when the source was made
  zip_uint64_t pos = 0;
  zip_error_t error;
};

// The commands both read sources of ours answer alike: errors, freeing the state, what they
// support, and refusing the rest.
template <class State>
zip_int64_t read_source_rest(State* s, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_int64_t deflated_callback(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* d = static_cast<Deflated*>(ud);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      d->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const zip_uint64_t n = std::min<zip_uint64_t>(len, d->bytes.size() - d->pos);
      if (n > 0) std::memcpy(data, d->bytes.data() + d->pos, static_cast<size_t>(n));
      d->pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (len < sizeof(zip_stat_t)) break;
      auto* st = static_cast<zip_stat_t*>(data);
      st->size = d->size;
      st->comp_size = d->bytes.size();
      st->crc = d->crc;
      st->comp_method = ZIP_CM_DEFLATE;
      st->encryption_method = ZIP_EM_NONE;
      st->mtime = d->mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                   ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      // As libzip's own deflating gives them: version 2.0 needed, the "fast" compression option.
      if (len < sizeof(zip_file_attributes_t)) break;
      auto* a = static_cast<zip_file_attributes_t*>(data);
      a->valid |= ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
      a->version_needed = 20;
      a->general_purpose_bit_mask = 0x0006;
      a->general_purpose_bit_flags = 0x0004;
      return sizeof(zip_file_attributes_t);
    }
    default:
      return read_source_rest(d, data, len, cmd);
  }
  zip_error_set(&d->error, ZIP_ER_INVAL, 0);
  return -1;
}

// Adds `data` deflated under `name`. Without a compressor (out of memory) libzip deflates it.
zip_uint64_t add_deflated(ArchiveWriter& w, const std::string& name, const std::string& data, zip_flags_t enc,
                          const std::string& shown_name) {
  libdeflate_compressor* c = compressor();
  if (!c) {
    zip_uint64_t idx = w.add(name, zip_source_buffer(w.za(), data.data(), data.size(), 0), enc, shown_name);
    if (zip_set_file_compression(w.za(), idx, ZIP_CM_DEFLATE, kDeflateLevel) != 0)
      w.fail("无法设置部件 " + shown_name + " 的压缩方式");
    return idx;
  }
  auto d = std::make_unique<Deflated>();
  const size_t bound = libdeflate_deflate_compress_bound(c, data.size());
  std::unique_ptr<char[]> buf(new char[bound]);
  const size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), buf.get(), bound);
  if (n == 0) w.fail_plain("无法压缩部件 " + shown_name);  // cannot happen within the bound
  d->bytes.assign(buf.get(), n);
  buf.reset();
  d->size = data.size();
  d->crc = static_cast<zip_uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
  d->mtime = std::time(nullptr);
  zip_error_init(&d->error);
  zip_source_t* s = zip_source_function(w.za(), deflated_callback, d.get());
  if (!s) zip_error_fini(&d->error);
  else d.release();  // the source owns it now and frees it with ZIP_SOURCE_FREE
  return w.add(name, s, enc, shown_name);
}

// ---- stored members copied ---------------------------------------------------------------------
// libzip's own source for a stored member copied from the input checks its CRC with zlib, and
// libzip computes that CRC once more for the new entry: this source reads the bytes from the input
// file where libzip would and checks the CRC with libdeflate instead, so zlib goes over them once.
// It gives the attributes libzip's source takes from the member's directory record.

struct StoredCopy {
  int fd = -1;
  uint64_t offset = 0;
  zip_uint64_t size = 0;
  zip_uint32_t crc = 0;
  time_t mtime = 0;
  zip_file_attributes_t attributes;
  zip_uint64_t pos = 0;
  zip_uint32_t seen_crc = 0;
  zip_error_t error;
};

zip_int64_t stored_copy_callback(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* c = static_cast<StoredCopy*>(ud);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      c->pos = 0;
      c->seen_crc = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const zip_uint64_t n = std::min<zip_uint64_t>(len, c->size - c->pos);
      if (n == 0) {
        if (c->seen_crc == c->crc) return 0;
        zip_error_set(&c->error, ZIP_ER_CRC, 0);
        return -1;
      }
      errno = 0;
      if (!pread_all(c->fd, c->offset + c->pos, static_cast<char*>(data), static_cast<size_t>(n))) {
        zip_error_set(&c->error, errno != 0 ? ZIP_ER_READ : ZIP_ER_EOF, errno);
        return -1;
      }
      c->seen_crc = static_cast<zip_uint32_t>(libdeflate_crc32(c->seen_crc, data, static_cast<size_t>(n)));
      c->pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (len < sizeof(zip_stat_t)) break;
      auto* st = static_cast<zip_stat_t*>(data);
      st->size = c->size;
      st->comp_size = c->size;
      st->crc = c->crc;
      st->comp_method = ZIP_CM_STORE;
      st->encryption_method = ZIP_EM_NONE;
      st->mtime = c->mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                   ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
      if (len < sizeof(zip_file_attributes_t)) break;
      std::memcpy(data, &c->attributes, sizeof(zip_file_attributes_t));
      return sizeof(zip_file_attributes_t);
    default:
      return read_source_rest(c, data, len, cmd);
  }
  zip_error_set(&c->error, ZIP_ER_INVAL, 0);
  return -1;
}

// The source for a stored member of the input, or nullptr where libzip's own must do (its bytes
// or its directory record not known for certain, or no bytes at all).
zip_source_t* stored_copy_source(zip_t* za, const RawAt& raw, const zip_stat_t& st, const EntryInfo* record) {
  constexpr zip_uint64_t needed =
      ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if (raw.fd < 0 || !record || (st.valid & needed) != needed || st.comp_method != ZIP_CM_STORE ||
      st.encryption_method != ZIP_EM_NONE || st.comp_size != st.size || st.size == 0)
    return nullptr;
  auto c = std::make_unique<StoredCopy>();
  c->fd = raw.fd;
  c->offset = raw.offset;
  c->size = st.size;
  c->crc = st.crc;
  c->mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
  zip_file_attributes_init(&c->attributes);
  c->attributes.valid = ZIP_FILE_ATTRIBUTES_ASCII | ZIP_FILE_ATTRIBUTES_HOST_SYSTEM |
                        ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
  c->attributes.ascii = record->internal_attributes & 1;
  c->attributes.host_system = record->opsys;
  c->attributes.external_file_attributes = record->external_attributes;
  c->attributes.general_purpose_bit_flags = record->flags;
  c->attributes.general_purpose_bit_mask = 0x0836;  // the bits libzip takes from a source
  zip_error_init(&c->error);
  zip_source_t* s = zip_source_function(za, stored_copy_callback, c.get());
  if (!s) {
    zip_error_fini(&c->error);
    return nullptr;
  }
  c.release();  // the source owns it now and frees it with ZIP_SOURCE_FREE
  return s;
}

void add_new_member(ArchiveWriter& w, const std::string& name, const std::string& data) {
  add_deflated(w, name, data, ZIP_FL_ENC_GUESS, name);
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
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw Error("无法打开 " + p + "：" + files::system_reason(errno));
  ::close(fd);
  if (st.st_size == 0) throw Error("无法打开 " + p + "：不是有效的 .docx（ZIP）文件（文件为空）");
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) {
    if (err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS || err == ZIP_ER_MULTIDISK) {
      throw Error("无法打开 " + p + "：不是有效的 .docx（ZIP）文件（" + code_text(err) + "）");
    }
    throw Error("无法打开 " + p + "：" + code_text(err));
  }
  Structure s;
  try {
    s = check_structure(path);
  } catch (...) {
    zip_discard(za);
    throw;
  }
  za_ = za;
  // Our offsets are used only where our directory is libzip's, record by record.
  bool same = s.data_at.size() == s.entries.size() && zip_get_num_entries(za, 0) == static_cast<zip_int64_t>(s.entries.size());
  for (size_t i = 0; same && i < s.entries.size(); ++i) {
    zip_stat_t zs;
    const char* raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    same = raw && s.entries[i].name == raw && zip_stat_index(za, i, ZIP_FL_UNCHANGED, &zs) == 0 &&
           (zs.valid & ZIP_STAT_COMP_SIZE) && zs.comp_size == s.entries[i].comp_size;
  }
  if (same) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ >= 0) data_at_ = std::move(s.data_at);
}

Reader::Reader(Reader&& o) noexcept
    : path_(std::move(o.path_)),
      za_(o.za_),
      limits_(o.limits_),
      total_read_(o.total_read_),
      fd_(o.fd_),
      data_at_(std::move(o.data_at_)) {
  o.za_ = nullptr;
  o.fd_ = -1;
}

Reader& Reader::operator=(Reader&& o) noexcept {
  if (this != &o) {
    close();
    path_ = std::move(o.path_);
    za_ = o.za_;
    limits_ = o.limits_;
    total_read_ = o.total_read_;
    fd_ = o.fd_;
    data_at_ = std::move(o.data_at_);
    o.za_ = nullptr;
    o.fd_ = -1;
  }
  return *this;
}

Reader::~Reader() { close(); }

void Reader::close() {
  if (za_) zip_discard(za_of(za_));
  za_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  data_at_.clear();
}

bool Reader::is_open() const { return za_ != nullptr; }
void* Reader::handle() const { return za_; }

std::vector<std::string> Reader::names() const {
  std::vector<std::string> out;
  if (!za_) return out;
  zip_int64_t n = zip_get_num_entries(za_of(za_), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    if (const char* nm = zip_get_name(za_of(za_), static_cast<zip_uint64_t>(i), 0)) out.emplace_back(nm);
  }
  return out;
}

namespace {
zip_int64_t locate(zip_t* za, std::string_view name) {
  if (!za || name.find('\0') != std::string_view::npos) return -1;
  return zip_name_locate(za, std::string(name).c_str(), 0);
}
}  // namespace

bool Reader::has(std::string_view name) const { return locate(za_of(za_), name) >= 0; }

std::string Reader::read(std::string_view name) const {
  std::string p = shown(path_);
  std::string member(name);
  if (!za_) throw Error("无法读取 " + p + " 中的部件 " + member + "：文件已关闭");
  zip_int64_t idx = locate(za_of(za_), name);
  if (idx < 0) throw MissingMember("文件 " + p + " 中缺少部件 " + member);
  auto too_big = [&] { return Error("文件中的部件 " + member + " 过大（可能是压缩炸弹）：" + p); };
  auto too_much = [&] { return Error("文件 " + p + " 解压后的总大小超过上限（可能是压缩炸弹）"); };

  zip_stat_t st;
  zip_stat_init(&st);
  bool have_size = zip_stat_index(za_of(za_), static_cast<zip_uint64_t>(idx), 0, &st) == 0 &&
                   (st.valid & ZIP_STAT_SIZE);
  if (have_size && st.size > limits_.max_member) throw too_big();
  const RawAt raw = raw_at(fd_, data_at_, static_cast<zip_uint64_t>(idx));
  if (whole_read_fits(raw, st, limits_.max_member) && total_read_ + st.size <= limits_.max_total) {
    std::string out(static_cast<size_t>(st.size), '\0');
    if (read_whole(raw, st, out.data())) {
      total_read_ += out.size();
      return out;
    }
  }

  zip_file_t* f = zip_fopen_index(za_of(za_), static_cast<zip_uint64_t>(idx), 0);
  if (!f) throw Error("无法读取 " + p + " 中的部件 " + member + "：" + archive_error(za_of(za_)));
  std::string out;
  // The recorded size only reserves (address space, not touched memory, so a header that lies
  // costs nothing); the caps below hold whatever the header claims.
  if (have_size) out.reserve(static_cast<size_t>(std::min<zip_uint64_t>(st.size, limits_.max_member)) + 1);
  thread_local std::vector<char> buf(64 * 1024);
  for (;;) {
    zip_int64_t r = zip_fread(f, buf.data(), buf.size());
    if (r < 0) {
      std::string why = reason_text(zip_file_get_error(f));
      zip_fclose(f);
      throw Error("无法读取 " + p + " 中的部件 " + member + "（文件可能已损坏）：" + why);
    }
    if (r == 0) break;
    uint64_t n = static_cast<uint64_t>(r);
    // More data than the directory records is damage (or a bomb that lies about its size): stop
    // here instead of inflating up to the cap.
    if (have_size && out.size() + n > st.size) {
      zip_fclose(f);
      throw Error("文件中的部件 " + member + " 过大（解压后超过目录记录的大小，文件可能已损坏或是压缩炸弹）：" + p);
    }
    if (out.size() + n > limits_.max_member) {
      zip_fclose(f);
      throw too_big();
    }
    if (total_read_ + out.size() + n > limits_.max_total) {
      zip_fclose(f);
      throw too_much();
    }
    out.append(buf.data(), static_cast<size_t>(n));
  }
  int rc = zip_fclose(f);
  if (rc != 0) throw Error("无法读取 " + p + " 中的部件 " + member + "（文件可能已损坏）：" + code_text(rc));
  if (out.capacity() > 2 * out.size() + 4096) out.shrink_to_fit();
  total_read_ += out.size();
  return out;
}

std::optional<std::string> Reader::read_if_exists(std::string_view name) const {
  if (!has(name)) return std::nullopt;
  return read(name);
}

// ---- writing ------------------------------------------------------------------------------------

void copy_with_replacements(const Reader& src, const fs::path& dst, const std::vector<Replacement>& replacements) {
  zip_t* sza = za_of(src.handle());
  if (!sza) throw Error("无法写入 " + shown(dst) + "：输入文件已关闭");
  refuse_same(src.path(), dst);
  ReplacementIndex reps(replacements);

  zip_int64_t count = zip_get_num_entries(sza, 0);
  std::vector<EntryInfo> records;
  try {
    records = read_central_directory(src.path());
  } catch (const Error&) {
    records.clear();
  }
  bool have_records = records.size() == static_cast<size_t>(count);

  ArchiveWriter w(dst);
  zip_t* dza = w.za();
  std::unordered_set<std::string> written;   // raw names
  std::unordered_set<std::string> replaced;  // names as callers see them
  uint64_t verified = 0;                      // bytes inflated to check copied members
  for (zip_int64_t si = 0; si < count; ++si) {
    zip_uint64_t i = static_cast<zip_uint64_t>(si);
    const char* guessed = zip_get_name(sza, i, 0);
    const char* raw = zip_get_name(sza, i, ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(sza, i, ZIP_FL_ENC_STRICT);
    if (!guessed || !raw || !strict) w.fail_plain("无法读取输入文件的条目 " + std::to_string(si));
    std::string name = guessed, raw_name = raw;
    if (!written.insert(raw_name).second) continue;  // libzip cannot write a name twice: first wins
    // A name not flagged UTF-8 whose bytes are not ASCII is kept as raw bytes without the flag.
    zip_flags_t enc = std::strcmp(raw, strict) != 0 ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_GUESS;

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(sza, i, 0, &st) != 0) w.fail_plain("无法读取输入文件的部件 " + name);

    auto rit = reps.data.find(name);
    zip_uint64_t idx;
    if (rit != reps.data.end()) {
      replaced.insert(name);
      const std::string& data = *rit->second;
      zip_int32_t method = ZIP_CM_DEFLATE;
      if (st.valid & ZIP_STAT_COMP_METHOD) {
        if (st.comp_method == ZIP_CM_STORE) method = ZIP_CM_STORE;
        else if (zip_compression_method_supported(st.comp_method, 1)) method = st.comp_method;
      }
      if (method == ZIP_CM_DEFLATE) {
        idx = add_deflated(w, raw_name, data, enc, name);
      } else {
        idx = w.add(raw_name, zip_source_buffer(dza, data.data(), data.size(), 0), enc, name);
        if (zip_set_file_compression(dza, idx, method, 0) != 0) w.fail("无法设置部件 " + name + " 的压缩方式");
      }
    } else {
      if (verified >= kMaxTotalBytes) w.fail_plain("输入文件解压后的总大小超过上限（可能是压缩炸弹）");
      const RawAt raw = raw_at(src.fd_, src.data_at_, i);
      verified += verify_member(sza, i, raw, name, src.path(), kMaxTotalBytes - verified);
      const EntryInfo* record = have_records && records[i].name == raw_name ? &records[i] : nullptr;
      zip_source_t* copy = stored_copy_source(dza, raw, st, record);
      if (!copy) copy = zip_source_zip(dza, sza, i, ZIP_FL_COMPRESSED, 0, -1);
      idx = w.add(raw_name, copy, enc, name);
      // Left at the default, libzip would deflate a stored member; compressed data it copies as is.
      if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE &&
          zip_set_file_compression(dza, idx, ZIP_CM_STORE, 0) != 0) {
        w.fail("无法设置部件 " + name + " 的压缩方式");
      }
    }

    int rc;
    if (have_records) rc = zip_file_set_dostime(dza, idx, records[i].dos_time, records[i].dos_date, 0);
    else rc = (st.valid & ZIP_STAT_MTIME) ? zip_file_set_mtime(dza, idx, st.mtime, 0) : 0;
    if (rc != 0) w.fail("无法设置部件 " + name + " 的时间");

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(sza, i, 0, &opsys, &attributes) == 0 &&
        zip_file_set_external_attributes(dza, idx, 0, opsys, attributes) != 0) {
      w.fail("无法设置部件 " + name + " 的属性");
    }
    copy_extra_fields(w, sza, i, idx, name);
    zip_uint32_t clen = 0;
    const char* comment = zip_file_get_comment(sza, i, &clen, ZIP_FL_ENC_RAW);
    if (comment && clen > 0 &&
        zip_file_set_comment(dza, idx, comment, static_cast<zip_uint16_t>(clen), ZIP_FL_ENC_GUESS) != 0) {
      w.fail("无法设置部件 " + name + " 的注释");
    }
  }

  for (const std::string& name : reps.order) {
    if (replaced.count(name) || written.count(name)) continue;
    written.insert(name);
    add_new_member(w, name, *reps.data.at(name));
  }

  int alen = 0;
  const char* acomment = zip_get_archive_comment(sza, &alen, ZIP_FL_ENC_RAW);
  std::string archive_comment = acomment && alen > 0 ? std::string(acomment, static_cast<size_t>(alen)) : "";
  if (!archive_comment.empty() &&
      zip_set_archive_comment(dza, archive_comment.data(), static_cast<zip_uint16_t>(archive_comment.size())) != 0) {
    w.fail("无法设置压缩包注释");
  }
  w.commit(archive_comment);
}

void write_new(const fs::path& dst, const std::vector<Replacement>& members) {
  ReplacementIndex reps(members);
  ArchiveWriter w(dst);
  for (const std::string& name : reps.order) add_new_member(w, name, *reps.data.at(name));
  w.commit("");
}

std::vector<EntryInfo> entries(const fs::path& path) { return read_central_directory(path); }

std::string raw_compressed(const fs::path& path, std::string_view name) {
  Reader r(path);
  zip_t* za = za_of(r.handle());
  zip_int64_t idx = locate(za, name);
  if (idx < 0) throw MissingMember("文件 " + shown(path) + " 中缺少部件 " + std::string(name));
  zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(idx), ZIP_FL_COMPRESSED);
  if (!f) throw Error("无法读取 " + shown(path) + " 中的部件 " + std::string(name) + "：" + archive_error(za));
  std::string out;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) {
      std::string why = reason_text(zip_file_get_error(f));
      zip_fclose(f);
      throw Error("无法读取 " + shown(path) + " 中的部件 " + std::string(name) + "：" + why);
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  zip_fclose(f);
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
