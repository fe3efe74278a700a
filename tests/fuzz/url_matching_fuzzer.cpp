// URL splitting, origin judgement and the policy's URL patterns and globs on any text:
// never a crash, and the origin judgement is the same for a URL given twice.
#include <fuzzer/FuzzedDataProvider.h>

#include "access/glob.h"
#include "access/origin.h"
#include "access/url_parts.h"
#include "access/url_pattern.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  auto pattern_text = input.ConsumeRandomLengthString(128);
  auto url = input.ConsumeRemainingBytesAsString();

  auto parts = access_control::split_url(url);
  for (auto form : {access_control::LocalOriginForm::scheme_localhost, access_control::LocalOriginForm::localhost_subdomain}) {
    auto origins = access_control::default_local_origins(form);
    auto first = access_control::call_origin(origins, url);
    auto second = access_control::call_origin(origins, url);
    fuzz_support::expect(first.local == second.local, "origin judgement is stable");
    fuzz_support::expect(!first.local || first.parts.has_value(), "a local origin parsed");
  }
  if (auto pattern = access_control::compile_url_pattern(pattern_text); pattern && parts)
    (void)access_control::url_pattern_matches(*pattern, *parts);
  if (auto glob = access_control::compile_glob(pattern_text)) (void)access_control::glob_matches(*glob, url);
  return 0;
}
