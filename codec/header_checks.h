// What the codec checks before it takes on a frame or a compressed header from outside: frame
// sizes the kernels code and restore exactly (format/frame_geometry.h), byte counts that stay
// representable, table texts that are complete and decode. The negotiation refuses what fails
// here, and the begin and frame handlers rely on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/frame_geometry.h"
#include "format/header.h"
#include "huffman/code_tables.h"
#include "huffman/decode_table.h"
#include "platform/vfw_records.h"

namespace vintrels {

// Three valid tables take at most two bytes per symbol (a run assigns at least one symbol),
// and the text of a header ends in one zero byte.
constexpr std::size_t kMaxTableTextBytes = kChannels * 2 * kSymbols + 1;

// The most bytes a coded frame of this kind and size can take with codes of at most
// `longestCode` bits.
std::uint64_t CodedFrameBound(FormatKind codedKind, LONG width, LONG height, int longestCode);

// The table text of a compressed header: from where HeaderTables puts it up to and including
// the first zero byte within biSize. A legacy header has a selector and no text.
struct HeaderTableText {
  TableSource source;          // bounded at the zero, so no build reads past it
  const std::uint8_t* bytes;   // the text with its zero; null for a legacy selector
  std::size_t size;            // 0 for a legacy selector or a text without its zero
  bool present;                // a selector, or a text that ends in its zero
};
HeaderTableText FindHeaderTableText(const BITMAPINFOHEADER& header);

// Builds the tables of a compressed header. Valid only when the text ends in its zero right
// after the third table and all three tables are complete codes.
[[nodiscard]] bool BuildHeaderEncodeTables(const BITMAPINFOHEADER& header,
                                           EncodeTableSet& tables);
[[nodiscard]] bool BuildHeaderDecodeTables(const BITMAPINFOHEADER& header,
                                           DecodeTableSet& tables);
// Both of the above on scratch tables: the stream can be coded and decoded back.
bool HasValidTables(const BITMAPINFOHEADER& header);

// The table text a stream was begun with, to tell whether a later frame's header is the same
// stream.
struct TableTextCopy {
  int selector = TABLE_TEXT;
  std::size_t size = 0;
  std::uint8_t bytes[kMaxTableTextBytes] = {};
};
void CopyTableText(const BITMAPINFOHEADER& header, TableTextCopy& copy);
bool SameTableText(const BITMAPINFOHEADER& header, const TableTextCopy& copy);

}  // namespace vintrels
