#pragma once
// The records of a ZIP archive as bytes: the failures of record, little-endian fields, extra
// fields, entry records (central and local) read and written, and the end records.
// Internal to the container code (src/base/zip_*.cpp).
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "base/zip.hpp"
#include "base/zip_names.hpp"

namespace dorvane::zip::detail {

namespace fs = std::filesystem;

constexpr uint32_t kMax32 = 0xFFFFFFFFu;

inline std::string shown(const fs::path& p) { return files::shown(p); }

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
  kConcatenated = 33,  // ours (from here on): no English words of record
  kHiddenEnd = 34,
};

struct Failure {
  int code = kOk;
  int sys = 0;  // errno for the system kinds, the inflater's status for kZlib
  explicit operator bool() const { return code != kOk; }
};

constexpr int kDataError = -3;  // zlib's Z_DATA_ERROR, as the inflater's status of a kZlib failure

// The reason in Chinese with the English words in brackets; system errors in our words.
std::string reason_text(Failure f);
std::string code_text(int code);

// ---- bytes -----------------------------------------------------------------------------------------

inline uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }
inline const unsigned char* ubytes(const std::string& s, size_t at = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

void put16(std::string& o, uint16_t v);
void put32(std::string& o, uint32_t v);
void put64(std::string& o, uint64_t v);

// Exactly n bytes at off; false on a short read (errno 0) or an error (errno set).
bool read_at(int fd, uint64_t off, size_t n, std::string& out);
// The failure of a read_at that returned false.
Failure read_failure();

uint32_t crc_of(std::string_view s);

// ---- extra fields ----------------------------------------------------------------------------------

struct Field {
  uint16_t id = 0;
  std::string data;
  bool local = false, central = false;
};

// Up to three zero bytes of padding after the last field are tolerated (aligning tools write them).
bool parse_fields(std::string_view raw, bool local, std::vector<Field>& out);
// Drops the fields the records are built from, not copied: ZIP64 sizes, the Unicode path and
// comment, and the AES header.
void drop_internal(std::vector<Field>& fields);

// ---- entry records, as read --------------------------------------------------------------------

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
  bool take(size_t n, std::string& out, Failure& f, int short_code);
};

// Reads one record at the cursor. Returns its size, or -1 with the failure.
int64_t read_record(Cursor& c, bool local, Record& r, Failure& f);

// DOS date and time through the local time zone.
time_t dos_to_time(uint16_t dtime, uint16_t ddate);
void time_to_dos(time_t t, uint16_t& dtime, uint16_t& ddate);

// ---- entry records, as written -------------------------------------------------------------------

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
  uint64_t markup = 0;  // of new data (zip::markup_of), for the copy's check
};

bool needs_zip64(const OutEntry& e, bool central);
// The version needed to extract, from the sizes, the method and whether it is a folder.
uint16_t version_needed(const OutEntry& e);
// One local header or central record. The UTF-8 flag follows the name and comment; a UTF-8 name
// beside a comment that is not gets a Unicode path field instead (and likewise for the comment).
std::string record_bytes(OutEntry& e, bool central);
// The end of the archive: the ZIP64 end record and locator where a record needed ZIP64, the
// directory starts past 4 GiB or there are more than 65535 members; then the end record.
std::string end_records(uint64_t count, uint64_t cd_at, uint64_t cd_size, bool zip64, const std::string& comment);

}  // namespace dorvane::zip::detail
