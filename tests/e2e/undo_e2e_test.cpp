// The undo on the built program, without a terminal: the demo register adapted on the screen,
// then told what the undo would do (text and JSON, nothing written), put back byte for byte
// with its permissions, and the undo undone; the exit statuses of each.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>

#include "e2e/demo_keys.h"
#include "e2e/subprocess.h"
#include "e2e/tmux_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::run_without_terminal;

// Bytes and permission bits of the register's tables.
std::map<std::string, std::string> tables_of(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const char* t : {"KOVPW.SYS", "PRINTERS.DBF", "CONTROLE.dbf", "DATRIB.dbf", "TABDIV.dbf", "CADDIV.dbf", "DIVATI.dbf"}) {
    struct stat st {};
    ::stat((dir / t).c_str(), &st);
    m[t] = std::to_string(st.st_mode & 07777) + " " + e2e::slurp(dir / t);
  }
  return m;
}

TEST(E2eUndo, TheDemoRegisterAdaptedOnTheScreenComesBackAndTheUndoIsUndone) {
  testing_support::ScratchDir dir{"e2e-undo"};
  std::string cmd = std::string(KOV_BINARY_DIR) + "/make_demo " + e2e::shell_quote(dir.path.string()) + " >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const fs::path program = dir.path / "kov_adap";
  fs::copy_file(KOV_EXE, program);
  auto kov = [&](std::vector<std::string> args) { return run_without_terminal(args, dir.path, program); };
  const auto before = tables_of(dir.path);
  e2e::Finished nothing = kov({"--desfazer"});
  EXPECT_EQ(nothing.status, 0) << nothing.out << nothing.err;
  EXPECT_NE(nothing.out.find("Nada a desfazer"), std::string::npos) << nothing.out;

  // The run, every conversion as proposed, PROCESSO left blank.
  {
    e2e::TmuxOptions o;
    o.program = program;
    e2e::TmuxSession t(dir.path, o);
    ASSERT_NO_FATAL_FAILURE(e2e::adapt_demo_as_proposed(t));
  }
  const auto adapted = tables_of(dir.path);
  ASSERT_NE(adapted, before);

  // Told, in text and as JSON, with nothing written.
  const std::string journal = e2e::slurp(dir.path / "KOV_ADAP.LOG");
  e2e::Finished told = kov({"--verificar", "--desfazer"});
  EXPECT_EQ(told.status, 1) << told.out << told.err;
  EXPECT_NE(told.out.find("DIVATI: seria desfeita a adaptação de "), std::string::npos) << told.out;
  e2e::Finished as_json = kov({"--verificar", "--desfazer", "--json"});
  EXPECT_EQ(as_json.status, 1) << as_json.err;
  nlohmann::json j = nlohmann::json::parse(as_json.out);
  ASSERT_EQ(j["tabelas"].size(), 5u) << as_json.out;
  for (const auto& t : j["tabelas"]) EXPECT_EQ(t["acao"], "posta de volta") << t.dump();
  EXPECT_EQ(tables_of(dir.path), adapted);
  EXPECT_EQ(e2e::slurp(dir.path / "KOV_ADAP.LOG"), journal);
  EXPECT_EQ(kov({"--desfazer", "--forcar", "NADA"}).status, 3);

  e2e::Finished undone = kov({"--desfazer"});
  EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
  EXPECT_EQ(tables_of(dir.path), before);
  e2e::Finished again = kov({"--desfazer"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(tables_of(dir.path), adapted);
}

}  // namespace
