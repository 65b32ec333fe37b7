// PARSE: the text splitter of the message box. Takes the piece in front of the first
// separator off the text and gives it back.
#pragma once

#include <string>
#include <string_view>

namespace screen {

// The part of text in front of the first separator; that part and the separator leave text.
// Without a separator in text the whole text comes back and text becomes empty. An empty
// separator counts as not found.
std::string PARSE(std::string& text, std::string_view separator = ",");

}  // namespace screen
