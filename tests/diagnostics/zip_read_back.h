#pragma once
// Reads a bundle back the way a support engineer's tools would: the entries in archive
// order with their method, attributes, DOS time and bytes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace diagnostics_testing {

struct ZipEntryBack {
  std::string name;
  std::int32_t method = -1;  // ZIP_CM_*
  std::uint8_t host_system = 0;
  std::uint32_t external_attributes = 0;
  std::uint16_t dos_time = 0;  // from the central directory as written
  std::uint16_t dos_date = 0;
  std::string bytes;  // the entry inflated
};

// The entries of the archive, checked for consistency by libzip; empty (and a test
// failure) when it can't be opened.
std::vector<ZipEntryBack> read_zip(const std::filesystem::path& archive);

// Expects every entry deflated, a regular Unix file of mode 0644, stamped `dos_date` and
// `dos_time`.
void expect_bundle_entry_form(const std::vector<ZipEntryBack>& entries, std::uint16_t dos_date, std::uint16_t dos_time);

// The entry names in archive order.
std::vector<std::string> entry_names(const std::vector<ZipEntryBack>& entries);

}  // namespace diagnostics_testing
