// The output of text reports: the interface through which the elements of a text page write,
// the contexts they write into (a file context and an in-memory one), the special symbols, and
// the generation of one text page.
//
// A text page's output is the plain concatenation of what its elements write, in tree order,
// converted into the code page the context is set to (Encoding 0: 1251 as it stands, 1: 866,
// 2 and 3: every text becomes "???", anything else: nothing). The file context writes one file
// at a time; an output-file element names it (SetFileName) and may switch to another one later.
//
// Output names. A relative name, and an absolute one that names a place inside the base folder,
// stays under the base folder: a ".." that climbs out of it is refused, "\" reads as "/", and no
// folder on the way and no file may be a link; only regular files are written. Any other
// absolute name (a drive name is mapped by the path layer) is written where it points, but never
// through a link at the file itself. A file that another program holds with deny-write gets the
// first free numbered variant ("name_1.ext", ...). A file already written in the same generation
// of the report form (TTextReportFiles, shared by all its text pages) is continued, never
// truncated or renumbered; a new name is compared with the name requested, not with the variant
// that was opened for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/object.h"

namespace kr {

class TCustomScenarioEntity;
class TRTPrintContextCustom;

inline constexpr std::string_view kRepTextPrintableIID = "{179F937A-DD56-4207-B596-6C9BC9F613C1}";

// Every element that takes part in the text output; asked for by a dynamic cast, an entity
// without it is skipped wherever children are printed.
class IRepTextPrintable {
 public:
  virtual ~IRepTextPrintable() = default;
  virtual void Print(TRTPrintContextCustom& context) = 0;
};

// Prints every child of the entity that is printable, in child order, into the context.
void PrintTextChildren(const TCustomScenarioEntity& entity, TRTPrintContextCustom& context);

// Code pages of the output.
inline constexpr std::uint8_t kTextEncodingWindows = 0;  // 1251, written unchanged
inline constexpr std::uint8_t kTextEncodingDos = 1;      // 866

inline constexpr const char* kTextReportNoFileName = "Имя файла текстового отчёта не задано";
inline constexpr const char* kTextReportUnloaded = "Файл выгружен:";

// The text converted for the encoding (the table above).
std::string ConvertReportText(std::string_view text, std::uint8_t encoding);

class TRTPrintContextCustom : public plat::TObject {
 public:
  TRTPrintContextCustom() = default;
  TRTPrintContextCustom(const TRTPrintContextCustom&) = delete;
  TRTPrintContextCustom& operator=(const TRTPrintContextCustom&) = delete;

  // The current output file: the name requested until a file is opened for it, then the name
  // of the file opened (a numbered variant when the name itself could not be written).
  const std::string& FileName() const { return FFileName; }
  // A name that differs from the one last requested (case-sensitive) is stored and
  // FileNameChanged runs; the same name does nothing.
  void SetFileName(const std::string& name);
  std::uint8_t Encoding() const { return FEncoding; }
  void SetEncoding(std::uint8_t encoding) { FEncoding = encoding; }

  // The only way elements write: the text converted for the encoding, then WriteRaw.
  void WriteText(std::string_view text);
  // Where relative names of files written beside the report go (pictures): the base folder of
  // the generation; the program's base folder here.
  virtual std::string OutputBaseFolder() const;

 protected:
  virtual void FileNameChanged() {}
  virtual void WriteRaw(std::string_view text) = 0;

  std::string FFileName;
  std::string FRequestedName;

 private:
  std::uint8_t FEncoding = kTextEncodingWindows;
};

// Collects text in memory (containers print their children into one); never opens a file.
class TTempContext : public TRTPrintContextCustom {
 public:
  // Files written beside the report from inside the collected content go where the outer
  // context's do.
  explicit TTempContext(const TRTPrintContextCustom* outer = nullptr)
      : FBaseFolder(outer ? outer->OutputBaseFolder() : std::string()) {}

  std::string Text;

  std::string OutputBaseFolder() const override;

 protected:
  void WriteRaw(std::string_view text) override { Text.append(text); }

 private:
  std::string FBaseFolder;
};

// The files of one generation of a report form, shared by its text pages: where relative names
// go, which files were written (continued when named again) and every file announced, in order.
class TTextReportFiles {
 public:
  // The base folder of the program unless given.
  explicit TTextReportFiles(std::string baseFolder = {});

  const std::string& BaseFolder() const { return FBaseFolder; }
  // The files announced as written, in order (a file continued later appears again).
  const std::vector<std::string>& Announced() const { return FAnnounced; }
  void AddAnnounced(const std::string& file) { FAnnounced.push_back(file); }

  // The file opened earlier in the generation for the resolved name (or the name itself when a
  // file of that name was written); empty when none.
  std::string FindWritten(const std::string& resolved) const;
  bool WasWritten(const std::string& file) const;
  void AddWritten(const std::string& resolved, const std::string& file);

 private:
  struct TWritten {
    std::string Requested;
    std::string File;
  };
  std::string FBaseFolder;
  std::vector<TWritten> FWritten;
  std::vector<std::string> FAnnounced;
};

// The absolute engine path an output name stands for, against the base folder; refuses a name
// that climbs out of the base folder or that names no file. `underBase` tells whether the
// result lies under the base folder (then every folder on its way is checked for links).
std::string ResolveTextReportName(std::string_view name, std::string_view baseFolder,
                                  bool* underBase = nullptr);

// A file an element writes or removes beside the report (a picture), by the same rules as the
// output files: the resolved path, the folders on its way made when `makeFolders` is set (else
// an empty answer when one is missing); a link on the way or an entry at the name that is no
// regular file is refused.
std::string PrepareTextReportTarget(std::string_view name, std::string_view baseFolder,
                                    bool makeFolders);

// Writes into files, one at a time.
class TRTPrintContext : public TRTPrintContextCustom {
 public:
  // The files of the generation; a context of its own when none is given.
  explicit TRTPrintContext(TTextReportFiles* files = nullptr);
  // A file still open (the page ended with an error) is announced and closed; no quick print.
  ~TRTPrintContext() override;

  bool FileOpen() const { return FStream != nullptr; }
  TTextReportFiles& Files() const { return *FFiles; }
  std::string OutputBaseFolder() const override { return FFiles->BaseFolder(); }

  // Opens the file of the requested name when none is open (see the header's rules);
  // "Имя файла текстового отчёта не задано" without a name.
  void OpenFile();
  // Announces the open file ("Файл выгружен:" and its full name).
  void NotifyUnloaded();
  // The end of a page: the open file announced and closed, then the current name handed to
  // quick print (nothing when no file was named).
  void Finish();

 protected:
  void FileNameChanged() override;
  void WriteRaw(std::string_view text) override;

 private:
  // Writes the buffer out; the file stays open.
  void FlushBuffer();
  // Announces (when asked) and closes the open file; the buffer is written first.
  void CloseFile(bool announce);

  std::unique_ptr<TTextReportFiles> FOwnFiles;
  TTextReportFiles* FFiles;
  std::unique_ptr<plat::TFile> FStream;
  std::string FOpenName;  // the file open now (FileName already holds a new request)
  std::string FBuffer;
};

// One special symbol: its display form on the canvas, its picture in the selection list, the
// characters written, the name in the list.
class TSpecSymbol : public plat::TObject {
 public:
  TSpecSymbol(std::string value, std::string tag, std::string caption, std::string image)
      : Tag(std::move(tag)), Image(std::move(image)), Value(std::move(value)),
        Caption(std::move(caption)) {}

  std::string Tag;
  std::string Image;
  std::string Value;
  std::string Caption;
};

// The special symbols, in order: "Табуляция" (a tab) and "Перевод строки" (CR LF).
class TSpecSymbols : public plat::TObject {
 public:
  TSpecSymbols();
  int Count() const { return static_cast<int>(FItems.size()); }
  // 0-based; an index out of range raises the list index error.
  TSpecSymbol* GetItem(int index) const;
  // The first symbol whose value equals the text (case-sensitive); nil when none.
  TSpecSymbol* FindByValue(std::string_view value) const;

 private:
  std::vector<std::unique_ptr<TSpecSymbol>> FItems;
};

// The process's special symbols.
TSpecSymbols& SpecSymbols();

// Generates one text page: every printable child in order into a fresh file context, then
// Finish. An error ends the page: the file written so far is announced and closed, nothing goes
// to quick print, and the error passes on. `files` are the report form's files of the
// generation; the page keeps files of its own when none are given.
void PrintTextReportPage(TCustomScenarioEntity& page, TTextReportFiles* files = nullptr);

}  // namespace kr
