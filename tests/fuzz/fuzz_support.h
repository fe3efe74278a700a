#pragma once
// What the fuzz targets share: a failure that libFuzzer reports as a crash (so the input
// is kept), and a scratch file for readers that take a path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz_support {

// Ends the run with the message; libFuzzer keeps the input that caused it.
[[noreturn]] inline void mismatch(std::string_view what) {
  std::fprintf(stderr, "differential mismatch: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void expect(bool holds, std::string_view what) {
  if (!holds) mismatch(what);
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// One scratch file per fuzzing process, rewritten for every input.
const std::filesystem::path& scratch_file();
void write_scratch(std::string_view bytes);

}  // namespace fuzz_support
