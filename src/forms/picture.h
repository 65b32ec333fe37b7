// Pictures of input fields: the function part ("@!", "@S50", "@E", "@Z", "@R", ...) and the
// template ("99999-999", "9,999.99", "!!"), the edit mask a field gets for its value's type,
// which characters a template position takes, and the text forms of a value under a picture
// (TRANSFORM) and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/picture_parts.h"
#include "platform/values/value.h"

namespace forms {

// The picture's function letters, "@S" width and template, read by the runtime's one parser.
using Picture = platform::PictureParts;

// The edit mask of a value under a picture: one template character per buffer position.
// Characters, without a template, get "X" for every character of the value; numbers a mask of
// their width and decimals; dates the date format with "9" for its digit groups; logicals "L".
std::string edit_mask(const Picture& pic, const platform::Value& v, std::string_view date_format);

// Whether a mask position takes input in a field of the type.
bool is_edit_position(char mask_char, char type);
// The character typed at a mask position as the field stores it (upper-cased where the picture
// says so), or nullopt when the position does not take it.
std::optional<char> accept_char(char typed, char mask_char, char type, const Picture& pic);

// The buffer text of a value under the mask: as long as the mask.
std::string format_value(const platform::Value& v, const Picture& pic, std::string_view mask, std::string_view date_format);
// The value of a buffer text; `like` gives the type, width and decimals to keep.
platform::Value unformat_value(std::string_view buffer, const Picture& pic, std::string_view mask, const platform::Value& like,
                               std::string_view date_format);

// Whether the buffer's edit positions are all blank.
bool edit_positions_blank(std::string_view buffer, std::string_view mask, char type);

// TRANSFORM(value, picture), the runtime's own: a field without the focus shows the same.
std::string TRANSFORM(const platform::Value& v, std::string_view picture);

// A number in a numeric mask, as TRANSFORM shows it (number_text::in_template): right-aligned,
// separators only between digits, asterisks when it does not fit; "@Z" gives blanks for zero,
// "@E" swaps the decimal point and the separators.
std::string format_number(platform::Decimal v, std::string_view mask, bool zero_blank, bool european);

}  // namespace forms
