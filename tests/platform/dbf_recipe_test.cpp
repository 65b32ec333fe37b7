// How a record of one layout becomes a record of another from its bytes: what is placed from
// the bytes, what is left to the value path, and that the bytes placed are those the value
// path would store.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/dbf/field_codec.h"
#include "platform/dbf/record_recipe.h"
#include "platform/dbf/table.h"

using platform::dbf::FieldDef;
using platform::dbf::FieldFill;
using platform::dbf::RecordRecipe;
using Kind = platform::dbf::FieldFill::Kind;

namespace {

std::unique_ptr<platform::dbf::Table> table(const platform::dbf::Structure& s) {
  return platform::dbf::discarding_table(s, "T.DBF");
}

// The record of a table with the given field texts, mark first.
std::string record(const platform::dbf::Table& t, const std::vector<std::string>& fields, char mark = ' ') {
  std::string r(t.record_length(), ' ');
  r[0] = mark;
  for (std::size_t f = 0; f < fields.size(); ++f) r.replace(t.fields()[f].offset, fields[f].size(), fields[f]);
  return r;
}

std::string field_of(const platform::dbf::Table& t, const std::string& rec, int f) {
  const auto& l = t.fields()[static_cast<std::size_t>(f)];
  return rec.substr(l.offset, static_cast<std::size_t>(l.def.width));
}

}  // namespace

// One old field into one new field, each behind a field of its own so that neither lies at
// the start of its record.
TEST(RecordRecipe, PlacesWhatItsBytesVouchForAndLeavesTheRest) {
  struct Case {
    FieldDef from;
    std::string stored;
    FieldDef to;
    Kind kind;
    const char* out;  // nullptr: left to the value path
  };
  const Case cases[] = {
      {{"A", 'C', 5}, "abc  ", {"A", 'C', 3}, Kind::Copy, "abc"},              // narrower, blanks cut
      {{"A", 'C', 5}, "abcde", {"A", 'C', 3}, Kind::Copy, nullptr},            // a cut: counted there
      {{"A", 'C', 5}, "abc  ", {"A", 'C', 8}, Kind::Copy, "abc     "},         // wider
      {{"N", 'N', 6, 2}, " 12.50", {"N", 'N', 8, 2}, Kind::Copy, "   12.50"},  // wider number
      {{"N", 'N', 6, 2}, " 12.55", {"N", 'N', 5, 1}, Kind::Copy, " 12.6"},     // fewer decimals, half away
      {{"N", 'N', 6, 2}, " -1.25", {"N", 'N', 5, 1}, Kind::Copy, " -1.3"},     //
      {{"N", 'N', 6, 2}, "  9.95", {"N", 'N', 4, 1}, Kind::Copy, "10.0"},      //
      {{"N", 'N', 6, 2}, "  9.95", {"N", 'N', 3, 1}, Kind::Copy, nullptr},     // overflow: counted there
      {{"N", 'N', 6, 2}, " -0.04", {"N", 'N', 5, 1}, Kind::Copy, nullptr},     // a signed zero
      {{"N", 'N', 4, 0}, "  12", {"N", 'N', 6, 2}, Kind::Copy, " 12.00"},      // more decimals
      {{"N", 'N', 6, 2}, "12,50 ", {"N", 'N', 6, 2}, Kind::Copy, nullptr},     // an odd stored value
      {{"N", 'N', 6, 2}, " 012.5", {"N", 'N', 6, 2}, Kind::Copy, nullptr},     // not as the engine writes it
      {{"N", 'N', 6, 2}, "      ", {"N", 'N', 6, 1}, Kind::Copy, "   0.0"},    // blank reads as zero
      {{"D", 'D', 8}, "20191231", {"D", 'D', 8}, Kind::Copy, "20191231"},      //
      {{"D", 'D', 8}, "20190231", {"D", 'D', 8}, Kind::Copy, nullptr},         // no such day
      {{"D", 'D', 8}, "        ", {"D", 'D', 8}, Kind::Copy, "        "},      // the empty date
      {{"L", 'L', 1}, "T", {"L", 'L', 1}, Kind::Copy, nullptr},                // the value path's
      {{"N", 'N', 6, 2}, " 12.50", {"C", 'C', 6}, Kind::Copy, nullptr},        // another type
      {{"T", 'C', 8}, "  12.5  ", {"N", 'N', 6, 2}, Kind::Val, " 12.50"},      // VAL read whole
      {{"T", 'C', 8}, "12/2019 ", {"N", 'N', 6, 2}, Kind::Val, nullptr},       // read in part: counted there
      {{"T", 'C', 8}, "        ", {"N", 'N', 6, 2}, Kind::Val, nullptr},       // blank: counted there
      {{"T", 'C', 8}, "99999   ", {"N", 'N', 4, 0}, Kind::Val, nullptr},       // overflow
      {{"T", 'C', 8}, "whatever", {"N", 'N', 4, 0}, Kind::Other, nullptr},     // computed elsewhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + " " + c.to.type + std::to_string(c.to.width));
    auto old_t = table({{"PAD", 'C', 3}, c.from});
    auto new_t = table({{"Q", 'C', 2}, c.to});
    for (bool fast : {true, false}) {
      RecordRecipe recipe(*old_t, *new_t, {{}, {c.kind, 1}}, fast);
      for (char mark : {' ', '*'}) {
        std::string old_r = record(*old_t, {"xyz", c.stored}, mark);
        std::string new_r(new_t->record_length(), ' ');
        new_r[0] = mark;  // the caller's
        std::vector<int> rest;
        recipe.make(old_r.data(), new_r.data(), rest, nullptr);
        EXPECT_EQ(new_r[0], mark);
        EXPECT_EQ(field_of(*new_t, new_r, 0), "  ");  // a blank fill stays blank
        if (fast && c.out) {
          EXPECT_TRUE(rest.empty());
          EXPECT_EQ(field_of(*new_t, new_r, 1), c.out);
        } else {
          EXPECT_EQ(rest, std::vector<int>{1});
        }
      }
    }
  }
}

// A copy or VAL of an old field that is not there is the caller's to decide, never a blank.
TEST(RecordRecipe, LeavesAFillOfNoOldFieldToTheCaller) {
  auto old_t = table({{"A", 'C', 3}});
  auto new_t = table({{"A", 'C', 3}, {"N", 'N', 4}});
  RecordRecipe recipe(*old_t, *new_t, {{Kind::Copy, 5}, {Kind::Val, -2}});
  std::string old_r = record(*old_t, {"abc"}), new_r(new_t->record_length(), ' ');
  std::vector<int> rest;
  recipe.make(old_r.data(), new_r.data(), rest, nullptr);
  EXPECT_EQ(rest, (std::vector<int>{0, 1}));
}

// Copies of neighbouring fields of the same definitions in both layouts move in one piece;
// the numbers and dates of a run are still checked one by one, and one that is odd goes to
// the value path alone.
TEST(RecordRecipe, JoinsRunsOfEqualDefinitionsAndChecksTheirValues) {
  auto old_t = table({{"A", 'C', 4}, {"B", 'N', 6, 2}, {"C", 'D', 8}, {"D", 'N', 5}, {"E", 'C', 4}, {"F", 'N', 6, 2}});
  auto new_t = table({{"A", 'C', 4}, {"B", 'N', 6, 2}, {"C", 'D', 8}, {"D", 'N', 5}, {"X", 'C', 4}, {"F", 'N', 7, 2}});
  struct Case {
    std::vector<FieldFill> fills;
    std::vector<RecordRecipe::PieceShape> shape;
  };
  auto copy = [](int f) { return FieldFill{Kind::Copy, f}; };
  const Case cases[] = {
      // A to X side by side (X under another name, of E's definition); F is wider, alone.
      {{copy(0), copy(1), copy(2), copy(3), copy(4), copy(5)}, {{Kind::Copy, 0, 5, true}, {Kind::Copy, 5, 1, true}}},
      // A gap in the sources breaks the run.
      {{copy(0), copy(2), copy(3)}, {{Kind::Copy, 0, 1, true}, {Kind::Copy, 1, 1, false}, {Kind::Copy, 2, 1, false}}},
      // A fill computed elsewhere between them breaks it as well.
      {{copy(0), copy(1), {Kind::Other, -1}, copy(3)},
       {{Kind::Copy, 0, 2, true}, {Kind::Other, 2, 1, false}, {Kind::Copy, 3, 1, true}}},
  };
  for (const Case& c : cases) {
    RecordRecipe recipe(*old_t, *new_t, c.fills);
    auto got = recipe.shape();
    ASSERT_EQ(got.size(), c.shape.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.shape[i].kind) << i;
      EXPECT_EQ(got[i].target, c.shape[i].target) << i;
      EXPECT_EQ(got[i].fields, c.shape[i].fields) << i;
      EXPECT_EQ(got[i].bytes, c.shape[i].bytes) << i;
    }
  }

  RecordRecipe recipe(*old_t, *new_t, cases[0].fills);
  struct Rec {
    std::vector<std::string> old_fields;
    std::vector<std::string> new_fields;
    std::vector<int> rest;
  };
  const Rec recs[] = {
      {{"abcd", " 12.50", "20191231", "   42", "efgh", " -1.25"}, {"abcd", " 12.50", "20191231", "   42", "efgh", "  -1.25"}, {}},
      {{"abcd", "      ", "        ", "     ", "    ", "      "}, {"abcd", "  0.00", "        ", "    0", "    ", "   0.00"}, {}},
      {{"abcd", "12,50 ", " 2019123", "   42", "efgh", "x     "}, {"abcd", "", "", "   42", "efgh", ""}, {1, 2, 5}},
  };
  for (const Rec& r : recs) {
    std::string old_r = record(*old_t, r.old_fields);
    std::string new_r(new_t->record_length(), ' ');
    std::vector<int> rest;
    recipe.make(old_r.data(), new_r.data(), rest, nullptr);
    EXPECT_EQ(rest, r.rest) << old_r;
    for (int f = 0; f < 6; ++f) {
      bool listed = std::find(r.rest.begin(), r.rest.end(), f) != r.rest.end();
      if (!listed) {
        EXPECT_EQ(field_of(*new_t, new_r, f), r.new_fields[static_cast<std::size_t>(f)]) << f << " of " << old_r;
      }
    }
  }
}

// The number copy beneath the recipe: exactly the bytes of reading the value and writing it
// again, or a refusal.
TEST(NumberCopy, RoundsHalfAwayAndLeavesTheRestToTheValuePath) {
  struct Case {
    const char* raw;
    int from, to, width;
    const char* out;  // nullptr: the value path decides
  };
  // The last two rows give more decimals: zeros after the same digits.
  const Case cases[] = {
      {"  1.25", 2, 1, 5, "  1.3"},    {" -1.25", 2, 1, 5, " -1.3"}, {"  9.95", 2, 1, 4, "10.0"},   {"  9.95", 2, 1, 3, nullptr},
      {"    12", 0, 2, 6, " 12.00"},   {" -0.04", 2, 1, 5, nullptr}, {"  0.05", 2, 1, 4, " 0.1"},   {" 012", 0, 0, 4, nullptr},
      {"      ", 0, 0, 6, nullptr},    {"99.99", 2, 0, 3, "100"},    {"99.99", 2, 0, 2, nullptr},   {" 1.2", 2, 2, 4, nullptr},
      {"  1.25", 2, 4, 8, "  1.2500"}, {"    12", 0, 2, 5, "12.00"}, {"  -3.5", 1, 3, 6, "-3.500"}, {"    12", 0, 2, 4, nullptr},
      {" -0.00", 2, 4, 8, nullptr},    {"  -0", 0, 2, 6, nullptr},   {"  0.50", 2, 3, 4, nullptr},  {"  0.50", 2, 3, 5, "0.500"},
  };
  for (const Case& c : cases) {
    char out[32];
    bool ok = platform::dbf::copy_number(c.raw, c.from, c.to, std::span<char>(out, static_cast<std::size_t>(c.width)));
    EXPECT_EQ(ok, c.out != nullptr) << c.raw;
    if (ok && c.out) {
      EXPECT_EQ(std::string(out, static_cast<std::size_t>(c.width)), c.out) << c.raw;
    }
  }
}

// The number checks vouch for bytes exactly when reading the value and writing it again gives
// them: texts of blanks, signs, points, digits and stray bytes, in fields of every width.
TEST(NumberCopy, VouchesForWhatTheValuePathWouldWrite) {
  std::mt19937 gen(22);
  const char alphabet[] = {' ', ' ', ' ', '-', '.', '0', '0', '1', '5', '9', '9', 'x', '\0', 'e'};
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 1), width(1, 20), decimals(0, 4);
  int canonical = 0, copied = 0;
  for (int n = 0; n < 200000; ++n) {
    std::string raw(static_cast<std::size_t>(width(gen)), ' ');
    // Mostly right-aligned numbers with a few stray bytes, so that every branch is reached.
    int d = decimals(gen);
    std::size_t from = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, static_cast<int>(raw.size()))(gen));
    for (std::size_t k = from; k < raw.size(); ++k) raw[k] = alphabet[pick(gen)];
    if (n % 2 && d > 0 && raw.size() > static_cast<std::size_t>(d) + 1) {
      raw[raw.size() - static_cast<std::size_t>(d) - 1] = '.';
      for (std::size_t k = raw.size() - static_cast<std::size_t>(d); k < raw.size(); ++k)
        raw[k] = static_cast<char>('0' + gen() % 10);
    }
    auto read = platform::dbf::read_number(raw);
    std::string again(raw.size(), '?');
    bool same = read.stored == platform::dbf::Stored::Value && platform::dbf::write_number(read.value, d, again) && again == raw;
    bool signed_zero = read.stored == platform::dbf::Stored::Value && read.value.is_zero() && raw.find('-') != std::string::npos;
    // A fraction too wide for its zero (".5") and a signed zero are left to the value path.
    std::size_t lead = raw.find_first_not_of(" -");
    bool bare_point = lead != std::string::npos && raw[lead] == '.';
    bool vouched = platform::dbf::canonical_number(raw, d);
    if (vouched) {
      EXPECT_TRUE(same && !signed_zero) << '"' << raw << "\" " << d;
    } else {
      EXPECT_FALSE(same && !signed_zero && !bare_point) << '"' << raw << "\" " << d;
    }
    canonical += same;

    int to = decimals(gen);
    std::string out(static_cast<std::size_t>(width(gen)), '?'), want(out.size(), '?');
    if (platform::dbf::copy_number(raw, d, to, out)) {
      ++copied;
      ASSERT_EQ(read.stored, platform::dbf::Stored::Value) << '"' << raw << '"';
      ASSERT_TRUE(platform::dbf::write_number(read.value, to, want)) << '"' << raw << '"';
      EXPECT_EQ(out, want) << '"' << raw << "\" " << d << " to " << to;
    }
  }
  // Both answers were reached often enough for the comparison to mean something.
  EXPECT_GT(canonical, 1000);
  EXPECT_GT(copied, 1000);
}

// The word-at-a-time scans beneath the checks, at the edges of their words.
TEST(FieldScans, FindBlanksAndDigitsWordByWord) {
  const std::pair<std::string, std::size_t> blanks[] = {
      {"", 0},
      {"x", 0},
      {"   ", 3},
      {"       x", 7},
      {"        ", 8},
      {"        x", 8},
      {"         x", 9},
      {"  x         ", 2},
      {"          x  ", 10},
      {std::string(16, ' '), 16},
      {std::string(17, ' ') + "x", 17},
      {std::string(15, ' ') + "x", 15},
      {std::string(23, ' ') + "1", 23},
  };
  for (const auto& [text, count] : blanks) {
    EXPECT_EQ(platform::dbf::leading_blanks(text), count) << '"' << text << '"';
    EXPECT_EQ(platform::dbf::all_blanks(text), count == text.size()) << '"' << text << '"';
  }
  const std::pair<const char*, bool> digits[] = {
      {"", true},
      {"123", true},
      {"12 ", false},
      {"12345678", true},
      {"123456789", true},
      {"12345678x", false},
      {"x2345678", false},
      {"1234567:", false},
      {"/1234567", false},
      {"123456789012345/", false},
      {"1234567890123456", true},
      {"12345678901234567", true},
      {"1234567890123456 7", false},
  };
  for (const auto& [text, all] : digits) EXPECT_EQ(platform::dbf::all_digits(text), all) << '"' << text << '"';
}
