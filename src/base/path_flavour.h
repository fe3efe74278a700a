#pragma once
// Which system's path rules a text is read by. The product defines its path rules on
// Windows text (drive letters, backslashes); where it runs on POSIX the same steps read
// POSIX paths. Rules of both kinds are pure functions taking the flavour, so both are
// tested everywhere.
namespace base {

enum class PathFlavour { windows, posix };

#ifdef _WIN32
inline constexpr PathFlavour kHostPathFlavour = PathFlavour::windows;
#else
inline constexpr PathFlavour kHostPathFlavour = PathFlavour::posix;
#endif

}  // namespace base
