#pragma once
// ZIP packages. The container code (records, directory, ZIP64) is our own over POSIX file I/O;
// members are inflated and deflated by libdeflate. It lives in zip_reader.cpp, zip_writer.cpp,
// zip_records.* (entry and end records, the failures of record) and zip_names.* (name encoding). Members are capped in their inflated size (and
// the reader in its total) so a zip bomb gives a clear error instead of exhausting memory.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::zip {

// What a reader inflates into memory is the XML the tools parse: the largest part of the real
// theses and templates we know is 1.5 MB, the copy the fixer makes of 100 000 paragraphs of body
// prose has a main part of 61 MiB and 30 MiB of comments. A part past 96 MiB, or parts past 128 MiB
// in all, is refused before it is inflated rather than parsed for many seconds into gigabytes.
// The total is the directory's sum over the XML parts (.xml, .rels), refused when the package is
// opened, plus every other member the first time it is read; reading a part again costs nothing.
inline constexpr uint64_t kMaxMemberBytes = 96ull << 20;   // one inflated member
inline constexpr uint64_t kMaxTotalBytes = 128ull << 20;    // everything one reader inflates
// A parsed tree costs its nodes, not its bytes: an element 64 bytes, an attribute 40, however short
// its text. The tags and attributes (each '<' and '=') of the XML parts one reader inflates, each
// part counted once, are capped so that no shape of markup makes a tree past what the caps above
// allowed before they were raised (32 MiB a part): 8 million empty elements parse into 0.5 GB and
// take the fixer 7 s, as a part of them at that cap did; the fixer's copy of 100 000 paragraphs of
// body prose has 5.4 million.
inline constexpr uint64_t kMaxMarkup = 8'000'000;
// What a copy inflates to check the members it copies as they are (pictures, never held whole).
inline constexpr uint64_t kMaxCopiedBytes = 1ull << 30;

struct Limits {
  uint64_t max_member = kMaxMemberBytes;
  uint64_t max_total = kMaxTotalBytes;
  uint64_t max_markup = kMaxMarkup;
};

// The tags and attributes of XML text as kMaxMarkup counts them: its '<' and '=' characters.
uint64_t markup_of(std::string_view xml);

struct Replacement;
struct Archive;
class Reader;
void copy_with_replacements(const Reader& src, const std::filesystem::path& dst,
                            const std::vector<Replacement>& replacements);
std::string raw_compressed(const std::filesystem::path& path, std::string_view name);

class Reader {
 public:
  // Throws dorvane::Error ("无法打开文件 …：不是有效的 ZIP 压缩包" etc.) naming the file. Only a
  // regular file is opened; a package with two members of one name (ASCII case ignored), entries
  // whose data overlap, a method other than stored/deflated or an encrypted member is refused
  // as damaged.
  explicit Reader(const std::filesystem::path& path, Limits limits = {});
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  const std::filesystem::path& path() const { return path_; }
  std::vector<std::string> names() const;  // central-directory order
  // Names compare regardless of ASCII case, as part names of a package do (and as two members
  // whose names differ only so are refused): "word/Document.xml" answers to "word/document.xml".
  bool has(std::string_view name) const;
  // Throws dorvane::MissingMember when absent, dorvane::Error when over the limits or unreadable.
  // The constructor already refuses XML parts over the total cap.
  std::string read(std::string_view name) const;
  std::optional<std::string> read_if_exists(std::string_view name) const;
  // Makes member `member` answer to `name` too: has() and read() find it under `name`, and a
  // replacement named `name` replaces it in a copy (or, when there is no such member, is written
  // as a new one called `member`). A member really called `name` is then hidden from lookups and
  // copied as it is. For a package whose parts are not where every reader looks for them.
  void alias(const std::string& name, const std::string& member);
  // The member a name stands for, as stored: the member's own spelling, else its alias target,
  // else the name itself.
  std::string member_name(std::string_view name) const;
  void close();
  bool is_open() const;
  std::string archive_comment() const;  // its bytes as stored; empty when closed

 private:
  friend void copy_with_replacements(const Reader&, const std::filesystem::path&, const std::vector<Replacement>&);
  friend std::string raw_compressed(const std::filesystem::path&, std::string_view);

  std::filesystem::path path_;
  Limits limits_;
  // The sizes the total cap holds on: the directory's for every XML part, and each other member
  // read so far, once.
  mutable uint64_t counted_ = 0;
  mutable std::vector<bool> counted_member_;
  // The markup of the XML parts read so far, and each part's (-1 until it is read).
  mutable uint64_t markup_ = 0;
  mutable std::vector<int64_t> markup_member_;
  // A member's markup: as read, else counted from its data now (for a copy's check).
  uint64_t markup_of_member(size_t i) const;
  std::unique_ptr<Archive> archive_;  // the open file and its directory
};

// Member data made in pieces: called once, as the member is written, with the function that
// takes each piece in turn.
using PieceSource = std::function<void(const std::function<void(std::string_view)>& put)>;

// A new member or replaced data, in the order the caller wants new members to appear.
struct Replacement {
  std::string name;
  std::string data;
  PieceSource pieces = {};  // when set, the data come from it instead, deflated as they come
};

// Writes `dst` from `src`: every source member in central-directory order under a copy of its own
// entry record (name, time, method, attributes, comment); members named in `replacements` (ASCII
// case ignored: a replacement keeps the member's own spelling) get the new data (compressed with
// the member's own method), others are copied as their compressed bytes. Replacement names that
// match no member follow as new deflated members, in the given order; two replacements whose
// names differ only in case are one, the later data winning.
// Written to a temporary file beside `dst` and renamed; on failure nothing is left at `dst`.
// Every member copied as compressed bytes is inflated once first to check its data and CRC; a
// damaged one fails the copy. Refuses dst == src ("输出文件不能与输入文件相同"), and a copy that
// `src`'s own limits would refuse (a part, the parts in all or their tags and attributes grown past
// them), which nothing could read back: nothing is written then.
void copy_with_replacements(const Reader& src, const std::filesystem::path& dst,
                            const std::vector<Replacement>& replacements);

// A fresh archive from (name, data) pairs, deflated, in order; atomic like the above.
void write_new(const std::filesystem::path& dst, const std::vector<Replacement>& members);
// The same, first creating dst's missing parent folders (dorvane::Error when that fails).
void write_new_creating_parents(const std::filesystem::path& dst, const std::vector<Replacement>& members);

struct EntryInfo {
  std::string name;
  uint16_t method = 0;  // 0 stored, 8 deflate
  uint16_t flags = 0;   // general purpose bits (bit 11: the name is UTF-8)
  uint16_t dos_time = 0, dos_date = 0;
  uint32_t external_attributes = 0;
  uint16_t internal_attributes = 0;  // bit 0: text
  uint8_t opsys = 0;
  std::string comment;
  uint64_t size = 0, comp_size = 0;
  uint32_t crc = 0;
  uint64_t local_offset = 0;  // of the local header, as recorded
};
// Entry records of an archive in central-directory order (for tests and diagnostics).
std::vector<EntryInfo> entries(const std::filesystem::path& path);
// The member's compressed bytes as stored (for byte-identity checks).
std::string raw_compressed(const std::filesystem::path& path, std::string_view name);

}  // namespace dorvane::zip
