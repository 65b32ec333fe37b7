// The check that writes nothing on the built program, without a terminal: its report beside
// the journal of the real run that follows on the same register, nothing written (also on a
// read-only register), the JSON read back by another reader, and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/demo_keys.h"
#include "e2e/subprocess.h"
#include "e2e/tmux_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::run_without_terminal;

struct Demo {
  testing_support::ScratchDir dir{"e2e-check"};
  fs::path program;
  Demo() {
    std::string cmd = std::string(KOV_BINARY_DIR) + "/make_demo " + e2e::shell_quote(dir.path.string()) + " >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // The program beside the register, as `make run` places it: its password directory.
    program = dir.path / "kov_adap";
    fs::copy_file(KOV_EXE, program);
  }
  e2e::Finished check(std::vector<std::string> args) const {
    args.insert(args.begin(), "--verificar");
    return run_without_terminal(args, dir.path, program);
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// A block's table lines as the run says them: the check's conditional turned into what was
// done, the lines only a check has (layout, blank fields, header form, totals) and those only
// a run has (the start of a conversion, what an undo needs) left out, the clock lines too.
std::vector<std::string> as_done(const std::string& block) {
  std::vector<std::string> out;
  for (std::string l : lines_of(block)) {
    if (l.starts_with("====") || l.starts_with("Totais:") || l.empty()) continue;
    if (l.starts_with("  leiaute: ") || l.starts_with("  em branco: ") || l.starts_with("  forma protegida")) continue;
    if (l.ends_with(": conversão iniciada")) continue;
    if (std::size_t lead = l.find_first_not_of(' '); lead != std::string::npos && l.compare(lead, 10, "desfazer: ") == 0)
      continue;
    replace_all(l, ": seria convertido", ": convertido");
    replace_all(l, ": ficaria como está", ": deixado como estava");
    replace_all(l, "índices que seriam apagados: ", "índices apagados: ");
    replace_all(l, "índice que ficaria: ", "índice que ficou: ");
    out.push_back(l);
  }
  return out;
}

// Every entry of a directory: mode, size, modification time and bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    m[e.path().filename().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                      std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                                      e2e::slurp(e.path());
  }
  struct stat st {};
  ::stat(dir.c_str(), &st);
  m["."] = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  return m;
}

TEST(E2eCheck, TheReportIsWhatTheRealRunThenDoesLineByLine) {
  Demo demo;
  e2e::Finished f = demo.check({});
  ASSERT_EQ(f.status, 1) << f.err << f.out;
  EXPECT_TRUE(f.err.empty()) << f.err;
  // What the check sees that the run's journal does not say: DIVATI's changed field, blank.
  EXPECT_NE(f.out.find("DIVATI: seria convertido"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("  em branco: PROCESSO (C 8 -> N 8)"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("  leiaute: outra ordem: DESCR, TIPO"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("Totais: 2 iguais, 5 seriam convertidos"), std::string::npos) << f.out;

  // The real run, every conversion as proposed, PROCESSO left blank.
  e2e::TmuxOptions o;
  o.program = demo.program;
  e2e::TmuxSession t(demo.dir.path, o);
  ASSERT_NO_FATAL_FAILURE(e2e::adapt_demo_as_proposed(t));
  ASSERT_EQ(t.exit_status(), 0);

  std::string journal = e2e::slurp(demo.dir.path / "KOV_ADAP.LOG");
  std::vector<std::string> done = as_done(journal), foreseen = as_done(f.out);
  EXPECT_EQ(foreseen, done) << "check:\n" << f.out << "\njournal:\n" << journal;
  // After the run, nothing is left to do but what the run left.
  e2e::Finished after = demo.check({});
  EXPECT_EQ(after.status, 0) << after.out;
}

TEST(E2eCheck, NothingIsWrittenAndAReadOnlyRegisterGivesTheSameReport) {
  Demo demo;
  auto before = snapshot(demo.dir.path);
  e2e::Finished writable = demo.check({"--campos", "DIVATI=PROCESSO:VAL(PROCESSO)"});
  EXPECT_EQ(writable.status, 1) << writable.err;
  EXPECT_EQ(snapshot(demo.dir.path), before);
  for (const auto& e : fs::directory_iterator(demo.dir.path)) ::chmod(e.path().c_str(), 0444);
  ::chmod(demo.program.c_str(), 0555);
  ::chmod(demo.dir.path.c_str(), 0555);
  auto read_only = snapshot(demo.dir.path);
  e2e::Finished ro = demo.check({"--campos", "DIVATI=PROCESSO:VAL(PROCESSO)"});
  auto after = snapshot(demo.dir.path);
  ::chmod(demo.dir.path.c_str(), 0755);
  ::chmod(demo.program.c_str(), 0755);
  EXPECT_EQ(after, read_only);
  EXPECT_EQ(ro.status, writable.status);
  auto timeless = [](const std::string& s) {
    std::vector<std::string> l = lines_of(s);
    l.erase(std::remove_if(l.begin(), l.end(), [](const std::string& x) { return x.starts_with("===="); }), l.end());
    return l;
  };
  EXPECT_EQ(timeless(ro.out), timeless(writable.out));
}

TEST(E2eCheck, TheJsonReportIsReadBackByAnotherReader) {
  Demo demo;
  e2e::Finished f = demo.check({"--json", "--campos", "DIVATI=PROCESSO:VAL(PROCESSO)"});
  ASSERT_EQ(f.status, 1) << f.err;
  fs::path doc = demo.dir.path.parent_path() / "check-report.json";
  std::ofstream(doc) << f.out;
  e2e::Finished tool = run_without_terminal({"-m", "json.tool", doc.string()}, {}, "/usr/bin/python3");
  fs::remove(doc);
  EXPECT_EQ(tool.status, 0) << tool.err;
  nlohmann::json j = nlohmann::json::parse(f.out);
  EXPECT_TRUE(j["verificacao"].get<bool>());
  ASSERT_EQ(j["tabelas"].size(), 14u);
  std::map<std::string, nlohmann::json> by_name;
  for (const auto& t : j["tabelas"]) by_name[t["tabela"].get<std::string>()] = t;
  EXPECT_EQ(by_name["CONTROLE"]["resultado"], "igual");
  EXPECT_EQ(by_name["INDICE"]["resultado"], "nao_existe");
  const auto& divati = by_name["DIVATI"];
  EXPECT_EQ(divati["resultado"], "convertido");
  EXPECT_TRUE(divati["forma_protegida"].get<bool>());
  EXPECT_TRUE(divati["campos_em_branco"].empty());
  ASSERT_EQ(divati["preenchimentos"].size(), 1u);
  EXPECT_EQ(divati["preenchimentos"][0]["usada"], "VAL(PROCESSO)");
  EXPECT_EQ(divati["registros_antigos"], divati["registros_novos"]);
  EXPECT_EQ(divati["copia_de_seguranca"], "DIVATI.bak");
  std::vector<std::string> gone;
  for (const auto& i : divati["indices"])
    if (i["apagado"].get<bool>()) gone.push_back(i["arquivo"]);
  EXPECT_EQ(gone, (std::vector<std::string>{"DIVATI1.NTX", "DIVATI2.NTX", "DIVATI3.NTX"}));
  // The plan as data: its format and program, the exit status, paths in full, numbers as
  // numbers, each layout difference an object.
  EXPECT_EQ(j["formato"], 1);
  EXPECT_TRUE(j["programa"].get<std::string>().starts_with("kov_adap ")) << j["programa"];
  EXPECT_EQ(j["estado_de_saida"], 1);
  ASSERT_EQ(j["diretorios"].size(), 4u);
  EXPECT_EQ(j["diretorios"][0]["papel"], "dados");
  EXPECT_EQ(j["diretorios"][0]["caminho"].get<std::string>().front(), '/');
  EXPECT_EQ(divati["caminho"], demo.dir.path.string() + "/DIVATI.dbf");
  EXPECT_EQ(divati["indices"][0]["caminho"].get<std::string>().front(), '/');
  EXPECT_TRUE(divati["registros_antigos"].is_number_integer());
  bool processo = false;
  for (const auto& c : divati["diferencas_de_leiaute"])
    if (c["diferenca"] == "outro_tipo" && c["campo"] == "PROCESSO") {
      processo = true;
      EXPECT_EQ(c["antes"]["tipo"], "C");
      EXPECT_EQ(c["depois"]["tipo"], "N");
      EXPECT_TRUE(c["depois"]["tamanho"].is_number_integer());
    }
  EXPECT_TRUE(processo) << divati["diferencas_de_leiaute"].dump();
  EXPECT_TRUE(j["totais"]["iguais"].is_number_integer());

  // A usage error is a document too.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", "--bogus"},
                                               std::vector<std::string>{"--json", "--campos", "DIVATI=PROCESSO:PROCESSO"}}) {
    e2e::Finished bad = demo.check(args);
    EXPECT_EQ(bad.status, 3) << bad.err;
    nlohmann::json e = nlohmann::json::parse(bad.out, nullptr, false);
    ASSERT_FALSE(e.is_discarded()) << bad.out;
    EXPECT_EQ(e["estado_de_saida"], 3);
    EXPECT_FALSE(e["erro"].get<std::string>().empty());
    EXPECT_EQ(e["formato"], 1);
  }
}

TEST(E2eCheck, ExitStatusesOfTheCheck) {
  Demo demo;
  fs::path data = demo.dir.path / "dados";
  fs::create_directory(data);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;  // on standard error, or empty
  };
  const std::vector<Case> cases = {
      {{data.string(), data.string(), data.string(), data.string()}, 4, ""},  // no table at all
      {{}, 1, ""},                                                            // the demo: conversions
      {{"--campos", "DIVATI=PROCESSO:PROCESSO"}, 3, "EXPRESSÃO ILEGAL"},      // a text for a number
      {{"--campos", "DIVATI"}, 3, "TABELA=CAMPO:EXPRESSAO"},
      {{"--bogus"}, 3, "--bogus"},
      {{"/nao/existe"}, 3, "/nao/existe"},
      {{"a", "b", "c", "d", "e"}, 3, "e"},
  };
  for (const Case& c : cases) {
    e2e::Finished f = demo.check(c.args);
    std::string line = c.args.empty() ? "" : c.args[0];
    EXPECT_EQ(f.status, c.status) << line << "\n" << f.err << f.out;
    if (*c.said) {
      EXPECT_NE(f.err.find(c.said), std::string::npos) << line << ": " << f.err;
    }
  }
  // A table left alone: a damaged one.
  std::ofstream(demo.dir.path / "INDICE.dbf") << "nao e uma tabela";
  e2e::Finished f = demo.check({});
  EXPECT_EQ(f.status, 2) << f.out;
  EXPECT_NE(f.out.find("INDICE: ficaria como está - danificado"), std::string::npos) << f.out;
}

}  // namespace

namespace {

// On a read-only mount of the register (where the machine lets the test make one): the same
// report, the same status.
TEST(E2eCheck, ARegisterOnAReadOnlyMountIsCheckedTheSameWay) {
  Demo demo;
  testing_support::ScratchDir mnt("e2e-check-ro");
  std::string bind = "mount --bind -o ro " + e2e::shell_quote(demo.dir.path.string()) + " " +
                     e2e::shell_quote(mnt.path.string()) + " 2>/dev/null";
  if (std::system(bind.c_str()) != 0) GTEST_SKIP() << "no read-only mount can be made here";
  struct Unmount {
    std::string at;
    ~Unmount() { (void)!std::system(("umount " + e2e::shell_quote(at)).c_str()); }
  } unmount{mnt.path.string()};
  ASSERT_NE(::access(mnt.path.c_str(), W_OK) == 0 && std::ofstream(mnt.path / "probe").good(), true);
  e2e::Finished writable = demo.check({});
  e2e::Finished ro = run_without_terminal({"--verificar"}, mnt.path, mnt.path / "kov_adap");
  EXPECT_EQ(ro.status, writable.status) << ro.err;
  auto body = [](const std::string& s, const std::string& dir) {
    std::vector<std::string> out;
    for (std::string l : lines_of(s)) {
      if (l.starts_with("====")) continue;
      replace_all(l, dir, "<registro>/");
      out.push_back(l);
    }
    return out;
  };
  EXPECT_EQ(body(ro.out, mnt.path.string() + "/"), body(writable.out, demo.dir.path.string() + "/"));
}

}  // namespace
