// The three kinds of text: a name on disk shown on the screen and written outside it, the
// program's screen texts written outside it in correct Portuguese, and the system's reasons.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/errors/errors.h"
#include "platform/text/cp437.h"
#include "platform/text/text_kinds.h"

namespace {

using platform::DiskName;
using platform::OutText;

TEST(TextKinds, ANameOnDiskOnTheScreenAndOutsideIt) {
  struct Case {
    std::string disk;    // the system's bytes
    std::string screen;  // CP437, as the form shows it
    std::string out;     // UTF-8, as the journal and the shell write it
  };
  const std::string sub(1, platform::kScreenSubstitute);
  const Case cases[] = {
      {"/srv/São João", cp437<"/srv/Säo Joäo">, "/srv/São João"},
      {"Conceição das Alagoas", cp437<"Conceiçäo das Alagoas">, "Conceição das Alagoas"},
      {"Camões", cp437<"Camöes">, "Camões"},
      {"del-Rei — Dívida", "del-Rei " + sub + cp437<" Dívida">, "del-Rei — Dívida"},
      {"S\xC3O", "S" + sub + "O", "S\\xC3O"},  // Latin-1, no UTF-8
      {"a\x1B[2Jb\x07", "a" + sub + "[2Jb" + sub, "a\\x1B[2Jb\\x07"},
      {"linha\nnova", "linha" + sub + "nova", "linha\\x0Anova"},
      {"c1\xC2\x9B"
       "31m",
       "c1" + sub + "31m", "c1\\xC2\\x9B31m"},  // a C1 control in UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::screen_text_of(DiskName(c.disk)).bytes(), c.screen) << c.disk;
    EXPECT_EQ(OutText::of(DiskName(c.disk)).str(), c.out) << c.disk;
  }
}

TEST(TextKinds, TheProgramsTextsOutsideTheScreenAreCorrectPortuguese) {
  EXPECT_EQ(OutText::of_screen(cp437<"conversäo iniciada">).str(), "conversão iniciada");
  EXPECT_EQ(OutText::of_screen(cp437<"NÄO EXISTE; ficaräo; LIÖES">).str(), "NÃO EXISTE; ficarão; LIÕES");
  EXPECT_EQ(OutText::of_screen(cp437<"Diretório ilegal!">).str(), "Diretório ilegal!");
  EXPECT_EQ(OutText::of_screen("campo\x1B\x07").str(), "campo\\x1B\\x07");
  EXPECT_EQ(OutText::literal("não\x1B").str(), "não\\x1B");
}

TEST(TextKinds, ANameTypedOnTheScreenIsANameOnDisk) {
  EXPECT_EQ(DiskName::typed(cp437<"C:\\DADOS\\SÄO">).bytes(), "C:/DADOS/SÄO");
  EXPECT_EQ(DiskName::typed("/srv/dados").bytes(), "/srv/dados");
}

TEST(TextKinds, TheSystemsReasonsAreSaidInPortuguese) {
  EXPECT_EQ(platform::os_reason_utf8(ENOENT), "arquivo ou diretório não existe");
  EXPECT_EQ(platform::os_reason_utf8(EACCES), "permissão negada");
  EXPECT_EQ(platform::os_reason(ENOSPC), cp437<"näo há espaço livre no disco">);
  EXPECT_EQ(platform::os_reason_utf8(EMLINK), "links demais");
  // One the program does not expect: its number.
  EXPECT_EQ(platform::os_reason_utf8(EHWPOISON), "erro do sistema " + std::to_string(EHWPOISON));
  // Every reason the table knows fits in the code page (the screen shows them).
  for (int e = 1; e < 140; ++e) {
    bool lossy = false;
    platform::utf8_to_cp437(platform::os_reason_utf8(e), &lossy);
    EXPECT_FALSE(lossy) << e;
  }
}

}  // namespace
