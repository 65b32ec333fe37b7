// Small routines the screens share: the framed box with its shadow, the reversed colour of a
// highlight, weekday names, right-justified values, the display adapter and bright
// backgrounds, and the attention signal (silent in this program).
#pragma once

#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace screen {

// A framed box in the current standard colour with a filled interior and its shadow.
void CAIXA(std::string_view frame, int top, int left, int bottom, int right);
// The shadow alone: attribute 07h on the two columns left of the box and the row below it.
void cast_shadow(int top, int left, int bottom, int right);
// "W+/BG" -> "BG/W*": sides swapped, intensity becomes the blink bit and back.
std::string INVCOR(std::string_view pair);
// Weekday name filled to 7 characters, for a date or a weekday number (1 Sunday).
std::string NSEM(const platform::Value& day);
// The value's text without outer blanks, right-aligned in the width with the fill.
std::string LPAD(const platform::Value& value, const platform::Value& width = {}, const platform::Value& fill = {});
// 0 CGA class, 1 monochrome, 2 EGA, 3 VGA.
int CARDTYPE();
void NAOPISCA();
void ALERTA(const platform::Value& count = {});

}  // namespace screen
