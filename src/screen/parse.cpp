/*
 * Splits text in place: the caller's string is consumed, so repeated calls hand out its pieces
 * until it is empty.
 */
#include "screen/parse.h"

namespace screen {

std::string PARSE(std::string& text, std::string_view separator) {
  std::size_t at = separator.empty() ? std::string::npos : text.find(separator);
  std::string piece;
  if (at == std::string::npos) {
    piece = std::move(text);
    text.clear();
  } else {
    piece = text.substr(0, at);
    text.erase(0, at + separator.size());
  }
  return piece;
}

}  // namespace screen
