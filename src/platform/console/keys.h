// Key codes of the runtime's keyboard, as every reader receives them.
#pragma once

namespace platform::key {

// Numbers the special keys in the same int range that carries typed characters, so a reader tells
// them apart by value alone.
inline constexpr int kCtrlRight = 2;
inline constexpr int kEnter = 13, kEsc = 27, kTab = 9, kShiftTab = 271, kBackspace = 8;
inline constexpr int kUp = 5, kDown = 24, kLeft = 19, kRight = 4;
inline constexpr int kHome = 1, kEnd = 6, kPgUp = 18, kPgDn = 3, kDel = 7, kIns = 22;
// Ctrl-End and Ctrl-W share 23, so a handler bound to one also answers the other.
inline constexpr int kCtrlHome = 29, kCtrlEnd = 23, kCtrlW = 23, kCtrlLeft = 26;
inline constexpr int kCtrlU = 21, kCtrlT = 20, kCtrlY = 25, kCtrlBackspace = 127;
inline constexpr int kCtrlPgUp = 31, kCtrlPgDn = 30;
// From F2 to F10 the code is 1 - n, so F10 gives -9; F1 stands outside that run.
inline constexpr int kF1 = 28, kF2 = -1, kF3 = -2, kF4 = -3, kF5 = -4, kF6 = -5, kF7 = -6;
inline constexpr int kF8 = -7, kF9 = -8, kF10 = -9;
inline constexpr int kAltF1 = -30, kAltF8 = -37;

}  // namespace platform::key
