// String and text functionals: each computes a string (or, for the ini reader, an atom) from the
// current values of its inputs on every execution, whatever impulse started it: a format text
// with numbered placeholders, string sets joined by a separator, a right-aligned overlay of two
// strings, a string counter, substrings by position, by separator and by regular expression, the
// text of a file, and a value of an ini file or of the application configuration.
//
// File and ini names come from data (and through the data sources from clients): they are kept
// inside the folder of data files (DataFolderFile), which holds nothing of the program's own, and
// the program's configuration reaches a functional only where TFileFuncServices lets it.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "functionals/core/func_kinds.h"

namespace kr {

// What the file functionals may read of the program's configuration: the configuration itself
// (an ini value without a file name) and its files ("config.ini", "korvalenta.ini" in the base
// folder) by name. Unset, as in the server program, neither: an ini value without a file name
// has no value and those files are refused. The client program's start sets it: the settings are
// its user's own.
struct TFileFuncServices {
  bool ReadsConfiguration = false;
};

// The folder of data files, which the file functionals read from: [common] FilesFolder, relative
// to the base folder or absolute; "Files" in the base folder when unset or empty.
inline constexpr std::string_view kDataFilesFolderKey = "FilesFolder";
inline constexpr std::string_view kDataFilesFolderDefault = "Files";
std::string DataFilesFolder();

// The file a functional reads for a name from data: a name relative to the folder of data files
// without ".." steps, and no link on the way that leads out of it; never one of the program's
// own files (the store's folders, the registry, the log, the first passwords), even when the
// folder is set to hold them; the configuration's files ("config.ini", "korvalenta.ini" of the
// base folder) only as TFileFuncServices allows. Refused names raise "Имя файла вне папки данных:
// %s", "Служебный файл программы недоступен: %s" or "Файл настроек программы недоступен: %s"; a
// NUL byte or an overlong name the path layer's error. The file need not exist.
std::string DataFolderFile(std::string_view name);

// The format text of input 1 with #1 .. #30 replaced by the texts of inputs 2 .. 31.
class TInFunc_StrFormat : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_StrFormat, TAtomIncomingFunc)

  // The placeholders that name an input: #1 .. #kPlaceholders.
  static constexpr int kPlaceholders = 30;

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  TType* GetTypeParamAttr(int n, const TFuncPnt& point) const override {
    return GetParamType(n, point);
  }
  std::uint8_t GetParamShapes(int, const TFuncPnt&) const override { return 172; }
  bool SupportsKind(int) const override { return true; }
  bool WatchesParam(int) const override { return false; }
  // The texts of several sources joined without separator.
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  void Execute(TFullInExec& exec, int mode) override;

 private:
  // The texts arriving at input n joined by the separator, with the suffix after them; "##x"
  // and "###x" values set the separator and the suffix instead of being added.
  std::string JoinedText(TFullInExec& exec, int n, const std::string& separator);
};

// The non-empty strings of ten string sets joined by the separator of input 1.
class TInFunc_StringUnion : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_StringUnion, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int, const TFuncPnt&) const override { return 168; }
  bool MarksSocket(const TFuncPnt&, int, std::uint16_t) const override { return true; }
  void CalcFull(TFullInExec& exec) override;
  // An impulse computes the whole result too.
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }
};

// String 2 laid over string 1, both aligned at the right end.
class TInFunc_StringReduction : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_StringReduction, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  void Execute(TFullInExec& exec, int mode) override;
};

// The previous value plus one, zero-padded to the width of input 2.
class TInFunc_StringAutoInc : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_StringAutoInc, TAtomIncomingFunc)

  // The widest result the padding makes; a wider width asked for pads to this.
  static constexpr int kMaxWidth = 4096;

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  void Execute(TFullInExec& exec, int mode) override;
};

// Up to input 3 characters of the string from the character of input 2 (1-based).
class TInFunc_StrCopy : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_StrCopy, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  void Execute(TFullInExec& exec, int mode) override;
};

// The part of the string before (or after) the first (or last) occurrence of a separator.
class TInFunc_StrCopyByDelim : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_StrCopyByDelim, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  void Execute(TFullInExec& exec, int mode) override;
};

// A subexpression of the first match of a regular expression. A bad expression is logged once
// per functional object.
class TInFunc_RegExpr : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_RegExpr, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  void Execute(TFullInExec& exec, int mode) override;

  // Failed compilations of the expression over the object's life.
  std::int32_t FailedCompilations() const { return FFailedCompilations.load(); }

 private:
  // A functional bound to metadata serves every session, so the count is shared safely.
  std::atomic<std::int32_t> FFailedCompilations{0};
};

// The whole text of a file of the data folder (DataFolderFile), lines ended by CR LF; input 2's
// text when there is no such file.
class TInFunc_TextFromFile : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_TextFromFile, TAtomIncomingFunc)

  // A larger file does not fit a value: reading it fails.
  static constexpr std::int64_t kMaxFileSize = 8 * 1024 * 1024;

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int, const TFuncPnt&) const override { return 168; }
  bool MarksSocket(const TFuncPnt&, int, std::uint16_t) const override { return true; }
  void CalcFull(TFullInExec& exec) override;
  // An impulse computes the whole result too.
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }
};

// A value of section/key read from an ini file (input 1) or, without a file, from the
// application configuration, by the attribute's type: string, number or logic. The file is one of
// the data folder with the extension ".ini" (another raises "Файл не является ini-файлом: %s");
// the configuration is read only where TFileFuncServices allows it, otherwise there is no value.
class TInFunc_IniValue : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_IniValue, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  void Execute(TFullInExec& exec, int mode) override;
};

}  // namespace kr
