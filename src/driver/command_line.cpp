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
        if (i + 1 >= argc) return usage_error("a op\xC3\xA7\xC3\xA3o --campos precisa de TABELA=CAMPO:EXPRESSAO", kCheckUsageError);
        v = argv[++i];
      } else {
        v = a.substr(9);
      }
      if (!well_formed_field(v))
        return usage_error("--campos \"" + std::string(v) + "\" n\xC3\xA3o tem a forma TABELA=CAMPO:EXPRESSAO",
                           kCheckUsageError);
      c.fields.emplace_back(v);
      continue;
    }
    if (!options_end && starts_with_dash(a))
      return usage_error("op\xC3\xA7\xC3\xA3o desconhecida: " + std::string(a), kCheckUsageError);
    if (c.directories.size() == 4)
      return usage_error("diret\xC3\xB3rio a mais: " + std::string(a) + " (s\xC3\xA3o quatro no m\xC3\xA1ximo)",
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
    return usage_error("a op\xC3\xA7\xC3\xA3o " + std::string(a.substr(0, a.find('='))) + " s\xC3\xB3 vale com --verificar",
                       kUnknownOption);
  if (starts_with_dash(a)) return usage_error("op\xC3\xA7\xC3\xA3o desconhecida: " + std::string(a), kUnknownOption);
  return usage_error("argumento inesperado: " + std::string(a) + " (o programa sem argumentos abre a tela)", kUnknownOption);
}

std::string version_text() { return std::string("kov_adap ") + kVersion + "\n"; }

std::string usage_hint() { return "Use \"kov_adap --help\" para ver as op\xC3\xA7\xC3\xB5" "es.\n"; }

std::string usage_text() {
  return
      "Uso: kov_adap\n"
      "     kov_adap --verificar [DADOS [INDICES [APOIO [SENHA]]]] [--campos TABELA=CAMPO:EXPRESSAO]... [--json]\n"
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
      "Verifica\xC3\xA7\xC3\xA3o sem gravar nada (--verificar):\n"
      "  Diz o que a adapta\xC3\xA7\xC3\xA3o faria, sem terminal e sem gravar nada: nem tabela, nem\n"
      "  cabe\xC3\xA7" "alho, nem temp9.dbf, nem configura\xC3\xA7\xC3\xB5" "es, nem di\xC3\xA1rio, nem arquivo de trava.\n"
      "  Os diret\xC3\xB3rios v\xC3\xAAm na ordem do formul\xC3\xA1rio; os omitidos s\xC3\xA3o os que a tela\n"
      "  ofereceria. Para cada tabela: igual, seria convertida (com as diferen\xC3\xA7" "as de leiaute,\n"
      "  os campos que ficariam em branco e os valores que seriam cortados, grandes demais ou\n"
      "  ileg\xC3\xADveis, contados numa passagem por todos os registros), ficaria como est\xC3\xA1\n"
      "  (e por qu\xC3\xAA) ou ausente; os \xC3\xADndices que seriam apagados; os totais.\n"
      "  --campos TABELA=CAMPO:EXPRESSAO\n"
      "                       preenche CAMPO da TABELA com a EXPRESSAO em vez da proposta\n"
      "                       (verificada como na tela de convers\xC3\xA3o); pode repetir-se.\n"
      "                       Exemplo: --campos DIVATI=PROCESSO:\"VAL(PROCESSO)\"\n"
      "  --json               o mesmo relat\xC3\xB3rio como um documento JSON\n"
      "\n"
      "Sa\xC3\xAD" "da:\n"
      "  kov_adap             0 fim normal; 1 sem terminal, ou o operador saiu ap\xC3\xB3s um erro;\n"
      "                       2 falha inesperada ou op\xC3\xA7\xC3\xA3o desconhecida\n"
      "  kov_adap --verificar 0 todas as tabelas j\xC3\xA1 est\xC3\xA3o nos seus leiautes (nada a fazer);\n"
      "                       1 algo seria convertido ou apagado; 2 algo impediria ou ficaria\n"
      "                       como est\xC3\xA1 (tabela danificada, campos memo, sem permiss\xC3\xA3o,\n"
      "                       em uso, ...); 3 erro nos argumentos\n";
}

}  // namespace driver
