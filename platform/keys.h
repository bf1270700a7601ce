// Key codes delivered by a screen. Characters 32..255 are their own codes;
// the other keys have codes above 255.
#pragma once

namespace platform::key {

inline constexpr int kEnter = 0x100;
inline constexpr int kEsc = 0x101;
inline constexpr int kUp = 0x102;
inline constexpr int kDown = 0x103;
inline constexpr int kLeft = 0x104;
inline constexpr int kRight = 0x105;
inline constexpr int kHome = 0x106;
inline constexpr int kEnd = 0x107;
inline constexpr int kPgUp = 0x108;
inline constexpr int kPgDn = 0x109;
inline constexpr int kTab = 0x10A;
inline constexpr int kShiftTab = 0x10B;
inline constexpr int kBackspace = 0x10C;
inline constexpr int kDel = 0x10D;
inline constexpr int kIns = 0x10E;
inline constexpr int kCtrlW = 0x10F;
inline constexpr int kCtrlHome = 0x110;
inline constexpr int kF1 = 0x111;
inline constexpr int kCtrlC = 0x112;      // an ordinary key while the screen is active
inline constexpr int kOther = 0x1FF;      // any other key the screen knows
// No more input: the terminal was closed, or a scripted screen ran out of
// keys. The runtime ends the process with exit status 3 when it reads it.
inline constexpr int kEndOfInput = -1;

inline bool isCharacter(int k) { return k >= 32 && k <= 255; }

}  // namespace platform::key
