// Ini files: sections of "key=value" lines, read and written by typed routines.
//
// Text form (1251 bytes; a file that starts with a UTF-8 byte order mark is read as UTF-8 and
// saved back the same way):
//
//   ; a comment line               lines whose first non-blank character is ";"
//   [Section name]                 the name is trimmed; text after the last "]" is ignored
//   key = value                    key and value are trimmed; one pair of matching quotes
//                                  ('...' or "...") around the value is removed
//
// Lines end with CR LF, LF or CR. Blank lines, comments, lines without "=" and lines before the
// first section are kept as written but carry no value. Section and key names compare without
// regard to case (1251 case mapping). A name that occurs twice reads as one: the sections of
// one name are merged and the first occurrence of a key gives its value; a write changes that
// first occurrence, a delete removes every occurrence.
//
// Saving keeps every line in its place and its line ends (CR LF for a new file); a new key goes
// after the last key of its section, a new section to the end of the file; a value that a read
// would trim or unquote is written in quotes, so that it reads back unchanged. A file is replaced as a whole (written
// under a temporary name, flushed and renamed), so a crash leaves the old or the new file,
// never half of one. A missing file reads as empty.
//
// Typed values are written as the engine has always written them: integers in decimal,
// Booleans "1" and "0", floats with "," as the decimal separator, date and time as
// "dd.mm.yyyy hh:nn:ss" (the time left out at midnight). A value that does not convert reads
// as the default.
#pragma once

#include "platform/datetime.h"
#include "platform/exception.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kr::plat {

// A file that cannot be read or written, or a name or value that an ini file cannot hold.
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
  ~EIniFileException() override;
};

class TIniDocument;

// The common reading and writing routines; TIniFile and TMemIniFile decide when the file is
// read and written. File names are engine paths (1251). Not safe for use by two threads at once.
class TCustomIniFile {
 public:
  explicit TCustomIniFile(std::string fileName);
  virtual ~TCustomIniFile();
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const std::string& FileName() const { return FileName_; }

  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view defaultValue);
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);

  // Decimal, or hexadecimal after "$" or "0x"; an optional sign. Anything else gives the default.
  int ReadInteger(std::string_view section, std::string_view ident, int defaultValue);
  void WriteInteger(std::string_view section, std::string_view ident, int value);

  // True when the value reads as a non-zero integer.
  bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue);
  void WriteBool(std::string_view section, std::string_view ident, bool value);

  double ReadFloat(std::string_view section, std::string_view ident, double defaultValue);
  void WriteFloat(std::string_view section, std::string_view ident, double value);

  TDateTime ReadDateTime(std::string_view section, std::string_view ident,
                         TDateTime defaultValue);
  // Raises EConvertError for a value outside 01.01.0001..31.12.9999.
  void WriteDateTime(std::string_view section, std::string_view ident, TDateTime value);

  // Key names of the section in file order, each once, spelled as first written.
  std::vector<std::string> ReadSection(std::string_view section);
  // Section names in file order, each once, spelled as first written.
  std::vector<std::string> ReadSections();
  // "key=value" for every key of the section, with the value a read gives.
  std::vector<std::string> ReadSectionValues(std::string_view section);

  bool SectionExists(std::string_view section);
  bool ValueExists(std::string_view section, std::string_view ident);

  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view ident);

  // Writes pending changes to the file.
  virtual void UpdateFile() = 0;

 protected:
  // Called before every read.
  virtual void BeforeRead() {}
  // Bracket every change of the document; EndChange learns whether the change was made.
  virtual void BeginChange() {}
  virtual void EndChange(bool changed) {}

  TIniDocument& Document() { return *Document_; }

  // The identity of a file as read or written, to notice a change by someone else.
  struct FileStamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    int64_t ModifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
  };
  FileStamp CurrentStamp() const;
  // Replaces the document by the file's lines; a missing file gives an empty document.
  FileStamp LoadFromFile();
  // Replaces the file by the document.
  FileStamp SaveToFile();

 private:
  // Runs one change of the document between BeginChange and EndChange; the change returns
  // whether it altered anything.
  void Change(const std::function<bool(TIniDocument&)>& change);

  std::string FileName_;
  std::unique_ptr<TIniDocument> Document_;
};

// An ini file read when made; changes stay in memory until UpdateFile. With an empty file name
// it is an in-memory document (SetText) that cannot be saved.
class TMemIniFile : public TCustomIniFile {
 public:
  explicit TMemIniFile(std::string fileName);
  ~TMemIniFile() override;

  // Replaces the whole document by the lines of the text.
  void SetText(std::string_view text);
  // The document as text, lines ended as they were read (CR LF for a new document).
  std::string GetText();

  void UpdateFile() override;
};

// An ini file that is read again whenever the file has changed since it was last read (its
// identity, size or modification time differ), and written at once by every change, so that
// several objects (and programs) over one file see each other's writes. Within this process
// writes through different objects are serialised and never lose one another's changes.
class TIniFile : public TCustomIniFile {
 public:
  explicit TIniFile(std::string fileName);
  ~TIniFile() override;

  // Every change is already in the file.
  void UpdateFile() override {}

 protected:
  void BeforeRead() override;
  void BeginChange() override;
  void EndChange(bool changed) override;

 private:
  void Refresh();

  FileStamp Stamp_;
  uint64_t Generation_ = 0;  // the count of saves made by this process when last read
  bool Loaded_ = false;
};

}  // namespace kr::plat
