#include "platform/files/whole_io.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
template <class Transfer>
int move_all(std::size_t n, Transfer transfer) {
  std::size_t done = 0;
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
}  // namespace

int write_all(int fd, const void* data, std::size_t n) {
  auto p = static_cast<const char*>(data);
  int r = move_all(n, [&](std::size_t done) { return ::write(fd, p + done, n - done); });
  return r < 0 ? ENOSPC : r;
}

int pwrite_all(int fd, const void* data, std::size_t n, std::uint64_t offset) {
  auto p = static_cast<const char*>(data);
  int r = move_all(n, [&](std::size_t done) { return ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done)); });
  return r < 0 ? ENOSPC : r;
}

bool pread_all(int fd, void* data, std::size_t n, std::uint64_t offset, int& err) {
  auto p = static_cast<char*>(data);
  int r = move_all(n, [&](std::size_t done) { return ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done)); });
  err = r < 0 ? 0 : r;
  return r == 0;
}

}  // namespace platform
