// make_demo DIR [RECORDS]: writes a fresh sample register into DIR for a first look at a whole
// adaptation (`make run` starts the adapter there); RECORDS, when given, is the number of
// debts in DIVATI (3000 by default), for timing an adaptation of a large register. Some tables are in older layouts with
// realistic data, some already in their target layout, one lies in the guarded header
// form; index files beside them; a password table of 14 fields (readable by its owner only)
// and a printers table of 17.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/layouts.h"
#include "driver/edbf.h"
#include "driver/run.h"
#include "driver/safe_files.h"
#include "platform/text/cp437.h"
#include "platform/text/text_kinds.h"
#include "sample_tables.h"

namespace fs = std::filesystem;
using platform::dbf::Structure;

namespace {

void write_index(const fs::path& p) {
  std::ofstream out(p, std::ios::binary);
  std::string block(1024, '\0');
  block.replace(0, 12, "demo index\x1A");
  out << block;
}

void controle(const fs::path& dir) {
  sample::TableWriter w(dir / "CONTROLE.dbf", *catalogue::layout_for_file("CONTROLE"));
  const Structure& s = w.structure();
  auto f = [&](const char* n) { return static_cast<std::size_t>(sample::field_of(s, n)); };
  w.number(f("ct_mes"), 6);
  w.number(f("ct_ano"), 2024);
  w.date(f("ct_data"), 2024, 6, 28);
  w.text(f("ct_razao"), cp437<"PREFEITURA MUNICIPAL DE SÄO BENEDITO">);
  w.text(f("ct_ender"), cp437<"PRAÇA DA MATRIZ, 100">);
  w.text(f("ct_cidade"), cp437<"SÄO BENEDITO">);
  w.text(f("ct_uf"), "MG");
  w.text(f("ct_cep"), "37500000");
  w.number(f("ct_juros"), 1);
  w.number(f("ct_multa"), 2);
  w.number(f("ct_ufatu"), 3.1416);
  w.text(f("ct_lei"), "LEI MUNICIPAL 1.234/1997");
  w.add();
}

void datrib(const fs::path& dir) {
  sample::TableWriter w(dir / "DATRIB.dbf", *catalogue::layout_for_file("DATRIB"));
  const char* names[] = {"IMPOSTO PREDIAL E TERRITORIAL URBANO", "TAXA DE COLETA DE LIXO", cp437<"ISS - SERVIÇOS">,
                         cp437<"TAXA DE LICENÇA">, cp437<"CONTRIBUIÇÄO DE MELHORIA">};
  const char* siglas[] = {"IPTU", "TCL", "ISS", "TL", "CM"};
  for (int i = 0; i < 5; ++i) {
    w.number(0, i + 1);
    w.text(1, names[i]);
    w.text(2, i == 2 ? "M" : "A");
    w.number(3, i + 1);
    w.text(4, siglas[i]);
    w.add();
  }
}

// TABDIV with its fields in another order: the conversion proposes every one of them.
void tabdiv(const fs::path& dir) {
  Structure s = *catalogue::layout_for_file("TABDIV");
  std::swap(s[1], s[2]);
  sample::TableWriter w(dir / "TABDIV.dbf", s);
  const char* descr[] = {"PRINCIPAL", "MULTA", "JUROS", cp437<"CORREÇÄO">, "DIVERSOS"};
  for (int i = 0; i < 5; ++i) {
    w.number(0, i + 1);
    w.text(1, i < 3 ? "V" : "O");
    w.text(2, descr[i]);
    w.number(3, i + 1);
    w.number(4, 1000 + i);
    w.add();
  }
}

// CADDIV of an older version: a shorter name field, no correspondence address yet.
void caddiv(const fs::path& dir) {
  const Structure& target = *catalogue::layout_for_file("CADDIV");
  Structure s(target.begin(), target.end() - 4);
  for (auto& f : s) {
    if (f.name == "contrib") f.width = 40;
    if (f.name == "area") f.decimals = 1;
  }
  sample::TableWriter w(dir / "CADDIV.dbf", s);
  sample::Faker fk(11);
  auto f = [&](const char* n) { return static_cast<std::size_t>(sample::field_of(s, n)); };
  for (int i = 1; i <= 240; ++i) {
    w.number(f("tributo"), 1);
    w.number(f("codcon"), 1000 + i);
    w.number(f("unid"), fk.between(0, 3));
    w.text(f("dv"), std::to_string(i % 10));
    w.text(f("contrib"), fk.person());
    w.number(f("c_setor"), fk.between(1, 40));
    w.number(f("c_quadra"), fk.between(1, 300));
    w.number(f("c_lote"), fk.between(1, 900));
    w.number(f("codant"), 10000000000.0 + i);
    w.text(f("ender"), fk.pick(sample::streets()));
    w.number(f("nro"), fk.between(1, 2500));
    w.text(f("loteam"), "CENTRO");
    w.number(f("area"), fk.money(40, 900));
    w.text(f("eend"), fk.pick(sample::streets()));
    w.number(f("enro"), fk.between(1, 2500));
    w.add(i % 60 == 0);
  }
}

void password_table(const fs::path& dir) {
  Structure s = driver::ESTRU_PW();
  s.pop_back();  // an older version had no rights on the temporary table
  sample::TableWriter w(dir / "KOVPW.SYS", s);
  const char* users[][3] = {{"123456", "ADMINISTRADOR", "3"}, {"SENHA1", "MARIA TESOURO", "2"}, {"ABC123", "JOSE CAIXA", "1"}};
  for (auto& u : users) {
    w.text(0, u[0]);
    w.text(1, u[1]);
    w.text(2, u[2]);
    for (std::size_t k = 3; k < s.size(); ++k) w.text(k, std::string(u[2]) == "3" ? "IAEXC" : "C");
    w.add();
  }
}

void printers_table(const fs::path& dir) {
  Structure s = driver::ESTRU_PRN();
  s.pop_back();  // no portrait control yet
  sample::TableWriter w(dir / "PRINTERS.DBF", s);
  const char* makes[] = {"EPSON LX-300", "HP LASERJET"};
  for (const char* m : makes) {
    w.text(0, m);
    w.text(1, "LPT1");
    w.text(2, m[0] == 'E' ? "S" : "N");
    w.text(3, "CHR(12)");
    w.add();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t debts = 3000;
  if (argc == 3) {
    char* end = nullptr;
    debts = std::strtoll(argv[2], &end, 10);
    if (*end != '\0' || debts < 1) debts = 0;
  }
  if ((argc != 2 && argc != 3) || debts < 1) {
    std::fprintf(stderr, "usage: make_demo DIR [RECORDS]\n");
    return 2;
  }
  fs::path dir = argv[1];
  // A register made again keeps the program's settings file there, so a box the operator moved
  // stays where it was put; everything else is made anew.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().filename() != "KOV_temp.sys") fs::remove_all(entry.path());
  fs::create_directories(dir);
  controle(dir);
  datrib(dir);
  tabdiv(dir);
  caddiv(dir);
  sample::write_old_divati(dir / "DIVATI.dbf", *catalogue::layout_for_file("DIVATI"), debts);
  driver::EDBF((dir / "DIVATI").string(), false);  // at rest in the guarded form
  {
    driver::PrivateCreation owner_only;  // the users' passwords: readable by the owner alone
    password_table(dir);
  }
  printers_table(dir);
  for (const char* ntx : {"DATRIB1", "DATRIB2", "DATRIB3", "TABDIV1", "TABDIV2", "TABDIV3", "TABDIV4", "CADDIV1", "CADDIV2",
                          "CADDIV3", "CADDIV4", "DIVATI1", "DIVATI2", "DIVATI3", "DEBANT1"})
    write_index(dir / (std::string(ntx) + ".NTX"));
  write_index(dir / "KOVPW.ntx");
  std::printf("demo register written to %s\n", platform::OutText::of(platform::DiskName::of(dir)).str().c_str());
  return 0;
}
