#include "base/zip.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/process.hpp"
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
void put32_at(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Raw deflate made by another compressor than the one under test, for fixtures.
std::string deflated(const std::string& data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

struct RawMember {
  std::string name;  // bytes as stored
  std::string data;
  uint16_t flags = 0;
  uint16_t method = 0;    // 0 stored, 8 deflated (by deflated())
  uint16_t internal = 0;  // internal attributes (bit 0: text)
  std::string compressed{};  // stored instead of what the method makes of the data, when not empty
  std::string local_name{};  // the local header's name, when not the central record's
  std::string extra{}, local_extra{};
  bool descriptor = false;  // sizes and CRC zero in the local header, a data descriptor after the data
};

// Members written byte by byte: for what libzip refuses to write (duplicate names, names that are
// neither ASCII nor flagged UTF-8) and for damage.
// `at`: where in a file the bytes will start (the offsets count from the file's start).
std::string raw_zip(const std::vector<RawMember>& members, uint32_t at = 0) {
  std::string out, cd;
  for (const RawMember& m : members) {
    uint32_t offset = at + static_cast<uint32_t>(out.size());
    const std::string bytes = !m.compressed.empty() ? m.compressed : m.method == 8 ? deflated(m.data) : m.data;
    uint32_t crc = crc32(m.data), n = static_cast<uint32_t>(m.data.size()), c = static_cast<uint32_t>(bytes.size());
    const std::string& local_name = m.local_name.empty() ? m.name : m.local_name;
    const uint32_t known = m.descriptor ? 0 : 1;
    put32(out, 0x04034b50), put16(out, 20), put16(out, m.flags), put16(out, m.method), put16(out, 0x6000),
        put16(out, 0x5021), put32(out, crc * known), put32(out, c * known), put32(out, n * known),
        put16(out, uint16_t(local_name.size())), put16(out, uint16_t(m.local_extra.size()));
    out += local_name + m.local_extra + bytes;
    if (m.descriptor) put32(out, 0x08074b50), put32(out, crc), put32(out, c), put32(out, n);
    put32(cd, 0x02014b50), put16(cd, 20), put16(cd, 20), put16(cd, m.flags), put16(cd, m.method), put16(cd, 0x6000),
        put16(cd, 0x5021), put32(cd, crc), put32(cd, c), put32(cd, n), put16(cd, uint16_t(m.name.size())),
        put16(cd, uint16_t(m.extra.size())), put16(cd, 0), put16(cd, 0), put16(cd, m.internal), put32(cd, 0),
        put32(cd, offset);
    cd += m.name + m.extra;
  }
  uint32_t cd_off = at + static_cast<uint32_t>(out.size());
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
  EXPECT_EQ(a.internal_attributes, b.internal_attributes) << a.name;
}

uint16_t get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
uint32_t get32(const std::string& b, size_t at) { return get16(b, at) | (uint32_t(get16(b, at + 2)) << 16); }

// Every field of an entry's central and local records but those that follow from the compressed
// bytes (their size, the offsets) and, unless asked, the times, as one line per entry.
std::vector<std::string> record_fields(const fs::path& p, bool with_times) {
  const std::string b = files::read_file(p);
  const size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
  std::vector<std::string> out;
  if (eocd == std::string::npos) return out;
  size_t pos = get32(b, eocd + 16);
  for (uint16_t k = 0, n = get16(b, eocd + 10); k < n; ++k) {
    const size_t nl = get16(b, pos + 28), xl = get16(b, pos + 30), cl = get16(b, pos + 32);
    const size_t loc = get32(b, pos + 42), lnl = get16(b, loc + 26), lxl = get16(b, loc + 28);
    std::string line = b.substr(pos + 46, nl);
    auto field = [&](const char* what, uint64_t v) { line += std::string(" ") + what + "=" + std::to_string(v); };
    field("made_by", get16(b, pos + 4)), field("needed", get16(b, pos + 6)), field("flags", get16(b, pos + 8));
    field("method", get16(b, pos + 10)), field("crc", get32(b, pos + 16)), field("size", get32(b, pos + 24));
    field("internal", get16(b, pos + 36)), field("external", get32(b, pos + 38));
    field("local_needed", get16(b, loc + 4)), field("local_flags", get16(b, loc + 6));
    field("local_method", get16(b, loc + 8)), field("local_crc", get32(b, loc + 14)), field("local_size", get32(b, loc + 22));
    if (with_times) {
      field("time", get16(b, pos + 12)), field("date", get16(b, pos + 14));
      field("local_time", get16(b, loc + 10)), field("local_date", get16(b, loc + 12));
    }
    line += " local_name=" + b.substr(loc + 30, lnl) + " extra=" + b.substr(pos + 46 + nl, xl) +
            " local_extra=" + b.substr(loc + 30 + lnl, lxl) + " comment=" + b.substr(pos + 46 + nl + xl, cl);
    out.push_back(line);
    pos += 46 + nl + xl + cl;
  }
  return out;
}

std::string noise(size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string xml_text(size_t paragraphs) {
  std::string s = "<?xml version=\"1.0\"?><w:document><w:body>";
  for (size_t i = 0; i < paragraphs; ++i) s += "<w:p><w:r><w:t>段落 " + std::to_string(i * 7919 % 1000) + " text</w:t></w:r></w:p>";
  return s + "</w:body></w:document>";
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

TEST(ZipReader, ReadsByNameRegardlessOfCaseAndReportsMissingMembersApart) {
  fs::path p = testing::scratch_dir("zip-read") / "a.docx";
  write_new(p, {{"word/document.xml", "<doc/>"}, {"[Content_Types].xml", "<Types/>"}, {"Word/Other.xml", "<o/>"}});
  Reader r(p);
  EXPECT_EQ(r.names(), (std::vector<std::string>{"word/document.xml", "[Content_Types].xml", "Word/Other.xml"}));
  EXPECT_EQ(r.read("word/document.xml"), "<doc/>");
  EXPECT_EQ(r.read("Word/Document.XML"), "<doc/>");
  EXPECT_TRUE(r.has("Word/Other.xml"));
  EXPECT_TRUE(r.has("word/other.xml"));
  EXPECT_EQ(r.member_name("word/other.xml"), "Word/Other.xml");
  EXPECT_EQ(r.member_name("word/none.xml"), "word/none.xml");
  for (std::string_view missing : {std::string_view("word/documents.xml"), std::string_view("nope.xml"),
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

// Every '<' and '=' counts, wherever it stands among the bytes counted at once; bytes one bit
// away from them (';', '>', '|', '\xBC', '\xBD') do not.
TEST(ZipReader, MarkupCountsEveryTagAndAttribute) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const std::string& s : {std::string(), std::string("<"), std::string("a=\"1\""), std::string("<w:p w:a=\"1\"/>x"),
                               std::string("；<>=|\xBC\xBD<<<<<<<<=========;"), all + all + "<"}) {
    for (size_t from = 0; from < std::min<size_t>(s.size(), 9); ++from) {
      const std::string_view part = std::string_view(s).substr(from);
      EXPECT_EQ(markup_of(part), static_cast<uint64_t>(std::count(part.begin(), part.end(), '<') +
                                                       std::count(part.begin(), part.end(), '=')))
          << s << " " << from;
    }
  }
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
  EXPECT_THROW(Reader(p, Limits{1u << 20, 1u << 30}), Error) << "an XML part past the cap, read or not";
  EXPECT_EQ(Reader(p, Limits{8u << 20, 1u << 30}).read("word/document.xml").size(), big.size());  // at the cap

  // The total holds on the directory's sizes of the XML parts, when the package is opened: a part
  // read again counts once.
  Reader total(p, Limits{8u << 20, 12u << 20});
  EXPECT_EQ(total.read("word/document.xml").size(), big.size());
  EXPECT_EQ(total.read("word/document.xml").size(), big.size());
  try {
    Reader(p, Limits{8u << 20, 6u << 20});
    ADD_FAILURE() << "opened past the total";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("总大小"));
  }

  // The default caps hold on what is read into memory; a copy checks members it copies as they
  // are far past them (pictures are never held whole). A member that is no XML part counts in the
  // total once it is read; an XML part past the member cap is refused when the package is opened.
  const fs::path media = dir / "media.docx";
  const std::string part(kMaxTotalBytes / 2 - 4, '\0');  // two, with small.xml, at the total
  build(media, {plain("word/media/a.bin", part), plain("word/media/b.bin", part), plain("word/media/c.bin", part),
                plain("word/small.xml", "<a/>")});
  {
    Reader r(media);
    EXPECT_EQ(r.read("word/media/a.bin").size(), part.size());
    EXPECT_EQ(r.read("word/media/a.bin").size(), part.size());
    EXPECT_EQ(r.read("word/media/b.bin").size(), part.size());
    EXPECT_THROW(r.read("word/media/c.bin"), Error) << "past the total";
    copy_with_replacements(r, dir / "media-copy.docx", {});
  }
  EXPECT_EQ(Reader(dir / "media-copy.docx").names().size(), 4u);
  const fs::path big_part = dir / "big-part.docx";
  build(big_part, {plain("word/media/a.bin", "a"), plain("word/big.xml", std::string(kMaxMemberBytes + 1, ' '))});
  try {
    Reader r(big_part);
    ADD_FAILURE() << "opened past the cap";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("文件中的部件 word/big.xml 过大（解压后有 " + std::to_string((kMaxMemberBytes >> 20) + 1) +
                                    " MiB，上限为 " + std::to_string(kMaxMemberBytes >> 20) + " MiB"));
  }

  // Tags and attributes are capped over the XML parts one reader inflates, each part counted once
  // however often it is read, and pictures not at all; a copy that would pass the cap is not
  // written, one at it is.
  const fs::path marked = dir / "markup.docx";
  build(marked, {plain("a.xml", "<a b=\"1\"/>"), plain("b.xml", "<a><b/></a>"), plain("word/media/c.bin", "<<<<<")});
  {
    Reader r(marked, Limits{kMaxMemberBytes, kMaxTotalBytes, 4});
    r.read("a.xml");
    r.read("a.xml");
    r.read("word/media/c.bin");
    try {
      r.read("b.xml");
      ADD_FAILURE() << "read past the markup cap";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("的 XML 部件读到 b.xml 时已有 5 个标签与属性，超过本程序可处理的上限 4 个"));
    }
  }
  for (const uint64_t cap : {6u, 7u}) {
    // a.xml copied as it is (2), b.xml written anew (5).
    const fs::path out = dir / "markup-copy.docx";
    try {
      copy_with_replacements(Reader(marked, Limits{kMaxMemberBytes, kMaxTotalBytes, cap}), out,
                             {{"b.xml", "<a><b/><c/><d/></a>"}});
      EXPECT_EQ(cap, 7u) << "written past the cap";
    } catch (const Error& e) {
      EXPECT_EQ(cap, 6u) << e.what();
      EXPECT_THAT(e.what(), HasSubstr("副本的 XML 部件共有 7 个标签与属性，超过本程序读取文档时的上限 6 个"));
    }
    EXPECT_EQ(fs::exists(out), cap == 7u);
    fs::remove(out);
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

// A member's data are read whole and checked by libdeflate; data that overrun or are invalid go
// down the streaming path, whose errors are the ones users have always seen. Each case is read and
// copied, and both take one decision.
TEST(ZipReader, DamagedMembersGiveTheErrorsOfRecord) {
  const fs::path dir = testing::scratch_dir("zip-damage-table");
  const std::string doc = xml_text(3000);
  const std::string picture = noise(40000);
  const std::vector<RawMember> members = {{"word/document.xml", doc, 0, 8}, {"word/media/p.png", picture}};
  // Offsets in the bytes raw_zip writes: the local and the central record of member k.
  auto patch32 = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto both = [&](std::string& b, size_t k, size_t local_at, size_t central_at, uint32_t v) {
    size_t local = 0;
    for (size_t i = 0; i < k; ++i) local = b.find("PK\x03\x04", local + 4);
    patch32(b, local + local_at, v);
    patch32(b, central_record(b, k) + central_at, v);
  };
  const std::string good = raw_zip(members);
  const size_t doc_data = 30 + 17;
  const size_t pic_data = good.find("PK\x03\x04", 4) + 30 + 16;
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* member;
    const char* read_error;  // {} when the read gives the member's data anyway
    const char* copy_error;
  };
  const char* crc = "部件数据校验（CRC）不符，文件已损坏（CRC error）";
  const std::vector<Case> cases = {
      {"deflated-crc", [&](std::string& b) { both(b, 0, 14, 16, crc32(doc) ^ 1); }, "word/document.xml", crc, crc},
      {"stored-crc", [&](std::string& b) { b[pic_data + 100] ^= 0x40; }, "word/media/p.png", crc, crc},
      {"stream", [&](std::string& b) { b[doc_data] |= 0x06; }, "word/document.xml",
       "压缩数据损坏（Zlib error: data error）", "压缩数据损坏（Zlib error: data error）"},
      {"size-too-small", [&](std::string& b) { both(b, 0, 22, 24, static_cast<uint32_t>(doc.size() - 1)); },
       "word/document.xml", "size", "解压后超过目录记录的大小"},
      {"size-too-large", [&](std::string& b) { both(b, 0, 22, 24, static_cast<uint32_t>(doc.size() + 1)); },
       "word/document.xml", "解压后的大小与目录记录不符", "解压后的大小与目录记录不符"},
      {"stored-size-too-small", [&](std::string& b) { both(b, 1, 22, 24, static_cast<uint32_t>(picture.size() - 1)); },
       "word/media/p.png", "size", "解压后超过目录记录的大小"},
      {"stored-size-too-large", [&](std::string& b) { both(b, 1, 22, 24, static_cast<uint32_t>(picture.size() + 1)); },
       "word/media/p.png", "压缩包结构不一致，文件已损坏（Zip archive inconsistent）",
       "压缩包结构不一致，文件已损坏（Zip archive inconsistent）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    const fs::path p = dir / (std::string(c.name) + ".docx");
    write_bytes(p, bytes);
    const std::string shown = files::shown(p);
    const std::string member = c.member;
    Reader r(p);
    if (!c.read_error) {
      EXPECT_EQ(r.read(member), member == "word/document.xml" ? doc : picture);
    } else {
      const std::string expected =
          std::string(c.read_error) == "size"
              ? "文件中的部件 " + member + " 过大（解压后超过目录记录的大小，文件可能已损坏或是压缩炸弹）：" + shown
              : "无法读取 " + shown + " 中的部件 " + member + "（文件可能已损坏）：" + c.read_error;
      try {
        r.read(member);
        ADD_FAILURE() << "read damaged data";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
    }
    try {
      copy_with_replacements(r, dir / "out.docx", {});
      ADD_FAILURE() << "copied damaged data";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "文件 " + shown + " 中的部件 " + member + " 已损坏：" + c.copy_error);
    }
    EXPECT_FALSE(fs::exists(dir / "out.docx"));
  }
  // Undamaged, every member reads back and copies.
  const fs::path p = dir / "good.docx";
  write_bytes(p, good);
  Reader r(p);
  EXPECT_EQ(r.read("word/document.xml"), doc);
  EXPECT_EQ(r.read("word/media/p.png"), picture);
  copy_with_replacements(r, dir / "out.docx", {});
  EXPECT_EQ(Reader(dir / "out.docx").read("word/document.xml"), doc);
}

// A directory record whose size lies: claiming more than the data could ever inflate to, or more
// than the caps, it gets no buffer of that size; the caps and errors hold as before.
TEST(ZipReader, ASizeThatLiesIsRefusedUnderTheCaps) {
  const fs::path dir = testing::scratch_dir("zip-liar");
  const std::string doc = xml_text(200);
  std::string bytes = raw_zip({{"word/document.xml", doc, 0, 8}});
  const fs::path p = dir / "liar.docx";
  auto claim = [&](uint32_t size) {
    std::string b = bytes;
    for (size_t at : {size_t(22), central_record(b, 0) + 24})
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    write_bytes(p, b);
  };
  const std::string shown = files::shown(p);
  const std::string too_big = "文件中的部件 word/document.xml 过大（解压后有 24 MiB，上限为 1 MiB，可能是压缩炸弹）：" + shown;
  claim(24u << 20);  // far beyond what the compressed bytes can give, under the default cap
  try {
    Reader(p).read("word/document.xml");
    ADD_FAILURE() << "read a member whose size lies";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "无法读取 " + shown + " 中的部件 word/document.xml（文件可能已损坏）：解压后的大小与目录记录不符");
  }
  try {
    Reader(p, Limits{1u << 20, 1u << 30}).read("word/document.xml");
    ADD_FAILURE() << "read past the member cap";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), too_big);
  }
  try {
    Reader r(p);
    copy_with_replacements(r, dir / "out.docx", {});
    ADD_FAILURE() << "copied a member whose size lies";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "文件 " + shown + " 中的部件 word/document.xml 已损坏：解压后的大小与目录记录不符");
  }
  claim(static_cast<uint32_t>(doc.size()));
  EXPECT_EQ(Reader(p, Limits{1u << 20, doc.size() + 10}).read("word/document.xml"), doc);
  try {
    Reader(p, Limits{1u << 20, doc.size() - 1});
    ADD_FAILURE() << "opened past the total";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "文件 " + shown + " 解压后的总大小超过上限 1 MiB（可能是压缩炸弹）");
  }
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
    // The second directory record points at a local entry of its own name hidden in the first
    // member's data.
    const std::string hidden = raw_zip({{"b.xml", "first"}}).substr(0, 30 + 5 + 5);
    std::string b = raw_zip({{"a.xml", hidden}, {"b.xml", "first"}});
    put32_at(b, central_record(b, 1) + 42, 30 + 5);
    cases.push_back({"overlap", b, "重叠"});
  }
  {
    // A Unicode path field (with the checksum of the raw name) that names another member: other
    // readers go by the raw name, lookups here went by the field.
    RawMember shadow{"zz/x.xml", "<shadow/>"};
    const std::string target = "word/document.xml";
    std::string field = "\x75\x70" + std::string(1, char(5 + target.size())) + std::string("\0\x01", 2);
    const uint32_t c = crc32("zz/x.xml");
    for (int i = 0; i < 4; ++i) field += static_cast<char>((c >> (8 * i)) & 0xFF);
    field += target;
    shadow.extra = field;
    cases.push_back({"unicode-name", raw_zip({shadow, {"word/document.xml", "<real/>"}}), "Unicode 路径字段"});
  }
  {
    std::string b = raw_zip({{"a.xml", "data"}});
    patch16(b, 8, 12);  // bzip2 in the local header and the directory
    patch16(b, central_record(b, 0) + 10, 12);
    cases.push_back({"method", b, "压缩方式"});
  }
  cases.push_back({"encrypted", raw_zip({{"a.xml", "data", 0x0001}}), "加密"});
  {
    // An end record hidden in the archive comment of the real one: a whole second archive (which
    // readers that take the last end record read), a bare signature (on which they fail), and a
    // sham end record in the last member whose comment would hold the real one.
    const char* hidden = "注释里藏着另一条目录结束记录";
    const std::string real = raw_zip({{"word/document.xml", "<real/>"}, {"[Content_Types].xml", "<Types/>"}});
    auto with_comment = [&](const std::string& comment) {
      std::string b = real;
      patch16(b, b.size() - 2, static_cast<uint16_t>(comment.size()));
      return b + comment;
    };
    cases.push_back({"end record in the comment",
                     with_comment(raw_zip({{"word/document.xml", "<shadow/>"}}, static_cast<uint32_t>(real.size()))),
                     hidden});
    cases.push_back({"end signature in the comment", with_comment(std::string("PK\x05\x06", 4) + "注释"), hidden});
    std::string sham = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    std::string b = raw_zip({{"word/document.xml", "<real/>"}, {"[Content_Types].xml", "<Types/>"}, {"pad.bin", sham}});
    const size_t q = b.find(sham);
    patch16(b, q + 20, static_cast<uint16_t>(b.size() - q - 22));
    cases.push_back({"real end record in a sham one's comment", b, hidden});
  }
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
  EXPECT_EQ(out.archive_comment(), "archive comment");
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

// Data made in pieces reach the copy whole, whether gathered and deflated at once or deflated as
// they come past a few MiB; a stored member stays stored.
TEST(ZipCopy, ReplacementsInPiecesComeOutWhole) {
  fs::path dir = testing::scratch_dir("zip-pieces");
  fs::path src = dir / "src.docx";
  build(src, sample_members());
  const std::string big = xml_text(120000) + noise(1 << 20);  // past what is gathered whole
  ASSERT_GT(big.size(), 4u << 20);
  const struct {
    const char* member;
    std::string data;
    size_t piece;
  } cases[] = {
      {"word/document.xml", "<w:document>中文</w:document>", 1},
      {"word/document.xml", big, 65536},
      {"word/document.xml", big, 3 << 20},
      {"word/media/image1.png", big, 1 << 20},
      {"word/new.xml", big, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + std::to_string(c.data.size()) + " in pieces of " + std::to_string(c.piece));
    const fs::path dst = dir / "dst.docx";
    {
      Reader r(src, Limits{UINT64_MAX, UINT64_MAX});
      const std::string& data = c.data;
      const size_t piece = c.piece;
      copy_with_replacements(r, dst, {{c.member, "", [&](const std::function<void(std::string_view)>& put) {
                                         for (size_t at = 0; at < data.size(); at += piece)
                                           put(std::string_view(data).substr(at, piece));
                                       }}});
    }
    Reader out(dst, Limits{UINT64_MAX, UINT64_MAX});
    EXPECT_TRUE(out.read(c.member) == c.data);
    for (const EntryInfo& e : entries(dst)) {
      if (e.name == c.member) {
        EXPECT_EQ(e.method, std::string(c.member) == "word/media/image1.png" ? 0 : 8);
      }
    }
    auto t = process::run({"unzip", "-tq", dst.string()});
    EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
  }
}

// A copy is never one its source's reader would refuse: a part, or the parts in all, grown past
// the caps the source was read under fail the copy, which leaves nothing, with a message saying so.
TEST(ZipCopy, ACopyPastTheCapsItsSourcePassedIsNotWritten) {
  fs::path dir = testing::scratch_dir("zip-readback");
  fs::path src = dir / "src.docx", dst = dir / "dst.docx";
  build(src, {plain("word/document.xml", std::string(900, 'd')), plain("word/styles.xml", std::string(900, 's')),
              plain("word/media/a.png", std::string(5000, 'p'))});
  const struct {
    std::vector<Replacement> reps;
    const char* says;  // empty: written
  } cases[] = {
      {{{"word/document.xml", std::string(1000, 'x')}}, ""},
      {{{"word/document.xml", std::string(1001, 'x')}}, "word/document.xml 解压后将有"},
      {{{"word/document.xml", "", [](const std::function<void(std::string_view)>& put) {
           put(std::string(600, 'x'));
           put(std::string(401, 'x'));
         }}},
       "word/document.xml 解压后将有"},
      {{{"word/new.xml", std::string(1001, 'x')}}, "word/new.xml 解压后将有"},
      // A picture is not what the caps hold.
      {{{"word/media/b.png", std::string(5000, 'x')}}, ""},
      {{{"word/document.xml", std::string(1000, 'x')}, {"word/styles.xml", std::string(1000, 'x')}}, ""},
      {{{"word/document.xml", std::string(1000, 'x')}, {"word/styles.xml", std::string(1000, 'x')},
        {"word/new.rels", "x"}},
       "XML 部件解压后共有"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    fs::remove(dst);
    Reader r(src, Limits{1000, 2000});
    if (!*c.says) {
      copy_with_replacements(r, dst, c.reps);
      EXPECT_TRUE(fs::exists(dst));
      continue;
    }
    try {
      copy_with_replacements(r, dst, c.reps);
      ADD_FAILURE() << "written";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.says));
      EXPECT_THAT(e.what(), HasSubstr("本程序将无法再读取这份副本，因此未写出"));
    }
    EXPECT_EQ(listing(dir), (std::set<std::string>{"src.docx"}));
  }
}

// Part names compare regardless of case: a replacement in another spelling replaces the member
// under the member's own name, and a copy never holds two spellings of one name.
TEST(ZipCopy, ANameInAnotherCaseIsTheSamePart) {
  fs::path dir = testing::scratch_dir("zip-case");
  fs::path src = dir / "src.docx", dst = dir / "dst.docx";
  build(src, sample_members());
  {
    Reader r(src);
    copy_with_replacements(r, dst, {{"Word/Document.XML", "<new/>"}, {"WORD/COMMENTS.XML", "<c1/>"},
                                    {"word/comments.xml", "<c2/>"}});
  }
  auto a = entries(src), b = entries(dst);
  ASSERT_EQ(b.size(), a.size() + 1);
  EXPECT_EQ(b[1].name, "word/document.xml");
  EXPECT_EQ(b.back().name, "WORD/COMMENTS.XML") << "the first spelling of a new part";
  Reader out(dst);
  EXPECT_EQ(out.read("word/document.xml"), "<new/>");
  EXPECT_EQ(out.read("word/comments.xml"), "<c2/>") << "the later data of one part win";

  // An alias whose target differs from the member in case stands for that member.
  fs::path moved = dir / "moved.docx", moved_out = dir / "moved-out.docx";
  write_new(moved, {{"[Content_Types].xml", "<Types/>"}, {"word/main.xml", "<m/>"}, {"word/_rels/main.xml.rels", "<r/>"}});
  {
    Reader r(moved);
    r.alias("word/document.xml", "word/Main.xml");
    r.alias("word/_rels/document.xml.rels", "word/_rels/Main.xml.rels");
    EXPECT_EQ(r.read("Word/Document.xml"), "<m/>");
    EXPECT_EQ(r.member_name("word/_rels/document.xml.rels"), "word/_rels/main.xml.rels");
    copy_with_replacements(r, moved_out, {{"word/_rels/document.xml.rels", "<r2/>"}, {"word/document.xml", "<m2/>"}});
  }
  Reader r(moved_out);
  EXPECT_EQ(r.names(), (std::vector<std::string>{"[Content_Types].xml", "word/main.xml", "word/_rels/main.xml.rels"}));
  EXPECT_EQ(r.read("word/main.xml"), "<m2/>");
  EXPECT_EQ(r.read("word/_rels/main.xml.rels"), "<r2/>");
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
  // A new file's mode, as for any file the user's programs create.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(p).permissions()), 0666 & ~mask);

  fs::path empty = dir / "empty.zip";
  write_new(empty, {});
  EXPECT_TRUE(Reader(empty).names().empty());
  EXPECT_EQ(listing(dir), (std::set<std::string>{"new.xlsx", "empty.zip"}));
}

// The members we deflate ourselves get the records libzip's own deflating at our level writes:
// version needed, flags (the "fast" option), method, attributes, names and their UTF-8 flag.
TEST(ZipWrite, DeflatedMembersGetTheRecordsLibzipWrites) {
  const fs::path dir = testing::scratch_dir("zip-records");
  const std::vector<Replacement> members = {{"[Content_Types].xml", "<Types/>"},
                                            {"word/document.xml", xml_text(5000)},
                                            {"word/media/noise.bin", noise(70000)},
                                            {"empty.xml", ""},
                                            {"word/中文 名.xml", "<a>中文</a>"},
                                            {"customXml/", ""}};
  const fs::path ours = dir / "ours.docx", theirs = dir / "theirs.docx";
  write_new(ours, members);
  {
    int err = 0;
    zip_t* za = zip_open(theirs.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(za);
    for (const Replacement& m : members) {
      zip_int64_t idx = zip_file_add(za, m.name.c_str(), zip_source_buffer(za, m.data.data(), m.data.size(), 0),
                                     ZIP_FL_ENC_GUESS);
      ASSERT_GE(idx, 0);
      ASSERT_EQ(zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, 1), 0);
    }
    ASSERT_EQ(zip_close(za), 0);
  }
  EXPECT_EQ(record_fields(ours, false), record_fields(theirs, false));
  Reader r(ours);
  for (const Replacement& m : members) EXPECT_TRUE(r.read(m.name) == m.data) << m.name;
  for (const EntryInfo& e : entries(ours)) EXPECT_EQ(e.method, 8) << e.name;

  // Replaced members too, whatever level their source used; their time and attributes stay.
  const fs::path src = dir / "src.docx", dst = dir / "dst.docx";
  build(src, sample_members());
  {
    Reader s(src);
    copy_with_replacements(s, dst, {{"word/document.xml", xml_text(100)}, {"[Content_Types].xml", "<Types a=\"1\"/>"}});
  }
  auto a = entries(src), b = entries(dst);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(b[i].method, 8);
    EXPECT_EQ(b[i].flags & 0x0006, 0x0004) << "level 1, as libzip writes it: " << b[i].name;
    EXPECT_EQ(a[i].dos_time, b[i].dos_time);
    EXPECT_EQ(a[i].external_attributes, b[i].external_attributes);
    EXPECT_EQ(a[i].comment, b[i].comment);
  }
  EXPECT_EQ(Reader(dst).read("word/document.xml"), xml_text(100));
}

// What we write opens in other readers: unzip's test and Python's zipfile give back every byte.
TEST(ZipWrite, OtherReadersAcceptWhatWeWrite) {
  const fs::path dir = testing::scratch_dir("zip-others");
  const std::vector<Replacement> members = {{"word/document.xml", xml_text(40000)},
                                            {"word/media/noise.bin", noise(300000)},
                                            {"empty.xml", ""},
                                            {"word/中文.xml", "<a>中文</a>"},
                                            {"one.txt", "x"}};
  const fs::path fresh = dir / "fresh.docx", src = dir / "src.docx", copy = dir / "copy.docx";
  write_new(fresh, members);
  build(src, sample_members());
  {
    Reader r(src);
    copy_with_replacements(r, copy, members);
  }
  for (const fs::path& p : {fresh, copy}) {
    SCOPED_TRACE(p.filename().string());
    auto t = process::run({"unzip", "-tq", p.string()});
    EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
    auto py = process::run({"/usr/bin/python3", "-c",
                            "import sys, zipfile, zlib\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "assert z.testzip() is None\n"
                            "for i in z.infolist():\n"
                            "    d = z.read(i)\n"
                            "    print(i.filename, i.compress_type, len(d), '%08x' % zlib.crc32(d))\n",
                            p.string()});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    std::string expected;
    Reader r(p);
    for (const EntryInfo& e : entries(p)) {
      const std::string data = r.read(e.name);
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08x", crc32(data));
      expected += e.name + " " + std::to_string(e.method) + " " + std::to_string(data.size()) + " " + crc + "\n";
    }
    EXPECT_EQ(py.out, expected);
  }
  Reader r(fresh);
  for (const Replacement& m : members) EXPECT_TRUE(r.read(m.name) == m.data) << m.name;
}

// More members than the end record can count get the ZIP64 end record, as other readers expect.
TEST(ZipWrite, ManyMembersGetTheZip64EndRecord) {
  const fs::path p = testing::scratch_dir("zip-many") / "many.docx";
  std::vector<Replacement> members;
  for (int i = 0; i < 70000; ++i) members.push_back({"m/" + std::to_string(i) + ".txt", std::to_string(i % 97)});
  write_new(p, members);
  const std::string bytes = files::read_file(p);
  EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
  EXPECT_NE(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos);
  Reader r(p);
  EXPECT_EQ(r.names().size(), 70000u);
  EXPECT_EQ(r.read("m/69999.txt"), std::to_string(69999 % 97));
  auto py = process::run({"/usr/bin/python3", "-c",
                          "import sys, zipfile\n"
                          "z = zipfile.ZipFile(sys.argv[1])\n"
                          "print(len(z.infolist()), z.read('m/65536.txt').decode())\n",
                          p.string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  EXPECT_EQ(py.out, "70000 " + std::to_string(65536 % 97) + "\n");
}

// A stored member copied unchanged keeps its bytes and its record, the text flag of its internal
// attributes and its general-purpose flags included; replaced, it is still stored.
TEST(ZipCopy, StoredMembersStayStoredWithTheirRecords) {
  const fs::path dir = testing::scratch_dir("zip-stored");
  const fs::path src = dir / "src.docx", dst = dir / "dst.docx";
  const std::string picture = noise(100000), text(20000, 't');
  write_bytes(src, raw_zip({{"word/media/a.png", picture},
                            {"notes.txt", text, 0, 0, 1},
                            {"word/中文.bin", picture.substr(0, 999), 0x800},
                            {"word/document.xml", xml_text(100), 0, 8},
                            {"replaced.bin", text}}));
  {
    Reader r(src);
    copy_with_replacements(r, dst, {{"replaced.bin", "new stored data"}});
  }
  auto a = entries(src), b = entries(dst);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i + 1 < a.size(); ++i) {
    expect_same_record(a[i], b[i]);
    EXPECT_EQ(a[i].flags, b[i].flags) << a[i].name;
    EXPECT_TRUE(raw_compressed(src, a[i].name) == raw_compressed(dst, a[i].name)) << a[i].name;
  }
  EXPECT_EQ(b[1].internal_attributes & 1, 1);
  EXPECT_EQ(b.back().method, 0);
  EXPECT_EQ(raw_compressed(dst, "replaced.bin"), "new stored data");
  const std::vector<std::string> fields = record_fields(dst, true);
  ASSERT_EQ(fields.size(), a.size());
  EXPECT_THAT(fields[0], HasSubstr(" needed=10 ")) << "version 1.0 for stored data, as libzip writes it";
  Reader out(dst);
  EXPECT_TRUE(out.read("word/media/a.png") == picture);
  EXPECT_EQ(out.read("notes.txt"), text);
  auto t = process::run({"unzip", "-tq", dst.string()});
  EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
}

// ---- what the reader decides itself ---------------------------------------------------------

// How a deflated member's stream ends decides the error: bytes after its end are ignored, a
// stream cut short gives what it had (and so a CRC error), an invalid one a data error; a member
// recorded without any compressed bytes but with a size is refused.
TEST(ZipReader, DeflateStreamsEndAsTheirBytesSay) {
  const fs::path dir = testing::scratch_dir("zip-streams");
  const std::string doc = xml_text(2000);
  const std::string crc = "部件数据校验（CRC）不符，文件已损坏（CRC error）";
  const std::string bad = "压缩数据损坏（Zlib error: data error）";
  struct Case {
    const char* name;
    std::string compressed;
    std::string data;           // what the directory records (size and CRC)
    const char* read_error;     // nullptr: reads as `reads`
    std::string reads;
    const char* copy_error;     // nullptr: copies
  };
  const std::string whole = deflated(doc);
  const std::vector<Case> cases = {
      {"garbage-after-the-end", whole + "trailing garbage", doc, nullptr, doc, nullptr},
      {"cut-short", whole.substr(0, whole.size() - 3), doc, crc.c_str(), {}, crc.c_str()},
      // a literal, then a match reaching before the start of the data
      {"distance-too-far", std::string("\x4b\x04\x42\x00", 4), "aaaa", bad.c_str(), {}, bad.c_str()},
      // a literal, then the fixed code 286, which no stream may use
      {"invalid-code", std::string("\x4b\x1c\x03", 3), "aa", bad.c_str(), {}, bad.c_str()},
      {"stored-block-lengths", std::string("\x01\x02\x00\x00\x00" "ab", 7), "ab", bad.c_str(), {}, bad.c_str()},
      {"stored-block-cut-short", std::string("\x01\x05\x00\xfa\xff" "ab", 7), "abcde", crc.c_str(), {}, crc.c_str()},
      {"no-bytes", std::string(), "hello", "解压后的大小与目录记录不符", "", "解压后的大小与目录记录不符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawMember m{"word/document.xml", c.data, 0, 8};
    m.compressed = c.compressed;
    std::string bytes = raw_zip({m});
    if (c.compressed.empty()) {
      // A deflated member without bytes: made as an empty stored one, then its records changed.
      bytes = raw_zip({{"word/document.xml", ""}});
      const size_t cd = central_record(bytes, 0);
      for (size_t at : {size_t(8), cd + 10}) bytes[at] = 8;
      for (size_t at : {size_t(14), cd + 16}) put32_at(bytes, at, crc32(c.data));
      for (size_t at : {size_t(22), cd + 24}) put32_at(bytes, at, static_cast<uint32_t>(c.data.size()));
    }
    const fs::path p = dir / (std::string(c.name) + ".docx");
    write_bytes(p, bytes);
    const std::string shown = files::shown(p);
    Reader r(p);
    if (!c.read_error) {
      EXPECT_EQ(r.read("word/document.xml"), c.reads);
    } else {
      try {
        r.read("word/document.xml");
        ADD_FAILURE() << "read damaged data";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "无法读取 " + shown + " 中的部件 word/document.xml（文件可能已损坏）：" + c.read_error);
      }
    }
    const fs::path out = dir / "out.docx";
    fs::remove(out);
    if (!c.copy_error) {
      copy_with_replacements(r, out, {});
      EXPECT_EQ(Reader(out).read("word/document.xml"), c.reads);
    } else {
      try {
        copy_with_replacements(r, out, {});
        ADD_FAILURE() << "copied damaged data";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "文件 " + shown + " 中的部件 word/document.xml 已损坏：" + c.copy_error);
      }
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

// A local header that disagrees with the directory on what the member is (its name, method,
// encryption, sizes or CRC) is refused, as Python's zipfile and LibreOffice refuse it; the version
// it asks for changes nothing, and the copy writes the directory's record.
TEST(ZipReader, LocalHeadersThatDisagreeWithTheDirectory) {
  const fs::path dir = testing::scratch_dir("zip-local");
  const std::string doc = xml_text(500);
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    bool refused;
  };
  auto local_field16 = [](size_t at, uint16_t v) {
    return [=](std::string& b) { b[at] = static_cast<char>(v & 0xFF), b[at + 1] = static_cast<char>(v >> 8); };
  };
  const std::vector<Case> cases = {
      {"other-name", [](std::string& b) { b[30 + 5] = 'X'; }, true},
      {"sizes-and-crc", [](std::string& b) { put32_at(b, 14, 1), put32_at(b, 18, 2), put32_at(b, 22, 3); }, true},
      {"one-size", [&](std::string& b) { put32_at(b, 22, static_cast<uint32_t>(doc.size() + 1)); }, true},
      {"method", local_field16(8, 0), true},
      {"encrypted", local_field16(6, 1), true},
      {"longer-name", [](std::string&) {}, true},
      {"version", local_field16(4, 63), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawMember m{"word/document.xml", doc, 0, 8};
    if (std::string(c.name) == "longer-name") m.local_name = "word/document.xml.local";
    std::string bytes = raw_zip({m, {"word/a.xml", "<a/>"}});
    c.damage(bytes);
    const fs::path p = dir / (std::string(c.name) + ".docx"), out = dir / "out.docx";
    write_bytes(p, bytes);
    if (c.refused) {
      try {
        Reader r(p);
        ADD_FAILURE() << "opened";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "文件 " + files::shown(p) +
                                             " 是损坏的 Word 文档（压缩包）：部件 word/document.xml 的本地记录与目录记录不一致");
      }
      continue;
    }
    Reader r(p);
    EXPECT_EQ(r.read("word/document.xml"), doc);
    copy_with_replacements(r, out, {});
    const std::vector<std::string> fields = record_fields(out, false);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_THAT(fields[0], HasSubstr("local_needed=20 "));
    EXPECT_EQ(Reader(out).read("word/document.xml"), doc);
  }
}

// Names without the UTF-8 flag: bytes that are UTF-8 are taken as such, others as CP437 and shown
// converted; a copy keeps the bytes. The flag on bytes that are not UTF-8 is damage; a NUL in a
// name reads as a blank.
TEST(ZipReader, NamesFollowTheirEncoding) {
  const fs::path dir = testing::scratch_dir("zip-names");
  const fs::path out = dir / "out.docx";
  {
    const fs::path p = dir / "cp437.docx";
    write_bytes(p, raw_zip({{"word/document.xml", "<w:document/>"}, {"caf\x82 \x84.xml", "<a/>"}}));
    Reader r(p);
    EXPECT_EQ(r.names(), (std::vector<std::string>{"word/document.xml", "café ä.xml"}));
    EXPECT_TRUE(r.has("café ä.xml"));
    EXPECT_FALSE(r.has("caf\x82 \x84.xml"));
    EXPECT_EQ(r.read("café ä.xml"), "<a/>");
    copy_with_replacements(r, out, {});
    const std::vector<EntryInfo> e = entries(out);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].name, "caf\x82 \x84.xml");
    EXPECT_EQ(e[1].flags & 0x0800, 0);
  }
  {
    const fs::path p = dir / "utf8-unflagged.docx";
    write_bytes(p, raw_zip({{"word/document.xml", "<w:document/>"}, {"word/图片.png", "png"}}));
    Reader r(p);
    EXPECT_EQ(r.read("word/图片.png"), "png");
    // Kept as bytes without the flag, such a name cannot be written again.
    try {
      copy_with_replacements(r, out, {});
      ADD_FAILURE() << "copied";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()),
                "无法写入 " + files::shown(out) + "：无法添加部件 word/图片.png（压缩包处理失败（Invalid argument））");
    }
  }
  {
    const fs::path p = dir / "flagged-not-utf8.docx";
    write_bytes(p, raw_zip({{"word/document.xml", "<w:document/>"}, {"bad\xff.xml", "x", 0x0800}}));
    try {
      Reader r(p);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "无法打开 " + files::shown(p) +
                                           "：不是有效的 .docx（ZIP）文件（压缩包结构不一致，文件已损坏（Zip archive inconsistent））");
    }
  }
  {
    const fs::path p = dir / "nul.docx";
    write_bytes(p, raw_zip({{"word/document.xml", "<w:document/>"}, {std::string("a\0b.xml", 7), "x"}}));
    Reader r(p);
    EXPECT_EQ(r.names()[1], "a b.xml");
    EXPECT_EQ(r.read("a b.xml"), "x");
    EXPECT_FALSE(r.has(std::string("a\0b.xml", 7)));
  }
}

// Damage to the directory and its end record, each with the error of record.
TEST(ZipReader, DamagedDirectoriesGiveTheOpenErrorsOfRecord) {
  const fs::path dir = testing::scratch_dir("zip-directory");
  const std::string good = raw_zip({{"word/document.xml", xml_text(50), 0, 8}, {"a.png", std::string(300, 'p')}});
  const size_t eocd = good.size() - 22, cd = get32(good, eocd + 16);
  const std::string nozip = "不是 ZIP 压缩包（Not a zip archive）";
  const std::string incons = "压缩包结构不一致，文件已损坏（Zip archive inconsistent）";
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    std::string reason;  // empty: opens
  };
  const std::vector<Case> cases = {
      {"directory-offset-early", [&](std::string& b) { put32_at(b, eocd + 16, static_cast<uint32_t>(cd - 1)); }, nozip},
      {"directory-offset-late", [&](std::string& b) { put32_at(b, eocd + 16, static_cast<uint32_t>(cd + 1)); }, incons},
      {"directory-size-short", [&](std::string& b) { put32_at(b, eocd + 12, get32(b, eocd + 12) - 1); }, incons},
      {"directory-size-long", [&](std::string& b) { put32_at(b, eocd + 12, get32(b, eocd + 12) + 1); }, incons},
      {"count-short", [&](std::string& b) { b[eocd + 8] = b[eocd + 10] = 1; }, incons},
      {"count-long", [&](std::string& b) { b[eocd + 8] = b[eocd + 10] = 3; }, incons},
      {"counts-differ", [&](std::string& b) { b[eocd + 8] = 1; }, nozip},
      {"second-disk", [&](std::string& b) { b[eocd + 4] = 1; }, "分卷压缩包不受支持（Multi-disk zip archives not supported）"},
      {"comment-longer-than-the-file", [&](std::string& b) { b[eocd + 20] = 5; }, incons},
      {"directory-cut", [&](std::string& b) { b.resize(cd + 50); }, nozip},
      {"end-record-cut", [&](std::string& b) { b.resize(b.size() - 5); }, nozip},
      {"record-signature", [&](std::string& b) { b[cd] ^= 1; }, nozip},
      {"extra-field-past-its-record", [&](std::string& b) { b[cd + 30] = 7; }, incons},
      {"data-prepended", [&](std::string& b) { b.insert(0, 500, '\0'); }, "压缩包前面还有其他数据（可能是几个压缩包前后相接），无法确定哪一个是文档"},
      // Two archives one after the other: Python's zipfile and LibreOffice read the second.
      {"archives-concatenated", [&](std::string& b) { b = good + b; }, "压缩包前面还有其他数据（可能是几个压缩包前后相接），无法确定哪一个是文档"},
      {"data-appended", [&](std::string& b) { b += "trailing bytes"; }, {}},
      {"zip64-sizes-without-their-field", [&](std::string& b) { put32_at(b, cd + 24, 0xFFFFFFFF); }, incons},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    const fs::path p = dir / (std::string(c.name) + ".docx");
    write_bytes(p, bytes);
    const std::string prefix = "无法打开 " + files::shown(p) + "：";
    try {
      Reader r(p);
      EXPECT_TRUE(c.reason.empty()) << "opened";
      if (c.reason.empty()) {
        EXPECT_EQ(r.read("a.png"), std::string(300, 'p'));
      }
    } catch (const Error& e) {
      const std::string expected = prefix + "不是有效的 .docx（ZIP）文件（" + c.reason + "）";
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

// ZIP64 records as another writer makes them (every member forced to ZIP64) read as usual.
TEST(ZipReader, ReadsZip64ArchivesOfOtherWriters) {
  const fs::path dir = testing::scratch_dir("zip-zip64");
  const fs::path p = dir / "z64.docx", out = dir / "out.docx";
  const std::string doc = xml_text(3000);
  write_bytes(dir / "doc.xml", doc);
  auto py = process::run({"/usr/bin/python3", "-c",
                          "import sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          "    for name, data in (('word/document.xml', open(sys.argv[2], 'rb').read()), ('a.txt', b'x' * 70000)):\n"
                          "        with z.open(name, 'w', force_zip64=True) as f:\n"
                          "            f.write(data)\n",
                          p.string(), (dir / "doc.xml").string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  Reader r(p);
  EXPECT_EQ(r.names(), (std::vector<std::string>{"word/document.xml", "a.txt"}));
  EXPECT_EQ(r.read("word/document.xml"), doc);
  EXPECT_EQ(r.read("a.txt"), std::string(70000, 'x'));
  // The copy needs no ZIP64 records and writes none.
  copy_with_replacements(r, out, {});
  const std::vector<std::string> fields = record_fields(out, false);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_THAT(fields[0], HasSubstr(" extra= local_extra= "));
  EXPECT_EQ(Reader(out).read("word/document.xml"), doc);
  auto t = process::run({"unzip", "-tq", out.string()});
  EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
}

// A member written with a data descriptor copies without one (its sizes and CRC in the local
// header, the flag cleared); extra fields other than the ones the records are
// made from are copied, local and central apart; an archive comment that is not UTF-8 is refused.
TEST(ZipCopy, DescriptorsExtraFieldsAndComments) {
  const fs::path dir = testing::scratch_dir("zip-extras");
  const fs::path p = dir / "in.docx", out = dir / "out.docx";
  const std::string doc = xml_text(300);
  const std::string time_field = std::string("\x55\x54\x05\x00\x01" "abcd", 9);
  const std::string zip64_field = std::string("\x01\x00\x00\x00", 4);
  RawMember described{"word/document.xml", doc, 0x0008, 8};
  described.descriptor = true;
  RawMember fields{"word/a.xml", "<a/>", 0, 8};
  fields.extra = time_field + zip64_field;
  fields.local_extra = zip64_field + std::string("\x0a\x00\x04\x00" "ntfs", 8) + time_field;
  write_bytes(p, raw_zip({described, fields}));
  {
    Reader r(p);
    EXPECT_EQ(r.read("word/document.xml"), doc);
    copy_with_replacements(r, out, {});
  }
  const std::vector<std::string> records = record_fields(out, false);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_THAT(records[0], HasSubstr(" flags=0 "));
  EXPECT_THAT(records[0], HasSubstr("local_crc=" + std::to_string(crc32(doc)) + " local_size=" + std::to_string(doc.size())));
  // A local field that is also central comes in the central record's order, before the others.
  const std::string ntfs_field = std::string("\x0a\x00\x04\x00" "ntfs", 8);
  EXPECT_THAT(records[1], HasSubstr(" extra=" + time_field + " local_extra=" + time_field + ntfs_field + " comment="));
  EXPECT_EQ(files::read_file(out).find(std::string("PK\x07\x08", 4)), std::string::npos);
  EXPECT_EQ(raw_compressed(out, "word/document.xml"), raw_compressed(p, "word/document.xml"));
  EXPECT_EQ(Reader(out).read("word/a.xml"), "<a/>");

  // An archive comment in GBK is dropped by the copy (it cannot be told from damage), a UTF-8 one
  // kept; members whose attributes make unzip create a symbolic link, a device or a folder are
  // written as plain files.
  const std::string gbk = "\xd6\xd0\xce\xc4\xd7\xa2\xca\xcd";  // 中文注释
  for (const std::string& comment : {gbk, std::string("中文注释")}) {
    SCOPED_TRACE(comment == gbk ? "gbk" : "utf-8");
    std::string commented = raw_zip({{"word/document.xml", doc}, {"word/link.xml", "<a/>"}, {"word/f/", ""},
                                     {"word/dev.xml", "<d/>"}});
    put32_at(commented, central_record(commented, 1) + 38, 0120777u << 16);
    put32_at(commented, central_record(commented, 2) + 38, (040755u << 16) | 0x10);
    put32_at(commented, central_record(commented, 3) + 38, 0020644u << 16);
    commented[commented.size() - 2] = static_cast<char>(comment.size());
    commented += comment;
    write_bytes(p, commented);
    fs::remove(out);
    copy_with_replacements(Reader(p), out, {});
    EXPECT_EQ(Reader(out).archive_comment(), comment == gbk ? "" : comment);
    const std::vector<EntryInfo> e = entries(out);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[1].external_attributes, 0100644u << 16);
    EXPECT_EQ(e[2].external_attributes, (040755u << 16) | 0x10);
    EXPECT_EQ(e[3].external_attributes, 0100644u << 16);
  }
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
