/*
 * Splits a picture at its first blank and walks the function letters once, taking in the digits
 * that follow an S on the way.
 */
#include "platform/text/picture_parts.h"

#include "platform/text/cp437.h"

namespace platform {

PictureParts PictureParts::parse(std::string_view picture) {
  PictureParts p;
  if (picture.empty() || picture[0] != '@') {
    p.mask = std::string(picture);
    return p;
  }
  const std::size_t blank = picture.find(' ');
  // For "@S50 !!" the blank is at 4, so three characters, "S50", are functions and "!!" is the
  // mask.
  const std::string_view fn = picture.substr(1, blank == std::string_view::npos ? std::string_view::npos : blank - 1);
  if (blank != std::string_view::npos) p.mask = std::string(picture.substr(blank + 1));
  for (std::size_t i = 0; i < fn.size(); ++i) {
    const char c = cp437_upper(fn[i]);
    if (c == '@') continue;  // "@A@!": two groups of functions
    if (c == 'S') {
      int n = 0;
      while (i + 1 < fn.size() && fn[i + 1] >= '0' && fn[i + 1] <= '9') {
        n = n * 10 + (fn[++i] - '0');
        // Capping after every digit keeps n from overflowing, however many digits follow.
        if (n > kMaxScroll) n = kMaxScroll;
      }
      p.scroll = n;
    }
    if (p.functions.find(c) == std::string::npos) p.functions += c;
  }
  return p;
}

}  // namespace platform
