/*
 * Checks the error box from the wording of its title lines to the choice it returns. An error
 * record from open_error goes either straight to error_title_lines or error_box, or through
 * report_error and with_retry, which turn the operator's choice into a return, an exception or a
 * repeated attempt. As the box blocks, keys and at_wait blocks are set up before each call. The
 * last tests cover what it must draw when it opens during a batched update or while records are
 * being processed.
 */
#include <gtest/gtest.h>

#include "platform/console/keys.h"
#include "platform/errors/errors.h"
#include "platform/text/cp437.h"
#include "screen/error_box.h"
#include "screen/progress_row.h"
#include "toolkit_fixture.h"

using namespace toolkit_test;
namespace key = platform::key;
using platform::ErrorChoice;

namespace {

// The two flags decide which options are offered besides Quit; the other fields stay fixed so that
// tests can compare whole title lines.
platform::RuntimeError open_error(bool retry, bool def) {
  platform::RuntimeError e;
  e.subsystem = "DBF";
  e.code = 1001;
  e.description = "Erro de abertura";
  e.operation = "DBUSEAREA";
  e.filename = platform::DiskName("C:\\DADOS\\CADDIV.dbf");
  e.os_reason = cp437<"Permissäo negada">;
  e.can_retry = retry;
  e.can_default = def;
  return e;
}

class ErrorBox : public Toolkit {
 protected:
  // Connects the box to this runtime, so that errors given to report_error and with_retry are
  // answered here with queued keys.
  ErrorBox() { screen::install_error_box(rt); }
  // The row on which a text stands, or -1.
  int row_of(const std::string& s) const {
    // Searches from the top and gives the first match, so a text that also stands higher up would
    // hide the one in the box.
    for (int r = 0; r <= rt.screen.maxrow(); ++r)
      if (rt.screen.row_text(r).find(s) != std::string::npos) return r;
    return -1;
  }
};

}  // namespace

TEST_F(ErrorBox, TitleSaysWhatFailedOnWhichFileAndWhy) {
  const std::vector<std::string> want = {"ERRO DBF/1001", "Erro de abertura (DBUSEAREA)", "Arquivo: C:\\DADOS\\CADDIV.dbf",
                                         cp437<"Motivo: Permissäo negada">};
  EXPECT_EQ(screen::error_title_lines(open_error(true, false)), want);
  // Empty fields add no line of their own, and an empty subsystem is shown as BASE.
  platform::RuntimeError bare;
  bare.code = 2006;
  EXPECT_EQ(screen::error_title_lines(bare), std::vector<std::string>{"ERRO BASE/2006"});
}

TEST_F(ErrorBox, ALongFileNameKeepsItsEndInTheTitle) {
  platform::RuntimeError e = open_error(true, false);
  // The path has 16 + 60 + 17 = 93 characters, 102 with "Arquivo: " in front, so it must be
  // shortened to fit 70.
  e.filename = platform::DiskName("/srv/prefeitura/" + std::string(60, 'd') + "/dados/CADDIV.dbf");
  auto lines = screen::error_title_lines(e);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_LE(lines[2].size(), 70u);
  EXPECT_EQ(lines[2].substr(0, 9), "Arquivo: ");
  EXPECT_EQ(lines[2].substr(lines[2].size() - 17), "/dados/CADDIV.dbf");  // the file itself stays readable
}

// A long description is wrapped at blanks (or, too long, shortened with "..."); the
// operation's name and the file name stay whole, every line fits the screen.
TEST_F(ErrorBox, ALongDescriptionKeepsTheOperationAndTheFile) {
  struct Case {
    std::string description, reason;
    std::vector<std::string> want;
  };
  // Ten characters with the blank: six of these plus "abcdefghij" fill exactly 70, which still
  // fits on one line and pushes the operation to the next. In the last case 55 x's, "..." and "
  // (DBUSEAREA)" make 70 again, and "Motivo: " leaves room for 62 of the 75 y's.
  const std::string w10 = "abcdefghi ";
  const Case cases[] = {
      {cp437<"Erro ao gravar o cabeçalho do arquivo de dados depois de renomear a cópia anterior">,
       cp437<"Permissäo negada">,
       {"ERRO DBF/1001", cp437<"Erro ao gravar o cabeçalho do arquivo de dados depois de renomear a">,
        cp437<"cópia anterior (DBUSEAREA)">, "Arquivo: C:\\DADOS\\CADDIV.dbf", cp437<"Motivo: Permissäo negada">}},
      {w10 + w10 + w10 + w10 + w10 + w10 + "abcdefghij",
       "",
       {"ERRO DBF/1001", w10 + w10 + w10 + w10 + w10 + w10 + "abcdefghij", "(DBUSEAREA)", "Arquivo: C:\\DADOS\\CADDIV.dbf"}},
      {std::string(300, 'x'),
       std::string(75, 'y'),
       {"ERRO DBF/1001", std::string(70, 'x'), std::string(70, 'x'), std::string(55, 'x') + "... (DBUSEAREA)",
        "Arquivo: C:\\DADOS\\CADDIV.dbf", "Motivo: " + std::string(62, 'y'), std::string(13, 'y')}},
  };
  for (const auto& c : cases) {
    platform::RuntimeError e = open_error(true, false);
    e.description = c.description;
    e.os_reason = c.reason;
    auto lines = screen::error_title_lines(e);
    EXPECT_EQ(lines, c.want);
    for (const auto& l : lines) EXPECT_LE(l.size(), 70u);
  }
  // Shown in the box: every title line whole, the operation and the file among them.
  platform::RuntimeError e = open_error(false, false);
  e.description = cases[0].description;
  at_wait([&] {
    EXPECT_GE(row_of(cp437<"cópia anterior (DBUSEAREA)">), 0);
    EXPECT_GE(row_of("Arquivo: C:\\DADOS\\CADDIV.dbf"), 0);
    keys({key::kEnter});
  });
  EXPECT_EQ(screen::error_box(e), ErrorChoice::Quit);
}

TEST_F(ErrorBox, OffersWhatTheErrorAllowsOverTheCurrentScreen) {
  fill_background();
  const std::string before = rt.screen.save();
  at_wait([&] {
    int title = row_of("ERRO DBF/1001");
    // Stops the block if the title is missing, since the rows below are counted from it; row_of
    // gives -1 then.
    ASSERT_GT(title, 0);
    EXPECT_EQ(row_of("Arquivo: C:\\DADOS\\CADDIV.dbf"), title + 2);
    int quit = row_of(" Quit ");
    EXPECT_EQ(row_of(" Retry "), quit + 1);
    EXPECT_EQ(row_of(" Default "), quit + 2);
    int col = static_cast<int>(rt.screen.row_text(quit + 1).find("Retry"));
    EXPECT_EQ(cell(quit + 1, col).attr, kBar);  // Retry is offered first
    // The highlight starts on Retry, the middle option, so one Down reaches Default.
    keys({key::kDown, key::kEnter});
  });
  EXPECT_EQ(screen::error_box(open_error(true, true)), ErrorChoice::Default);
  EXPECT_EQ(rt.screen.save(), before);
}

// Esc does not end the call: the box waits a second time, and only the Enter of the second block
// answers it. The final count shows that both waits took place.
TEST_F(ErrorBox, EscIsNoAnswerAndOnlyQuitWithoutRetry) {
  at_wait([&] {
    EXPECT_EQ(row_of(" Retry "), -1);
    EXPECT_EQ(row_of(" Default "), -1);
    keys({key::kEsc});
  });
  at_wait([&] { keys({key::kEnter}); });
  EXPECT_EQ(screen::error_box(open_error(false, false)), ErrorChoice::Quit);
  EXPECT_EQ(waits_left(), 0u);
}

TEST_F(ErrorBox, QuitEndsTheProgramRetryRepeats) {
  keys({key::kEnter});  // Retry, highlighted first
  EXPECT_EQ(platform::report_error(open_error(true, false)), ErrorChoice::Retry);
  // Home moves from Retry up to Quit. report_error then throws QuitProgram instead of returning a
  // choice.
  keys({key::kHome, key::kEnter});
  EXPECT_THROW(platform::report_error(open_error(true, false)), platform::QuitProgram);
  int attempts = 0;
  keys({key::kEnter});
  int got = platform::with_retry([&] {
    // Only the first attempt fails; choosing Retry runs the same function again, and its 7 becomes
    // the result of with_retry.
    if (++attempts == 1) throw platform::RuntimeFault(open_error(true, false));
    return 7;
  });
  EXPECT_EQ(got, 7);
  EXPECT_EQ(attempts, 2);
}

TEST_F(ErrorBox, IsShownEvenWhenTheFailureCameInsideABatchedUpdate) {
  int shown_with_box = 0;
  // Counts the presentations that already contain the box. Inside an open batch the drawing could
  // stay hidden while the program waits for a key the operator doesn't know about.
  rt.screen.set_presenter([&](const platform::TextScreen&) { shown_with_box += row_of(" Quit ") >= 0; });
  rt.screen.begin();
  keys({key::kHome, key::kDown, key::kEnter});
  EXPECT_EQ(screen::error_box(open_error(true, false)), ErrorChoice::Retry);
  EXPECT_GE(shown_with_box, 1);
  // The caller's batch must still be open at its old depth, or the end() below would not match its
  // begin().
  EXPECT_EQ(rt.screen.batch_depth(), 1);
  rt.screen.end();
}

// As it opens, the box draws the progress row of the records under way with the records told
// so far, not those of the row's last drawing; the latest row made is the one drawn, until it
// goes. A row not started, or gone, is not drawn.
TEST_F(ErrorBox, DrawsTheProgressRowOfTheRecordsUnderWayAsItOpens) {
  // Reads the bottom row while the box is open, before Enter closes it, and trims trailing blanks
  // so that expected texts need no padding. A blank row gives an empty string, because npos + 1
  // wraps to 0.
  auto under_box = [&] {
    std::string row;
    at_wait([&] {
      row = rt.screen.row_text(rt.screen.maxrow());
      keys({key::kEnter});
    });
    screen::error_box(open_error(false, false));
    return row.substr(0, row.find_last_not_of(' ') + 1);
  };
  fill_background();
  const std::string background = under_box();
  {
    screen::ProgressRow outer("CADDIV");
    // The row exists but start has not been called, so the background must show through.
    EXPECT_EQ(under_box(), background);
    outer.start(4000);
    // 3 of 4000 is 0.075 percent, shown as 0%.
    outer.advance(3);
    EXPECT_EQ(under_box(), " Atualizando \"CADDIV\": 3 de 4000 registros (0%)");
    {
      screen::ProgressRow inner("TABDIV");
      // advance adds to the count: 3 + 1997 = 2000. The outer row goes on counting while the inner
      // one, made later, is the one drawn.
      outer.advance(1997);
      inner.start(10);
      EXPECT_EQ(under_box(), " Atualizando \"TABDIV\": 0 de 10 registros (0%)");
    }
    // With the inner row destroyed at the end of its block, the outer one is drawn again with its
    // current count, 50%.
    EXPECT_EQ(under_box(), " Atualizando \"CADDIV\": 2000 de 4000 registros (50%)");
  }
  // Covers whatever the progress row left on the screen, so the comparison shows only what the box
  // draws now.
  fill_background();
  EXPECT_EQ(under_box(), background);
}
