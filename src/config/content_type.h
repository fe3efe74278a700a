#pragma once
// The content type of a served file: first from the body's leading bytes (well-known file
// signatures, HTML documents among them), else from the request path's last "." segment.
#include <optional>
#include <string_view>

namespace config {

// The type whose signature the body starts with; none when no row matches.
std::optional<std::string_view> sniff_content_type(std::string_view body);

// The type for the request path's last "."-separated segment (the whole path without a "."),
// "text/html" for segments the table does not know.
std::string_view content_type_for_extension(std::string_view request_path);

// The type a served body is sent with: sniffed unless the path ends in ".svg", else by
// extension.
std::string_view content_type_for(std::string_view body, std::string_view request_path);

}  // namespace config
