// The SHA-256 of the files an undo's record vouches for: read whole when asked, or taken while
// the program goes on, on a thread of their own, so that a digest is ready when its file is.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files/holds.h"
#include "platform/files/safe_entries.h"

namespace platform {

// A file's size and SHA-256, read from its bytes (a link is followed, as for reading).
// `head`, when given, stands in the digest for the file's first head.size() bytes: the digest
// of the file as it would be with those bytes written over its start.
struct FileDigest {
  FileStep step;  // why it could not be read; ok otherwise
  std::int64_t size = -1;
  std::string sha256;  // 64 lower-case hexadecimal digits
};
FileDigest digest_file(const std::filesystem::path& p, std::string_view head = {});
// The digests of several files at once (a table and its backup), each read on a thread of its
// own; the files are opened in the order given, before any is read.
std::vector<FileDigest> digest_files(const std::vector<std::filesystem::path>& files);

// Which file a digest was taken of, as it stood then: a digest stands for a name only while
// the name holds that same file, unchanged since.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t size = -1;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
// What the name holds now (a link followed, as for reading); none when it cannot be looked at.
std::optional<FileIdentity> identity_at(const std::filesystem::path& p);

// A digest taken earlier, with the file it is of. A failed step is a read that failed, told as
// digest_file tells it; no identity otherwise: the digest cannot vouch for any file (the file
// changed while it was read, was written otherwise than followed, or nothing was taken), and
// the file is to be read whole.
struct TakenDigest {
  FileDigest digest;
  std::optional<FileIdentity> of;
  // The digest (or the failure) when `p` holds the file it was taken of, unchanged; none
  // otherwise.
  std::optional<FileDigest> for_name(const std::filesystem::path& p) const;
};

// What a file descriptor reads as it stands now; none when it cannot be looked at.
std::optional<FileIdentity> identity_of_open(int fd);

// A whole file's digest taken on a thread of its own while the caller goes on. A caller that
// reads the file itself, in order, may hand the digest the bytes it read, which are hashed
// where they lie instead of being read a second time: the digest reads from the file only what
// it was not handed (the bytes before the first piece, between two pieces, after the last).
// The file is opened here, on the caller's thread, so that its opening keeps its place in the
// order of the file operations; the descriptor is let go as soon as the last byte is hashed.
// Nothing is hashed until the caller says how the bytes come: read_along() or read_rest().
class BackgroundDigest {
 public:
  // At most `hold_at_most` pieces are kept waiting to be hashed: one handed beyond them is let
  // go at once and its bytes are read from the file when the digest comes to them, so that a
  // digest fallen far behind keeps no reader waiting for its memory. A reader hands its pieces
  // in bursts: keeping too few has most of them read again, which puts the digest further
  // behind.
  explicit BackgroundDigest(const std::filesystem::path& p, std::size_t hold_at_most = 8);
  ~BackgroundDigest();  // a digest nobody waited for is given up
  BackgroundDigest(const BackgroundDigest&) = delete;
  BackgroundDigest& operator=(const BackgroundDigest&) = delete;

  // Pieces will come, read through another descriptor, which reads `read_from` as it stands
  // now. They are taken only when that is the file this digest reads, unchanged since it was
  // opened: false otherwise, and the digest reads the file itself.
  bool read_along(const std::optional<FileIdentity>& read_from);
  // n bytes of the file from offset `at`, as the caller read them; pieces come in the file's
  // order. They stay unchanged while `hold` is held, which the digest lets go of on its thread
  // once they are hashed, or before hand() returns when they are not taken (or too many wait).
  void hand(std::uint64_t at, const char* bytes, std::size_t n, Hold hold);
  // No more pieces come: the digest reads what is left of the file itself. Any number of
  // times.
  void read_rest();
  // Waits for the last byte.
  TakenDigest result();
  // After result(): how many of the bytes hashed were handed, not read here.
  std::uint64_t bytes_handed() const { return handed_; }

 private:
  struct Piece {
    std::uint64_t at;
    const char* bytes;
    std::size_t n;
    Hold hold;
  };
  void hash();

  std::filesystem::path path_;
  Fd fd_;
  std::size_t hold_at_most_;
  std::optional<FileIdentity> opened_;  // the file as it stood when opened
  TakenDigest taken_;
  std::mutex m_;
  std::condition_variable more_;
  bool along_ = false;        // under m_: pieces are taken
  bool rest_ = false;         // under m_: no more pieces come
  bool stop_ = false;         // under m_: the digest is given up
  bool asleep_ = false;       // under m_: the reader waits to be woken for the next piece
  std::deque<Piece> pieces_;  // under m_: handed, not hashed yet
  std::uint64_t handed_ = 0;  // the reader's
  std::thread reader_;
};

// The digest of a file being written from the end of its first bytes onwards in order, taken
// behind its writer on a thread of its own. The writer tells each write it made with its bytes,
// which are digested where they are when the writer lends them (a hold on them) and the digest
// holds few others, copied into a few buffers while any is free when they are not lent, and
// read back from the file otherwise; a write anywhere but at the end, or over the first bytes with other bytes than
// promised, gives the digest up.
class AppendDigest {
 public:
  // Opens p for reading, here, in the order of the file operations.
  explicit AppendDigest(std::filesystem::path p);
  ~AppendDigest();
  AppendDigest(const AppendDigest&) = delete;
  AppendDigest& operator=(const AppendDigest&) = delete;
  // `head` is the file's first head.size() bytes as they will be when it is done, digested in
  // place of what is there now; the rest is read from the file as it is written. Once, before
  // any write is told.
  void start(std::string head);
  // n bytes were written at offset `at` (told after the write succeeded); with a hold, the
  // bytes stay as they are until the digest lets go of it, soon.
  // Never throws: a digest that cannot follow (no memory for it) is given up.
  void wrote(std::uint64_t at, const char* bytes, std::size_t n, Hold hold = {}) noexcept;
  // After the last write, with the file closed or no longer written: the digest of the file as
  // it is, or one without identity when the digest cannot vouch for it. Waits for the reader the
  // first time; later calls give the same.
  TakenDigest finish();

 private:
  void follow();
  void follow_write(std::uint64_t at, const char* bytes, std::size_t n, Hold hold);
  TakenDigest finish_reading();

  std::filesystem::path path_;
  Fd fd_;
  FileStep opened_;
  std::string head_;
  bool started_ = false;
  bool given_up_ = false;  // the writer's side: a write the digest cannot follow
  std::uint64_t end_ = 0;  // the writer's side: the file's bytes told so far end here
  std::mutex m_;
  std::condition_variable more_;
  std::uint64_t told_ = 0;  // under m_: bytes the reader may read up to
  struct Copied {
    std::uint64_t at;
    std::size_t n;
    std::size_t buffer;
    const char* held = nullptr;  // the writer's own bytes, lent, in place of a buffer
    Hold hold;
  };
  std::deque<Copied> copied_;        // under m_: written bytes held, in file order
  std::size_t held_ = 0;             // under m_: of them, those lent by the writer
  std::vector<std::size_t> free_;    // under m_: buffers not holding any
  std::unique_ptr<char[]> buffers_;  // under m_ while being made
  bool no_buffers_ = false;          // under m_: none could be had
  bool reader_gone_ = false;         // under m_: the reader ended and takes no more
  bool reader_asleep_ = false;       // under m_: the reader waits to be woken for the next write
  bool last_ = false;                // under m_: no more writes come
  std::atomic<bool> stop_{false};    // the reader gives up
  TakenDigest taken_;                // the reader's result, once it ended: with identity when it vouches
  std::thread reader_;
  std::optional<TakenDigest> finished_;
};

}  // namespace platform
