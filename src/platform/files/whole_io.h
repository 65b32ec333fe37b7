// Whole reads and writes on a file descriptor: repeated across partial transfers and signals,
// so a caller sees either every byte moved or the system's reason.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace platform {

// 0 when all n bytes were written, else the errno (ENOSPC for a write that moved nothing);
// *moved, when given, is the count of bytes that went.
int write_all(int fd, const void* data, std::size_t n, std::size_t* moved = nullptr);
int pwrite_all(int fd, const void* data, std::size_t n, std::uint64_t offset);
// True when all n bytes were read at offset; otherwise err is the errno, or 0 when the file
// ended first.
bool pread_all(int fd, void* data, std::size_t n, std::uint64_t offset, int& err);

// A system call made again while a signal interrupts it: its result, or -1 with errno.
template <class F>
auto no_eintr(F f) {
  for (;;) {
    auto r = f();
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace platform
