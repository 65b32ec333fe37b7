// The command line told apart before any terminal: the check's directories and options, and
// what is a usage error with which exit status.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using driver::CommandLine;

// The vector is taken by value because the program name is put in front of it. Its array of
// pointers ends with this call, while the texts are literals that last for the whole run.
CommandLine parse(std::vector<const char*> args) {
  // Slot 0 holds the program name as in main, so parse({}) hands over a count of 1, not 0. No null
  // pointer follows the last argument, so the parser has to stop at the count.
  args.insert(args.begin(), "kov_adap");
  return driver::parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, TheCheckTakesUpToFourDirectoriesAndItsOptionsInAnyOrder) {
  // An option's value may be the next argument or follow "=". In --campos=TABDIV=TIPO:STR(TIPO,1)
  // only the first "=" ends the option's name. After "--" even -senha is a directory, here the
  // fourth and last one allowed.
  CommandLine c = parse({"--verificar", "/d", "--campos", "DIVATI=PROCESSO:VAL(PROCESSO)", "/i", "--json",
                         "--campos=TABDIV=TIPO:STR(TIPO,1)", "/a", "--", "-senha"});
  ASSERT_EQ(c.mode, CommandLine::Mode::Check) << c.error;
  EXPECT_EQ(c.directories, (std::vector<std::string>{"/d", "/i", "/a", "-senha"}));
  EXPECT_EQ(c.fields, (std::vector<std::string>{"DIVATI=PROCESSO:VAL(PROCESSO)", "TABDIV=TIPO:STR(TIPO,1)"}));
  EXPECT_TRUE(c.json);
  // An expression may hold the separators itself.
  c = parse({"--verificar", "--campos", "DIVATI=OBS:IIF(A=1,\"x:y\",\"z\")"});
  ASSERT_EQ(c.mode, CommandLine::Mode::Check) << c.error;
  // The value comes back whole: the second "=" in A=1 and the colon in "x:y" neither cut it nor
  // make it an error.
  EXPECT_EQ(c.fields[0], "DIVATI=OBS:IIF(A=1,\"x:y\",\"z\")");
}

TEST(CommandLine, TheUndoTakesItsDirectoriesAndTheTablesWhoseLossIsAccepted) {
  CommandLine c = parse({"--desfazer", "/d", "--forcar", "CADDIV", "--json", "--forcar=DIVATI", "/i"});
  ASSERT_EQ(c.mode, CommandLine::Mode::Undo) << c.error;
  EXPECT_FALSE(c.dry);
  EXPECT_TRUE(c.json);
  EXPECT_EQ(c.directories, (std::vector<std::string>{"/d", "/i"}));
  EXPECT_EQ(c.forced, (std::vector<std::string>{"CADDIV", "DIVATI"}));
  // With the check it only tells; --desfazer may stand anywhere among the options.
  c = parse({"--verificar", "/d", "--desfazer"});
  // --desfazer decides the mode even when it comes after --verificar, which then only sets dry.
  ASSERT_EQ(c.mode, CommandLine::Mode::Undo) << c.error;
  EXPECT_TRUE(c.dry);
  EXPECT_EQ(c.directories, (std::vector<std::string>{"/d"}));
  // Behind "--" the word is a directory name, so the mode stays Check.
  EXPECT_EQ(parse({"--verificar", "--", "--desfazer"}).mode, CommandLine::Mode::Check);
  EXPECT_EQ(parse({"--desfazer", "--help"}).mode, CommandLine::Mode::Help);
}

// The status depends on the mode: without --verificar or --desfazer a row expects kUnknownOption,
// with either of them kCheckUsageError. An option given without its mode, such as --json alone, is
// answered by naming the mode it needs.
TEST(CommandLine, UsageErrorsNameWhatIsWrongWithTheirStatus) {
  struct Case {
    std::vector<const char*> args;
    int status;
    // Text that the error must contain; it also labels the row when an expectation fails.
    const char* named;
  };
  // The malformed --campos rows lack the "=" or leave one part empty: before the "=", between it
  // and the colon, or after the colon. In the control-byte rows the doubled backslash stands for a
  // visible one, so byte 0x07 is expected as the four characters \x07.
  const std::vector<Case> cases = {
      {{"--nada"}, driver::kUnknownOption, "--nada"},
      {{"dados"}, driver::kUnknownOption, "dados"},
      {{"--json"}, driver::kUnknownOption, "--verificar"},
      {{"--campos", "A=B:C"}, driver::kUnknownOption, "--verificar"},
      {{"--verificar", "--nada"}, driver::kCheckUsageError, "--nada"},
      {{"--verificar", "a", "b", "c", "d", "e"}, driver::kCheckUsageError, "e"},
      {{"--verificar", "--campos"}, driver::kCheckUsageError, "--campos"},
      {{"--verificar", "--campos", "DIVATI"}, driver::kCheckUsageError, "DIVATI"},
      {{"--verificar", "--campos", "=CAMPO:X"}, driver::kCheckUsageError, "=CAMPO:X"},
      {{"--verificar", "--campos", "DIVATI=:X"}, driver::kCheckUsageError, "DIVATI=:X"},
      {{"--verificar", "--campos", "DIVATI=CAMPO:"}, driver::kCheckUsageError, "DIVATI=CAMPO:"},
      {{"--forcar", "CADDIV"}, driver::kUnknownOption, "--desfazer"},
      {{"--desfazer", "--forcar"}, driver::kCheckUsageError, "--forcar"},
      {{"--desfazer", "--campos", "A=B:C"}, driver::kCheckUsageError, "--campos"},
      {{"--verificar", "--desfazer", "a", "b", "c", "d", "e"}, driver::kCheckUsageError, "e"},
      {{"--desfazer", "--nada"}, driver::kCheckUsageError, "--nada"},
      // The usage and the version take nothing after them.
      {{"--help", "extra"}, driver::kUnknownOption, "extra"},
      {{"-h", "-h"}, driver::kUnknownOption, "-h"},
      {{"--version", "--json"}, driver::kUnknownOption, "--json"},
      // What the system gave is named with its control bytes escaped.
      {{"--nada\x1B[2J\x07"}, driver::kUnknownOption, "--nada\\x1B[2J\\x07"},
      {{"--verificar", "a", "b", "c", "d", "S\xC3O\n"}, driver::kCheckUsageError, "S\\xC3O\\x0A"},
      {{"--desfazer", "--nada\x07"}, driver::kCheckUsageError, "--nada\\x07"},
  };
  for (const Case& c : cases) {
    CommandLine r = parse(c.args);
    EXPECT_EQ(r.mode, CommandLine::Mode::UsageError) << c.named;
    EXPECT_EQ(r.error_status, c.status) << c.named;
    EXPECT_NE(r.error.find(c.named), std::string::npos) << r.error;
    // The error has to stay on one line, even for the argument that ends in a newline, which must
    // appear as \x0A.
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  }
}

TEST(CommandLine, TheUsageWinsAnywhereInTheCheckAndNoArgumentsIsTheScreen) {
  EXPECT_EQ(parse({}).mode, CommandLine::Mode::Interactive);
  EXPECT_EQ(parse({"-h"}).mode, CommandLine::Mode::Help);
  EXPECT_EQ(parse({"--verificar", "/d", "--help"}).mode, CommandLine::Mode::Help);
  // "--" takes away the meaning of --help too, leaving a check of a directory with that name.
  EXPECT_EQ(parse({"--verificar", "--", "--help"}).mode, CommandLine::Mode::Check);
  EXPECT_EQ(parse({"--version"}).mode, CommandLine::Mode::Version);
}

}  // namespace
