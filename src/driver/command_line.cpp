/*
 * Turns the program's arguments into a CommandLine and supplies the version and usage texts. The
 * first argument chooses the mode; under --verificar or --desfazer the rest of the line is scanned
 * for a help request and then read from left to right by parse_check() or parse_undo(). The first
 * mistake ends the parsing and comes back as a CommandLine in UsageError mode, with its message
 * and exit status, so nothing is printed or thrown here. Only the form of the arguments is judged:
 * whether directories can be entered or tables exist is left to the code that uses them.
 */
#include "driver/command_line.h"

#include <string_view>

#include "platform/text/text_kinds.h"

namespace driver {

namespace {

// Reaches the user through --version and, by way of program_version(), the check's report.
constexpr const char* kVersion = "1.0";

// A lone "-" is not taken for an option, so after a mode it counts as a directory.
bool starts_with_dash(std::string_view a) { return a.size() > 1 && a.front() == '-'; }

// An argument in a message: the bytes the system gave, a control byte or a byte that is no
// UTF-8 escaped.
std::string shown(std::string_view a) { return platform::OutText::of(platform::DiskName(std::string(a))).str(); }

CommandLine with_mode(CommandLine::Mode m) {
  CommandLine c;
  c.mode = m;
  return c;
}

// Starts from a fresh CommandLine, so whatever was read before the mistake, such as --json or
// directories, is not in the result.
CommandLine usage_error(std::string what, int status) {
  CommandLine c;
  c.mode = CommandLine::Mode::UsageError;
  c.error = std::move(what);
  c.error_status = status;
  return c;
}

// A --campos value: TABELA=CAMPO:EXPRESSAO with none of the three parts empty.
bool well_formed_field(std::string_view v) {
  // Splits at the first '=' and the first ':' after it, so the expression may hold more of both.
  // In DIVATI=PROCESSO:VAL(PROCESSO) they are at 6 and 15 of 29 characters, and all three parts
  // have text; "A=:X" fails because the colon at 2 is not beyond 2, and "A=B:" because nothing
  // follows the colon. parse_fills() in check.cpp cuts at the same signs without testing that they
  // exist, so it depends on this check. Parts made only of blanks pass.
  auto eq = v.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  auto colon = v.find(':', eq + 1);
  return colon != std::string_view::npos && colon > eq + 1 && colon + 1 < v.size();
}

CommandLine parse_check(int argc, const char* const* argv, int first) {
  CommandLine c;
  c.mode = CommandLine::Mode::Check;
  // Set by the first "--": from there on each argument is a directory, even one that starts with a
  // dash or a second "--".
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
        if (i + 1 >= argc) return usage_error("a opção --campos precisa de TABELA=CAMPO:EXPRESSAO", kCheckUsageError);
        // The next argument is the value whatever it looks like: in "--campos --json" the value is
        // "--json", which then fails the form test.
        v = argv[++i];
      } else {
        // 9 is the length of "--campos=".
        v = a.substr(9);
      }
      if (!well_formed_field(v))
        return usage_error("--campos \"" + shown(v) + "\" não tem a forma TABELA=CAMPO:EXPRESSAO", kCheckUsageError);
      // Repeated options add up in line order; when two name the same table and field,
      // parse_fills() keeps the later expression.
      c.fields.emplace_back(v);
      continue;
    }
    if (!options_end && starts_with_dash(a)) return usage_error("opção desconhecida: " + shown(a), kCheckUsageError);
    // Tested before adding, so four directories pass and the fifth is refused.
    if (c.directories.size() == 4)
      return usage_error("diretório a mais: " + shown(a) + " (são quatro no máximo)", kCheckUsageError);
    // Position gives the meaning: data, indexes, support, password. A directory can be left out
    // only from the end, and an empty argument still takes a place.
    c.directories.emplace_back(a);
  }
  return c;
}

// The undo's line: directories, --json and --forcar TABELA; the check's --campos has no place.
CommandLine parse_undo(int argc, const char* const* argv, bool dry) {
  CommandLine c;
  c.mode = CommandLine::Mode::Undo;
  c.dry = dry;
  bool options_end = false;
  bool undo_seen = false;
  // Starts at 2 because argv[1] is the option that chose the mode.
  for (int i = 2; i < argc; ++i) {
    std::string_view a = argv[i];
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // Under --verificar the --desfazer that led here is still in the line and is passed over once;
    // a second one ends as an unknown option. With --desfazer first, dry is false, and a
    // --verificar after it is unknown too.
    if (!options_end && dry && a == "--desfazer" && !undo_seen) {
      undo_seen = true;
      continue;
    }
    if (!options_end && a == "--json") {
      c.json = true;
      continue;
    }
    if (!options_end && (a == "--forcar" || a.starts_with("--forcar="))) {
      std::string_view v;
      if (a == "--forcar") {
        if (i + 1 >= argc) return usage_error("a opção --forcar precisa do nome de uma TABELA", kCheckUsageError);
        v = argv[++i];
      } else {
        // "--forcar=" is also 9 characters long.
        v = a.substr(9);
      }
      // Both spellings meet here, so "--forcar=" and an empty next argument are refused alike.
      if (v.empty()) return usage_error("a opção --forcar precisa do nome de uma TABELA", kCheckUsageError);
      c.forced.emplace_back(v);
      continue;
    }
    // Must stand before the general dash test, which would call --campos an unknown option instead
    // of saying that it does not go with --desfazer.
    if (!options_end && (a == "--campos" || a.starts_with("--campos=")))
      return usage_error("a opção --campos não vale com --desfazer", kCheckUsageError);
    if (!options_end && starts_with_dash(a)) return usage_error("opção desconhecida: " + shown(a), kCheckUsageError);
    if (c.directories.size() == 4)
      return usage_error("diretório a mais: " + shown(a) + " (são quatro no máximo)", kCheckUsageError);
    c.directories.emplace_back(a);
  }
  return c;
}

// The usage asked for anywhere in the line (before "--") is still the usage.
bool asks_for_help(int argc, const char* const* argv) {
  // A plain scan that does not know which options take a value: "--verificar --campos --help"
  // gives the usage too. A directory named "-h" has to come after "--".
  for (int i = 2; i < argc; ++i) {
    std::string_view o = argv[i];
    if (o == "--") break;
    if (o == "--help" || o == "-h") return true;
  }
  return false;
}

// --desfazer among the check's options.
bool undo_in_check(int argc, const char* const* argv) {
  // Also a plain scan, made before parsing because --desfazer may stand anywhere after --verificar
  // and changes which options are allowed.
  for (int i = 2; i < argc; ++i) {
    std::string_view o = argv[i];
    if (o == "--") break;
    if (o == "--desfazer") return true;
  }
  return false;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  // With no arguments the result is a default CommandLine, the run that opens the screen.
  if (argc <= 1) return {};
  std::string_view a = argv[1];
  // Only argv[1] is tried as a mode, so "--json --verificar" is refused further down although both
  // options exist.
  if (a == "--help" || a == "-h" || a == "--version") {
    // Nothing follows them: "--version --json" would promise an answer it does not give.
    if (argc > 2)
      return usage_error("a opção " + std::string(a) + " não aceita nada depois dela: " + shown(argv[2]), kUnknownOption);
    return with_mode(a == "--version" ? CommandLine::Mode::Version : CommandLine::Mode::Help);
  }
  if (a == "--verificar") {
    // Help is looked for before any parsing, so a line with mistakes in it still gets the usage.
    if (asks_for_help(argc, argv)) return with_mode(CommandLine::Mode::Help);
    // Has to precede parse_check(), which knows neither --desfazer nor --forcar.
    if (undo_in_check(argc, argv)) return parse_undo(argc, argv, true);
    return parse_check(argc, argv, 2);
  }
  if (a == "--desfazer") {
    if (asks_for_help(argc, argv)) return with_mode(CommandLine::Mode::Help);
    return parse_undo(argc, argv, false);
  }
  if (a == "--forcar" || a.starts_with("--forcar="))
    return usage_error("a opção --forcar só vale com --desfazer", kUnknownOption);
  // The message names the option without its value: "--campos=X" is cut at the '=', and with no
  // '=' find() gives npos and substr() keeps the whole text. Mistakes found before a mode is
  // chosen carry kUnknownOption, those inside a mode kCheckUsageError.
  if (a == "--json" || a == "--campos" || a.starts_with("--campos="))
    return usage_error("a opção " + std::string(a.substr(0, a.find('='))) + " só vale com --verificar", kUnknownOption);
  if (starts_with_dash(a)) return usage_error("opção desconhecida: " + shown(a), kUnknownOption);
  // Directories are accepted only after a mode, so a path as the first argument ends here, as does
  // a lone "-".
  return usage_error("argumento inesperado: " + shown(a) + " (o programa sem argumentos abre a tela)", kUnknownOption);
}

std::string program_version() { return std::string("kov_adap ") + kVersion; }

std::string version_text() { return program_version() + "\n"; }

// Ends with its own line break, because print_check() writes it after the error message and adds
// none.
std::string usage_hint() { return "Use \"kov_adap --help\" para ver as opções.\n"; }

// Written by hand, with nothing tying it to the parsers: a change to an option, to the limit of
// four directories or to an exit status has to be repeated here. The columns are aligned with
// spaces inside the literals.
std::string usage_text() {
  return "Uso: kov_adap\n"
         "     kov_adap --verificar [DADOS [INDICES [APOIO [SENHA]]]] [--campos TABELA=CAMPO:EXPRESSAO]... [--json]\n"
         "     kov_adap [--verificar] --desfazer [DADOS [INDICES [APOIO [SENHA]]]] [--forcar TABELA]... [--json]\n"
         "     kov_adap --help | -h | --version\n"
         "\n"
         "Adapta as tabelas do cadastro da dívida ativa (arquivos .dbf com índices .NTX, a tabela\n"
         "de senhas KOVPW.SYS e a de impressoras PRINTERS.DBF) aos leiautes da nova versão, sem\n"
         "perder registros. Sem argumentos abre a tela (80x25): pede os quatro diretórios,\n"
         "compara cada tabela com o seu leiaute novo, converte as que diferem (o operador revê\n"
         "como cada campo novo é preenchido) e apaga os índices, que o cadastro refaz.\n"
         "\n"
         "Onde procura os arquivos:\n"
         "  dados, índices e apoio   no diretório corrente, ou nos guardados em KOV_temp.sys\n"
         "  senha (KOVPW.SYS)        no diretório do programa, ou no guardado em KOV_temp.sys\n"
         "  KOV_temp.sys             (configurações) no diretório do programa\n"
         "  KOV_ADAP.LOG             (diário de cada adaptação) no diretório de dados\n"
         "  Os nomes são achados sem distinguir maiúsculas de minúsculas.\n"
         "\n"
         "Teclas na tela:\n"
         "  Enter, Tab, setas    aceitar o campo e passar ao seguinte ou ao anterior\n"
         "  Esc                  sair da caixa ou do formulário\n"
         "  Ins                  inserir (cursor bloco) ou sobrescrever (cursor sublinhado)\n"
         "  F1                   ajuda da tela\n"
         "  F10                  leiaute antigo, ao editar a expressão de um campo\n"
         "  Alt-F8               mover a caixa (a posição fica guardada)\n"
         "\n"
         "Verificação sem gravar nada (--verificar):\n"
         "  Diz o que a adaptação faria, sem terminal e sem gravar nada: nem tabela, nem\n"
         "  cabeçalho, nem temp9.dbf, nem configurações, nem diário, nem arquivo de trava.\n"
         "  Os diretórios vêm na ordem do formulário; os omitidos são os que a tela\n"
         "  ofereceria. Para cada tabela: igual, seria convertido (com as diferenças de leiaute,\n"
         "  os campos que ficariam em branco e os valores que seriam cortados, grandes demais ou\n"
         "  ilegíveis, contados numa passagem por todos os registros), ficaria como está\n"
         "  (e por quê) ou não existe; os índices que seriam apagados; os totais.\n"
         "  --campos TABELA=CAMPO:EXPRESSAO\n"
         "                       preenche CAMPO da TABELA com a EXPRESSAO em vez da proposta\n"
         "                       (verificada como na tela de conversão); pode repetir-se.\n"
         "                       Exemplo: --campos DIVATI=PROCESSO:\"VAL(PROCESSO)\"\n"
         "  --json               o mesmo relatório como um documento JSON\n"
         "\n"
         "Desfazer a última adaptação (--desfazer):\n"
         "  Sem terminal, põe de volta o cadastro como estava antes da última execução\n"
         "  terminada para estes diretórios, segundo o diário KOV_ADAP.LOG. Antes de mudar\n"
         "  qualquer coisa confere tudo: cada tabela ainda é a que a execução deixou (tamanho\n"
         "  e soma SHA-256) e cada cópia de segurança está lá, intacta; se algo difere, não\n"
         "  muda nada e diz por quê, tabela por tabela. Depois, tabela por tabela, põe a cópia\n"
         "  de volta numa só troca de nome (a tabela atual fica guardada com o primeiro nome\n"
         "  livre de cópia, .bak, .b01 ..., para que o desfazer também possa ser desfeito),\n"
         "  devolve a forma protegida do cabeçalho a quem a tinha e apaga os índices da\n"
         "  tabela; os índices não são refeitos: o cadastro os refaz.\n"
         "  --forcar TABELA      aceita perder o que foi gravado na TABELA depois da execução\n"
         "                       (diz antes quantos registros); pode repetir-se.\n"
         "  --verificar --desfazer\n"
         "                       diz o que o desfazer faria, sem gravar nada.\n"
         "\n"
         "Saída:\n"
         "  kov_adap             0 fim normal; 1 sem terminal, ou o operador saiu após um erro;\n"
         "                       2 falha inesperada ou opção desconhecida\n"
         "  kov_adap --verificar 0 todas as tabelas já estão nos seus leiautes (nada a fazer);\n"
         "                       1 algo seria convertido ou apagado; 2 algo impediria ou ficaria\n"
         "                       como está (tabela danificada, campos memo, sem permissão,\n"
         "                       em uso, ...); 3 erro nos argumentos; 4 nenhuma tabela do\n"
         "                       cadastro no diretório de dados (diretório errado?)\n"
         "  kov_adap --desfazer  0 desfeito, ou nada a desfazer; 2 recusado (com os motivos) ou\n"
         "                       interrompido por uma falha; 3 erro nos argumentos\n"
         "  --verificar --desfazer\n"
         "                       0 nada a desfazer; 1 algo seria desfeito; 2 seria recusado;\n"
         "                       3 erro nos argumentos\n";
}

}  // namespace driver
