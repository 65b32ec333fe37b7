// The one locale setting of the program: the character type of the environment, which the
// terminal library needs to put the code page's glyphs on a UTF-8 terminal. Numbers, case
// and everything else the program shows or compares do not depend on the locale, so nothing
// else is taken from it: under pt_BR.UTF-8 the number formats of the C library stay those
// of "C".
#pragma once

namespace platform {

// Sets LC_CTYPE from the environment, or to a UTF-8 one when the environment's is not UTF-8;
// the other categories stay as the process started ("C").
void use_utf8_character_type();

}  // namespace platform
