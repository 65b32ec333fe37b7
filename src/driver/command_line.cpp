#include "driver/command_line.h"

#include "platform/cp437.h"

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

// A --campos value: TABELA=CAMPO:EXPRESSAO with none of the three parts empty.
bool well_formed_field(std::string_view v) {
  auto eq = v.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  auto colon = v.find(':', eq + 1);
  return colon != std::string_view::npos && colon > eq + 1 && colon + 1 < v.size();
}

CommandLine parse_check(int argc, const char* const* argv, int first) {
  CommandLine c;
  c.mode = CommandLine::Mode::Check;
  bool options_end = false;
  for (int i = first; i < argc; ++i) {
    std::string_view a = argv[i];
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    if (!options_end && a == "--json") {
      c.json = true;
      continue;
    }
    if (!options_end && (a == "--campos" || a.starts_with("--campos="))) {
      std::string_view v;
      if (a == "--campos") {
        if (i + 1 >= argc) return usage_error(cp437<"a op├º├úo --campos precisa de TABELA=CAMPO:EXPRESSAO">, kCheckUsageError);
        v = argv[++i];
      } else {
        v = a.substr(9);
      }
      if (!well_formed_field(v))
        return usage_error("--campos \"" + std::string(v) + cp437<"\" n├úo tem a forma TABELA=CAMPO:EXPRESSAO">,
                           kCheckUsageError);
      c.fields.emplace_back(v);
      continue;
    }
    if (!options_end && starts_with_dash(a))
      return usage_error(cp437<"op├º├úo desconhecida: "> + std::string(a), kCheckUsageError);
    if (c.directories.size() == 4)
      return usage_error(cp437<"diret├│rio a mais: "> + std::string(a) + cp437<" (s├úo quatro no m├íximo)">,
                         kCheckUsageError);
    c.directories.emplace_back(a);
  }
  return c;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  if (argc <= 1) return {};
  std::string_view a = argv[1];
  if (a == "--help" || a == "-h") return with_mode(CommandLine::Mode::Help);
  if (a == "--version") return with_mode(CommandLine::Mode::Version);
  if (a == "--verificar") {
    // The usage asked for anywhere in the check's line is still the usage.
    for (int i = 2; i < argc; ++i) {
      std::string_view o = argv[i];
      if (o == "--") break;
      if (o == "--help" || o == "-h") return with_mode(CommandLine::Mode::Help);
    }
    return parse_check(argc, argv, 2);
  }
  if (a == "--json" || a == "--campos" || a.starts_with("--campos="))
    return usage_error(cp437<"a op├º├úo "> + std::string(a.substr(0, a.find('='))) + cp437<" s├│ vale com --verificar">,
                       kUnknownOption);
  if (starts_with_dash(a)) return usage_error(cp437<"op├º├úo desconhecida: "> + std::string(a), kUnknownOption);
  return usage_error("argumento inesperado: " + std::string(a) + " (o programa sem argumentos abre a tela)", kUnknownOption);
}

std::string version_text() { return std::string("kov_adap ") + kVersion + "\n"; }

std::string usage_hint() { return cp437<"Use \"kov_adap --help\" para ver as op├º├╡es.\n">; }

std::string usage_text() {
  return
      "Uso: kov_adap\n"
      "     kov_adap --verificar [DADOS [INDICES [APOIO [SENHA]]]] [--campos TABELA=CAMPO:EXPRESSAO]... [--json]\n"
      "     kov_adap --help | -h | --version\n"
      "\n"
      cp437<"Adapta as tabelas do cadastro da d├¡vida ativa (arquivos .dbf com ├¡ndices .NTX, a tabela\n">
      cp437<"de senhas KOVPW.SYS e a de impressoras PRINTERS.DBF) aos leiautes da nova vers├úo, sem\n">
      cp437<"perder registros. Sem argumentos abre a tela (80x25): pede os quatro diret├│rios,\n">
      cp437<"compara cada tabela com o seu leiaute novo, converte as que diferem (o operador rev├¬\n">
      cp437<"como cada campo novo ├⌐ preenchido) e apaga os ├¡ndices, que o cadastro refaz.\n">
      "\n"
      "Onde procura os arquivos:\n"
      cp437<"  dados, ├¡ndices e apoio   no diret├│rio corrente, ou nos guardados em KOV_temp.sys\n">
      cp437<"  senha (KOVPW.SYS)        no diret├│rio do programa, ou no guardado em KOV_temp.sys\n">
      cp437<"  KOV_temp.sys             (configura├º├╡es) no diret├│rio do programa\n">
      cp437<"  Os nomes s├úo achados sem distinguir mai├║sculas de min├║sculas.\n">
      "\n"
      "Teclas na tela:\n"
      "  Enter, Tab, setas    aceitar o campo e passar ao seguinte ou ao anterior\n"
      cp437<"  Esc                  sair da caixa ou do formul├írio\n">
      "  Ins                  inserir (cursor bloco) ou sobrescrever (cursor sublinhado)\n"
      "  F1                   ajuda da tela\n"
      cp437<"  F10                  leiaute antigo, ao editar a express├úo de um campo\n">
      cp437<"  Alt-F8               mover a caixa (a posi├º├úo fica guardada)\n">
      "\n"
      cp437<"Verifica├º├úo sem gravar nada (--verificar):\n">
      cp437<"  Diz o que a adapta├º├úo faria, sem terminal e sem gravar nada: nem tabela, nem\n">
      cp437<"  cabe├ºalho, nem temp9.dbf, nem configura├º├╡es, nem di├írio, nem arquivo de trava.\n">
      cp437<"  Os diret├│rios v├¬m na ordem do formul├írio; os omitidos s├úo os que a tela\n">
      cp437<"  ofereceria. Para cada tabela: igual, seria convertida (com as diferen├ºas de leiaute,\n">
      "  os campos que ficariam em branco e os valores que seriam cortados, grandes demais ou\n"
      cp437<"  ileg├¡veis, contados numa passagem por todos os registros), ficaria como est├í\n">
      cp437<"  (e por qu├¬) ou ausente; os ├¡ndices que seriam apagados; os totais.\n">
      "  --campos TABELA=CAMPO:EXPRESSAO\n"
      "                       preenche CAMPO da TABELA com a EXPRESSAO em vez da proposta\n"
      cp437<"                       (verificada como na tela de convers├úo); pode repetir-se.\n">
      "                       Exemplo: --campos DIVATI=PROCESSO:\"VAL(PROCESSO)\"\n"
      cp437<"  --json               o mesmo relat├│rio como um documento JSON\n">
      "\n"
      cp437<"Sa├¡da:\n">
      cp437<"  kov_adap             0 fim normal; 1 sem terminal, ou o operador saiu ap├│s um erro;\n">
      cp437<"                       2 falha inesperada ou op├º├úo desconhecida\n">
      cp437<"  kov_adap --verificar 0 todas as tabelas j├í est├úo nos seus leiautes (nada a fazer);\n">
      "                       1 algo seria convertido ou apagado; 2 algo impediria ou ficaria\n"
      cp437<"                       como est├í (tabela danificada, campos memo, sem permiss├úo,\n">
      "                       em uso, ...); 3 erro nos argumentos\n";
}

}  // namespace driver
