// The run-time library's string list: a list of 1251 strings, each with an untyped object pointer
// beside it, optionally kept sorted.
//
// Strings compare with the system collation (platform/collation.h): ignoring case
// (AnsiCompareText) unless CaseSensitive is set (AnsiCompareStr). That comparison serves Find,
// IndexOf, IndexOfName, Values and the sorted order. Each item keeps the collation key of its text
// once one was needed, so searches compare cached keys.
//
// Text: every string followed by CR LF. Setting it splits at CR LF, a lone CR or a lone LF; a line
// break at the very end adds no empty line.
// DelimitedText: the strings joined by Delimiter; a string holding a blank, a control character,
// the quote character or the delimiter is put in quote characters (doubled inside), and a list of
// one empty string reads as two quote characters. Setting it reads items separated by the
// delimiter or by blanks and control characters, a quoted item taken as one (doubled quotes
// inside read as one). CommaText is the same with "," and '"'.
//
// Indices are 0-based; a bad one raises EStringListError "List index out of bounds (%d)".
// Objects are not owned: the list never frees them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"
#include "platform/object.h"

namespace kr::plat {

class EStringListError : public Exception {
 public:
  using Exception::Exception;
  ~EStringListError() override;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TObject {
 public:
  TStringList() = default;
  TStringList(const TStringList&) = default;
  TStringList& operator=(const TStringList&) = default;
  ~TStringList() override;

  int Count() const { return static_cast<int>(FItems.size()); }

  // Appends, or in a sorted list inserts at its place; returns the index. A sorted list meets a
  // string it already holds by Duplicates: dupIgnore returns the existing index and adds
  // nothing, dupError raises "String list does not allow duplicates", dupAccept adds it.
  int Add(std::string_view s);
  int AddObject(std::string_view s, void* object);
  // index in 0..Count. A sorted list raises "Operation not allowed on sorted list".
  void Insert(int index, std::string_view s);
  void InsertObject(int index, std::string_view s, void* object);
  void Delete(int index);
  void Clear();

  const std::string& Strings(int index) const;
  // A sorted list raises "Operation not allowed on sorted list".
  void SetStrings(int index, std::string_view s);
  void* Objects(int index) const;
  void SetObjects(int index, void* object);

  // The first string equal to s (by the list's comparison); -1 when none.
  int IndexOf(std::string_view s) const;
  // A sorted list: true when s is there, index then being its position (the first of equal
  // ones); else index is where s would be inserted. Unsorted lists search linearly.
  bool Find(std::string_view s, int& index) const;

  bool Sorted() const { return FSorted; }
  // Setting it sorts the list.
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates duplicates) { FDuplicates = duplicates; }
  bool CaseSensitive() const { return FCaseSensitive; }
  // A sorted list is sorted again under the new comparison.
  void SetCaseSensitive(bool caseSensitive);
  // Sorts by the list's comparison (stable).
  void Sort();

  // "name=value" strings: the name is the part before the first "=" (empty when there is none).
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  // The index of the first string whose name equals name; -1 when none.
  int IndexOfName(std::string_view name) const;
  // The value after "name="; empty when no string has that name.
  std::string Values(std::string_view name) const;
  // Replaces the value of the first string with that name, or adds "name=value"; an empty value
  // deletes that string.
  void SetValues(std::string_view name, std::string_view value);

  std::string Text() const;
  void SetText(std::string_view text);

  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char delimiter) { FDelimiter = delimiter; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char quoteChar) { FQuoteChar = quoteChar; }
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  // The file's bytes as Text (the file is opened for reading, others may read it too); raises
  // the file layer's error when it cannot be read.
  void LoadFromFile(std::string_view fileName);
  // Writes Text to the file, made anew.
  void SaveToFile(std::string_view fileName) const;

 private:
  struct Item {
    std::string Text;
    void* Object = nullptr;
    // The collation key of Text under the list's comparison; empty until needed.
    mutable std::string Key;
    mutable bool HasKey = false;
  };

  const std::string& KeyOf(const Item& item) const;
  std::string KeyOf(std::string_view s) const;
  void CheckIndex(int index) const;
  void InsertItem(int index, std::string_view s, void* object);
  std::string JoinDelimited(char delimiter, char quoteChar) const;
  void SplitDelimited(std::string_view text, char delimiter, char quoteChar);
  [[noreturn]] static void Error(const char* message, int data);

  std::vector<Item> FItems;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  bool FCaseSensitive = false;
  char FDelimiter = ',';
  char FQuoteChar = '"';
};

}  // namespace kr::plat
