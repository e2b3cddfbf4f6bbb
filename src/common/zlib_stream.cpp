/*
 * Inflates and deflates zlib streams. ZlibInflateWhile is the one inflating loop: it gives zlib
 * the whole input at once, drains the output through a 64 KiB stack buffer into a sink, and turns
 * zlib return codes into Exception. ZlibInflateChunks and ZlibInflate are thin layers over it: one
 * never stops early, the other appends every chunk to a single string. TInflateStream owns the
 * z_stream, so inflateEnd runs whether the loop returns, stops early or throws.
 */
#include "common/zlib_stream.h"

#include <zlib.h>

#include <array>
#include <functional>
#include <limits>

#include "common/exception.h"

namespace zant {

namespace {

//! An inflate stream released on every path.
class TInflateStream {
 public:
  TInflateStream() {
    // Whatever code inflateInit returns, the thrown text is zlib's message for Z_MEM_ERROR.
    if (inflateInit(&z_) != Z_OK) throw Exception(zError(Z_MEM_ERROR));
  }
  ~TInflateStream() { inflateEnd(&z_); }
  TInflateStream(const TInflateStream&) = delete;
  TInflateStream& operator=(const TInflateStream&) = delete;
  z_stream& operator*() { return z_; }

 private:
  z_stream z_{};
};

[[noreturn]] void ThrowZlibError(const z_stream& z, int code) {
  // Z_BUF_ERROR comes without a message of its own; zError names every code.
  throw Exception(z.msg && code != Z_BUF_ERROR ? z.msg : zError(code));
}

}  // namespace

void ZlibInflateChunks(const Bytes& stream, const std::function<void(std::string_view)>& sink) {
  ZlibInflateWhile(stream, [&](std::string_view chunk) {
    sink(chunk);
    return true;
  });
}

bool ZlibInflateWhile(const Bytes& stream, const std::function<bool(std::string_view)>& sink) {
  // avail_in is a uInt, so a larger input cannot be handed over in one piece; it is rejected here
  // rather than cut short by the cast below.
  if (stream.size() > std::numeric_limits<uInt>::max()) throw Exception("Packet too large to inflate");
  TInflateStream inflater;
  z_stream& z = *inflater;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    // A chunk goes to the sink after every successful call, even when it is empty (0 bytes
    // produced). A false from the sink is checked before Z_STREAM_END, so stopping on the last
    // chunk still returns false.
    if ((rc == Z_OK || rc == Z_STREAM_END) && !sink(std::string_view(chunk.data(), chunk.size() - z.avail_out)))
      return false;
    if (rc == Z_STREAM_END) return true;
    // With input left and output room, Z_OK means progress; anything else is final.
    if (rc != Z_OK) ThrowZlibError(z, rc == Z_NEED_DICT ? Z_DATA_ERROR : rc);
    // Z_OK with all input used and room left in the buffer means inflate needs input that does not
    // exist: the stream is truncated and reported as a buffer error. A buffer filled exactly to 64
    // KiB loops again to drain the rest.
    if (z.avail_in == 0 && z.avail_out != 0) ThrowZlibError(z, Z_BUF_ERROR);
  }
}

std::string ZlibInflate(const Bytes& stream) {
  std::string out;
  ZlibInflateChunks(stream, [&](std::string_view chunk) { out.append(chunk); });
  return out;
}

Bytes ZlibDeflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  // compressBound is the worst-case size, so compress always has room; compress stores the bytes
  // it wrote back into size, and the buffer is shrunk to that.
  Bytes out(size);
  const int rc =
      compress(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
  if (rc != Z_OK) throw Exception(zError(rc));
  out.resize(size);
  return out;
}

}  // namespace zant
