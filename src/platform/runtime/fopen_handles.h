// The low-level file handles that FOPEN gives out, per runtime: only a handle in this table
// can be read, written, moved or closed, so a stray number never reaches another file of
// the process. FERROR() is the error of the last file service.
#pragma once

#include <map>

#include "platform/files/safe_entries.h"

namespace platform {

class FileHandles {
 public:
  FileHandles() = default;
  ~FileHandles();
  FileHandles(const FileHandles&) = delete;
  FileHandles& operator=(const FileHandles&) = delete;

  int add(Fd fd);
  // The descriptor of a handle, -1 when it is not one of ours.
  int fd(int handle) const;
  bool close(int handle);
  void close_all();

  int last_error = 0;  // DOS-style code: 0 none, 2 not found, 3 no path, 5 denied, 6 bad handle, ...

 private:
  std::map<int, Fd> fds_;
};

}  // namespace platform
