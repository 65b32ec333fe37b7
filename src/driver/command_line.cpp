#include "driver/command_line.h"

#include <string_view>

namespace driver {

namespace {

constexpr const char* kVersion = "1.0";

bool starts_with_dash(std::string_view a) { return a.size() > 1 && a.front() == '-'; }

CommandLine with_mode(CommandLine::Mode m) {
  CommandLine c;
  c.mode = m;
  return c;
}

CommandLine usage_error(std::string what, int status) {
  CommandLine c;
  c.mode = CommandLine::Mode::UsageError;
  c.error = std::move(what);
  c.error_status = status;
  return c;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  if (argc <= 1) return {};
  std::string_view a = argv[1];
  if (a == "--help" || a == "-h") return with_mode(CommandLine::Mode::Help);
  if (a == "--version") return with_mode(CommandLine::Mode::Version);
  if (starts_with_dash(a)) return usage_error("op\xC3\xA7\xC3\xA3o desconhecida: " + std::string(a), kUnknownOption);
  return usage_error("argumento inesperado: " + std::string(a) + " (o programa sem argumentos abre a tela)", kUnknownOption);
}

std::string version_text() { return std::string("kov_adap ") + kVersion + "\n"; }

std::string usage_hint() { return "Use \"kov_adap --help\" para ver as op\xC3\xA7\xC3\xB5" "es.\n"; }

std::string usage_text() {
  return
      "Uso: kov_adap\n"
      "     kov_adap --help | -h | --version\n"
      "\n"
      "Adapta as tabelas do cadastro da d\xC3\xADvida ativa (arquivos .dbf com \xC3\xADndices .NTX, a tabela\n"
      "de senhas KOVPW.SYS e a de impressoras PRINTERS.DBF) aos leiautes da nova vers\xC3\xA3o, sem\n"
      "perder registros. Sem argumentos abre a tela (80x25): pede os quatro diret\xC3\xB3rios,\n"
      "compara cada tabela com o seu leiaute novo, converte as que diferem (o operador rev\xC3\xAA\n"
      "como cada campo novo \xC3\xA9 preenchido) e apaga os \xC3\xADndices, que o cadastro refaz.\n"
      "\n"
      "Onde procura os arquivos:\n"
      "  dados, \xC3\xADndices e apoio   no diret\xC3\xB3rio corrente, ou nos guardados em KOV_temp.sys\n"
      "  senha (KOVPW.SYS)        no diret\xC3\xB3rio do programa, ou no guardado em KOV_temp.sys\n"
      "  KOV_temp.sys             (configura\xC3\xA7\xC3\xB5" "es) no diret\xC3\xB3rio do programa\n"
      "  Os nomes s\xC3\xA3o achados sem distinguir mai\xC3\xBAsculas de min\xC3\xBAsculas.\n"
      "\n"
      "Teclas na tela:\n"
      "  Enter, Tab, setas    aceitar o campo e passar ao seguinte ou ao anterior\n"
      "  Esc                  sair da caixa ou do formul\xC3\xA1rio\n"
      "  Ins                  inserir (cursor bloco) ou sobrescrever (cursor sublinhado)\n"
      "  F1                   ajuda da tela\n"
      "  F10                  leiaute antigo, ao editar a express\xC3\xA3o de um campo\n"
      "  Alt-F8               mover a caixa (a posi\xC3\xA7\xC3\xA3o fica guardada)\n"
      "\n"
      "Sa\xC3\xAD" "da:\n"
      "  kov_adap             0 fim normal; 1 sem terminal, ou o operador saiu ap\xC3\xB3s um erro;\n"
      "                       2 falha inesperada ou op\xC3\xA7\xC3\xA3o desconhecida\n";
}

}  // namespace driver
