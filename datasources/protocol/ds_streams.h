// The four byte streams the two halves of a data source exchange inside raw cells:
//
// Selection stream (one page of rows with its navigation state), little-endian, in order:
//   int number, byte filtered, int current row, int row count, int position, int list count,
//   byte rights, int modification kind, byte navigation, cell order attribute (0: none),
//   int list link, byte has-map, [int first, int shift, int n, n mark bytes], int rows (equal to
//   the row count), rows, cell editability tree (0: none).
//   A row: cell values tree, cell object address, int linked count (always 0), int m and m
//   packed atom cells (script values of contexts 1..m; length 0 for none).
//   Mark i of the scroll map is 0 when row i shows the object of row i - shift of the previous
//   page, which the receiver keeps; the current row is read afresh whatever its mark.
// Group answer stream: int state number, then until the end pairs (int data-source id, one
//   selection stream).
// Script-value stream: byte 0 nil; byte 1 and a cell holding a packed atom cell; byte 2, int
//   count and the items.
// String tree: nodes led by a kind byte: 1 a pair (text name, text value), 2 the following nodes
//   are children of the last pair, 3 the level ends.
//
// Everything read comes from the peer: counts and lengths are checked against the bytes that
// remain before anything is allocated, and a damaged stream raises without touching what the
// caller already holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datasources/base/cell_streams.h"
#include "datasources/base/ds_selection.h"

namespace kr {

class TValue;

// --- Selection stream ----------------------------------------------------------------------------

void WriteSelection(plat::TStream& stream, TDSSelection& selection);

// One selection as read; rows the scroll map keeps are not read but taken from the previous
// selection by TakeInto.
class TDSSelectionImage {
 public:
  TDSSelectionImage();
  ~TDSSelectionImage();
  TDSSelection& Selection() { return *FSelection; }
  // Replaces the target's content: kept rows move over from the target's own rows (never the
  // current row; a kept row whose old row is missing stays empty, one whose old row names another
  // object than the row sent is the row sent), then the target takes every field, row and the
  // marks. Does not raise.
  void TakeInto(TDSSelection& target);

 private:
  friend std::unique_ptr<TDSSelectionImage> ReadSelection(TCellReadStream& stream, bool report);
  std::unique_ptr<TDSSelection> FSelection;
};

// Reads one selection (IsAnswer set from report). A damaged or inconsistent stream raises
// "Ошибка в потоке выборки: <reason>" (or the stream's read error).
std::unique_ptr<TDSSelectionImage> ReadSelection(TCellReadStream& stream, bool report);

// --- Group answer stream -------------------------------------------------------------------------

struct TDSGroupAnswerItem {
  int Id = 0;
  std::unique_ptr<TDSSelectionImage> Image;
};

struct TDSGroupAnswer {
  std::int32_t State = 0;
  std::vector<TDSGroupAnswerItem> Items;
};

// The whole answer, read before any of it is used.
TDSGroupAnswer ReadGroupAnswer(PConstCell cell);
// Writer side (the server group and tests): the state number, then WriteGroupAnswerItem per
// data source.
void WriteGroupAnswerItem(plat::TStream& stream, int id, TDSSelection& selection);

// --- Script-value stream -------------------------------------------------------------------------

// Lists nested deeper than this are refused on reading and writing.
constexpr int kMaxScriptValueDepth = 64;

// Nil writes kind 0. A value other than an atom or a list raises "Неизвестный тип значения для
// сохранения в поток".
void WriteScriptValue(plat::TStream& stream, TValue* value);
// A new reference (nil for kind 0). An unknown kind byte raises "Неизвестный тип загружаемого
// значения"; a list deeper than kMaxScriptValueDepth raises "Слишком глубокая вложенность
// списка в потоке"; a count beyond the remaining bytes raises "Неверное число элементов списка в
// потоке: %d". Whatever was made before the error is freed.
TValue* ReadScriptValue(TCellReadStream& stream);
// The value as a raw cell (caller owns) and back.
PCell ScriptValueToCell(TValue* value);
TValue* CellToScriptValue(PConstCell cell);

// --- String tree ---------------------------------------------------------------------------------

class TStrTreeWrite {
 public:
  void WritePair(std::string_view name, std::string_view value);
  void BeginLevel();
  void EndLevel();
  // Everything written as one raw cell (caller owns); the writer is emptied.
  PCell TakeCell();

 private:
  TCellWriteStream FStream;
};

class TStrTreeRead {
 public:
  enum TNode { stPair = 0, stBegin = 1, stEnd = 2, stEof = 3 };
  TStrTreeRead() = default;
  ~TStrTreeRead();
  // Takes the cell over and reads from its start; nil reads as empty.
  void SetCell(PCell cell);
  // The next node; a kind byte other than 1, 2, 3 raises "Ошибка в потоке".
  TNode ReadNext();
  const std::string& Name() const { return FName; }
  const std::string& Value() const { return FValue; }

 private:
  TCellHolder FCell;
  TCellReadStream FStream;
  std::string FName;
  std::string FValue;
};

}  // namespace kr
