// The runtime errors of the table services: each names the service, the file and the
// reason, and says whether repeating can help.
#pragma once

#include <filesystem>
#include <string>

#include "platform/errors/errors.h"

namespace platform::dbf {

enum FaultCode {
  kOpenFault = 1001,
  kCreateFault = 1004,
  kReadFault = 1010,
  kWriteFault = 1011,
  kDamagedFault = 1012,
  kDataTypeFault = 1020,
  kInUseFault = 1021,
  kStructureFault = 1022,
  kNoRecordFault = 1023,
  kReadOnlyFault = 1024,
  kAliasFault = 1025,
  kRenameFault = 1026,
  kNoTableFault = 1027,
  kNoFieldFault = 1028,
  kOtherFamilyFault = 1029,  // a table of another dBASE family: sound, but not the register's
};

// From errno: open, create, read and write failures (Retry offered).
[[noreturn]] void fail_os(FaultCode code, const std::string& operation, const std::filesystem::path& p, int err);
// The same where repeating cannot mend it: a flush or a close that failed has lost what the
// system held for the file, and a second try would only report success over the loss.
[[noreturn]] void fail_os_for_good(FaultCode code, const std::string& operation, const std::filesystem::path& p, int err);
// A file that is not a sound table: nothing will be written to it, and repeating the open
// finds the same bytes, so no Retry.
[[noreturn]] void fail_damaged(const std::string& operation, const std::filesystem::path& p, const std::string& reason);
// Another program holds the file (or the directory): Retry once it has let go.
[[noreturn]] void fail_in_use(const std::string& operation, const std::filesystem::path& p);
// Any other refusal, with its own description.
[[noreturn]] void fail(FaultCode code, const std::string& operation, const std::filesystem::path& p,
                       const std::string& description, bool can_retry = false, bool can_default = false);

}  // namespace platform::dbf
