#include "platform/files/file_digests.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "platform/files/looking_wait.h"
#include "platform/files/whole_io.h"
#include "platform/text/cp437.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPiece = 1 << 20;
// Buffers of written bytes an append digest may hold: enough to keep up with a writer that
// writes a few pieces at a time, few enough to count for little memory. They are made only
// when a write comes that the digest may not hold where it is.
constexpr std::size_t kCopies = 8;
// Writes an append digest keeps holds on at once: the writer's memory waits for them.
constexpr std::size_t kHeld = 3;

std::string cannot_read() { return cp437<"Näo foi possível ler">; }

// One SHA-256 in the making; a failure of the library is told as lack of memory, the only
// way it fails.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1; }
  void add(const char* p, std::size_t n) {
    if (ok_ && n) ok_ = EVP_DigestUpdate(ctx_.get(), p, n) == 1;
    size_ += static_cast<std::int64_t>(n);
  }
  // The digest into d, or the failure.
  void end(const fs::path& p, FileDigest& d) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), md, &len) != 1) {
      d.step = file_failure(cannot_read(), p, ENOMEM);
      return;
    }
    static const char* const kHex = "0123456789abcdef";
    d.sha256.clear();
    for (unsigned int i = 0; i < len; ++i) {
      d.sha256 += kHex[md[i] >> 4];
      d.sha256 += kHex[md[i] & 15];
    }
    d.size = size_;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
  bool ok_ = false;
  std::int64_t size_ = 0;
};

FileIdentity identity_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The size and digest of a file open for reading, read from where it stands to its end.
void hash_open_file(int fd, const fs::path& p, std::string_view head, FileDigest& d) {
  Sha256 sha;
  std::vector<char> buf(kPiece);
  std::int64_t at = 0;
  for (;;) {
    ssize_t n = no_eintr([&] { return ::read(fd, buf.data(), buf.size()); });
    if (n < 0) {
      d.step = file_failure(cannot_read(), p, errno);
      return;
    }
    if (n == 0) break;
    // The stand-in bytes over the file's start.
    for (std::int64_t k = at; k < at + n && k < static_cast<std::int64_t>(head.size()); ++k)
      buf[static_cast<std::size_t>(k - at)] = head[static_cast<std::size_t>(k)];
    sha.add(buf.data(), static_cast<std::size_t>(n));
    at += n;
  }
  sha.end(p, d);
}

}  // namespace

FileDigest digest_file(const fs::path& p, std::string_view head) {
  FileDigest d;
  Fd fd;
  if (d.step = open_for_read(p, fd); !d.step) return d;
  hash_open_file(fd.get(), p, head, d);
  return d;
}

std::vector<FileDigest> digest_files(const std::vector<fs::path>& files) {
  std::vector<FileDigest> out(files.size());
  // Opened one after the other on this thread, so the file operations come in the order
  // given; then each is read and digested on a thread of its own, and every open file is
  // closed here once all are done.
  std::vector<Fd> fds(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) out[i].step = open_for_read(files[i], fds[i]);
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (!out[i].step) continue;
    try {
      others.emplace_back([&, i] { hash_open_file(fds[i].get(), files[i], {}, out[i]); });
    } catch (const std::system_error&) {
      // No thread to be had: this one reads it after the first.
      hash_open_file(fds[i].get(), files[i], {}, out[i]);
    }
  }
  if (!files.empty() && out[0].step) hash_open_file(fds[0].get(), files[0], {}, out[0]);
  for (std::thread& t : others) t.join();
  return out;
}

std::optional<FileIdentity> identity_at(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return identity_of(st);
}

std::optional<FileDigest> TakenDigest::for_name(const fs::path& p) const {
  if (!digest.step) return digest;
  if (!of || identity_at(p) != of) return std::nullopt;
  return digest;
}

std::optional<FileIdentity> identity_of_open(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return identity_of(st);
}

BackgroundDigest::BackgroundDigest(const fs::path& p, std::size_t hold_at_most) : path_(p), hold_at_most_(hold_at_most) {
  if (taken_.digest.step = open_for_read(p, fd_); !taken_.digest.step) return;
  opened_ = identity_of_open(fd_.get());
  try {
    reader_ = std::thread(&BackgroundDigest::hash, this);
  } catch (const std::system_error&) {
    // No thread to be had: the file is read whole when its digest is wanted.
    fd_.reset();
  }
}

BackgroundDigest::~BackgroundDigest() {
  {
    std::lock_guard<std::mutex> l(m_);
    stop_ = true;
  }
  more_.notify_one();
  if (reader_.joinable()) reader_.join();
}

bool BackgroundDigest::read_along(const std::optional<FileIdentity>& read_from) {
  bool along = false;
  {
    std::lock_guard<std::mutex> l(m_);
    // Bytes read from another file, or from this one as it no longer is, are no bytes of it.
    along = reader_.joinable() && opened_ && read_from == opened_ && !rest_ && !stop_;
    along_ = along;
    rest_ = !along;
  }
  more_.notify_one();
  return along;
}

void BackgroundDigest::hand(std::uint64_t at, const char* bytes, std::size_t n, Hold hold) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> l(m_);
    if (!along_ || rest_ || pieces_.size() >= hold_at_most_) return;  // the hold goes here
    pieces_.push_back({at, bytes, n, std::move(hold)});
    wake = asleep_;
  }
  if (wake) more_.notify_one();
}

void BackgroundDigest::read_rest() {
  {
    std::lock_guard<std::mutex> l(m_);
    rest_ = true;
  }
  more_.notify_one();
}

void BackgroundDigest::hash() {
  Sha256 sha;
  std::vector<char> buf(kPiece);
  std::uint64_t at = 0;
  bool whole = opened_.has_value();
  // The file's bytes from `at` up to `end`, or to its end when none: false when it ends
  // before `end` or cannot be read.
  auto read = [&](std::optional<std::uint64_t> end) {
    for (;;) {
      std::size_t want = buf.size();
      if (end) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *end - at));
      if (want == 0) return true;
      {
        std::lock_guard<std::mutex> l(m_);
        if (stop_) return false;
      }
      ssize_t n = no_eintr([&] { return ::pread(fd_.get(), buf.data(), want, static_cast<off_t>(at)); });
      if (n < 0 || (n == 0 && end)) return false;
      if (n == 0) return true;
      sha.add(buf.data(), static_cast<std::size_t>(n));
      at += static_cast<std::uint64_t>(n);
    }
  };
  while (whole) {
    std::optional<Piece> p;
    {
      std::unique_lock<std::mutex> l(m_);
      // While pieces keep coming this thread looks for the next one itself: waking it would
      // cost the thread that hands them a good part of a millisecond a piece on a busy
      // machine. Only after a while without any is it woken.
      wait_looking(more_, l, asleep_, [&] { return stop_ || rest_ || !pieces_.empty(); });
      if (stop_) break;
      if (pieces_.empty()) break;  // the rest is read below
      p = std::move(pieces_.front());
      pieces_.pop_front();
    }
    // Handed in order, with what lies before a piece and was not handed read here; a piece
    // over bytes hashed already has lost the order.
    whole = p->at >= at && read(p->at);
    if (whole) {
      sha.add(p->bytes, p->n);
      at += p->n;
      handed_ += p->n;
    }
    p->hold.release();
  }
  // What is handed from now on is let go at once, and so is what waits.
  std::deque<Piece> left;
  {
    std::lock_guard<std::mutex> l(m_);
    along_ = false;
    whole = whole && !stop_;
    left.swap(pieces_);
  }
  left.clear();  // their holds go
  FileDigest d;
  if (whole && read(std::nullopt)) sha.end(path_, d);
  // A file that changed while it was read has a digest of no state it was ever in.
  if (whole && d.step && identity_of_open(fd_.get()) == opened_ && opened_->size == d.size) {
    taken_.digest = std::move(d);
    taken_.of = opened_;
  }
  fd_.reset();
}

TakenDigest BackgroundDigest::result() {
  read_rest();
  if (reader_.joinable()) reader_.join();
  return taken_;
}

AppendDigest::AppendDigest(fs::path p) : path_(std::move(p)) {
  opened_ = open_for_read(path_, fd_);
  taken_.digest.step = opened_;
}

AppendDigest::~AppendDigest() {
  {
    std::lock_guard<std::mutex> l(m_);
    stop_ = true;  // under the lock, so that a reader about to wait sees it
  }
  more_.notify_one();
  if (reader_.joinable()) reader_.join();
}

void AppendDigest::start(std::string head) {
  if (started_ || !opened_) return;
  started_ = true;
  head_ = std::move(head);
  // Whatever lies past the first bytes now (a new table's end mark) is written again or read
  // at the end as it is then.
  end_ = told_ = head_.size();
  try {
    reader_ = std::thread(&AppendDigest::follow, this);
  } catch (const std::system_error&) {
    given_up_ = true;
  }
}

void AppendDigest::wrote(std::uint64_t at, const char* bytes, std::size_t n, Hold hold) noexcept {
  // It is told from the table's writer thread too, where nothing may escape: a digest that
  // cannot keep up is given up, and the undo reads the file whole.
  try {
    follow_write(at, bytes, n, std::move(hold));
  } catch (...) {
    given_up_ = true;
  }
}

void AppendDigest::follow_write(std::uint64_t at, const char* bytes, std::size_t n, Hold hold) {
  if (!started_ || given_up_ || n == 0) return;
  if (at == end_) {
    // Bytes lent are digested where they are while the digest holds few, and read back from the
    // file when it is further behind: neither keeps the writer. Other bytes go into free
    // buffers, the first pieces in order, and what finds none is read back from the file.
    std::vector<Copied> pieces;
    {
      std::lock_guard<std::mutex> l(m_);
      if (reader_gone_) {
        given_up_ = true;
        return;
      }
      if (hold) {
        if (held_ < kHeld) {
          ++held_;
          copied_.push_back({at, n, 0, bytes, std::move(hold)});
        }
        end_ += n;
        told_ = end_;
        if (reader_asleep_) more_.notify_one();
        return;
      }
      if (!no_buffers_ && !buffers_) {
        try {
          // Not cleared: memory counts only once a piece is copied into it.
          buffers_.reset(new char[kCopies * kPiece]);
          for (std::size_t k = 0; k < kCopies; ++k) free_.push_back(k);
        } catch (const std::bad_alloc&) {
          no_buffers_ = true;  // every byte is read back from the file
        }
      }
      for (std::size_t off = 0; off < n && !free_.empty(); off += kPiece) {
        pieces.push_back({at + off, std::min(kPiece, n - off), free_.back(), nullptr, {}});
        free_.pop_back();
      }
    }
    hold.release();
    for (const Copied& c : pieces) std::memcpy(buffers_.get() + c.buffer * kPiece, bytes + (c.at - at), c.n);
    end_ += n;
    {
      std::lock_guard<std::mutex> l(m_);
      for (Copied& c : pieces) copied_.push_back(std::move(c));
      told_ = end_;
      if (reader_asleep_) more_.notify_one();
    }
    return;
  }
  // Over the first bytes only as promised; anywhere else it is a write the digest missed.
  if (at + n <= head_.size() && std::string_view(bytes, n) == std::string_view(head_).substr(at, n)) return;
  given_up_ = true;
}

void AppendDigest::follow() {
  // However it ends, it holds nothing more, and is told nothing more.
  struct Gone {
    AppendDigest& d;
    ~Gone() {
      std::lock_guard<std::mutex> l(d.m_);
      d.reader_gone_ = true;
      d.copied_.clear();
    }
  } gone{*this};
  Sha256 sha;
  sha.add(head_.data(), head_.size());
  std::vector<char> buf(kPiece);
  std::uint64_t read = head_.size();
  for (bool last = false; !last;) {
    std::uint64_t upto;
    {
      std::unique_lock<std::mutex> l(m_);
      // Written pieces come about every millisecond: it looks for them itself while they do.
      wait_looking(more_, l, reader_asleep_, [&] { return told_ > read || last_ || stop_; });
      if (stop_) return;
      upto = told_;
      last = last_;
    }
    if (last) {
      // Past the last byte written lies only what was there before (an empty table's end mark),
      // read as it is now.
      std::optional<FileIdentity> now = identity_of_open(fd_.get());
      if (!now) return;
      upto = std::max(upto, static_cast<std::uint64_t>(now->size));
    }
    while (read < upto) {
      if (stop_.load(std::memory_order_relaxed)) return;
      // The bytes the writer gave, where they start here; else the file's up to those.
      std::optional<Copied> piece;
      std::uint64_t from_file = upto;
      {
        std::lock_guard<std::mutex> l(m_);
        if (!copied_.empty() && copied_.front().at < read) return;  // never: pieces come in order
        if (!copied_.empty() && copied_.front().at == read) {
          piece = std::move(copied_.front());
          copied_.pop_front();
        } else if (!copied_.empty()) {
          from_file = std::min(from_file, copied_.front().at);
        }
      }
      if (piece) {
        sha.add(piece->held ? piece->held : buffers_.get() + piece->buffer * kPiece, piece->n);
        read += piece->n;
        piece->hold.release();
        std::lock_guard<std::mutex> l(m_);
        if (piece->held) --held_;
        else free_.push_back(piece->buffer);
        continue;
      }
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), from_file - read));
      int err = 0;
      if (!pread_all(fd_.get(), buf.data(), n, read, err)) return;
      sha.add(buf.data(), n);
      read += n;
    }
  }
  FileDigest d;
  sha.end(path_, d);
  // The file as it is now must be what was digested: its first bytes as promised, and its size
  // the bytes read.
  std::optional<FileIdentity> now = identity_of_open(fd_.get());
  std::string first(head_.size(), '\0');
  int err = 0;
  if (!d.step || !now || now->size != d.size || !pread_all(fd_.get(), first.data(), first.size(), 0, err) || first != head_)
    return;
  taken_.digest = std::move(d);
  taken_.of = now;
  fd_.reset();
}

TakenDigest AppendDigest::finish() {
  if (!finished_) finished_ = finish_reading();
  return *finished_;
}

TakenDigest AppendDigest::finish_reading() {
  if (!opened_) return taken_;  // the failed opening, told as a failed read
  if (!started_ || !reader_.joinable()) return {};
  {
    std::lock_guard<std::mutex> l(m_);
    last_ = true;
  }
  more_.notify_one();
  reader_.join();
  fd_.reset();
  if (given_up_ || !taken_.of) return {};
  return taken_;
}

}  // namespace platform
