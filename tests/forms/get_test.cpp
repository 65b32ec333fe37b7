// The input field: pictures over the catalogue's own pictures, and the key table applied to a
// field (keys in, buffer, cursor and exit state out).
#include <gtest/gtest.h>

#include "platform/values/number_text.h"

#include <vector>

#include "forms/get.h"
#include "forms/getreader.h"
#include "forms/picture.h"
#include "platform/console/keys.h"
#include "platform/runtime/set_switches.h"
#include "platform/values/date.h"
#include "support/test_support.h"
#include "value_print.h"

namespace {

using forms::Get;
using platform::Value;
namespace key = platform::key;
using namespace platform::number_text::literals;

// Width and decimals travel with the value and matter where no picture is given: 42 made with
// width 10 shows as eight blanks and "42" under an empty picture.
Value num(platform::Decimal v, int w, int d) { return Value::number(v, w, d); }
// The result of date_from_ymd is dereferenced unchecked, so pass only days that exist in the
// calendar; a bad date has to be typed into a field instead, as BadDateUnderDayMonthYear does.
Value day(int y, int m, int d) { return Value(*platform::date_from_ymd(y, m, d)); }

// The runtime member is built before the constructor body runs, so the switches can be set through
// it. TRANSFORM and Get take no runtime argument, so one of these has to be alive before either is
// used.
struct DateFormat {
  testing_support::HeadlessRuntime h;
  DateFormat() {
    h.rt->switches.set(platform::kSetDateFormat, std::string("dd/mm/yyyy"));
    h.rt->switches.set_century(true);
  }
};

const char* const kFifty = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";

TEST(Picture, FieldsWithoutFocusShowTheirValuesAsTransformDoes) {
  DateFormat rt;
  struct Case {
    Value v;
    const char* picture;
    const char* shown;
  };
  // The number rows pin the overflow rule. -1234 fits "99,999.99" because the sign takes the spare
  // digit's place, while "9,999.99" has none left and turns to asterisks, the decimal sign kept: a
  // point normally, a comma under @E. A zero under Z gives blanks as wide as the template, 14 for
  // "999,999,999.99".
  const Case cases[] = {
      {num(7_dec, 2, 0), "99", " 7"},
      {num(2024_dec, 4, 0), "9999", "2024"},
      {day(2024, 3, 5), "@D", "05/03/2024"},
      {Value(platform::Date{}), "@D", "  /  /    "},
      {Value("prefeitura"), "@!", "PREFEITURA"},
      {Value("sp"), "!!", "SP"},
      {Value("01310100"), "@R 99999-999", "01310-100"},
      {Value("12345678000190"), "@R 99.999.999/9999-99", "12.345.678/0001-90"},
      {num(12.5_dec, 6, 2), "999.99", " 12.50"},
      {num(1234567.5_dec, 18, 4), "9,999,999,999.9999", "    1,234,567.5000"},
      {num(-1234_dec, 9, 2), "99,999.99", "-1,234.00"},
      {num(-1234_dec, 8, 2), "9,999.99", "*****.**"},  // no room for the sign
      {num(1234567.5_dec, 18, 4), "@E 9,999,999,999.9999", "    1.234.567,5000"},
      {num(0.25_dec, 8, 4), "@e 999.9999", "  0,2500"},
      {num(0_dec, 2, 0), "@Z 99", "  "},
      {num(3_dec, 2, 0), "@Z 99", " 3"},
      {num(0_dec, 15, 2), "@EZ 999,999,999.99", "              "},
      {num(1500.75_dec, 15, 2), "@EZ 999,999,999.99", "      1.500,75"},
      {num(100000_dec, 6, 0), "9999", "****"},
      {num(1234.5_dec, 9, 2), "@E 999.99", "***,**"},
      {Value("pf"), "@A@!", "PF"},
      {Value(true), "", "T"},
      {Value(false), "Y", "N"},
      {num(42_dec, 10, 0), "", "        42"},
      {Value(std::string(250, 'x')), "@S50", kFifty},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(forms::TRANSFORM(c.v, c.picture), c.shown) << c.picture;
    // A field without the focus shows its value as TRANSFORM does (a scrolling one cut to its width).
    rt.h.rt->vars.set("V", c.v);
    // The field is bound to the variable by name, so V has to hold the case's value before the
    // field is made and shown.
    Get g(1, 1, "V", c.picture);
    std::string shown = g.shown_text();
    // shown_text gives the whole text even for a scrolling field, so the 250 letters under @S50
    // are cut here to 50. A picture without S parses to scroll 0, and the guard keeps the resize
    // from emptying those texts.
    if (int w = forms::Picture::parse(c.picture).scroll; w > 0) shown.resize(static_cast<std::size_t>(w));
    EXPECT_EQ(shown, c.shown) << c.picture;
  }
}

// A leading @ opens the function letters, S takes the digits after it as its width, and a blank
// starts the template. A second @ among the functions, as in "@A@!", does not end them, and a
// picture without @ is all template.
TEST(Picture, ParsesFunctionsAndTemplate) {
  forms::Picture p = forms::Picture::parse("@!S23");
  EXPECT_TRUE(p.has('!'));
  EXPECT_EQ(p.scroll, 23);
  EXPECT_TRUE(p.mask.empty());
  p = forms::Picture::parse("@EZ 999.99");
  EXPECT_TRUE(p.has('E') && p.has('Z'));
  EXPECT_EQ(p.mask, "999.99");
  p = forms::Picture::parse("@A@!");
  EXPECT_TRUE(p.has('A') && p.has('!'));
  EXPECT_EQ(forms::Picture::parse("99999-999").mask, "99999-999");
  // A width past any screen is cut to the same bound for the field as for TRANSFORM, instead of
  // overflowing the field's count.
  p = forms::Picture::parse("@s99999999999 XXX");
  EXPECT_TRUE(p.has('S'));
  EXPECT_EQ(p.scroll, platform::PictureParts::kMaxScroll);
  EXPECT_EQ(p.mask, "XXX");
}

// One field, keys applied with the key table; what the buffer, the cursor and the exit state
// are afterwards.
struct KeyCase {
  const char* what;
  Value start;
  const char* picture;
  std::vector<int> keys;
  // The edit text as it stands in the field, template literals included: six digits typed under
  // "@R 99999-999" give "01310-1" and two blanks.
  std::string buffer;
  // Counted from 1. A field that has been typed full keeps the cursor on its last column, so "AB"
  // overtyped with two letters ends at 2, not 3.
  int pos;
  // 0 means that the keys leave the operator in the field.
  int exit;
  bool insert = false;
};

TEST(KeyTable, KeysGiveBufferCursorAndExitState) {
  // Undoing restores the text but not the cursor: x, y and Ctrl-U on "ABCDE" end at position 3. A
  // number is cleared by the first accepted character, so 3 over " 12.50" leaves "3  .  ", whereas
  // a refused x clears nothing and a cursor move cancels the clearing: Right then 9 gives "
  // 92.50". The decimal key right-aligns the whole part, so 3 . 5 reads "  3.50" with the cursor
  // on the last decimal.
  const KeyCase cases[] = {
      {"overstrike", Value("ABCDE"), "", {'x'}, "xBCDE", 2, 0},
      {"insert mode", Value("ABCDE"), "", {'x'}, "xABCD", 2, 0, true},
      {"right twice then type", Value("ABCDE"), "", {key::kRight, key::kRight, 'z'}, "ABzDE", 4, 0},
      {"left stops at the start", Value("ABCDE"), "", {key::kLeft, key::kLeft}, "ABCDE", 1, 0},
      {"end goes past the text", Value("AB   "), "", {key::kEnd}, "AB   ", 3, 0},
      {"home after end", Value("AB   "), "", {key::kEnd, key::kHome}, "AB   ", 1, 0},
      {"backspace", Value("ABCDE"), "", {key::kRight, key::kRight, key::kBackspace}, "ACDE ", 2, 0},
      {"backspace at the start", Value("ABCDE"), "", {key::kBackspace}, "ABCDE", 1, 0},
      {"delete", Value("ABCDE"), "", {key::kDel}, "BCDE ", 1, 0},
      {"ctrl-y deletes to the end", Value("ABCDE"), "", {key::kRight, key::kRight, key::kCtrlY}, "AB   ", 3, 0},
      {"ctrl-t deletes the word", Value("AB CD"), "", {key::kCtrlT}, "CD   ", 1, 0},
      {"ctrl-right", Value("AB CD"), "", {key::kCtrlRight}, "AB CD", 4, 0},
      {"ctrl-left", Value("AB CD"), "", {key::kEnd, key::kCtrlLeft}, "AB CD", 4, 0},
      {"ctrl-backspace", Value("AB CD "), "", {key::kEnd, key::kCtrlBackspace}, "AB    ", 4, 0},
      {"ctrl-u undoes", Value("ABCDE"), "", {'x', 'y', key::kCtrlU}, "ABCDE", 3, 0},
      {"up", Value("ABCDE"), "", {'x', key::kUp}, "xBCDE", 2, forms::kExitUp},
      {"shift-tab", Value("ABCDE"), "", {key::kShiftTab}, "ABCDE", 1, forms::kExitUp},
      {"down", Value("ABCDE"), "", {key::kDown}, "ABCDE", 1, forms::kExitDown},
      {"tab", Value("ABCDE"), "", {key::kTab}, "ABCDE", 1, forms::kExitDown},
      {"enter", Value("ABCDE"), "", {key::kEnter}, "ABCDE", 1, forms::kExitEnter},
      {"esc undoes and leaves", Value("ABCDE"), "", {'x', key::kEsc}, "ABCDE", 2, forms::kExitEscape},
      {"pgup", Value("ABCDE"), "", {key::kPgUp}, "ABCDE", 1, forms::kExitWrite},
      {"pgdn", Value("ABCDE"), "", {key::kPgDn}, "ABCDE", 1, forms::kExitWrite},
      {"ctrl-w", Value("ABCDE"), "", {key::kCtrlW}, "ABCDE", 1, forms::kExitWrite},
      {"ctrl-home", Value("ABCDE"), "", {key::kCtrlHome}, "ABCDE", 1, forms::kExitTop},
      {"typing past the end leaves", Value("AB"), "", {'x', 'y'}, "xy", 2, forms::kExitEnter},
      {"@! takes letters in upper case", Value("     "), "@!", {'c', ':', '/', 'd'}, "C:/D ", 5, 0},
      {"! template", Value("  "), "!!", {'s', 'p'}, "SP", 2, forms::kExitEnter},
      {"9 refuses letters", Value("     "), "99999", {'a', '1', 'b', '2'}, "12   ", 3, 0},
      {"@R skips the literal", Value("        "), "@R 99999-999", {'0', '1', '3', '1', '0', '1'}, "01310-1  ", 8, 0},
      {"A takes letters only", Value("   "), "@A", {'1', 'p', 'F'}, "pF ", 3, 0},
      {"logical", Value(false), "", {'y'}, "Y", 1, forms::kExitEnter},
      {"logical refuses others", Value(false), "", {'x'}, "F", 1, 0},
      {"number typed anew", num(12.5_dec, 6, 2), "999.99", {'3'}, "3  .  ", 2, 0},
      {"a refused character does not clear", num(12.5_dec, 6, 2), "999.99", {'x'}, " 12.50", 1, 0},
      {"number to the decimals", num(12.5_dec, 6, 2), "999.99", {'3', '.', '5'}, "  3.50", 6, 0},
      {"comma as decimal key", num(0_dec, 6, 2), "@E 999.99", {'7', ',', '2', '5'}, "  7,25", 6, forms::kExitEnter},
      {"number edited after a move", num(12.5_dec, 6, 2), "999.99", {key::kRight, '9'}, " 92.50", 3, 0},
      {"date", Value(platform::Date{}), "@D", {'0', '5', '0', '3', '2', '0', '2', '4'}, "05/03/2024", 10, forms::kExitEnter},
      {"empty field types out at once", Value(""), "", {'x'}, "", 1, forms::kExitEnter},
  };
  for (const auto& c : cases) {
    // A new runtime for each row, so that neither the insert switch nor the variable carries over
    // from the row before.
    DateFormat rt;
    rt.h.rt->switches.set(platform::kSetInsert, c.insert);
    rt.h.rt->vars.set("V", c.start);
    Get g(5, 10, "V", c.picture);
    // Taking the focus loads the buffer from the variable, so it has to come before the keys.
    g.SetFocus();
    // The keys go straight to the key table, past the keyboard queue and the reader; no validation
    // or picture adjustment takes part in these results.
    for (int k : c.keys) forms::GETAPPLYKE(g, k);
    EXPECT_EQ(g.Buffer(), c.buffer) << c.what;
    EXPECT_EQ(g.Pos(), c.pos) << c.what;
    EXPECT_EQ(g.ExitState, c.exit) << c.what;
  }
}

// Esc normally does two things, undo and leave, and the setting switches off both: the typed x
// stays in the buffer and the exit state stays 0.
TEST(KeyTable, EscWithTheEscapeSettingOffDoesNothing) {
  testing_support::HeadlessRuntime h;
  h.rt->switches.set(platform::kSetEscape, false);
  h.rt->vars.set("V", Value("ABC"));
  Get g(1, 1, "V");
  g.SetFocus();
  forms::GETAPPLYKE(g, 'x');
  forms::GETAPPLYKE(g, key::kEsc);
  EXPECT_EQ(g.ExitState, 0);
  EXPECT_EQ(g.Buffer(), "xBC");
}

// Ins flips the runtime's switch and not something kept in the field, so the mode outlives the
// field in which it was changed.
TEST(KeyTable, InsSwitchesTheInsertSetting) {
  testing_support::HeadlessRuntime h;
  h.rt->vars.set("V", Value("ABC"));
  Get g(1, 1, "V");
  g.SetFocus();
  forms::GETAPPLYKE(g, key::kIns);
  EXPECT_TRUE(h.rt->switches.flag(platform::kSetInsert));
  forms::GETAPPLYKE(g, key::kIns);
  EXPECT_FALSE(h.rt->switches.flag(platform::kSetInsert));
}

TEST(KeyTable, TypingOutRingsTheBellOnlyWhenTheBellIsOnAndConfirmOff) {
  struct Case {
    bool bell, confirm;
    int bells;
    int exit;
  };
  // The bell goes with the automatic leaving. With confirm on, the last character leaves the exit
  // state at 0 and nothing rings, yet TypeOut is true in all three rows, so it tells that the
  // field is full and not that it was left.
  const Case cases[] = {{false, false, 0, forms::kExitEnter}, {true, false, 1, forms::kExitEnter}, {true, true, 0, 0}};
  for (const auto& c : cases) {
    testing_support::HeadlessRuntime h;
    h.rt->switches.set(platform::kSetBell, c.bell);
    h.rt->switches.set(platform::kSetConfirm, c.confirm);
    h.rt->vars.set("V", Value("A"));
    Get g(1, 1, "V");
    g.SetFocus();
    forms::GETAPPLYKE(g, 'z');
    EXPECT_EQ(h.term->bells(), c.bells);
    EXPECT_EQ(g.ExitState, c.exit);
    EXPECT_TRUE(g.TypeOut());
  }
}

TEST(Get, AssignWritesTheTypedValueOfEachType) {
  DateFormat rt;
  struct Case {
    Value start;
    const char* picture;
    std::vector<int> keys;
    Value expected;
  };
  // The value written is the buffer read back through the picture: the dash of "01310-100" is
  // dropped, leaving eight digits, and "1500,75" under @E becomes 1500.75. The last row types one
  // x but stores "XBC", because the picture raised the letters already in the field too.
  const Case cases[] = {
      {Value("        "), "@R 99999-999", {'0', '1', '3', '1', '0', '1', '0', '0'}, Value("01310100")},
      {num(12.5_dec, 6, 2), "999.99", {'-', '3', '.', '2', '5'}, num(-3.25_dec, 6, 2)},
      {num(0_dec, 15, 2), "@EZ 999,999,999.99", {'1', '5', '0', '0', ',', '7', '5'}, num(1500.75_dec, 15, 2)},
      {Value(platform::Date{}), "@D", {'0', '5', '0', '3', '2', '0', '2', '4'}, day(2024, 3, 5)},
      {Value(false), "", {'t'}, Value(true)},
      {Value("abc"), "@!", {'x'}, Value("XBC")},
  };
  for (const auto& c : cases) {
    rt.h.rt->vars.set("V", c.start);
    Get g(1, 1, "V", c.picture);
    g.SetFocus();
    for (int k : c.keys) forms::GETAPPLYKE(g, k);
    // The keys change just the buffer; V keeps its starting value until this call.
    g.Assign();
    EXPECT_EQ(rt.h.rt->vars.get("V"), c.expected) << c.picture;
  }
}

// A number being edited shows the digits TRANSFORM shows: one formatter, one rounding rule
// (half away from zero on the decimal the number stands for).
TEST(Get, EditBufferOfANumberIsWhatTransformShows) {
  DateFormat rt;
  struct Case {
    Value v;
    const char* picture;
    const char* buffer;
  };
  // 2.675 and 1.005 have no exact binary form and the nearest doubles lie below them, so rounding
  // through a double would give 2.67 and 1.00. The third row multiplies out to 185.175 and must
  // show 185.18. -2.5 gives -3, away from zero.
  const Case cases[] = {
      {num(2.675_dec, 4, 2), "9.99", "2.68"},
      {num(1.005_dec, 4, 2), "9.99", "1.01"},
      {num(1234.5_dec * 0.15_dec, 7, 2), "9999.99", " 185.18"},
      {num(-2.5_dec, 3, 0), "999", " -3"},
      {num(-1234.5_dec, 10, 2), "999,999.99", " -1,234.50"},
      {num(12.5_dec, 6, 2), "@E 999.99", " 12,50"},
  };
  for (const auto& c : cases) {
    rt.h.rt->vars.set("V", c.v);
    Get g(1, 1, "V", c.picture);
    g.SetFocus();
    // Both calls are held to the same expected text, so a change to one formatter alone fails
    // here.
    EXPECT_EQ(g.Buffer(), c.buffer) << c.picture;
    EXPECT_EQ(forms::TRANSFORM(c.v, c.picture), c.buffer) << c.picture;
  }
}

// Under the locale of a Brazilian or Portuguese town hall's machine (decimal comma) numbers
// are edited, read back and shown exactly as under "C".
TEST(Get, NumbersEditAndReadBackUnderThePortugueseLocale) {
  DateFormat rt;
  testing_support::PortugueseLocale pt;
  // Without this check the test would pass for the wrong reason on a machine that lacks the
  // locale, since the numbers would then be edited under "C".
  ASSERT_TRUE(pt.active);
  rt.h.rt->vars.set("V", num(12.5_dec, 6, 2));
  Get g(1, 1, "V", "999.99");
  g.SetFocus();
  EXPECT_EQ(g.Buffer(), " 12.50");
  // The first digit replaces the old number and the point moves on to the decimals, so the value
  // typed is again 12.50 and not an edit of the old digits.
  for (int k : {'1', '2', '.', '5', '0'}) forms::GETAPPLYKE(g, k);
  g.Assign();
  EXPECT_EQ(rt.h.rt->vars.get("V"), num(12.5_dec, 6, 2));
  // Moving to the decimals works on the number in the buffer, so its text must come out unchanged,
  // with a point, under this locale too.
  g.ToDecPos();
  EXPECT_EQ(g.Buffer(), " 12.50");
}

TEST(Get, BadDateUnderDayMonthYear) {
  DateFormat rt;
  rt.h.rt->vars.set("D", Value(platform::Date{}));
  Get g(1, 1, "D", "@D");
  g.SetFocus();
  EXPECT_FALSE(g.BadDate());  // the empty date is no bad date
  // The separators are not typed: the cursor steps over them, and the eight digits fill
  // 31/02/2024, a day that does not exist.
  for (char c : std::string("31022024")) forms::GETAPPLYKE(g, c);
  EXPECT_TRUE(g.BadDate());
  g.Assign();
  EXPECT_TRUE(rt.h.rt->vars.get("D").date().empty());  // a bad date is not written
  // The cursor still stands at the end of the filled field, so without going home the new digits
  // would not replace the old date from its first column. 2024 is a leap year, which makes 29/02
  // valid.
  g.Home();
  for (char c : std::string("29022024")) forms::GETAPPLYKE(g, c);
  EXPECT_FALSE(g.BadDate());
}

TEST(Get, ClearMakesTheFirstCharacterReplaceTheBuffer) {
  testing_support::HeadlessRuntime h;
  h.rt->vars.set("V", Value("ABCDE"));
  Get g(1, 1, "V");
  g.SetFocus();
  // Set by hand because a text field does not start out this way: without the flag, typing z would
  // give "zBCDE". It works once, and the first character accepted resets it.
  g.Clear = true;
  forms::GETAPPLYKE(g, 'z');
  EXPECT_EQ(g.Buffer(), "z    ");
  EXPECT_FALSE(g.Clear);
}

TEST(Get, ShowsInTheEnhancedColourWithFocusAndTheStandardWithout) {
  testing_support::HeadlessRuntime h;
  // The first pair is the standard colour and the second the enhanced one. In attribute bytes,
  // bright white on white is 0x7F and yellow on white is 0x7E. Had the field read the colours when
  // painting, the N/N set below would show as 0x00.
  h.rt->screen.set_colour("W+/W,GR+/W");
  h.rt->vars.set("V", Value("abc"));
  Get g(3, 7, "V", "@!");
  h.rt->screen.set_colour("N/N,N/N");  // the colours are those of the field's creation
  g.Display();
  EXPECT_EQ(h.rt->screen.at(3, 7).ch, 'A');
  EXPECT_EQ(h.rt->screen.at(3, 7).attr, 0x7F);
  g.SetFocus();
  // Taking the focus repaints the field by itself, with no call to Display, and puts the cursor on
  // its first column; giving it up repaints in the standard colour.
  EXPECT_EQ(h.rt->screen.at(3, 9).attr, 0x7E);
  EXPECT_EQ(h.rt->screen.row(), 3);
  EXPECT_EQ(h.rt->screen.col(), 7);
  g.KillFocus();
  EXPECT_EQ(h.rt->screen.at(3, 8).attr, 0x7F);
}

TEST(Get, ScrollingFieldShowsItsWidthAroundTheCursor) {
  testing_support::HeadlessRuntime h;
  std::string text = "/home/prefeitura/dados/exercicio-2024/";
  // The text is 38 characters long and padded with blanks to 250, so End has a place to go after
  // the last slash, far beyond the 23 columns shown.
  text.resize(250, ' ');
  h.rt->vars.set("V", Value(text));
  Get g(11, 39, "V", "@!S23");
  g.Display();
  EXPECT_EQ(h.rt->screen.row_text(11).substr(39, 23), "/HOME/PREFEITURA/DADOS/");
  EXPECT_EQ(h.rt->screen.at(11, 62).ch, ' ');  // nothing beyond the 23 columns
  g.SetFocus();
  forms::GETAPPLYKE(g, key::kEnd);  // after the text: column 38 of the buffer
  EXPECT_EQ(g.Pos(), 39);
  // With the cursor at 39 the window covers buffer positions 17 to 39: "/DADOS/EXERCICIO-2024/"
  // and the blank under the cursor. On the screen that is columns 39 to 61.
  EXPECT_EQ(h.rt->screen.row_text(11).substr(39, 23), "/DADOS/EXERCICIO-2024/ ");
  EXPECT_EQ(h.rt->screen.col(), 39 + 22);  // the cursor on the last column shown
  forms::GETAPPLYKE(g, key::kHome);
  EXPECT_EQ(h.rt->screen.col(), 39);
  EXPECT_EQ(h.rt->screen.row_text(11).substr(39, 23), "/HOME/PREFEITURA/DADOS/");
  g.Assign();
  EXPECT_EQ(h.rt->vars.get("V").text().size(), 250u);  // never cut to what is shown
}

TEST(Get, BoundToAnArrayElement) {
  testing_support::HeadlessRuntime h;
  h.rt->vars.set("ACAMPOS", Value::make_array({Value("um"), Value::make_array({Value("dois")})}));
  // The indices go from the outer array inwards and count from 1, so {2, 1} is the "dois" inside
  // the second element. The name is found whatever its case.
  Get g(1, 1, "acampos", std::vector<int>{2, 1});
  g.SetFocus();
  forms::GETAPPLYKE(g, 'D');
  g.Assign();
  EXPECT_EQ(h.rt->vars.get("ACAMPOS").at(2).at(1), Value("Dois"));
  // The write must reach the nested element and leave its neighbour alone.
  EXPECT_EQ(h.rt->vars.get("ACAMPOS").at(1), Value("um"));
}

}  // namespace
