// The file layer: links are never written through, replaced or deleted; a replace is whole
// and leaves nothing beside the file; a backup never takes a name that is there.
#include "platform/files/safe_entries.h"
#include "platform/files/file_digests.h"
#include "platform/files/holds.h"
#include "platform/files/whole_io.h"
#include "platform/text/cp437.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <iterator>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

using testing_support::bytes_of;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct FileLayer : ::testing::Test {
  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir{"file_layer"};
  testing_support::ScratchDir outside{"file_layer_outside"};
  fs::path target = outside.path / "alheio.dbf";  // a file of someone else's, outside
  fs::path link = dir.path / "CONTROLE.dbf";
  void SetUp() override {
    std::ofstream(target) << "not the register's";
    ::chmod(target.c_str(), 0444);
    fs::create_symlink(target, link);
  }
  void expect_target_untouched() {
    EXPECT_EQ(bytes_of(target), "not the register's");
    EXPECT_EQ(mode_of(target), 0444u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()));
  }
};

TEST_F(FileLayer, ALinkIsNeverWrittenRenamedRepermissionedOrDeleted) {
  Fd fd;
  FileStep s = open_for_write(link, O_RDWR, fd);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.refused, EntryKind::Symlink);
  EXPECT_NE(s.reason.find(cp437<"é um link simbólico">), std::string::npos) << s.reason;
  EXPECT_FALSE(fd.valid());
  EXPECT_EQ(remove_entry(link).refused, EntryKind::Symlink);
  EXPECT_EQ(set_permissions(link, 0666).refused, EntryKind::Symlink);
  EXPECT_EQ(rename_entry(link, dir.path / "OUTRO.dbf", false).refused, EntryKind::Symlink);
  EXPECT_EQ(replace_file(link, "new bytes").refused, EntryKind::Symlink);
  std::ofstream(dir.path / "novo.dbf") << "new";
  EXPECT_EQ(rename_entry(dir.path / "novo.dbf", link, true).refused, EntryKind::Symlink);
  EXPECT_EQ(link_entry(link, dir.path / "segundo.dbf").refused, EntryKind::Symlink);
  EXPECT_FALSE(writable_in_place(link));
  expect_target_untouched();

  // Reading may go through the link.
  Fd r;
  EXPECT_TRUE(open_for_read(link, r));
  EXPECT_EQ(inspect_entry(link).kind, EntryKind::Symlink);
  EXPECT_EQ(inspect_entry(target).kind, EntryKind::Regular);
  EXPECT_EQ(inspect_entry(dir.path).kind, EntryKind::Directory);
  EXPECT_EQ(inspect_entry(dir.path / "nada").kind, EntryKind::Missing);
}

// A file with a second name outside the register (a snapshot made with hard links, a FIFO
// left where the journal goes): nothing is written into it in place, nothing blocks.
TEST_F(FileLayer, AFileWithOtherNamesOrAFifoIsNotWrittenInPlace) {
  fs::path twin = dir.path / "KOV_ADAP.LOG";
  fs::create_hard_link(target, twin);
  ::chmod(target.c_str(), 0644);
  Fd fd;
  for (FileStep s : {open_for_write(twin, O_RDWR, fd), open_for_append(twin, 0644, fd), set_permissions(twin, 0666)}) {
    EXPECT_FALSE(s);
    EXPECT_EQ(s.refused, EntryKind::HardLinked);
    EXPECT_NE(s.reason.find(cp437<"tem outros nomes (links físicos)">), std::string::npos) << s.reason;
  }
  EXPECT_FALSE(fd.valid());
  EXPECT_EQ(bytes_of(target), "not the register's");
  EXPECT_EQ(mode_of(target), 0644u);
  Fd r;
  EXPECT_TRUE(open_for_read(twin, r));  // reading it is harmless
  fs::path fifo = dir.path / "KOV_temp.sys";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  Fd f;
  EXPECT_FALSE(open_for_append(fifo, 0644, f));
  EXPECT_FALSE(open_for_read(fifo, f));
  EXPECT_FALSE(open_for_write(fifo, O_RDWR, f));
  EXPECT_FALSE(f.valid());
}

TEST_F(FileLayer, ADirectoryIsRefusedAndAMissingFileIsNoFailureToDelete) {
  fs::create_directory(dir.path / "PASTA.dbf");
  EXPECT_EQ(remove_entry(dir.path / "PASTA.dbf").refused, EntryKind::Directory);
  EXPECT_EQ(replace_file(dir.path / "PASTA.dbf", "x").refused, EntryKind::Directory);
  EXPECT_TRUE(fs::is_directory(dir.path / "PASTA.dbf"));
  EXPECT_TRUE(remove_entry(dir.path / "nada.dbf"));
}

// The replace keeps the file's access, leaves no temporary, and a hard link of the old file
// keeps the old bytes; a planted link at any fixed name beside it is never followed.
TEST_F(FileLayer, ReplaceIsWholeKeepsTheAccessAndLeavesNothingBeside) {
  fs::path f = dir.path / "KOV_temp.sys";
  std::ofstream(f) << "old";
  ::chmod(f.c_str(), 0640);
  fs::create_hard_link(f, dir.path / "second");
  fs::path planted = dir.path / "KOV_temp.sys.tmp~";
  fs::create_symlink(target, planted);
  std::size_t before = entries();

  ASSERT_TRUE(replace_file(f, "new bytes")) << replace_file(f, "new bytes").reason;
  EXPECT_EQ(bytes_of(f), "new bytes");
  EXPECT_EQ(mode_of(f), 0640u);
  EXPECT_EQ(bytes_of(dir.path / "second"), "old");
  EXPECT_EQ(entries(), before);
  expect_target_untouched();

  // A new name gets the usual bits under the umask.
  mode_t saved = ::umask(027);
  ASSERT_TRUE(replace_file(dir.path / "novo.sys", "x"));
  ::umask(saved);
  EXPECT_EQ(mode_of(dir.path / "novo.sys"), 0640u);
  ASSERT_TRUE(replace_file(dir.path / "exato.sys", "x", ReplaceOptions{0600}));
  EXPECT_EQ(mode_of(dir.path / "exato.sys"), 0600u);

  // A directory that cannot be written: the failure names the operation and the file.
  FileStep s = replace_file(dir.path / "no" / "such.sys", "x");
  EXPECT_FALSE(s);
  EXPECT_EQ(s.err, ENOENT);
  EXPECT_EQ(s.reason.rfind(cp437<"Näo foi possível gravar such.sys: ">, 0), 0u) << s.reason;
}

TEST_F(FileLayer, RenameWithoutReplaceNeverTakesAName) {
  std::ofstream(dir.path / "a") << "a";
  std::ofstream(dir.path / "b") << "b";
  FileStep s = rename_entry(dir.path / "a", dir.path / "b", false);
  EXPECT_EQ(s.err, EEXIST);
  EXPECT_EQ(bytes_of(dir.path / "b"), "b");
  EXPECT_TRUE(rename_entry(dir.path / "a", dir.path / "c", false));
  EXPECT_EQ(bytes_of(dir.path / "c"), "a");
  EXPECT_TRUE(rename_entry(dir.path / "c", dir.path / "b", true));
  EXPECT_EQ(bytes_of(dir.path / "b"), "a");
}

TEST_F(FileLayer, ACopyIsExclusiveAndKeepsTheAccess) {
  fs::path f = dir.path / "CADDIV.dbf";
  std::ofstream(f) << "records";
  ::chmod(f.c_str(), 0660);
  ASSERT_TRUE(copy_entry(f, dir.path / "copia"));
  EXPECT_EQ(bytes_of(dir.path / "copia"), "records");
  EXPECT_EQ(mode_of(dir.path / "copia"), 0660u);
  EXPECT_EQ(copy_entry(f, dir.path / "copia").err, EEXIST);
  EXPECT_EQ(copy_entry(f, link).err, EEXIST);
  expect_target_untouched();
}

TEST_F(FileLayer, TheFirstFreeBackupName) {
  fs::path bak = dir.path / "CADDIV.bak";
  EXPECT_EQ(free_backup_name(bak), bak);
  std::ofstream(dir.path / "caddiv.BAK") << "earlier";  // the same name in another case
  EXPECT_EQ(free_backup_name(bak), dir.path / "CADDIV.b01");
  std::ofstream(dir.path / "CADDIV.b01") << "earlier";
  fs::create_symlink(target, dir.path / "CADDIV.b02");  // taken too, though a link
  EXPECT_EQ(free_backup_name(bak), dir.path / "CADDIV.b03");
}

// Writable in place: the permission bits bind the user that runs, whatever the directory
// allows.
TEST_F(FileLayer, WritableInPlaceFollowsThePermissionsOfTheFile) {
  fs::path mine = dir.path / "MINE.dbf", theirs = dir.path / "THEIRS.dbf";
  std::ofstream(mine) << "x";
  std::ofstream(theirs) << "x";
  ::chmod(dir.path.c_str(), 0777);
  testing_support::give_to_unprivileged(mine);
  ::chmod(theirs.c_str(), 0644);
  ::chmod(mine.c_str(), 0644);
  int r = testing_support::as_unprivileged(
      [&] { return (writable_in_place(mine) ? 1 : 0) | (writable_in_place(theirs) ? 2 : 0); });
  EXPECT_EQ(r & 1, 1);
  if (::geteuid() == 0) {
    EXPECT_EQ(r, 1) << "another's file, though the directory lets everyone write";
  }
  ::chmod(mine.c_str(), 0444);
  EXPECT_EQ(testing_support::as_unprivileged([&] { return writable_in_place(mine) ? 1 : 0; }), 0);
}

}  // namespace

namespace {

TEST_F(FileLayer, DigestsOfSeveralFilesAreEachFilesOwnAndAFailureStaysWithItsFile) {
  std::ofstream(dir.path / "abc") << "abc";
  std::string big(3 * (1 << 20) + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  std::ofstream(dir.path / "big", std::ios::binary) << big;
  std::vector<fs::path> opened;
  set_file_fault_probe([&](FileOp op, const fs::path& p) {
    if (op == FileOp::Read) opened.push_back(p.filename());
    return 0;
  });
  std::vector<FileDigest> d = digest_files({dir.path / "big", dir.path / "missing", dir.path / "abc", link});
  set_file_fault_probe(nullptr);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(opened, (std::vector<fs::path>{"big", "missing", "abc", "CONTROLE.dbf"}));
  FileDigest one = digest_file(dir.path / "big");
  ASSERT_TRUE(d[0].step) << d[0].step.reason;
  EXPECT_EQ(d[0].size, static_cast<std::int64_t>(big.size()));
  EXPECT_EQ(d[0].sha256, one.sha256);
  EXPECT_FALSE(d[1].step);
  EXPECT_EQ(d[1].size, -1);
  EXPECT_TRUE(d[1].sha256.empty());
  ASSERT_TRUE(d[2].step) << d[2].step.reason;
  EXPECT_EQ(d[2].size, 3);
  EXPECT_EQ(d[2].sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A link is followed for reading, as the one-file digest does.
  ASSERT_TRUE(d[3].step) << d[3].step.reason;
  EXPECT_EQ(d[3].sha256, digest_file(target).sha256);
}

}  // namespace

namespace {

// A digest that follows a file's writes holds the bytes of the first ones and reads back from
// the file those of a write larger than it holds, in order: what it vouches for is the file's
// own SHA-256, its first bytes as promised.
TEST_F(FileLayer, AnAppendDigestOfBytesHeldAndBytesReadBackIsTheFilesOwn) {
  const fs::path p = dir.path / "NOVO.dbf";
  std::ofstream(p, std::ios::binary) << "head";
  Fd fd;
  ASSERT_TRUE(open_for_write(p, O_RDWR, fd));
  AppendDigest digest(p);
  digest.start("HEAD");
  std::uint64_t at = 4;
  auto append = [&](std::size_t n, char seed) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(seed + i * 31 + i / 4093);
    ASSERT_EQ(pwrite_all(fd.get(), bytes.data(), n, at), 0);
    digest.wrote(at, bytes.data(), n);
    at += n;
  };
  // Bytes lent with a hold, more of them than it holds at once: kept until digested, or read
  // back; every hold is let go by the end.
  std::deque<std::string> lent;
  std::deque<platform::Holds> holds;
  auto lend = [&](std::size_t n, char seed) {
    std::string& bytes = lent.emplace_back(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(seed + i * 17 + i / 1021);
    ASSERT_EQ(pwrite_all(fd.get(), bytes.data(), n, at), 0);
    digest.wrote(at, bytes.data(), n, holds.emplace_back().hold());
    at += n;
  };
  append(13 * (1 << 20) + 5, 'a');  // more than the digest holds at once
  for (char c : {'b', 'c', 'd'}) append(300000, c);
  for (char c : {'e', 'f', 'g', 'h', 'i', 'j'}) lend((1 << 20) + 3, c);
  append(1000, 'k');
  ASSERT_EQ(pwrite_all(fd.get(), "HEAD", 4, 0), 0);
  digest.wrote(0, "HEAD", 4);
  ASSERT_EQ(fd.close(), 0);
  std::optional<FileDigest> d = digest.finish().for_name(p);
  for (platform::Holds& h : holds) EXPECT_TRUE(h.free());
  ASSERT_TRUE(d.has_value());
  FileDigest whole = digest_file(p);
  EXPECT_EQ(d->size, whole.size);
  EXPECT_EQ(d->sha256, whole.sha256);
}

}  // namespace

namespace {

// A digest read along with a reader of the file hashes the pieces it is handed where they lie,
// in order, and reads from the file itself only what it was not handed: the bytes before the
// first piece, between two pieces and after the last, and the pieces it did not keep. It
// vouches for the file only when every byte came in order from that file unchanged; every
// piece is let go however it ends.
TEST_F(FileLayer, ADigestReadAlongIsTheFilesOwnFromPiecesHandedAndBytesReadHere) {
  constexpr std::uint64_t kHead = 77, kMiB = 1 << 20;
  std::string content(kHead + 3 * kMiB + 21, '\0');  // a head, three MiB of records, a tail
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + i / 511);
  const fs::path p = dir.path / "VELHO.dbf", other = dir.path / "OUTRO.dbf", altered = dir.path / "ALTERADO.dbf";
  struct Piece {
    std::uint64_t at, n;
  };
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    bool same_file = true;  // handed by a reader of this file, not of another
    bool flip = false;      // a handed byte is not the file's: the digest is of the bytes handed
    bool grow = false;      // the file grows after the pieces are handed
    bool vouched = true;
    std::uint64_t handed = 0;  // bytes hashed from the pieces
    std::size_t keeps = 8;     // pieces it keeps waiting
  };
  const Case cases[] = {
      {"pieces between a head and a tail",
       {{kHead, kMiB}, {kHead + kMiB, kMiB}, {kHead + 2 * kMiB, kMiB}},
       true,
       false,
       false,
       true,
       3 * kMiB},
      {"a gap between two pieces", {{kHead, kMiB}, {kHead + 2 * kMiB, kMiB}}, true, false, false, true, 2 * kMiB},
      {"no piece", {}, true, false, false, true, 0},
      {"pieces of another file's reader", {{kHead, kMiB}}, false, false, false, true, 0},
      {"hashed as handed", {{kHead, kMiB}}, true, true, false, true, kMiB},
      {"pieces out of order", {{kHead + kMiB, kMiB}, {kHead, kMiB}}, true, false, false, false, 0},
      {"a piece past the file's end", {{content.size() + 10, 100}}, true, false, false, false, 0},
      {"the file changed while it was hashed", {{kHead, kMiB}}, true, false, true, false, 0},
      {"pieces it does not keep", {{kHead, kMiB}, {kHead + kMiB, kMiB}}, true, true, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    std::ofstream(other, std::ios::binary | std::ios::trunc) << content;
    std::string memory = content + std::string(200, '\0');  // what the reader read
    if (c.flip) memory[kHead + 5] = static_cast<char>(~memory[kHead + 5]);
    // A piece let go is read from the file instead.
    std::ofstream(altered, std::ios::binary | std::ios::trunc) << (c.keeps ? memory.substr(0, content.size()) : content);
    Holds held;
    {
      BackgroundDigest digest(p, c.keeps);
      Fd reader;
      ASSERT_TRUE(open_for_read(c.same_file ? p : other, reader));
      EXPECT_EQ(digest.read_along(identity_of_open(reader.get())), c.same_file);
      for (const Piece& piece : c.pieces) digest.hand(piece.at, memory.data() + piece.at, piece.n, held.hold());
      if (c.grow) std::ofstream(p, std::ios::binary | std::ios::app) << "+";
      TakenDigest taken = digest.result();
      EXPECT_TRUE(held.free());
      ASSERT_EQ(taken.of.has_value(), c.vouched);
      if (!c.vouched) continue;
      std::optional<FileDigest> d = taken.for_name(p);
      ASSERT_TRUE(d.has_value());
      FileDigest expected = digest_file(altered);
      EXPECT_EQ(d->size, expected.size);
      EXPECT_EQ(d->sha256, expected.sha256);
      EXPECT_EQ(digest.bytes_handed(), c.handed);
    }
  }
}

// A digest given up before it took every byte lets go of the pieces it holds.
TEST_F(FileLayer, ADigestGivenUpLetsGoOfThePiecesItHolds) {
  const fs::path p = dir.path / "VELHO.dbf";
  std::string content(4 << 20, 'x');
  std::ofstream(p, std::ios::binary) << content;
  Holds held;
  {
    BackgroundDigest digest(p);
    Fd reader;
    ASSERT_TRUE(open_for_read(p, reader));
    ASSERT_TRUE(digest.read_along(identity_of_open(reader.get())));
    for (std::uint64_t at = 0; at < content.size(); at += 1 << 20) digest.hand(at, content.data() + at, 1 << 20, held.hold());
  }
  EXPECT_TRUE(held.free());
}

}  // namespace
