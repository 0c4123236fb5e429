// FASTA text: the whole-text reader and the stream reader must agree on any bytes, however the
// stream is cut into pieces.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/sequence/io_chains.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<mobrik::ChainRecord> whole = mobrik::parse_fasta_text(text);

  std::vector<mobrik::ChainRecord> streamed;
  mobrik::FastaReader reader([&](mobrik::ChainRecord&& r) { streamed.push_back(std::move(r)); },
                             false);
  // Piece lengths come from the input itself, so the fuzzer also explores the cuts.
  std::size_t at = 0, step = size ? data[0] % 7 + 1 : 1;
  while (at < size) {
    const std::size_t n = std::min(step, size - at);
    reader.feed(text.substr(at, n));
    at += n;
    step = data[at % size] % 13 + 1;
  }
  reader.finish();
  if (streamed != whole) __builtin_trap();
  // The refusing reader gives the same records or none, with its reason.
  const mobrik::FastaText read = mobrik::read_fasta_text(text);
  if (read.problem.empty() ? read.chains != whole : !read.chains.empty()) __builtin_trap();
  // Sequences hold letters only: no ASCII digit, blank, punctuation or control byte survives.
  for (const auto& r : whole)
    for (const char c : r.seq)
      if (static_cast<unsigned char>(c) < 0x80 && !std::isalpha(static_cast<unsigned char>(c)))
        __builtin_trap();
  return 0;
}
