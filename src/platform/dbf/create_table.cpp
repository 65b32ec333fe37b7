// Making a table anew. The new file is written beside the old name under a scratch name,
// made durable, and renamed over it: at every instant the name holds either the old file
// whole or the new one, and other names (hard links) of the old file keep it untouched. A
// symbolic link at the name is refused, never replaced or followed.
#include <algorithm>
#include <cerrno>

#include "platform/dbf/faults.h"
#include "platform/dbf/file_names.h"
#include "platform/dbf/header.h"
#include "platform/dbf/locks.h"
#include "platform/dbf/table.h"
#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"
#include "platform/text/cp437.h"

namespace platform::dbf {

namespace {

namespace fs = std::filesystem;

// The memo file beside a table: the one already there under any case of its name.
fs::path memo_path(const fs::path& table) {
  FoundFile found = find_file(memo_file_to_create(from_native(table)));
  return found.path;
}

// Replaces `target` with a new file holding `bytes`, by the file layer's atomic replace.
void replace_file(const fs::path& target, const std::vector<unsigned char>& bytes, int permissions, const std::string& op) {
  Entry old = inspect_entry(target);
  if (old.kind == EntryKind::Directory) fail_os(kCreateFault, op, target, EISDIR);
  int err = 0;
  if (old.regular() && (locked_here(target) || !file_is_free(target, &err))) {
    if (err) fail_os(kCreateFault, op, target, err);
    fail_in_use(op, target);
  }
  ReplaceOptions options;
  options.permissions = permissions;
  FileStep s = platform::replace_file(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                      options);
  if (s) return;
  if (s.err == 0) fail(kCreateFault, op, target, s.reason);
  fail_os(kCreateFault, op, target, s.err);
}

}  // namespace

void create_table(const fs::path& p, const Structure& s, const CreateOptions& options, const std::string& op) {
  if (std::string why = check_structure(s); !why.empty()) fail(kStructureFault, op, p, cp437<"Estrutura inválida: "> + why);
  std::vector<unsigned char> bytes = build_header(s, options.language_id, 0);
  bytes.push_back(kEndMark);
  bool memo = std::any_of(s.begin(), s.end(), [](const FieldDef& f) { return f.type == 'M'; });
  if (memo) {
    // An empty memo file: the next free block is 1, after the 512-byte header block.
    std::vector<unsigned char> m(512, 0);
    m[0] = 1;
    replace_file(memo_path(p), m, options.permissions, op);
  }
  replace_file(p, bytes, options.permissions, op);
}

}  // namespace platform::dbf
