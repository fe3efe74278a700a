#include <gtest/gtest.h>

#include <string>

#include "config/content_type.h"

namespace {

using namespace std::string_literals;

struct TypeCase {
  std::string body;
  const char* request_path;
  const char* expected;
};

TEST(ContentType, BundleKindsGetTheirTypesFromBodyThenExtension) {
  const TypeCase cases[] = {
      // sniffed from the body
      {"\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "assets/a.jpg", "image/jpeg"},
      {"\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s, "assets/a.png", "image/png"},
      {"\x00\x01\x00\x00\x00\x0F\x00\x80"s, "fonts/a.ttf", "application/font-sfnt"},
      {"\x00\x00\x00\x20" "ftypisom\x00\x00\x02\x00"s, "design/reel.mp4", "video/mp4"},
      {"<!DOCTYPE html>\n<html>"s, "index.html", "text/html"},
      // an HTML body served for a path of another kind (the index fallback) stays HTML
      {"\n  <!doctype html><html lang=\"en\">"s, "missing.js", "text/html"},
      {"\xEF\xBB\xBF<html>"s, "x.css", "text/html"},
      {"<HEAD>"s, "x.png", "text/html"},
      {"<!-- comment -->"s, "x.json", "text/html"},
      // by extension
      {"console.log(1);\r\n"s, "_expo/static/js/web/index-1.js", "text/javascript"},
      {"export {}"s, "a.mjs", "text/javascript"},
      {"body{color:red}"s, "_expo/static/css/x.css", "text/css"},
      {"{\"version\":0}"s, "metadata.json", "application/json"},
      {"a,b"s, "t.csv", "text/csv"},
      {"plain"s, "notes.txt", "text/plain"},
      {"\x00\x00\x01\x00"s, "favicon.ico", "image/x-icon"},  // sniffed before the extension
      {"icon"s, "favicon.ico", "image/vnd.microsoft.icon"},
      // ".svg" skips the sniffer, so an XML prologue does not make it text/xml
      {"<?xml version=\"1.0\"?><svg/>"s, "logo.svg", "image/svg+xml"},
      {"<?xml version=\"1.0\"?><feed/>"s, "feed.rss", "text/xml"},
      // unknown segments, and paths without a dot, are HTML
      {"whatever"s, "settings", "text/html"},
      {"whatever"s, "archive.weird", "text/html"},
      {"<abbr>"s, "x.txt", "text/plain"},  // "<a" must be followed by a space or ">"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::content_type_for(c.body, c.request_path), c.expected) << c.request_path << " " << c.body;
  }
}

}  // namespace
