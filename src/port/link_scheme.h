#pragma once
// Registration of the program as the user's handler of a link scheme ("orvantide:"),
// so that opening such a link starts the program with the link as an argument.
//
// Threads: any thread; the functions touch files of the user's desktop settings only.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace port {

struct LinkSchemeTarget {
  std::string app_id;        // names the registration (desktop entry, ProgID ...)
  std::string display_name;  // shown by the desktop where it lists handlers
  std::filesystem::path executable;
};

// Makes `target` the handler of `scheme` for this user.
base::Result<void> register_link_scheme(const std::string& scheme, const LinkSchemeTarget& target);
// True when `target` is this user's registered handler of `scheme`.
base::Result<bool> is_link_scheme_registered(const std::string& scheme,
                                             const LinkSchemeTarget& target);
// Removes this program's registration of `scheme`; nothing when there is none.
base::Result<void> unregister_link_scheme(const std::string& scheme, const LinkSchemeTarget& target);

}  // namespace port
