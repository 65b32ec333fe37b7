// The runtime core: dates, settings, file-name lookup, code page, keyboard queue.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>

#include "platform/console/keys.h"
#include "platform/files/name_lookup.h"
#include "platform/runtime/set_switches.h"
#include "platform/text/character_type.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "support/test_support.h"

using namespace platform;

TEST(Dates, JulianDaysWeekdaysAndTexts) {
  Date d = *date_from_ymd(2026, 12, 23);
  EXPECT_EQ(d.jd, 2461398);
  EXPECT_EQ(day_of_week(d), 4) << "a Wednesday";
  EXPECT_EQ(day_of_week(*date_from_ymd(2026, 12, 20)), 1) << "a Sunday";
  EXPECT_EQ(ymd_of(d).year, 2026);
  EXPECT_EQ(ymd_of(*date_from_ymd(2000, 2, 29)).day, 29);
  EXPECT_FALSE(date_from_ymd(1900, 2, 29));
  EXPECT_FALSE(date_from_ymd(2026, 13, 1));
  EXPECT_EQ(date_to_text(d, "dd/mm/yyyy"), "23/12/2026");
  EXPECT_EQ(date_to_text(d, "mm/dd/yy"), "12/23/26");
  EXPECT_EQ(date_to_text(Date{}, "dd/mm/yyyy"), "  /  /    ");
  EXPECT_EQ(date_from_text("23/12/2026", "dd/mm/yyyy"), d);
  EXPECT_EQ(date_from_text("  /  /    ", "dd/mm/yyyy"), Date{});
  EXPECT_FALSE(date_from_text("31/02/2026", "dd/mm/yyyy"));
  EXPECT_EQ(date_to_dtos(d), "20261223");
  EXPECT_EQ(date_from_dtos("20261223"), d);
  EXPECT_EQ(date_from_dtos("        "), Date{});
  EXPECT_FALSE(date_from_dtos("2026x223"));
  SetSwitches switches;
  switches.set(kSetDateFormat, Value("dd/mm/yy"));
  switches.set_century(true);
  EXPECT_EQ(switches.date_format(), "dd/mm/yyyy");
}

// A year of one or two digits falls in the hundred years ending twenty years after the
// current year; four digits are kept as written.
TEST(Dates, ShortYearsFallInTheHundredYearsEndingTwentyYearsAhead) {
  struct Case {
    const char* text;
    int current, year, month, day;
  };
  const Case cases[] = {
      {"01/02/05", 2026, 2005, 2, 1},   {"01/02/46", 2026, 2046, 2, 1},   {"01/02/47", 2026, 1947, 2, 1},
      {"31/12/99", 2026, 1999, 12, 31}, {"01/01/00", 2026, 2000, 1, 1},   {"1/2/5", 2026, 2005, 2, 1},
      {"01/02/47", 2027, 2047, 2, 1},   {"01/02/81", 2061, 2081, 2, 1},   {"01/02/82", 2061, 1982, 2, 1},
      {"01/02/1905", 2026, 1905, 2, 1}, {"01/02/2099", 2026, 2099, 2, 1}, {"01/02/0047", 2026, 47, 2, 1},
      {"29/02/00", 2026, 2000, 2, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.current));
    auto d = date_from_text(c.text, "dd/mm/yyyy", c.current);
    ASSERT_TRUE(d);
    EXPECT_EQ(ymd_of(*d).year, c.year);
    EXPECT_EQ(ymd_of(*d).month, c.month);
    EXPECT_EQ(ymd_of(*d).day, c.day);
  }
  EXPECT_EQ(date_from_text("12/23/26", "mm/dd/yy", 2026), date_from_ymd(2026, 12, 23));
  EXPECT_EQ(windowed_year(47, 2026), 1947);
}

TEST(Settings, NamesAreUpperCaseAndKeepTheirOrder) {
  Settings s;
  s.set("drvdbf", Value("a"));
  s.set("MOLD", Value("b"));
  s.set("DrvDbf", Value("c"));
  ASSERT_EQ(s.items().size(), 2u);
  EXPECT_EQ(s.items()[0].first, "DRVDBF");
  EXPECT_EQ(s.text("drvDBF"), "c");
  EXPECT_TRUE(s.get("nada").is_nil());
  s.erase("drvdbf");
  EXPECT_EQ(s.items().front().first, "MOLD");
  EXPECT_EQ(s.text("MOLD"), "b");
}

TEST(FileLookup, FindsNamesWithoutRegardToCase) {
  testing_support::ScratchDir dir("lookup");
  std::filesystem::create_directories(dir.path / "Dados");
  std::ofstream(dir.path / "Dados" / "DIVATI.DBF") << "x";
  std::ofstream(dir.path / "Dados" / "KOV_TEMP.SYS") << "x";
  std::ofstream(dir.path / "Dados" / "dup.dbf") << "x";
  std::ofstream(dir.path / "Dados" / "DUP.DBF") << "x";

  auto f = find_file(dir.str() + "DADOS/divati.dbf");
  EXPECT_TRUE(f.exists);
  EXPECT_EQ(f.path, dir.path / "Dados" / "DIVATI.DBF");
  f = find_file(dir.str() + "dados\\KOV_temp.sys");  // a backslash separates too
  EXPECT_TRUE(f.exists);
  EXPECT_EQ(f.path.filename(), "KOV_TEMP.SYS");
  f = find_file(dir.str() + "Dados/dup.dbf");  // the exact name wins
  EXPECT_TRUE(f.exists);
  EXPECT_EQ(f.path.filename(), "dup.dbf");
  f = find_file(dir.str() + "Dados/Dup.dbf");
  EXPECT_TRUE(f.ambiguous);
  EXPECT_FALSE(f.exists);
  // A directory named with a tilde the code page lacks is held as the system names it, and
  // found as well from the name the operator types for it on the screen ("SÄO PAULO").
  std::filesystem::create_directories(dir.path / "São Paulo");
  std::string held = from_native(dir.path / "São Paulo");
  EXPECT_EQ(held.substr(held.size() - 10), "São Paulo");
  f = find_file(held);
  EXPECT_TRUE(f.exists);
  EXPECT_EQ(f.path, dir.path / "São Paulo");
  f = find_file(DiskName::typed(dir.str() + cp437<"SÄO PAULO">));
  EXPECT_TRUE(f.exists);
  EXPECT_EQ(f.path, dir.path / "São Paulo");
  f = find_file(dir.str() + "DADOS/novo.dbf");  // missing: the directory found, the name as given
  EXPECT_FALSE(f.exists);
  EXPECT_EQ(f.path, dir.path / "Dados" / "novo.dbf");
}

// Names are folded by a fixed table: the same names match under every locale, "C" and the
// town halls' pt_BR.UTF-8 alike, and the accented capitals of the code page fold too.
TEST(FileLookup, CaseOfNamesIsFoldedTheSameUnderEveryLocale) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"DIVATI.DBF", "divati.dbf", true},
      {"AÇÃO.DBF", "açäo.dbf", true},
      {"ÉRICO", "érico", true},
      {"ÑANDU", "ñandu", true},
      {"ΣΦ", "σφ", true},
      {"×", "÷", false},
      {"CAFÉ", "cafe", false},
      {"ÜBER", "über", true},
      {"ab", "abc", false},
  };
  auto check = [&](const char* where) {
    for (const Case& c : cases) EXPECT_EQ(same_name_ignoring_case(c.a, c.b), c.same) << c.a << " " << c.b << " under " << where;
  };
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  check("C");
  {
    testing_support::PortugueseLocale pt;
    check("pt_BR.UTF-8");
  }
}

// The program takes only the character type from the environment: under pt_BR.UTF-8 the
// C library's number formats stay those of "C".
TEST(CharacterType, OnlyTheCharacterTypeComesFromTheEnvironment) {
  ::setenv("LOCPATH", testing_support::portuguese_locale_dir().c_str(), 1);
  ::setenv("LC_ALL", "pt_BR.UTF-8", 1);
  platform::use_utf8_character_type();
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "pt_BR.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  // A character type that is not UTF-8 is replaced by a UTF-8 one.
  ::setenv("LC_ALL", "C", 1);
  platform::use_utf8_character_type();
  EXPECT_NE(std::string(std::setlocale(LC_CTYPE, nullptr)), "C");
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LC_ALL");
  ::unsetenv("LOCPATH");
}

// One decoder for names on disk, key bytes, texts at the boundary and the program's literals.
TEST(CodePage, DecodesUtf8StrictlyEverywhere) {
  struct Case {
    std::string_view bytes;
    Utf8Char::Status status;
    char32_t code;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", Utf8Char::Complete, U'A', 1},
      {"\xC3\xA3", Utf8Char::Complete, U'ã', 2},
      {"\xE2\x94\x80", Utf8Char::Complete, U'─', 3},
      {"\xF0\x9F\x98\x80", Utf8Char::Complete, 0x1F600, 4},
      {"\xC3", Utf8Char::Incomplete, 0, 1},
      {"\xE2\x94", Utf8Char::Incomplete, 0, 2},
      {"\xC3"
       "A",
       Utf8Char::Invalid, 0, 1},  // no continuation byte where one is due
      {"\xE2\x94"
       "A",
       Utf8Char::Invalid, 0, 2},
      {"\x80", Utf8Char::Invalid, 0, 1},      // a stray continuation byte
      {"\xC0\x80", Utf8Char::Invalid, 0, 1},  // overlong forms
      {"\xE0\x80\x80", Utf8Char::Invalid, 0, 3},
      {"\xED\xA0\x80", Utf8Char::Invalid, 0, 3},      // a surrogate
      {"\xF4\x90\x80\x80", Utf8Char::Invalid, 0, 4},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    const Utf8Char ch = decode_utf8_char(c.bytes);
    EXPECT_EQ(ch.status, c.status) << c.bytes;
    EXPECT_EQ(ch.length, c.length) << c.bytes;
    if (c.status == Utf8Char::Complete) {
      EXPECT_EQ(ch.code, c.code) << c.bytes;
    }
  }
  // A name with a byte out of place is not the name of another file that shares its bits.
  EXPECT_FALSE(
      same_name_ignoring_case("\xC3"
                              "A.dbf",
                              "\xC3\x81.dbf"));
  EXPECT_FALSE(same_name_ignoring_case("\xC3\xC3\xA3", "\xC3\xA3\xC3"));
  EXPECT_TRUE(
      same_name_ignoring_case("\xC3"
                              "A.dbf",
                              "\xC3"
                              "a.DBF"));
  bool lossy = false;
  EXPECT_EQ(utf8_to_cp437("a\xC3"
                          "b\xC0\x80"
                          "c",
                          &lossy),
            "abc");
  EXPECT_TRUE(lossy);
}

TEST(CodePage, ConvertsAtTheBoundary) {
  EXPECT_EQ(cp437_to_utf8("Opera\x87\x84o"), "Operaçäo");
  EXPECT_EQ(cp437_to_utf8("\xDA\xC4\xB2"), "┌─▓");
  EXPECT_EQ(utf8_to_cp437("Operação"), "Opera\x87\x84o");
  EXPECT_EQ(utf8_to_cp437("Õõ"), "\x99\x94");
  bool lossy = false;
  EXPECT_EQ(utf8_to_cp437("a€b", &lossy), "ab");
  EXPECT_TRUE(lossy);
  for (int b = 0x80; b <= 0xFF; ++b) {
    auto back = unicode_to_cp437(cp437_to_unicode(static_cast<unsigned char>(b)));
    ASSERT_TRUE(back) << b;
    EXPECT_EQ(*back, b) << "every high byte has a glyph of its own";
  }
}

// The texts of the program are written as the operator reads them and compiled to their bytes.
constexpr bool is_every_high_byte(std::string_view s) {
  if (s.size() != 0x80) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) != 0x80 + i) return false;
  return true;
}
static_assert(is_every_high_byte(
    cp437<
        "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0">));

TEST(CodePage, TextsWrittenInUtf8AreCompiledToTheirBytes) {
  EXPECT_EQ(std::string(cp437<"Parâmetros do sistema">), "Par\x83metros do sistema");
  EXPECT_EQ(std::string(cp437<"MES näo aceitável">), "MES n\x84o aceit\xA0vel");
  // The tildes the code page lacks are written as the register writes them.
  EXPECT_EQ(std::string(cp437<"Operação, sugestões, SÃO, PORÇÕES">),
            "Opera\x87\x84o, sugest\x94"
            "es, S\x8EO, POR\x80\x99"
            "ES");
  EXPECT_EQ(std::string(cp437<"\x11┘ \t|">), "\x11\xD9 \t|") << "ASCII and control bytes stay themselves";
  EXPECT_EQ(std::string(cp437<"">), "");
  EXPECT_EQ(cp437_char(U'─'), '\xC4');
  EXPECT_EQ(cp437_char(U'ã'), '\x84');
  // The compiled texts and the conversion at the boundary agree on every character.
  std::string every;
  for (int b = 0x80; b <= 0xFF; ++b) every += utf8_encode(cp437_to_unicode(static_cast<unsigned char>(b)));
  EXPECT_TRUE(is_every_high_byte(utf8_to_cp437(every)));
}

TEST(Keyboard, QueueTimeLimitsAndHandlers) {
  testing_support::HeadlessRuntime h;
  auto& kb = h.rt->keyboard;
  h.term->push('a');
  h.term->push(key::kF1);
  EXPECT_EQ(kb.nextkey(), 'a');
  EXPECT_EQ(kb.inkey(0), 'a');
  EXPECT_EQ(kb.lastkey(), 'a');
  EXPECT_EQ(kb.inkey(), key::kF1);
  EXPECT_EQ(kb.inkey(), 0) << "nothing waiting";
  long long t0 = h.term->now_ms();
  EXPECT_EQ(kb.inkey(3), 0) << "a timed read ends without a key";
  EXPECT_GE(h.term->now_ms() - t0, 3000);
  EXPECT_THROW(kb.inkey(0), ScriptExhausted);
  kb.stuff("xy");
  EXPECT_EQ(kb.inkey(0), 'x');
  kb.stuff("z");
  EXPECT_EQ(kb.inkey(0), 'z') << "stuffing empties the type-ahead first";
  int called = 0;
  EXPECT_FALSE(kb.setkey(key::kIns, [&](const std::string&, int, const std::string&) { ++called; }));
  auto old = kb.setkey(key::kIns, {});
  ASSERT_TRUE(old);
  old("X", 1, "");
  EXPECT_EQ(called, 1);
  EXPECT_FALSE(kb.handler(key::kIns));
}
