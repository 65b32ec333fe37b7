// Opens arbitrary bytes as a table and reads every record and field: a damaged file must end
// in a runtime error, never in a crash, a hang or a read outside the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/dbf/header.h"
#include "platform/dbf/table.h"
#include "platform/errors/errors.h"
#include "platform/runtime/runtime.h"

namespace {
std::filesystem::path scratch_file() {
  static const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                         ("fuzz_dbf_header_" + std::to_string(::getpid()) + ".dbf");
  return p;
}

// The table engine keeps its table of locked files in the runtime.
void ensure_runtime() {
  static const std::unique_ptr<platform::Runtime> r = std::make_unique<platform::Runtime>(
      std::make_unique<platform::HeadlessTerminal>());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The header parser on the bytes alone.
  platform::dbf::Header h;
  (void)platform::dbf::parse_header({data, size}, size, h);

  // The whole engine on a file holding them.
  ensure_runtime();
  const auto& p = scratch_file();
  {
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    auto t = platform::dbf::open_table(p, platform::dbf::OpenMode::ReadOnly);
    std::int64_t seen = 0;
    for (t->go_top(); !t->eof() && seen < 100000; t->skip(1), ++seen) {
      for (std::size_t f = 0; f < t->fields().size(); ++f) {
        (void)t->get(static_cast<int>(f));
        (void)t->raw(static_cast<int>(f));
      }
      (void)t->deleted();
    }
    t->skip(-1);
    (void)t->losses();
  } catch (const platform::RuntimeFault&) {
  } catch (const platform::QuitProgram&) {
  }
  return 0;
}
