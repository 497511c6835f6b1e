// A gzip member around stored (uncompressed) deflate blocks: a valid gzip
// stream for any decoder, cheap to make, with no compression library needed.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::sandbox {

std::string gzipStored(std::string_view data);

}  // namespace kestrel::sandbox
