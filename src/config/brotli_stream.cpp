/*
 * Converts whole buffers to and from Brotli with the C library: decoding streams into a string
 * that grows on demand, encoding makes one call into a string sized for the worst case. Bad input
 * gives an empty optional, a failed compression an error result, and a decoder that cannot be
 * created throws std::bad_alloc.
 */
#include "config/brotli_stream.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <memory>
#include <new>

namespace config {

std::optional<std::string> decode_brotli(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) throw std::bad_alloc();
  std::string out;
  // The floor of 64 keeps an empty stream from starting with a zero-size buffer, which doubling
  // could never enlarge.
  out.resize(std::max<std::size_t>(stream.size(), 64));
  std::size_t available_in = stream.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    // Computed anew in each round, because the resize below may move the buffer.
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // bytes after the end of the stream
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends early
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

base::Result<std::string> encode_brotli(std::string_view bytes, int quality, int window_bits) {
  std::string out;
  out.resize(BrotliEncoderMaxCompressedSize(bytes.size()));
  std::size_t size = out.size();
  // The size bound is 0 when it would not fit in size_t.
  if (out.empty() ||
      !BrotliEncoderCompress(quality, window_bits, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return base::fail("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

}  // namespace config
