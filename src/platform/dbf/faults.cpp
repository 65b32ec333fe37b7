/*
 * Turns a failed table operation into a thrown RuntimeFault. Each function has file_error build a
 * RuntimeError from the subsystem, code, operation, disk name and errno, then throws it, so
 * control never returns to the caller. They differ in where the description comes from and in
 * which recovery flags they override before the throw.
 */
#include "platform/dbf/faults.h"

#include "platform/files/name_lookup.h"
#include "platform/text/cp437.h"

namespace platform::dbf {

namespace {
const char* const kSubsystem = "DBF";

// Covers just the codes with a wording of their own; another code, such as kAliasFault, falls to
// the general "Erro de arquivo". Texts with accented letters go through cp437, the plain ASCII
// ones don't need it.
const char* description_of(FaultCode code) {
  switch (code) {
    case kOpenFault: return "Erro de abertura";
    case kCreateFault: return cp437<"Erro de criaçäo">;
    case kReadFault: return "Erro de leitura";
    case kWriteFault: return cp437<"Erro de gravaçäo">;
    case kRenameFault: return "Erro ao renomear";
    default: return "Erro de arquivo";
  }
}
}  // namespace

void fail_os(FaultCode code, const std::string& operation, const std::filesystem::path& p, int err) {
  throw RuntimeFault(file_error(kSubsystem, code, operation, DiskName::of(p), err, description_of(code)));
}

void fail_os_for_good(FaultCode code, const std::string& operation, const std::filesystem::path& p, int err) {
  RuntimeError e = file_error(kSubsystem, code, operation, DiskName::of(p), err, description_of(code));
  // Must precede the throw, which takes its own copy of e.
  e.can_retry = false;
  throw RuntimeFault(e);
}

void fail_damaged(const std::string& operation, const std::filesystem::path& p, const std::string& reason) {
  // The 0 stands where errno goes: the fault lies in the file's contents, not in a system call.
  RuntimeError e = file_error(kSubsystem, kDamagedFault, operation, DiskName::of(p), 0, "Arquivo danificado: " + reason);
  e.can_retry = false;
  throw RuntimeFault(e);
}

void fail_in_use(const std::string& operation, const std::filesystem::path& p) {
  throw RuntimeFault(file_error(kSubsystem, kInUseFault, operation, DiskName::of(p), 0, "Arquivo em uso por outro programa"));
}

void fail(FaultCode code, const std::string& operation, const std::filesystem::path& p, const std::string& description,
          bool can_retry, bool can_default) {
  RuntimeError e = file_error(kSubsystem, code, operation, DiskName::of(p), 0, description);
  // Both flags are overwritten, whatever file_error set for this code; a caller who omits them
  // gets neither choice.
  e.can_retry = can_retry;
  e.can_default = can_default;
  throw RuntimeFault(e);
}

}  // namespace platform::dbf
