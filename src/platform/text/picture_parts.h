// The two parts of a picture, read once for every reader of pictures (TRANSFORM, the input
// field, the width of the message box's input): after an "@", function letters up to the
// first blank ("@!", "@S50", "@EZ", "@A@!"), then the template ("99999-999", "9,999.99", "!!").
// A picture that does not begin with "@" is a template alone.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct PictureParts {
  static constexpr int kMaxScroll = 1000000;  // a longer "@S" width shows no more

  std::string functions;  // function letters in upper case, each once, without the "@"
  int scroll = 0;         // width of "@S<n>", 0 without scrolling or without digits
  std::string mask;       // the template; empty when the picture has none

  static PictureParts parse(std::string_view picture);
  bool has(char function) const { return functions.find(function) != std::string::npos; }
};

}  // namespace platform
