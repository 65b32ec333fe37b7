#include "platform/text/character_type.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <initializer_list>

namespace platform {

void use_utf8_character_type() {
  std::setlocale(LC_CTYPE, "");
  const char* cs = nl_langinfo(CODESET);
  if (cs && std::strcmp(cs, "UTF-8") == 0) return;
  // The glyphs of the code page need a UTF-8 terminal; take a UTF-8 character type anyway.
  for (const char* l : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if (std::setlocale(LC_CTYPE, l)) return;
}

}  // namespace platform
