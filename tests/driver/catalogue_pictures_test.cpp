// Every picture of the catalogue's field descriptors on a field of its table's target layout:
// what is typed into each position comes back from the variable as the same text, with the
// field's type, and the empty value shows as wide as the field edits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "catalogue/catalogue.h"
#include "forms/get.h"
#include "forms/getreader.h"
#include "forms/picture.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/set_switches.h"
#include "platform/values/date.h"
#include "platform/values/number_text.h"
#include "support/test_support.h"

namespace {

using platform::Value;

// Gives character fields their full width in spaces and numbers their own width and decimals,
// because the test also derives the edit mask and the blank display from this value.
Value blank_for(const platform::dbf::FieldDef& f) {
  switch (f.type) {
    case 'N': return Value::number(0, f.width, f.decimals);
    case 'D': return Value(platform::Date{});
    case 'L': return Value(false);
    default: return Value(std::string(static_cast<std::size_t>(f.width), ' '));
  }
}

// A character each template position takes.
char typed_for(char mask_char, char type) {
  // Dates get a 1 in every position, which spells the valid date 11/11/1111.
  if (type == 'D' || mask_char == '9' || mask_char == '#') return '1';
  // Clearing bit 0x20 folds ASCII letters to upper case, so 'l' (0x6C) becomes 'L' (0x4C).
  char u = static_cast<char>(mask_char & ~0x20);
  if (u == 'L' || u == 'Y') return 'Y';
  return 'A';
}

TEST(CataloguePictures, WhatIsTypedComesBackThroughEveryPicture) {
  testing_support::HeadlessRuntime h;
  // Must match the format given to edit_mask and date_to_text below, or the date masks and texts
  // would not agree.
  h.rt->switches.set(platform::kSetDateFormat, std::string("dd/mm/yyyy"));
  h.rt->switches.set(platform::kSetConfirm, true);
  int checked = 0;
  for (int n = 1; n <= 12; ++n) {
    const auto* layout = catalogue::target_layout(n);
    ASSERT_NE(layout, nullptr);
    const auto& rows = catalogue::entry_data(n).fields;
    // Rows and layout are paired by index below, so a difference in length has to end the test
    // here.
    ASSERT_EQ(rows.size(), layout->size()) << n;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& f = (*layout)[i];
      if (f.type == 'M') continue;
      std::string picture(rows[i].picture);
      SCOPED_TRACE("entry " + std::to_string(n) + " field " + f.name + " picture \"" + picture + "\"");
      // Replaces the previous field's value, so each Get starts from a blank of its own type.
      h.rt->vars.set("CAMPO", blank_for(f));
      forms::Get g(5, 5, "CAMPO", picture);
      g.SetFocus();
      const std::string mask = forms::edit_mask(forms::Picture::parse(picture), blank_for(f), "dd/mm/yyyy");
      ASSERT_EQ(g.Buffer().size(), mask.size());
      if (f.type != 'N' && f.type != 'D' && forms::Picture::parse(picture).mask.empty()) {
        EXPECT_EQ(static_cast<int>(g.Buffer().size()), f.width);
      }
      // The empty value shows as wide as the field edits.
      EXPECT_EQ(forms::TRANSFORM(blank_for(f), picture).size(), mask.size());
      std::string int_digits, dec_digits;
      bool after_point = false;
      for (char m : mask) {
        // Splits the typed ones at the decimal point: a mask of 999.99 gives "111" and "11", so
        // 111.11 is expected.
        if (f.type == 'N' && m == '.') after_point = true;
        if (!forms::is_edit_position(m, f.type)) continue;
        forms::GETAPPLYKE(g, typed_for(m, f.type));
        (after_point ? dec_digits : int_digits) += '1';
      }
      // Taken before Assign, so the stored value is compared with the text as it was edited.
      std::string typed = g.Buffer();
      g.Assign();
      Value v = h.rt->vars.get("CAMPO");
      ASSERT_EQ(v.type_letter(), f.type == 'M' ? 'C' : f.type);
      switch (f.type) {
        case 'N': {
          platform::Decimal expected =
              platform::number_text::read_exact(int_digits + (dec_digits.empty() ? "" : "." + dec_digits)).value();
          EXPECT_EQ(v.number(), expected);
          EXPECT_EQ(v.num().decimals, f.decimals);
          break;
        }
        case 'D': EXPECT_EQ(platform::date_to_text(v.date(), "dd/mm/yyyy"), "11/11/1111"); break;
        case 'L': EXPECT_TRUE(v.logical()); break;
        default:
          EXPECT_EQ(forms::TRANSFORM(v, picture), typed);
          // A space fails here too, so no position may stay unfilled and no other template literal
          // may reach the variable.
          EXPECT_EQ(v.text().find_first_not_of("1AY"), std::string::npos) << v.text();
      }
      ++checked;
    }
  }
  // Keeps the test from passing when the loops reach few or no fields; skipped memo fields are not
  // counted.
  EXPECT_GT(checked, 250);
}

}  // namespace
