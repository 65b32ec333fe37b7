// The target layouts as data: each builder's field count and record length, the lookup of a
// builder by name without regard to case, and what the layouts share with one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/layouts.h"

using namespace catalogue;

TEST(Layouts, FieldCountAndRecordLengthOfEveryBuilder) {
  struct Case {
    const char* builder;
    const char* file;
    int entry;
    std::size_t fields;
    int record_length;
  };
  // The length counts the deletion mark: 379 for CONTROLE means field widths that add up to 378.
  const Case cases[] = {
      {"CON_ESTR", "CONTROLE", 1, 24, 379}, {"DAT_ESTR", "DATRIB", 2, 5, 61},   {"IND_ESTR", "INDICE", 3, 5, 52},
      {"TAB_ESTR", "TABDIV", 4, 5, 29},     {"CAD_ESTR", "CADDIV", 5, 33, 392}, {"DIV_ESTR", "DIVATI", 6, 65, 528},
      {"DEB_ESTR", "DEBANT", 7, 24, 173},   {"LAN_ESTR", "LANANT", 8, 12, 65},  {"DAD_ESTR", "DADEB", 9, 23, 288},
      {"PLA_ESTR", "PLANC", 10, 14, 63},    {"DAP_ESTR", "DAPAR", 11, 39, 321}, {"A04_ESTR", "A04TMP", 12, 11, 72},
  };
  // One more than the rows above, for KOV_ESTR, which is checked after the loop. Stopping here on
  // a wrong size also keeps the indexing by entry number within bounds.
  ASSERT_EQ(layout_builders().size(), 13u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.builder);
    const LayoutBuilder* b = find_layout_builder(c.builder);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->file_name, c.file);
    EXPECT_EQ(builder_name_for(c.file), c.builder);
    ASSERT_NE(b->layout, nullptr);
    EXPECT_EQ(b->layout->size(), c.fields);
    EXPECT_EQ(record_length(*b->layout), c.record_length);
    EXPECT_EQ(target_layout(c.entry), b->layout);
    EXPECT_EQ(layout_for_file(c.file), b->layout);
    // Addresses are compared, not contents: the lookup must return the element of the list itself,
    // and entry n must stand at index n - 1.
    EXPECT_EQ(&layout_builders()[static_cast<std::size_t>(c.entry - 1)], b);
  }
  const LayoutBuilder* kov = find_layout_builder("KOV_ESTR");
  ASSERT_NE(kov, nullptr);
  EXPECT_EQ(kov->layout, nullptr);
  EXPECT_EQ(layout_for_file("KOVPW"), nullptr);
}

TEST(Layouts, BuildersAreFoundWithoutRegardToCase) {
  for (const char* name : {"CON_estr", "con_estr", "Div_Estr", "a04_ESTR", "kov_estr"}) {
    const LayoutBuilder* b = find_layout_builder(name);
    ASSERT_NE(b, nullptr) << name;
    std::string upper(name);
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(b->name, upper);
  }
  // Near misses count as unknown: one letter short, or without the underscore. The empty name
  // gives null too.
  for (const char* name : {"XYZ_ESTR", "CON_EST", "CONESTR", "", "temp9"}) EXPECT_EQ(find_layout_builder(name), nullptr) << name;
  // A prefix of the right builder with a file name that is not the table's gives no layout.
  EXPECT_EQ(layout_for_file("DIVERSOS"), nullptr);
  EXPECT_EQ(layout_for_file("divati"), find_layout_builder("DIV_ESTR")->layout);
}

TEST(Layouts, FieldsAreWellFormed) {
  for (const auto& b : layout_builders()) {
    if (b.layout == nullptr) continue;
    SCOPED_TRACE(std::string(b.name));
    std::set<std::string> names;
    for (const auto& f : *b.layout) {
      // insert reports false in second when the name is already there, so a repeated field name
      // fails here.
      EXPECT_TRUE(names.insert(f.name).second) << f.name;
      // A DBF field descriptor has room for ten characters of name.
      EXPECT_LE(f.name.size(), 10u) << f.name;
      EXPECT_EQ(f.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << f.name;
      ASSERT_TRUE(f.type == 'C' || f.type == 'N' || f.type == 'D') << f.name;
      if (f.type == 'D') {
        EXPECT_EQ(f.width, 8) << f.name;
      }
      if (f.type != 'N') {
        EXPECT_EQ(f.decimals, 0) << f.name;
      } else if (f.decimals > 0) {
        // Besides the decimals and the point there must be a place for an integer digit: with 2
        // decimals, width 4 passes (3 < 4) and width 3 fails.
        EXPECT_LT(f.decimals + 1, f.width) << f.name;
      }
    }
    bool flag = b.layout->back().name == "flag_excl";
    std::set<std::string> with_flag = {"DIVATI", "LANANT", "PLANC", "DAPAR"};
    // Checked both ways: the four tables named must end in flag_excl, and no other layout may end
    // in it.
    EXPECT_EQ(flag, with_flag.count(std::string(b.file_name)) == 1);
    if (flag) {
      EXPECT_EQ(b.layout->back(), (platform::dbf::FieldDef{"flag_excl", 'C', 1, 0}));
    }
  }
}

TEST(Layouts, TemporaryDebtsRepeatTheDebtFields) {
  const auto& a04 = *layout_for_file("A04TMP");
  const auto& divati = *layout_for_file("DIVATI");
  int repeated = 0;
  for (const auto& f : a04) {
    // Matched by name alone, then compared whole below, so a field that keeps its name but changes
    // type, width or decimals is caught.
    auto same = std::find_if(divati.begin(), divati.end(), [&](const auto& d) { return d.name == f.name; });
    if (same == divati.end()) {
      EXPECT_EQ(f.name, "valor");
      continue;
    }
    EXPECT_EQ(*same, f);
    ++repeated;
  }
  // With valor, the one name allowed to be missing from DIVATI, this accounts for all 11 fields of
  // A04TMP.
  EXPECT_EQ(repeated, 10);
}

TEST(Layouts, DetailTablesHoldTheMasterKeyInTheirOwnOrder) {
  const auto& dadeb = *layout_for_file("DADEB");
  // The second and third fields change places between master and details, so a position in one is
  // not valid in the other. This is why the DADEB1 key, which runs db_trib, db_anop, db_nproc,
  // db_seq, has field numbers 01030204, while PLANC1 begins 01020304.
  const std::string master[] = {"db_trib", "db_nproc", "db_anop", "db_seq"};
  const std::string detail[] = {"db_trib", "db_anop", "db_nproc", "db_seq"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dadeb[static_cast<std::size_t>(i)].name, master[i]);
  for (const char* file : {"PLANC", "DAPAR"}) {
    const auto& d = *layout_for_file(file);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d[static_cast<std::size_t>(i)].name, detail[i]) << file;
  }
}
