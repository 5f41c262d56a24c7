/*
 * Tests the signature check on short strings and Reader::has_stream on files written to a scratch
 * folder. The fixture builds a well-formed file from stream names, and several rows then cut it or
 * patch single bytes. Those patches depend on the fixture's layout: 512-byte sectors, the
 * allocation table in sector 0 and the directory from sector 1.
 */
#include "base/compound_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/compound_fixture.hpp"
#include "support/corpus.hpp"

namespace dorvane::compound_file {
namespace {

namespace fs = std::filesystem;
using testing::compound_file;
using testing::put32;

// The temporary stream is closed at the end of its statement, so the data are written out before a
// Reader opens the path. Reusing a name replaces the previous contents.
fs::path write(const fs::path& dir, const std::string& name, const std::string& data) {
  const fs::path p = dir / name;
  std::ofstream(p, std::ios::binary) << data;
  return p;
}

TEST(CompoundFile, Signature) {
  EXPECT_TRUE(starts_with_signature(testing::kOle2Signature));
  EXPECT_TRUE(starts_with_signature(testing::kOle2Signature + "rest"));
  EXPECT_FALSE(starts_with_signature(testing::kOle2Signature.substr(0, 7)));
  EXPECT_FALSE(starts_with_signature(""));
  // Eight bytes long, so the length test passes and the bytes themselves decide.
  EXPECT_FALSE(starts_with_signature("PK\x03\x04xxxx"));
}

TEST(CompoundFile, StreamsListedInTheDirectory) {
  const fs::path dir = testing::scratch_dir("compound_file");
  struct Case {
    std::string name, data;
    bool listed;  // whether WordDocument or CONTENTS is found
  };
  // A directory sector holds four entries and entry 0 comes before the streams, so the sixth name
  // is entry 6, in the second sector. The header alone can list tables for 109 * 128 = 13952
  // sectors, fewer than the 20000 of the large row.
  const std::vector<Case> cases = {
      {"word97", compound_file({"\x01CompObj", "WordDocument", "1Table"}), true},
      {"works", compound_file({"CONTENTS", "MatOST"}), true},
      {"letter case ignored", compound_file({"worddocument"}), true},
      {"in a later directory sector", compound_file({"a", "b", "c", "d", "e", "WordDocument"}), true},
      {"table listed beyond the header", compound_file({"WordDocument"}, 20000), true},
      {"4096-byte sectors", [] {
         // The same bytes read with 4096-byte sectors: the directory sector 1 of 512 bytes lies
         // inside header sector 0 of 4096, so the chain starts from a sector that is not there.
         std::string f = compound_file({"WordDocument"});
         f[0x1E] = 12;
         return f;
       }(), false},
      {"other streams only", compound_file({"Workbook"}), false},
      {"a name that only begins alike", compound_file({"WordDocumentX"}), false},
      {"a storage, not a stream", [] {
         std::string f = compound_file({"WordDocument"});
         // Sector 1 starts at 2 * 512, the first stream is the entry 128 bytes in, and byte 66 is
         // its type. The name stays intact, so only the type can rule it out.
         f[2 * 512 + 128 + 66] = 1;
         return f;
       }(), false},
      {"sector size neither 512 nor 4096", [] {
         std::string f = compound_file({"WordDocument"});
         f[0x1E] = 10;
         return f;
       }(), false},
      {"directory past the end", compound_file({"WordDocument"}).substr(0, 2 * 512), false},
      {"directory chain loops", [] {
         // Four streams and entry 0 need two directory sectors. None of the names is wanted, so
         // the search goes round the loop until its step limit ends it.
         std::string f = compound_file({"a", "b", "c", "d"});
         put32(f, 512 + 4 * 2, 1);  // the second directory sector leads back to the first
         return f;
       }(), false},
      {"header only", compound_file({"WordDocument"}).substr(0, 300), false},
      {"not a compound file", std::string(4096, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r(write(dir, "f.bin", c.data));
    EXPECT_EQ(r.has_stream({"WordDocument", "CONTENTS"}), c.listed);
  }
  // Neither path yields a header, and the Reader must answer false instead of throwing.
  EXPECT_FALSE(Reader(dir / "missing").has_stream({"WordDocument"}));
  EXPECT_FALSE(Reader(dir).has_stream({"WordDocument"}));
}

}  // namespace
}  // namespace dorvane::compound_file
