// The fixed header and field descriptors of a dBASE III table file, read from bytes with
// strict structural checks (a damaged header is reported, never guessed at) and written for
// new tables.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/dbf/structure.h"
#include "platform/dbf/table.h"

namespace platform::dbf {

// Fixed part of a table header, offsets from the start of the file.
inline constexpr std::size_t kVersion = 0;      // 03h plain, 83h with memo file
inline constexpr std::size_t kUpdated = 1;      // YY MM DD of the last update, YY from 1900
inline constexpr std::size_t kRecordCount = 4;  // uint32, low byte first
inline constexpr std::size_t kHeaderLen = 8;    // uint16: the first record starts here
inline constexpr std::size_t kRecordLen = 10;   // uint16: deletion mark + field widths
inline constexpr std::size_t kLanguageId = 29;  // code-page mark; kept when rebuilding
inline constexpr std::size_t kFixedSize = 32;
// A field descriptor, offsets from its start.
inline constexpr std::size_t kDescName = 0;  // 11 bytes, NUL-terminated
inline constexpr std::size_t kDescType = 11;
inline constexpr std::size_t kDescWidth = 16;
inline constexpr std::size_t kDescDecimals = 17;
inline constexpr std::size_t kDescSize = 32;

inline constexpr unsigned char kPlainVersion = 0x03;
inline constexpr unsigned char kMemoVersion = 0x83;
inline constexpr unsigned char kTerminator = 0x0D;  // ends the descriptors
inline constexpr unsigned char kEndMark = 0x1A;     // after the last record
inline constexpr char kLiveMark = ' ';
inline constexpr char kDeletedMark = '*';

struct Header {
  unsigned char version = kPlainVersion;
  std::uint32_t record_count = 0;
  std::uint16_t header_len = 0;
  std::uint16_t record_len = 0;
  unsigned char language_id = 0;
  std::vector<FieldLayout> fields;
};

// Reads the first 32 bytes: the lengths tell how much more the header needs. Empty result
// text on success, else the reason the file is not a sound table.
std::string parse_fixed(std::span<const unsigned char> bytes, std::uint64_t file_size, Header& out);
// The dBASE family a version byte of another family names ("FoxPro", "Visual FoxPro", "dBASE
// IV com memo"); empty for the register's own and for bytes no family uses. Such a table is
// sound, only not the register's: it is told as such, not as damaged.
std::string_view other_family(unsigned char version);
// Reads the descriptors from the whole header (header_len bytes) and checks them against the
// record length and the file size.
std::string parse_descriptors(std::span<const unsigned char> bytes, std::uint64_t file_size, Header& out);
// Both in one, for callers that hold the bytes of the whole file's start.
std::string parse_header(std::span<const unsigned char> bytes, std::uint64_t file_size, Header& out);

// What a new table needs to be valid in the dBASE III form; empty when it is.
std::string check_structure(const Structure& s);
// The header bytes of a table with this layout (names upper case), descriptors and 0Dh.
std::vector<unsigned char> build_header(const Structure& s, unsigned char language_id, std::uint32_t record_count);
// Writes today's date and the record count into bytes 1 to 7.
void stamp_header(unsigned char* fixed7, std::uint32_t record_count);

}  // namespace platform::dbf
