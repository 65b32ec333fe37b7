/*
 * Checks settings files at two levels: encode_settings and decode_settings on byte strings in
 * memory, then MSAVE and MRESTORE on files in scratch directories. Records built by hand with
 * header() give the decoder input that the encoder's own output would not cover. MSAVE and
 * MRESTORE take no runtime argument, so a HeadlessRuntime has to exist before either is called.
 * Where several are alive, the checks expect the newest one to receive the restored variables.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/runtime/memfile.h"
#include "platform/values/date.h"
#include "support/test_support.h"

using namespace platform;

namespace {
// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Builds the 32 bytes before a value: the name from byte 0, the type at 11, the length at 16 and
// the decimals at 17. Keep names to 10 characters, so that a 00h still ends them before the type
// byte; nothing here checks this.
std::string header(const std::string& name, char type, unsigned char len, unsigned char dec) {
  std::string h(32, '\0');
  for (std::size_t i = 0; i < name.size(); ++i) h[i] = name[i];
  // The type letter carries the high bit: 'C' is 43h and is stored as C3h.
  h[11] = static_cast<char>(type | 0x80);
  h[16] = static_cast<char>(len);
  h[17] = static_cast<char>(dec);
  return h;
}
}  // namespace

TEST(SettingsFile, PatternMatch) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"DRVDBF", "drv*", true}, {"DRV", "drv*", true},      {"ARQCONF", "drv*", false}, {"DRV12", "DRV??", true},
      {"DRV1", "DRV??", true},  {"DRV123", "DRV??", false}, {"AB", "AB", true},         {"ABC", "AB", false},
      {"AXC", "A*Z", true},     {"X", "*", true},           {"MOLD", "DRV*", false},    {"DRVCORPAD", "dRv*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_pattern_match(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST(SettingsFile, ByteLayoutOfEachType) {
  // The first name is given in lower case to show that it is stored in capitals. The fourth value
  // is 2.5 with width 6 and 2 decimals.
  auto bytes = encode_settings({{"drv912", Value(" 912")},
                                {"DRVSOM", Value(false)},
                                {"DRVFONTE", Value(Decimal(1))},
                                {"DRVX", Value::number(Decimal::of(false, 25, -1), 6, 2)},
                                {"DRVDT", Value(Date{})}});
  // Each record is 32 bytes of header plus its value: 5 for " 912" with its 00h, 1 for the
  // logical, 8 for each number or date. With the end byte that makes 191.
  ASSERT_EQ(bytes.size(), 32u + 5 + 32 + 1 + 32 + 8 + 32 + 8 + 32 + 8 + 1);
  // The explicit count keeps the 00h in the expected string; without it the literal would end at
  // "DRV912".
  EXPECT_EQ(bytes.substr(0, 7), std::string("DRV912\0", 7));
  EXPECT_EQ(static_cast<unsigned char>(bytes[11]), 0xC3);
  EXPECT_EQ(bytes[16], 5);
  EXPECT_EQ(bytes[17], 0);
  EXPECT_EQ(bytes.substr(32, 5), std::string(" 912\0", 5));
  // Each offset is the previous one plus 32 and the size of that value: 37, 70, 110, 150.
  std::size_t l = 37;
  EXPECT_EQ(static_cast<unsigned char>(bytes[l + 11]), 0xCC);
  EXPECT_EQ(bytes[l + 16], 1);
  EXPECT_EQ(bytes[l + 17], 0);
  EXPECT_EQ(bytes[l + 32], 0);
  std::size_t n = l + 33;
  EXPECT_EQ(static_cast<unsigned char>(bytes[n + 11]), 0xCE);
  EXPECT_EQ(bytes[n + 16], 10) << "a number without width is stored with width 10";
  EXPECT_EQ(bytes[n + 17], 0);
  std::size_t x = n + 40;
  EXPECT_EQ(bytes[x + 16], 6);
  EXPECT_EQ(bytes[x + 17], 2);
  std::size_t d = x + 40;
  EXPECT_EQ(static_cast<unsigned char>(bytes[d + 11]), 0xC4);
  EXPECT_EQ(bytes.substr(d + 32, 8), std::string(8, '\0')) << "empty date written as 0";
  EXPECT_EQ(bytes.back(), 0x1A);

  auto back = decode_settings(bytes);
  ASSERT_EQ(back.size(), 5u);
  EXPECT_EQ(back[0].first, "DRV912");
  EXPECT_EQ(back[0].second.text(), " 912");
  EXPECT_FALSE(back[1].second.logical());
  EXPECT_EQ(back[3].second.num().width, 6);
  EXPECT_EQ(back[3].second.num().decimals, 2);
  EXPECT_TRUE(back[4].second.date().empty());
}

TEST(SettingsFile, ReadsWhatOtherWritersLeave) {
  // Name ended by a blank, garbage after the 00h, a date of 1e99, a logical byte of 2.
  std::string f;
  std::string h = header("DRVA", 'C', 3, 0);
  h[5] = 'Z';
  f += h + std::string("ok\0", 3);
  // The length byte is 1 although 8 bytes follow: a date is read as a whole double whatever its
  // header says.
  f += header("DRVB X", 'D', 1, 0);
  double big = 1e99;
  f.append(reinterpret_cast<const char*>(&big), 8);
  f += header("DRVC", 'L', 1, 0) + "\x02";
  // Three quarters of a day are added; the date read back must drop them.
  double jd = date_from_ymd(2026, 12, 20)->jd + 0.75;
  f += header("DRVD", 'D', 1, 0);
  f.append(reinterpret_cast<const char*>(&jd), 8);
  auto vars = decode_settings(f);  // no end byte: the file simply ends
  ASSERT_EQ(vars.size(), 4u);
  EXPECT_EQ(vars[0].first, "DRVA");
  EXPECT_EQ(vars[0].second.text(), "ok");
  EXPECT_EQ(vars[1].first, "DRVB");
  EXPECT_TRUE(vars[1].second.date().empty());
  EXPECT_TRUE(vars[2].second.logical());
  EXPECT_EQ(vars[3].second.date(), *date_from_ymd(2026, 12, 20));
}

TEST(SettingsFile, DamagedFilesKeepWhatCameBefore) {
  // An intact record goes before each damaged tail, and it alone must come back.
  std::string good = header("DRVOK", 'L', 1, 0) + "\x01";
  struct Case {
    const char* what;
    std::string tail;
  };
  const Case cases[] = {
      {"unknown type letter", header("DRVX", 'Q', 1, 0) + "\x01"},
      {"text count past the end", header("DRVX", 'C', 200, 0) + "abc"},
      {"cut inside a number", header("DRVX", 'N', 10, 0) + "abc"},
      {"cut inside a header", std::string(20, 'A')},
  };
  for (const auto& c : cases) {
    bool damaged = false;
    auto vars = decode_settings(good + c.tail, &damaged);
    ASSERT_EQ(vars.size(), 1u) << c.what;
    EXPECT_EQ(vars[0].first, "DRVOK");
    // 20 stray bytes are too few for a header and count as the end of the file, so only that case
    // leaves the flag false.
    EXPECT_EQ(damaged, std::string(c.what) != "cut inside a header") << c.what;
  }
}

TEST(SettingsFile, SaveSelectsByPatternAndRestoreIsAdditive) {
  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir("memfile");
  auto& vars = h.rt->vars;
  vars.set("ARQCONF", Value(dir.str() + "KOV_temp.sys"));
  vars.set("DRVDBF", Value("/dados/"));
  vars.set("MOLD", Value("xxxxxxxxxxx"));
  vars.set("NSS", Value(12));
  vars.set("DRVMOUSE", Value(false));
  vars.set("DRV912", Value(" 912"));
  vars.set("DRVLIST", Value::make_array());  // not one of the four types: not written
  // Of the seven variables, ARQCONF, MOLD and NSS fail the pattern and DRVLIST fails by its type.
  // The other three are written in the order they were set.
  MSAVE(vars.get("ARQCONF"), Value("drv*"), Value(true));
  std::string bytes = read_file(dir.path / "KOV_temp.sys");
  auto saved = decode_settings(bytes);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0].first, "DRVDBF");
  EXPECT_EQ(saved[1].first, "DRVMOUSE");
  EXPECT_EQ(saved[2].first, "DRV912");

  // Starts with a different DRVDBF, which the file must overwrite, and with KEEP, which the file
  // lacks and must leave alone.
  testing_support::HeadlessRuntime h2;
  h2.rt->vars.set("DRVDBF", Value("/outro/"));
  h2.rt->vars.set("KEEP", Value(1));
  // Found without regard to case, twice gives the same values.
  MRESTORE(Value(dir.str() + "kov_TEMP.SYS"), Value(true));
  MRESTORE(Value(dir.str() + "kov_TEMP.SYS"), Value(true));
  EXPECT_EQ(h2.rt->vars.text("DRVDBF"), "/dados/");
  EXPECT_EQ(h2.rt->vars.text("DRV912"), " 912");
  EXPECT_TRUE(h2.rt->vars.exists("KEEP"));
  EXPECT_FALSE(h2.rt->vars.exists("MOLD"));

  // Only the names a filter accepts are taken.
  testing_support::HeadlessRuntime h3;
  MRESTORE(Value(dir.str() + "KOV_temp.sys"), Value(true), [](const std::string& n) { return n == "DRV912"; });
  EXPECT_TRUE(h3.rt->vars.exists("DRV912"));
  EXPECT_FALSE(h3.rt->vars.exists("DRVDBF"));
}

TEST(SettingsFile, FailuresGoToTheHandler) {
  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir("memfile-err");
  std::vector<int> codes;
  // Answers Retry to the first error only, and only if a retry is offered, so a failure that can
  // be retried leaves its code twice and the loop still ends.
  h.rt->error_handler = [&](const RuntimeError& e) {
    codes.push_back(e.code);
    return codes.size() == 1 && e.can_retry ? ErrorChoice::Retry : ErrorChoice::Default;
  };
  MRESTORE(Value(dir.str() + "nada.sys"), Value(true));
  EXPECT_EQ(codes, (std::vector<int>{2005, 2005})) << "Retry tries again";
  codes.clear();
  MSAVE(Value(dir.str() + "no/such/dir/x.sys"), Value("drv*"), Value(true));
  EXPECT_EQ(codes, (std::vector<int>{2006, 2006}));
  codes.clear();
  MSAVE(Value(1), Value("drv*"), Value(true));
  MRESTORE(Value("x"), Value(1));
  // 2008 comes first and would be answered with Retry if that were offered; its single entry shows
  // that a wrong argument type is not retried.
  EXPECT_EQ(codes, (std::vector<int>{2008, 2007}));
  h.rt->error_handler = {};
  // With no handler set, the same missing file ends in QuitProgram.
  EXPECT_THROW(MRESTORE(Value(dir.str() + "nada.sys"), Value(true)), QuitProgram);
}

// A link planted beside the settings file is never followed; a settings file that is itself
// a link has the file it points to written, by a replace in that file's directory, and the
// link stays.
TEST(SettingsFile, SavingFollowsNoPlantedLinkAndWritesThroughTheOperatorsLink) {
  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir("memfile-links");
  testing_support::ScratchDir elsewhere("memfile-links-target");
  std::filesystem::path victim = elsewhere.path / "victim";
  std::ofstream(victim) << "keep me";
  std::filesystem::create_symlink(victim, dir.path / "KOV_temp.sys.tmp~");
  h.rt->vars.set("DRV912", Value(" 912"));
  MSAVE(Value(dir.str() + "KOV_temp.sys"), Value("drv*"), Value(true));
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_EQ(decode_settings(read_file(dir.path / "KOV_temp.sys")).size(), 1u);
  // The two entries are the planted link and the new settings file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 2)
      << "no temporary left beside the file";

  std::filesystem::path real = elsewhere.path / "shared.sys";
  std::ofstream(real) << "old";
  ::chmod(real.c_str(), 0664);
  std::filesystem::path link = dir.path / "KOV_link.sys";
  // The target is relative, so it must be resolved from the link's directory, not the working
  // directory. It relies on both scratch directories having the same parent.
  std::filesystem::create_symlink("../" + elsewhere.path.filename().string() + "/shared.sys", link);
  MSAVE(Value(link.string()), Value("drv*"), Value(true));
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
  ASSERT_EQ(decode_settings(read_file(real)).size(), 1u);
  struct stat st {};
  ::stat(real.c_str(), &st);
  // The replaced file must keep the mode set above, not take that of a newly created temporary.
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}
