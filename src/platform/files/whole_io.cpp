/*
 * Moves whole buffers by repeating one system call until the count is met, an errno comes up or a
 * call moves nothing. Writes answer the last case with ENOSPC, while a read takes it as the end of
 * the file, with err 0. Writes first ask injected_fault, whose answer can stop them before or
 * halfway.
 */
#include "platform/files/whole_io.h"

#include <unistd.h>

#include <cerrno>

#include "platform/files/safe_entries.h"

namespace platform {

namespace {
// Gives 0, a positive errno, or -1 when a call moves nothing; done keeps what went before a
// failure. With n = 10 and calls giving 4, EINTR and 6, done goes 4, 4, 10.
template <class Transfer>
int move_all(std::size_t n, std::size_t& done, Transfer transfer) {
  while (done < n) {
    ssize_t r = transfer(done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return -1;
    done += static_cast<std::size_t>(r);
  }
  return 0;
}

// A write the fault point stops: nothing moved, or half of it (a short write) and then no room.
template <class Transfer>
int faulty_write(int fault, std::size_t n, std::size_t& done, Transfer transfer) {
  if (fault != kShortWrite) return fault;
  int r = move_all(n / 2, done, transfer);
  // Even a completed half ends as ENOSPC: with n = 9, 4 bytes go and the caller still sees a
  // failure.
  return r > 0 ? r : ENOSPC;
}

template <class Transfer>
int write_through(int fd, std::size_t n, std::size_t* moved, Transfer transfer) {
  std::size_t done = 0;
  int r = 0;
  if (int fault = injected_fault(FileOp::Write, fd)) r = faulty_write(fault, n, done, transfer);
  else r = move_all(n, done, transfer);
  if (moved) *moved = done;
  return r < 0 ? ENOSPC : r;
}
}  // namespace

int write_all(int fd, const void* data, std::size_t n, std::size_t* moved) {
  auto p = static_cast<const char*>(data);
  return write_through(fd, n, moved, [&](std::size_t done) { return ::write(fd, p + done, n - done); });
}

int pwrite_all(int fd, const void* data, std::size_t n, std::uint64_t offset) {
  auto p = static_cast<const char*>(data);
  return write_through(fd, n, nullptr,
                       [&](std::size_t done) { return ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done)); });
}

bool pread_all(int fd, void* data, std::size_t n, std::uint64_t offset, int& err) {
  auto p = static_cast<char*>(data);
  std::size_t done = 0;
  int r = move_all(n, done, [&](std::size_t d) { return ::pread(fd, p + d, n - d, static_cast<off_t>(offset + d)); });
  err = r < 0 ? 0 : r;
  return r == 0;
}

}  // namespace platform
