/*
 * These tests drive the DOS services through the calls a program makes: registers are loaded with
 * the VAL_ calls, CALLINT runs an interrupt on them, and the same VAL_ calls, now without an
 * argument, read the result. Registers keep their contents between calls, so a test sets the ones
 * it depends on before each interrupt. The remaining tests cover memory reads with PEEK, the
 * current directory, the read-only attribute checked against real file modes, and character
 * counting.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/dos/dos_services.h"
#include "support/test_support.h"

using namespace platform;

namespace {
struct DosTest : ::testing::Test {
  testing_support::HeadlessRuntime h;
};
}  // namespace

TEST_F(DosTest, CallintRefusesBadNumbers) {
  VAL_AX(Value("6200"));
  // Texts are read as hex, so "100" is 256, the same refused number as Value(256). BX is cleared
  // on every round because a call that ran would leave it non-zero, as the accepted "21" does at
  // the end.
  for (const Value& v : {Value(0), Value("0"), Value(256), Value("100"), Value("2G"), Value("")}) {
    VAL_BX(Value(0));
    CALLINT(v);
    EXPECT_EQ(VAL_BX().number(), 0) << "interrupt ran for a refused number";
  }
  CALLINT(Value("21"));
  EXPECT_NE(VAL_BX().number(), 0);
}

TEST_F(DosTest, RegisterArgumentsReadHexFromTheEnd) {
  // Only the last four hex digits fit a register, so "12345" leaves 2345.
  VAL_AX(Value("12345"));
  EXPECT_EQ(VAL_AX().number(), 0x2345);
  VAL_AX(Value("ff"));
  EXPECT_EQ(VAL_AX().number(), 0x00FF);
  VAL_AX(Value("zz"));  // invalid: unchanged
  EXPECT_EQ(VAL_AX().number(), 0x00FF);
  VAL_AX(Value("1234"));
  // Setting AL replaces the low byte alone: 1234 becomes 1200.
  VAL_AL(Value(0));
  EXPECT_EQ(VAL_AX().number(), 0x1200);
  VAL_BX(Value("ABCD"));
  EXPECT_EQ(VAL_BL().number(), 0xCD);
}

TEST_F(DosTest, NumbersGiveTheLowSixteenBitsOfTheirWholePart) {
  struct Case {
    Decimal number;
    int reg;
  };
  // The result is the whole part modulo 65536, negatives wrapping round: 4660.75 drops its
  // fraction and gives 0x1234, -1 gives 0xFFFF, and -(2^63 + 2^12) gives 65536 - 4096 = 0xF000.
  // 10^300 is a multiple of 65536, hence 0.
  const Case cases[] = {
      {0x1234, 0x1234},
      {70000, 70000 - 65536},
      {-1, 0xFFFF},
      {-65536, 0},
      {Decimal::of(false, 466075, -2), 0x1234},
      {Decimal::of(false, 9223372036854779904ULL, 0), 0x1000},  // 2^63 + 2^12: beyond a 64-bit integer
      {Decimal::of(true, 9223372036854779904ULL, 0), 0xF000},
      {Decimal::of(false, 1, 300), 0},
  };
  for (const Case& c : cases) {
    VAL_CX(Value(c.number));
    EXPECT_EQ(VAL_CX().number(), c.reg) << c.number;
  }
}

TEST_F(DosTest, ProgramPathComesThroughTheEnvironmentBlock) {
  // The walk the start-up does over the environment block.
  VAL_AX(Value("6200"));
  CALLINT(Value("21"));
  Value psp = VAL_BX();
  // The environment's segment is a two-byte word at offset 44 of the PSP, low byte first.
  int env = static_cast<int>(PEEK(psp, Value(44)).whole_or() + 256 * PEEK(psp, Value(45)).whole_or());
  // Each variable ends in a zero byte and the list in one more, so two zeros in a row mark its
  // end.
  int x = 0;
  while (!(PEEK(Value(env), Value(x)).number() == 0 && PEEK(Value(env), Value(x + 1)).number() == 0)) ++x;
  // Past both zeros comes a two-byte count, here 1, then the program's path up to its own zero
  // byte.
  x += 2;
  ASSERT_EQ(PEEK(Value(env), Value(x)).number(), 1);
  std::string path;
  for (int i = x + 2; PEEK(Value(env), Value(i)).number() != 0; ++i)
    path += static_cast<char>(PEEK(Value(env), Value(i)).whole_or());
  EXPECT_EQ(path, program_path());
  EXPECT_FALSE(path.empty());
  EXPECT_TRUE(PEEK(Value("0"), Value(10)).is_nil()) << "mixed kinds read nothing";
  EXPECT_TRUE(PEEK(Value("xyz"), Value("0")).is_nil());
}

TEST_F(DosTest, ColourTerminalIsVgaAndBlinkingGoesOff) {
  // Hides the fixture's runtime, so the screen checked below is this one's.
  testing_support::HeadlessRuntime h;
  VAL_AX(Value("1A00"));
  CALLINT(Value("10"));
  EXPECT_EQ(VAL_AL().number(), 0x1A);
  EXPECT_FALSE(h.rt->screen.blink_off());
  VAL_AX(Value("1003"));
  VAL_BX(Value(0));
  CALLINT(Value("10"));
  EXPECT_TRUE(h.rt->screen.blink_off());
  VAL_AX(Value("0003"));
  VAL_BX(Value(7));
  CALLINT(Value("33"));
  EXPECT_EQ(VAL_BX().number(), 0) << "no pointer button held";
}

TEST_F(DosTest, DirectoriesAndPermissions) {
  testing_support::ScratchDir dir("dos");
  std::string before = QUALDIR();
  EXPECT_FALSE(CHDIR(dir.str() + "nada"));
  EXPECT_NE(DOSERROR(), 0);
  EXPECT_EQ(DOSERROR(), 0) << "reading the error resets it";
  EXPECT_EQ(QUALDIR(), before);
  std::filesystem::create_directory(dir.path / "Dados Velhos");
  EXPECT_TRUE(CHDIR(dir.str() + "DADOS VELHOS   ")) << "trailing blanks dropped, inner blank kept, case ignored";
  EXPECT_EQ(QUALDIR(), dir.str() + "Dados Velhos");
  // The working directory belongs to the whole process, so it is put back for whatever runs next.
  ASSERT_TRUE(CHDIR(before));

  std::string f = dir.str() + "KOVPW.SYS";
  std::ofstream(f) << "x";
  ::chmod(f.c_str(), 0640);
  EXPECT_TRUE(RONLY(dir.str() + "kovpw.sys"));
  struct stat st {};
  ::stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0440u);
  ::chmod(f.c_str(), 0444);
  EXPECT_TRUE(RWRITE(f));
  ::stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "write back for the owner only";
  EXPECT_FALSE(RONLY(dir.str() + "missing.dbf"));
  EXPECT_FALSE(RWRITE(dir.str() + "missing.dbf"));
}

// The read-only attribute is the write bits: RWRITE adds those the umask allows, as
// `chmod +w` does, so a register shared by its group stays writable by the group; RONLY
// takes every write bit away. A link is never changed, nor the file it points to.
TEST_F(DosTest, WriteBitsFollowTheUmaskAndNoLinkIsFollowed) {
  testing_support::ScratchDir dir("dos-bits");
  std::string f = dir.str() + "CADDIV.dbf";
  std::ofstream(f) << "x";
  struct Case {
    mode_t umask, before, after_rwrite;
  };
  // With umask 002, 0444 gains 0222 without 002, that is 0220, giving 0664; with 077 only the
  // owner's 0200 is left, giving 0644.
  const Case cases[] = {{022, 0444, 0644}, {002, 0444, 0664}, {002, 0440, 0660}, {077, 0444, 0644}, {022, 0400, 0600}};
  struct stat st {};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(c.before));
    ::chmod(f.c_str(), c.before);
    // The umask is process-wide, so it is changed only around the call under test.
    mode_t saved = ::umask(c.umask);
    EXPECT_TRUE(RWRITE(f));
    ::umask(saved);
    ::stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, c.after_rwrite);
    ::chmod(f.c_str(), 0666);
    EXPECT_TRUE(RONLY(f));
    ::stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << "every write bit taken away";
  }

  testing_support::ScratchDir outside("dos-bits-outside");
  std::string target = outside.str() + "alheio";
  std::ofstream(target) << "x";
  ::chmod(target.c_str(), 0444);
  std::filesystem::create_symlink(target, dir.path / "CONTROLE.dbf");
  EXPECT_FALSE(RWRITE(dir.str() + "CONTROLE.dbf"));
  EXPECT_NE(DOSERROR(), 0);
  ::chmod(target.c_str(), 0666);
  // The target was made writable just before, so following the link would show as 0444 in the mode
  // read next.
  EXPECT_FALSE(RONLY(dir.str() + "controle.DBF"));
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(DosTest, ContaCountsTheFirstCharacter) {
  EXPECT_EQ(CONTA("|", "a|b|c"), 2);
  // Only the "|" is searched for; the "x" after it is ignored.
  EXPECT_EQ(CONTA("|x", "a|b|c"), 2);
  EXPECT_EQ(CONTA("", "a|b"), 0);
}
