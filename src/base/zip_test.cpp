#include "base/zip.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <set>

#include "base/error.hpp"
#include "base/files.hpp"
#include "support/corpus.hpp"

namespace dorvane::zip {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

void write_bytes(const fs::path& p, const std::string& data) {
  std::ofstream f(p, std::ios::binary);
  f << data;
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// ---- fixtures -----------------------------------------------------------------------------

struct Member {
  std::string name;
  std::string data;
  zip_int32_t method = ZIP_CM_DEFLATE;
  zip_uint32_t level = 0;
  uint16_t dos_time = 0x6000, dos_date = 0x5021;  // 2020-01-01 12:00:00
  uint8_t opsys = ZIP_OPSYS_UNIX;
  uint32_t attributes = 0100644u << 16;
  std::string comment;
};

Member plain(std::string name, std::string data) {
  Member m;
  m.name = std::move(name);
  m.data = std::move(data);
  return m;
}

// An archive written by libzip with exactly the entry records given.
void build(const fs::path& p, const std::vector<Member>& members, const std::string& archive_comment = "") {
  int err = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_TRUE(za);
  for (const Member& m : members) {
    zip_source_t* s = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
    zip_int64_t idx = zip_file_add(za, m.name.c_str(), s, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0);
    ASSERT_EQ(zip_set_file_compression(za, idx, m.method, m.level), 0);
    ASSERT_EQ(zip_file_set_dostime(za, idx, m.dos_time, m.dos_date, 0), 0);
    ASSERT_EQ(zip_file_set_external_attributes(za, idx, 0, m.opsys, m.attributes), 0);
    if (!m.comment.empty()) {
      ASSERT_EQ(zip_file_set_comment(za, idx, m.comment.data(), static_cast<zip_uint16_t>(m.comment.size()), 0), 0);
    }
  }
  if (!archive_comment.empty()) {
    zip_set_archive_comment(za, archive_comment.data(), static_cast<zip_uint16_t>(archive_comment.size()));
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

uint32_t crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

void put16(std::string& o, uint16_t v) { o += char(v & 0xFF), o += char(v >> 8); }
void put32(std::string& o, uint32_t v) { put16(o, uint16_t(v & 0xFFFF)), put16(o, uint16_t(v >> 16)); }

struct RawMember {
  std::string name;  // bytes as stored
  std::string data;
  uint16_t flags = 0;
};

// Stored members written byte by byte: for what libzip refuses to write (duplicate names,
// names that are neither ASCII nor flagged UTF-8).
std::string raw_zip(const std::vector<RawMember>& members) {
  std::string out, cd;
  for (const RawMember& m : members) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = crc32(m.data), n = static_cast<uint32_t>(m.data.size());
    put32(out, 0x04034b50), put16(out, 20), put16(out, m.flags), put16(out, 0), put16(out, 0x6000),
        put16(out, 0x5021), put32(out, crc), put32(out, n), put32(out, n),
        put16(out, uint16_t(m.name.size())), put16(out, 0);
    out += m.name + m.data;
    put32(cd, 0x02014b50), put16(cd, 20), put16(cd, 20), put16(cd, m.flags), put16(cd, 0), put16(cd, 0x6000),
        put16(cd, 0x5021), put32(cd, crc), put32(cd, n), put32(cd, n), put16(cd, uint16_t(m.name.size())),
        put16(cd, 0), put16(cd, 0), put16(cd, 0), put16(cd, 0), put32(cd, 0), put32(cd, offset);
    cd += m.name;
  }
  uint32_t cd_off = static_cast<uint32_t>(out.size());
  out += cd;
  put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, uint16_t(members.size())),
      put16(out, uint16_t(members.size())), put32(out, uint32_t(cd.size())), put32(out, cd_off), put16(out, 0);
  return out;
}

std::vector<Member> sample_members() {
  std::string xml = "<?xml version=\"1.0\"?><w:document>" + std::string(5000, 'x') + "</w:document>";
  return {
      {"[Content_Types].xml", "<Types/>", ZIP_CM_DEFLATE, 0, 0x6000, 0x5021, ZIP_OPSYS_DOS, 0x20, "ct comment"},
      {"word/document.xml", xml, ZIP_CM_DEFLATE, 9, 0x0000, 0x0021, ZIP_OPSYS_UNIX, 0100600u << 16, {}},
      {"word/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x7f'), ZIP_CM_STORE, 0,
       0xBF7D, 0x4B9F, ZIP_OPSYS_UNIX, 0100644u << 16, {}},
      {"word/中文 名.xml", "<a>中文</a>", ZIP_CM_DEFLATE, 1, 0x1234, 0x3456, ZIP_OPSYS_DOS, 0x01, "注释"},
      {"customXml/", "", ZIP_CM_STORE, 0, 0x6000, 0x5021, ZIP_OPSYS_UNIX, (040755u << 16) | 0x10, {}},
  };
}

void expect_same_record(const EntryInfo& a, const EntryInfo& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.method, b.method) << a.name;
  EXPECT_EQ(a.dos_time, b.dos_time) << a.name;
  EXPECT_EQ(a.dos_date, b.dos_date) << a.name;
  EXPECT_EQ(a.external_attributes, b.external_attributes) << a.name;
  EXPECT_EQ(a.opsys, b.opsys) << a.name;
  EXPECT_EQ(a.comment, b.comment) << a.name;
  EXPECT_EQ(a.crc, b.crc) << a.name;
  EXPECT_EQ(a.size, b.size) << a.name;
  EXPECT_EQ(a.comp_size, b.comp_size) << a.name;
  EXPECT_EQ(a.flags & 0x800, b.flags & 0x800) << a.name;
}

// ---- reading --------------------------------------------------------------------------------

TEST(ZipReader, OpenErrorsNameTheFile) {
  fs::path dir = testing::scratch_dir("zip-open");
  write_bytes(dir / "text.docx", "this is not a zip archive at all");
  write_bytes(dir / "empty.docx", "");
  fs::create_directory(dir / "folder.docx");
  struct Case {
    const char* file;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"missing.docx", "文件不存在："},
      {"text.docx", "不是有效的 .docx（ZIP）文件"},
      {"empty.docx", "不是有效的 .docx（ZIP）文件"},
      {"folder.docx", "文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      Reader r(dir / c.file);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
      EXPECT_THAT(e.what(), HasSubstr(files::to_utf8(dir / c.file)));
    }
  }
}

TEST(ZipReader, WordOwnerFileIsNotAPackage) {
  DORVANE_CORPUS_FILE_OR_SKIP(path, "edge/word-owner-lockfile.docx");
  EXPECT_THROW(Reader r(path), Error);
}

TEST(ZipReader, ReadsByExactNameAndReportsMissingMembersApart) {
  fs::path p = testing::scratch_dir("zip-read") / "a.docx";
  write_new(p, {{"word/document.xml", "<doc/>"}, {"[Content_Types].xml", "<Types/>"}, {"Word/Other.xml", "<o/>"}});
  Reader r(p);
  EXPECT_EQ(r.names(), (std::vector<std::string>{"word/document.xml", "[Content_Types].xml", "Word/Other.xml"}));
  EXPECT_EQ(r.read("word/document.xml"), "<doc/>");
  EXPECT_TRUE(r.has("Word/Other.xml"));
  EXPECT_FALSE(r.has("word/other.xml"));
  for (std::string_view missing : {std::string_view("Word/document.xml"), std::string_view("nope.xml"),
                                   std::string_view("word/document.xml\0x", 19), std::string_view("")}) {
    EXPECT_THROW(r.read(missing), MissingMember);
    EXPECT_EQ(r.read_if_exists(missing), std::nullopt);
  }
  try {
    r.read("word/styles.xml");
  } catch (const MissingMember& e) {
    EXPECT_THAT(e.what(), HasSubstr("word/styles.xml"));
  }
  Reader moved = std::move(r);
  EXPECT_EQ(moved.read("Word/Other.xml"), "<o/>");
  moved.close();
  EXPECT_FALSE(moved.is_open());
  EXPECT_THROW(moved.read("word/document.xml"), Error);
}

TEST(ZipReader, CapsWhatAMemberInflatesTo) {
  fs::path dir = testing::scratch_dir("zip-bomb");
  fs::path p = dir / "bomb.docx";
  const std::string big(8u << 20, '\0');
  build(p, {plain("word/document.xml", big), plain("small.xml", "<a/>")});
  ASSERT_LT(fs::file_size(p), 100000u);

  try {
    Reader(p, Limits{1u << 20, 1u << 30}).read("word/document.xml");
    ADD_FAILURE() << "read past the cap";
  } catch (const MissingMember&) {
    ADD_FAILURE() << "wrong error";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("文件中的部件 word/document.xml 过大"));
  }
  EXPECT_EQ(Reader(p, Limits{1u << 20, 1u << 30}).read("small.xml"), "<a/>");
  EXPECT_EQ(Reader(p, Limits{8u << 20, 1u << 30}).read("word/document.xml").size(), big.size());  // at the cap

  Reader total(p, Limits{8u << 20, 12u << 20});
  EXPECT_EQ(total.read("word/document.xml").size(), big.size());
  try {
    total.read("word/document.xml");
    ADD_FAILURE() << "read past the total";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("总大小"));
  }

  // A header that claims a small size changes nothing.
  std::string bytes = files::read_file(p);
  auto patch = [&](size_t at) { bytes.replace(at, 4, std::string("\x64\0\0\0", 4)); };
  patch(22);  // local header, uncompressed size
  size_t cd = bytes.find("PK\x01\x02");
  ASSERT_NE(cd, std::string::npos);
  patch(cd + 24);  // central directory, uncompressed size
  fs::path liar = dir / "liar.docx";
  write_bytes(liar, bytes);
  try {
    Reader(liar, Limits{1u << 20, 1u << 30}).read("word/document.xml");
    ADD_FAILURE() << "read a member whose header lies";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("文件中的部件 word/document.xml 过大"));
  }
}

TEST(ZipReader, ACorruptMemberIsAnErrorNotData) {
  fs::path p = testing::scratch_dir("zip-crc") / "bad.docx";
  std::string bytes = raw_zip({{"word/document.xml", "<w:document/>"}});
  bytes[30 + 17 + 3] ^= 0x20;  // one byte of the stored data, after the local header and name
  write_bytes(p, bytes);
  try {
    Reader(p).read("word/document.xml");
    ADD_FAILURE() << "read corrupt data";
  } catch (const MissingMember&) {
    ADD_FAILURE() << "wrong error";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("word/document.xml"));
    EXPECT_THAT(e.what(), HasSubstr("损坏"));
  }
}

// Offset of central record number k in an archive written by raw_zip.
size_t central_record(const std::string& bytes, size_t k) {
  size_t pos = bytes.find("PK\x01\x02");
  for (size_t i = 0; i < k; ++i) pos = bytes.find("PK\x01\x02", pos + 4);
  return pos;
}

void patch16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

TEST(ZipReader, RefusesPackagesWordRefusesAsDamaged) {
  const fs::path dir = testing::scratch_dir("zip-damaged");
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  cases.push_back({"duplicate", raw_zip({{"a.xml", "1"}, {"b.xml", "2"}, {"a.xml", "3"}}), "不止一次"});
  cases.push_back({"case", raw_zip({{"word/A.xml", "1"}, {"word/a.xml", "2"}}), "不止一次"});
  {
    // The second directory record points at the first local entry.
    std::string b = raw_zip({{"a.xml", "first"}, {"b.xml", "first"}});
    const size_t r = central_record(b, 1);
    for (int i = 0; i < 4; ++i) b[r + 42 + i] = 0;
    cases.push_back({"overlap", b, "重叠"});
  }
  {
    std::string b = raw_zip({{"a.xml", "data"}});
    patch16(b, 8, 12);  // bzip2 in the local header and the directory
    patch16(b, central_record(b, 0) + 10, 12);
    cases.push_back({"method", b, "压缩方式"});
  }
  cases.push_back({"encrypted", raw_zip({{"a.xml", "data", 0x0001}}), "加密"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir / (std::string(c.name) + ".docx");
    write_bytes(p, c.bytes);
    try {
      Reader r(p);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("损坏"));
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

TEST(ZipReader, OnlyOpensRegularFiles) {
  const fs::path fifo = testing::scratch_dir("zip-fifo") / "pipe.docx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    Reader r(fifo);
    ADD_FAILURE() << "opened a FIFO";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("不是普通文件"));
  }
}

// ---- copying --------------------------------------------------------------------------------

TEST(ZipCopy, AMemberWithABadCrcFailsTheCopyAndLeavesNothing) {
  const fs::path dir = testing::scratch_dir("zip-copy-crc");
  const fs::path src = dir / "src.docx", dst = dir / "dst.docx";
  std::string bytes = raw_zip({{"word/document.xml", "<w:document/>"}, {"word/media/a.bin", "picture data"}});
  bytes[bytes.find("picture data")] ^= 0x20;
  write_bytes(src, bytes);
  Reader r(src);
  try {
    copy_with_replacements(r, dst, {{"word/document.xml", "<w:document/>"}});
    ADD_FAILURE() << "copied a damaged member";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("word/media/a.bin"));
    EXPECT_THAT(e.what(), HasSubstr("CRC"));
  }
  EXPECT_FALSE(fs::exists(dst));
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path(), src) << "left behind";
}

TEST(ZipCopy, WithoutReplacementsEveryEntryRecordAndByteSurvives) {
  fs::path dir = testing::scratch_dir("zip-copy");
  fs::path src = dir / "src.docx", dst = dir / "dst.docx";
  build(src, sample_members(), "archive comment");
  {
    Reader r(src);
    copy_with_replacements(r, dst, {});
  }
  auto a = entries(src), b = entries(dst);
  ASSERT_EQ(a.size(), sample_members().size());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    expect_same_record(a[i], b[i]);
    EXPECT_TRUE(raw_compressed(src, a[i].name) == raw_compressed(dst, a[i].name)) << a[i].name;
  }
  Reader out(dst);
  for (const Member& m : sample_members()) EXPECT_EQ(out.read(m.name), m.data) << m.name;
  int len = 0;
  const char* comment = zip_get_archive_comment(static_cast<zip_t*>(out.handle()), &len, 0);
  EXPECT_EQ(std::string(comment, len), "archive comment");
  EXPECT_EQ(listing(dir), (std::set<std::string>{"src.docx", "dst.docx"}));
}

TEST(ZipCopy, KeepsRawNames) {
  fs::path dir = testing::scratch_dir("zip-raw");
  fs::path src = dir / "src.docx", dst = dir / "dst.docx";
  write_bytes(src, raw_zip({{"a.xml", "first"},
                            {"\x81\x82.xml", "cp437 name"},
                            {"\xE4\xB8\xAD.xml", "utf-8 name", 0x800}}));
  Reader r(src);
  EXPECT_EQ(r.read("a.xml"), "first");
  copy_with_replacements(r, dst, {});
  auto out = entries(dst);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].name, "a.xml");
  EXPECT_EQ(out[1].name, "\x81\x82.xml");
  EXPECT_EQ(out[1].flags & 0x800, 0);
  EXPECT_EQ(out[2].name, "\xE4\xB8\xAD.xml");
  EXPECT_EQ(out[2].flags & 0x800, 0x800);
  EXPECT_EQ(Reader(dst).read("a.xml"), "first");
}

TEST(ZipCopy, ReplacedMembersKeepMethodAndTimeNewOnesFollowInOrder) {
  fs::path dir = testing::scratch_dir("zip-replace");
  fs::path src = dir / "src.docx", dst = dir / "dst.docx";
  build(src, sample_members());
  const std::string doc = "<w:document>" + std::string(4000, 'y') + "</w:document>";
  const std::string picture(3000, 'p');  // compresses well, and must still be stored
  {
    Reader r(src);
    copy_with_replacements(r, dst,
                           {{"word/comments.xml", "<comments/>"},
                            {"word/media/image1.png", picture},
                            {"word/document.xml", "overwritten"},
                            {"a/b.xml", "<b/>"},
                            {"word/document.xml", doc}});
  }
  auto a = entries(src), b = entries(dst);
  ASSERT_EQ(b.size(), a.size() + 2);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(a[i].method, b[i].method) << a[i].name;
    EXPECT_EQ(a[i].dos_time, b[i].dos_time) << a[i].name;
    EXPECT_EQ(a[i].dos_date, b[i].dos_date) << a[i].name;
    EXPECT_EQ(a[i].external_attributes, b[i].external_attributes) << a[i].name;
    bool replaced = a[i].name == "word/document.xml" || a[i].name == "word/media/image1.png";
    if (!replaced) {
      EXPECT_TRUE(raw_compressed(src, a[i].name) == raw_compressed(dst, a[i].name)) << a[i].name;
    }
  }
  EXPECT_EQ(b[a.size()].name, "word/comments.xml");
  EXPECT_EQ(b[a.size() + 1].name, "a/b.xml");
  EXPECT_EQ(b[a.size()].method, 8);
  EXPECT_EQ(b[2].method, 0) << "a stored member stays stored";
  EXPECT_TRUE(raw_compressed(dst, "word/media/image1.png") == picture);
  Reader out(dst);
  EXPECT_EQ(out.read("word/document.xml"), doc) << "the last replacement of a name wins";
  EXPECT_EQ(out.read("word/comments.xml"), "<comments/>");
  EXPECT_EQ(out.read("a/b.xml"), "<b/>");
}

TEST(ZipCopy, RefusesToWriteOverItsInput) {
  fs::path dir = testing::scratch_dir("zip-same");
  fs::path src = dir / "src.docx";
  build(src, sample_members());
  fs::create_directory(dir / "sub");
  fs::create_hard_link(src, dir / "hard.docx");
  fs::create_symlink(src, dir / "link.docx");
  const std::string before = files::read_file(src);
  const std::set<std::string> names = listing(dir);
  Reader r(src);
  for (const fs::path& dst : {src, dir / "sub" / ".." / "src.docx", dir / "hard.docx", dir / "link.docx",
                              fs::relative(src, fs::current_path())}) {
    SCOPED_TRACE(dst.string());
    try {
      copy_with_replacements(r, dst, {{"word/document.xml", "<x/>"}});
      ADD_FAILURE() << "wrote over the input";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("输出文件不能与输入文件相同"));
    }
  }
  EXPECT_EQ(files::read_file(src), before);
  EXPECT_EQ(listing(dir), names) << "no temporary file left";
}

TEST(ZipCopy, AFailedWriteLeavesNothingBehind) {
  fs::path dir = testing::scratch_dir("zip-fail");
  fs::path src = dir / "src.docx";
  build(src, sample_members());
  fs::create_directory(dir / "out.docx");  // a folder where the output should go
  Reader r(src);
  const std::set<std::string> names = listing(dir);
  EXPECT_THROW(copy_with_replacements(r, dir / "out.docx", {}), Error);
  EXPECT_THROW(copy_with_replacements(r, dir / "no-such-folder" / "out.docx", {}), Error);
  EXPECT_THROW(write_new(dir / "out.docx", {{"a", "b"}}), Error);
  EXPECT_EQ(listing(dir), names);
  EXPECT_TRUE(fs::is_empty(dir / "out.docx"));
}

TEST(ZipWrite, NewArchives) {
  fs::path dir = testing::scratch_dir("zip-new");
  fs::path p = dir / "new.xlsx";
  write_bytes(p, "old content");
  write_new(p, {{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", std::string(10000, 'w')}, {"z.xml", ""}});
  auto e = entries(p);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].name, "[Content_Types].xml");
  EXPECT_EQ(e[1].name, "xl/workbook.xml");
  EXPECT_EQ(e[1].method, 8);
  EXPECT_LT(e[1].comp_size, 1000u);
  EXPECT_EQ(Reader(p).read("xl/workbook.xml"), std::string(10000, 'w'));
  EXPECT_EQ(Reader(p).read("z.xml"), "");

  fs::path empty = dir / "empty.zip";
  write_new(empty, {});
  EXPECT_TRUE(Reader(empty).names().empty());
  EXPECT_EQ(listing(dir), (std::set<std::string>{"new.xlsx", "empty.zip"}));
}

TEST(ZipCorpus, CopyOfARealDocumentIsIdentical) {
  DORVANE_CORPUS_FILE_OR_SKIP(src, "theses/swjtu-2023-full.docx");
  fs::path dst = testing::scratch_dir("zip-corpus") / "copy.docx";
  {
    Reader r(src);
    std::string doc = r.read("word/document.xml");
    copy_with_replacements(r, dst, {{"word/document.xml", doc}});
  }
  auto a = entries(src), b = entries(dst);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name == "word/document.xml") {
      EXPECT_EQ(a[i].crc, b[i].crc);
      EXPECT_EQ(a[i].dos_time, b[i].dos_time);
      continue;
    }
    expect_same_record(a[i], b[i]);
    EXPECT_TRUE(raw_compressed(src, a[i].name) == raw_compressed(dst, a[i].name)) << a[i].name;
  }
}

}  // namespace
}  // namespace dorvane::zip
