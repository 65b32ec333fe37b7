// Every target layout, written by our table engine with records of every kind, reads back
// with the same values in the independent readers.
#include <gtest/gtest.h>

#include <cmath>

#include "catalogue/layouts.h"
#include "platform/dbf/table.h"
#include "platform/interop.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "support/test_support.h"

namespace dbf = platform::dbf;
using namespace testing_support;

namespace {

// Four records: full values, negatives with empty dates and cut texts, a blank record and a
// deleted one with numbers too wide for their fields.
void fill(dbf::Table& t) {
  const auto& fs = t.fields();
  for (int r = 0; r < 4; ++r) {
    t.append_blank();
    // The third record stays as append_blank left it, so the comparison also covers text, number
    // and date fields that were never written.
    if (r == 2) continue;
    for (std::size_t i = 0; i < fs.size(); ++i) {
      const auto& d = fs[i].def;
      int f = static_cast<int>(i);
      // Places before the decimal point: the width less the decimals and the point itself. Width
      // 12 with 2 decimals leaves 9; width 4 with none leaves 4.
      int int_digits = d.width - (d.decimals ? d.decimals + 1 : 0);
      switch (d.type) {
        case 'C':
          t.put_text(f,
                     r == 1 ? std::string(static_cast<std::size_t>(d.width) + 3, 'x') : cp437<"Säo Joäo "> + std::to_string(i));
          break;
        case 'N':
          if (r == 0) t.put_number(f, platform::Decimal::of(false, 5, int_digits - 2) + platform::Decimal::of(false, 125, -3));
          // The minus sign takes a place too, so a field with a single integer place gets zero
          // instead of the negative.
          if (r == 1) t.put_number(f, int_digits > 1 ? platform::Decimal::of(true, 175, -2) : platform::Decimal());
          if (r == 3) t.put_number(f, platform::Decimal::of(false, 1, d.width + 1));
          break;
        case 'D':
          if (r != 1) t.put(f, platform::Value(*platform::date_from_ymd(2024, 2, 29)));
          break;
      }
    }
    if (r == 3) t.set_deleted(true);
  }
}

}  // namespace

TEST(LayoutsInterop, EveryTargetLayoutReadsBackInDbfreadAndOgrinfo) {
  KOV_REQUIRE_TOOL(have_dbfread(), "python3-dbfread");
  KOV_REQUIRE_TOOL(have_ogrinfo(), "gdal-bin (ogrinfo)");
  HeadlessRuntime h;
  ScratchDir dir("layouts_interop");
  int layouts = 0;
  for (const auto& b : catalogue::layout_builders()) {
    if (!b.layout) continue;
    ++layouts;
    auto path = dir.path / (std::string(b.file_name) + ".dbf");
    dbf::create_table(path, *b.layout, {.language_id = 0x01});
    {
      // Closing the writer in its own block comes before the outside programs run: they open the
      // file by path and must find it finished.
      auto t = dbf::open_table(path);
      fill(*t);
      t->close();
    }
    // Reopened so that the expected dumps come from the file itself, not from the values handed to
    // fill.
    auto t = dbf::open_table(path, dbf::OpenMode::ReadOnly);
    auto r = run_tool("/usr/bin/python3 " + fixtures_dir() + "dbfread_dump.py " + path.string());
    ASSERT_EQ(r.status, 0) << b.name << ": " << r.out;
    EXPECT_EQ(r.out, canonical_dump(*t)) << b.name;

    auto o = run_tool("ogrinfo -ro -al -q " + path.string());
    ASSERT_EQ(o.status, 0) << b.name << ": " << o.out;
    std::vector<std::string> names;
    for (const auto& f : t->fields()) names.push_back(f.def.name);
    EXPECT_EQ(ogr_dump(o.out, names), ogr_expected(*t)) << b.name;
  }
  // The password builder has no layout and is skipped above; the count shows that the loop did not
  // pass over the others as well.
  EXPECT_EQ(layouts, 12);
}
