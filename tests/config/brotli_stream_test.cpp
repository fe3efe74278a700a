#include <gtest/gtest.h>

#include <random>
#include <string>

#include "config/brotli_stream.h"

namespace {

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

TEST(BrotliStream, RoundTripsWhateverTheRatio) {
  const std::string cases[] = {
      "",
      "console.log('hello');\r\n",
      std::string(3'000'000, 'a'),  // decodes to far more than the stored length: the buffer grows
      random_bytes(200'000, 7),     // incompressible: stored longer than the bytes
  };
  for (const std::string& bytes : cases) {
    auto stream = config::encode_brotli(bytes, 5);
    ASSERT_TRUE(stream);
    auto decoded = config::decode_brotli(*stream);
    ASSERT_TRUE(decoded) << bytes.size();
    EXPECT_EQ(*decoded, bytes);
  }
}

// Brotli carries no checksum, so only streams that break its structure are detectable.
TEST(BrotliStream, TruncatedPaddedOrForeignStreamsAreAbsent) {
  const std::string text(50'000, 'x');
  auto stream = config::encode_brotli(text + random_bytes(50'000, 3), 5);
  ASSERT_TRUE(stream);
  const std::string bad[] = {
      stream->substr(0, stream->size() / 2),  // ends early
      stream->substr(0, stream->size() - 1),
      *stream + "extra",  // more than one stream's bytes
      "not brotli at all",
      "",
  };
  for (const std::string& corrupt : bad) {
    EXPECT_EQ(config::decode_brotli(corrupt), std::nullopt) << corrupt.size();
  }
}

}  // namespace
