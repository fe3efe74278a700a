#pragma once
// The program's access authority in one of the two local-origin forms, and the page URLs
// of that form: the program's own, the page store's, and the local host with a port.
#include <string>

#include "access/catalog.h"
#include "access/decision.h"
#include "access/origin.h"
#include "access/policy.h"

namespace access_control::testing {

inline AccessAuthority program_authority(LocalOriginForm form,
                                         const std::string& web_host = std::string(kDefaultWebHost)) {
  AccessAuthority authority;
  authority.catalog = build_permission_catalog();
  PolicySettings settings;
  settings.web_host = web_host;
  authority.policy = build_access_policy(settings).value();
  authority.origins = default_local_origins(form);
  return authority;
}

// The dashboard's entry page in the form's local origin.
inline std::string local_page(LocalOriginForm form) {
  return form == LocalOriginForm::scheme_localhost ? "ovapp://localhost/index.html"
                                                   : "http://ovapp.localhost/index.html";
}

// A page of the page store in the form's URL (not one of the program's own pages).
inline std::string page_store_page(LocalOriginForm form) {
  return form == LocalOriginForm::scheme_localhost ? "ovpage://localhost/3f2a" : "http://ovpage.localhost/3f2a";
}

// The local origin's host with an explicit port: another server, not the program.
inline std::string local_page_with_port(LocalOriginForm form) {
  return form == LocalOriginForm::scheme_localhost ? "ovapp://localhost:8080/index.html"
                                                   : "http://ovapp.localhost:8080/index.html";
}

inline const char* form_name(LocalOriginForm form) {
  return form == LocalOriginForm::scheme_localhost ? "scheme_localhost" : "localhost_subdomain";
}

}  // namespace access_control::testing
