// Feeds arbitrary terminal input to the key decoder, as the terminal does: partial matches
// wait for more bytes, the rest is consumed key by key. Every step must consume or wait,
// within the bytes it was given, and give only codes the program knows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/console/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::term;
  if (size == 0) return 0;
  KeyDecoder d(data[0] & 1 ? 0x08 : 0x7F);
  std::span<const unsigned char> rest(data + 1, size - 1);
  // The input arrives in chunks whose ends fall anywhere; the last one is final.
  std::size_t fed = 0;
  std::size_t start = 0;
  while (start < rest.size()) {
    fed = std::min(rest.size(), fed + 1 + (rest[fed] % 7));
    bool final = fed == rest.size();
    for (;;) {
      auto pending = rest.subspan(start, fed - start);
      if (pending.empty()) break;
      Decoded r = d.decode(pending, final);
      if (r.match == Match::Partial) {
        if (final) std::abort();  // nothing may wait once the input has ended
        break;
      }
      if (r.used == 0 || r.used > pending.size()) std::abort();
      if (r.match == Match::Complete && (r.key < -39 || r.key > 271)) std::abort();
      start += r.used;
    }
  }
  return 0;
}
