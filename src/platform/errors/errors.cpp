/*
 * Turns failures into text and into a decision. A service fills a RuntimeError, for instance
 * through file_error; report_error passes it to the handler of the current ErrorState and either
 * returns the choice or throws QuitProgram with the call trace. ErrorState objects form a chain
 * through previous_, so they must be destroyed in the reverse order of their making. TraceScope
 * pushes and pops its frames on whichever one is current.
 */
#include "platform/errors/errors.h"

#include <cerrno>
#include <cstring>

#include "platform/text/cp437.h"

namespace platform {

namespace {
ErrorState* g_current_errors = nullptr;
}

ErrorState::ErrorState() : previous_(g_current_errors) { g_current_errors = this; }
ErrorState::~ErrorState() { g_current_errors = previous_; }
ErrorState* ErrorState::current_or_null() { return g_current_errors; }

// Each optional part brings its own separator, so an empty one leaves no gap: subsystem DBF, code
// 5, operation OPEN and file A.DBF give "DBF/5: OPEN (A.DBF)".
std::string RuntimeError::message() const {
  std::string s = subsystem + "/" + std::to_string(code);
  if (!description.empty()) s += " " + description;
  if (!operation.empty()) s += ": " + operation;
  if (!filename.empty()) s += " (" + screen_text_of(filename).bytes() + ")";
  if (!os_reason.empty()) s += " - " + os_reason;
  return s;
}

// The layout must stay in step with message(). The file name is converted on its own because it is
// a DiskName, while the other parts are screen text.
OutText RuntimeError::message_out() const {
  std::string s = subsystem + "/" + std::to_string(code);
  if (!description.empty()) s += " " + description;
  if (!operation.empty()) s += ": " + operation;
  OutText t = OutText::of_screen(s);
  if (!filename.empty()) t += OutText::literal(" (") + OutText::of(filename) + OutText::literal(")");
  if (!os_reason.empty()) t += OutText::of_screen(" - " + os_reason);
  return t;
}

ErrorChoice report_error(const RuntimeError& e) {
  ErrorState* r = ErrorState::current_or_null();
  ErrorChoice c = ErrorChoice::Quit;
  if (r && r->error_handler) c = r->error_handler(e);
  // An answer the error does not offer counts as Quit, so a handler cannot make retry_loop repeat
  // or use a default where that is not allowed. Only Retry and Default are ever returned.
  if (c == ErrorChoice::Retry && !e.can_retry) c = ErrorChoice::Quit;
  if (c == ErrorChoice::Default && !e.can_default) c = ErrorChoice::Quit;
  // The trace is copied into the exception because the TraceScope objects pop their frames while
  // the stack unwinds.
  if (c == ErrorChoice::Quit) throw QuitProgram(e, r ? r->trace : std::vector<TraceFrame>{});
  return c;
}

namespace {
struct OsReason {
  int err;
  const char* text;  // UTF-8
};
// The reasons a file, a directory or the terminal can give this program, said in Portuguese
// whatever the system's language; any other is told by its number.
constexpr OsReason kOsReasons[] = {
    {EPERM, "operação não permitida"},
    {ENOENT, "arquivo ou diretório não existe"},
    {EINTR, "chamada interrompida"},
    {EIO, "erro de entrada/saída"},
    {ENXIO, "dispositivo ou endereço não existe"},
    {EBADF, "descritor de arquivo inválido"},
    {EAGAIN, "recurso temporariamente indisponível"},
    {ENOMEM, "memória insuficiente"},
    {EACCES, "permissão negada"},
    {EBUSY, "dispositivo ou recurso ocupado"},
    {EEXIST, "o arquivo já existe"},
    {EXDEV, "os nomes estão em sistemas de arquivos diferentes"},
    {ENODEV, "dispositivo não existe"},
    {ENOTDIR, "não é um diretório"},
    {EISDIR, "é um diretório"},
    {EINVAL, "argumento inválido"},
    {ENFILE, "arquivos abertos demais no sistema"},
    {EMFILE, "arquivos abertos demais"},
    {ENOTTY, "não é um terminal"},
    {ETXTBSY, "arquivo de programa em uso"},
    {EFBIG, "arquivo grande demais"},
    {ENOSPC, "não há espaço livre no disco"},
    {ESPIPE, "posicionamento impossível"},
    {EROFS, "sistema de arquivos somente de leitura"},
    {EMLINK, "links demais"},
    {ENAMETOOLONG, "nome de arquivo longo demais"},
    {ENOLCK, "não há bloqueios disponíveis"},
    {ENOSYS, "função não implementada"},
    {ENOTEMPTY, "o diretório não está vazio"},
    {ELOOP, "links simbólicos demais no caminho"},
    {EOVERFLOW, "valor grande demais para o tipo"},
    {ENOTSUP, "operação não suportada"},
    {ETIMEDOUT, "tempo esgotado"},
    {ESTALE, "referência a arquivo remoto perdida"},
    {EDQUOT, "cota de disco excedida"},
};
}  // namespace

std::string os_reason_utf8(int err) {
  for (const OsReason& r : kOsReasons)
    if (r.err == err) return r.text;
  return "erro do sistema " + std::to_string(err);
}

std::string os_reason(int err) { return utf8_to_cp437(os_reason_utf8(err)); }

RuntimeError file_error(std::string subsystem, int code, std::string operation, DiskName filename, int err,
                        std::string description) {
  RuntimeError e;
  e.subsystem = std::move(subsystem);
  e.code = code;
  e.operation = std::move(operation);
  e.filename = std::move(filename);
  e.os_code = err;
  // An err of 0 means there is no system reason; the empty text makes message() leave that part
  // out.
  e.os_reason = err ? os_reason(err) : std::string();
  e.description = std::move(description);
  // Retry is offered for every error built here. can_default stays false, so a caller that wants
  // Default must set it or use with_retry_or_default.
  e.can_retry = true;
  return e;
}

TraceScope::TraceScope(const char* routine, SourceLocation where) {
  if (ErrorState* r = ErrorState::current_or_null()) r->trace.push_back({routine, where.line});
}

TraceScope::~TraceScope() {
  // Removes the last frame, whichever it is, so scopes must end in reverse order. The empty test
  // covers a state that became current after the scope began.
  if (ErrorState* r = ErrorState::current_or_null(); r && !r->trace.empty()) r->trace.pop_back();
}

}  // namespace platform
