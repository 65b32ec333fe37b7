// Fuzzes the expression engine: any byte sequence is compiled, typed and evaluated over a
// small open table and a few settings (macros among them); every fault must end in the
// runtime's error, never a crash, a hang or unbounded memory.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/errors/errors.h"
#include "platform/expr/expr.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/table_services.h"

using namespace platform;

namespace {

Value row(const char* name, const char* type, int width, int decimals) {
  return Value::make_array({Value(name), Value(type), Value(width), Value(decimals)});
}

Runtime& runtime() {
  static std::unique_ptr<Runtime> r = [] {
    auto rt = std::make_unique<Runtime>(std::make_unique<HeadlessTerminal>());
    rt->switches.set(kSetDateFormat, std::string("dd/mm/yyyy"));
    rt->vars.set("NOME", std::string("Fulano"));
    rt->vars.set("NUM", 42);
    rt->vars.set("EXPR", std::string("NUM * 2 + LEN(NOME)"));
    rt->vars.set("SELF", std::string("&SELF + 1"));
    rt->vars.set("LISTA", Value::make_array({Value(1), Value("b")}));
    rt->error_handler = [](const RuntimeError& e) { return e.can_default ? ErrorChoice::Default : ErrorChoice::Quit; };
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("fuzz_expr_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "velho").string();
    DBCREATE(path, Value::make_array({row("tributo", "N", 2, 0), row("contrib", "C", 10, 0), row("valor", "N", 12, 2),
                                      row("dtvenc", "D", 8, 0), row("pago", "L", 1, 0)}));
    DBUSEAREA(false, "", path, "VELHO");
    DBAPPEND();
    field_put("tributo", Value(7));
    field_put("contrib", Value("Maria"));
    DBGOTOP();
    std::filesystem::remove_all(dir);  // the open table stays usable
    return rt;
  }();
  return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Runtime& r = runtime();
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)expr::TYPE(text);
  try {
    expr::Compiled c = expr::compile(text);
    Value v = expr::eval(c);
    if (v.is_block()) {
      Value args[] = {Value(1), Value("x")};
      (void)v.block()->fn(args);
    }
    if (!text.empty() && text[0] == '{') (void)expr::compile_block(text);
  } catch (const QuitProgram&) {
  }
  if (r.areas.current() != 1) __builtin_trap();  // alias->() must put the area back
  return 0;
}
