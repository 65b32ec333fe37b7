// Any bytes as a settings file: the reader ends cleanly, and what it reads writes back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/runtime/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto vars = platform::decode_settings(bytes);
  auto again = platform::decode_settings(platform::encode_settings(vars));
  // A name that begins with the end byte reads as the end of the file; any other survives.
  bool end_name = false;
  for (const auto& v : vars) end_name |= !v.first.empty() && v.first[0] == 0x1A;
  if (!end_name && again.size() != vars.size()) __builtin_trap();
  return 0;
}
