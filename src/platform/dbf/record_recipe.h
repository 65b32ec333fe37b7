// How the bytes of a record of one layout become a record of another, field by field: the
// one place a rebuild places field bytes. Its caller says only which new field is filled by
// which old field, by VAL of an old text field, or by a value it computes itself; the recipe
// moves plainly written values byte for byte (side by side fields of the same definitions in
// one piece), rewrites numbers for other widths or decimals, and leaves to the value path
// every value whose bytes it cannot vouch for, so that both paths give the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dbf/record_view.h"
#include "platform/dbf/table.h"

namespace platform::dbf {

// What fills one field of the new layout.
struct FieldFill {
  enum class Kind {
    Blank,  // nothing: the field stays blank
    Copy,   // the old field `source`, its value as the engine reads and stores it
    Val,    // VAL() of the old text field `source`, into a number field
    Other,  // a value the caller computes (make() asks it, or leaves it to the value path)
  };
  Kind kind = Kind::Blank;
  int source = -1;
};

class RecordRecipe {
 public:
  // Asked, in field order, for each Other field while a record is made: true when the caller
  // filled the field in the new record itself. `after_rest` tells that an earlier field of
  // this record was left to the value path.
  class Others {
   public:
    virtual bool fill(int field, bool after_rest) = 0;

   protected:
    ~Others() = default;
  };

  RecordRecipe() = default;
  // One fill for each field of the new table (missing ones: Blank). With `fast` false every
  // Copy and Val is left to the value path (the tests compare both paths), and so is one whose
  // old field does not exist.
  RecordRecipe(const Table& old_table, const Table& new_table, const std::vector<FieldFill>& fills, bool fast = true);

  // Makes the new record (whole, from the deletion mark on, blank on entry; the mark is the
  // caller's) from the old one as far as its bytes allow, and lists in `rest`, in field order,
  // each field left to the value path. Without `others` every Other field is listed.
  // Reads the recipe only: any number of threads at once.
  void make(const char* old_record, char* new_record, std::vector<int>& rest, Others* others) const;

  // Views over records of the two layouts, for a caller that computes values on another thread.
  RecordView old_view() const { return RecordView(old_path_, old_fields_, old_count_, 0); }
  RecordView new_view() const { return RecordView(new_path_, new_fields_, 0, 0); }

  // The pieces as laid out, for the tests: a copy moved in one piece with the fields after it
  // (`fields` > 1), or one field.
  struct PieceShape {
    FieldFill::Kind kind;
    int target = 0, fields = 1;
    bool bytes = false;  // placed from the bytes when they allow it
  };
  std::vector<PieceShape> shape() const;

 private:
  struct Piece {
    FieldFill::Kind kind = FieldFill::Kind::Blank;
    int target = 0, source = -1;
    char type = 'C';  // the old field's type (Copy, Val)
    int source_decimals = 0, target_decimals = 0;
    std::size_t src_off = 0, dst_off = 0, src_width = 0, dst_width = 0;  // from the deletion mark
    bool fast = false;
    std::string blank_result;  // what a blank stored number or date becomes; empty: not learnt
    // A run: fields of the same definitions side by side in both records, moved in one piece
    // (src_width bytes) and then checked one by one; `checks` holds the numbers and dates.
    int fields = 1;
    std::vector<Piece> checks;
  };
  bool copy(const Piece& p, const char* src, char* dst) const;
  bool val(const Piece& p, const char* src, char* dst) const;
  // The positions and widths of a piece from an old field to a new one.
  static Piece piece_between(FieldFill::Kind kind, const FieldLayout& from, int source, const FieldLayout& to, int target);
  static Piece copy_piece(const FieldLayout& from, int source, const FieldLayout& to, int target, bool fast);
  static Piece other_piece(const FieldLayout& to, int target);
  void join_runs();

  std::vector<Piece> pieces_;
  std::filesystem::path old_path_, new_path_;
  std::vector<FieldLayout> old_fields_, new_fields_;
  std::int64_t old_count_ = 0;
};

}  // namespace platform::dbf
