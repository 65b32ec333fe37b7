// Bytes lent to other threads while they are still read there (a chunk of records being
// written to a table and digested): the owner reuses or frees them only once every hold on them
// has been let go, on whichever thread that happens.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

namespace platform {

class Holds;

// One hold on lent bytes. A copy is one more hold; an empty one holds nothing.
class Hold {
 public:
  Hold() = default;
  Hold(const Hold& o);
  Hold(Hold&& o) noexcept : of_(std::exchange(o.of_, nullptr)) {}
  Hold& operator=(Hold o) noexcept {
    std::swap(of_, o.of_);
    return *this;
  }
  ~Hold() { release(); }
  // Lets go of the bytes: after this they may change at any moment.
  void release() noexcept;
  explicit operator bool() const { return of_ != nullptr; }

 private:
  friend class Holds;
  explicit Hold(Holds* of) : of_(of) {}
  Holds* of_ = nullptr;
};

// The owner's side, one for each piece of memory it lends. It must outlive every hold it gave;
// destroying it waits for them.
class Holds {
 public:
  Holds() = default;
  ~Holds() { wait(); }
  Holds(const Holds&) = delete;
  Holds& operator=(const Holds&) = delete;

  Hold hold() {
    std::lock_guard<std::mutex> l(m_);
    ++n_;
    return Hold(this);
  }
  bool free() {
    std::lock_guard<std::mutex> l(m_);
    return n_ == 0;
  }
  // Until every hold is let go.
  void wait() {
    std::unique_lock<std::mutex> l(m_);
    let_go_.wait(l, [&] { return n_ == 0; });
  }

 private:
  friend class Hold;
  void add() {
    std::lock_guard<std::mutex> l(m_);
    ++n_;
  }
  // Under the lock to its end, so that an owner that sees no hold left (under the same lock)
  // may free this at once.
  void drop() noexcept {
    std::lock_guard<std::mutex> l(m_);
    if (--n_ == 0) let_go_.notify_all();
  }

  std::mutex m_;
  std::condition_variable let_go_;
  int n_ = 0;
};

inline Hold::Hold(const Hold& o) : of_(o.of_) {
  if (of_) of_->add();
}

inline void Hold::release() noexcept {
  if (Holds* h = std::exchange(of_, nullptr)) h->drop();
}

}  // namespace platform
