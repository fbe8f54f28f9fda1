/*
 * Turns report text into files: it resolves requested names, makes folders, converts and buffers
 * text, and records which files a generation has written. SetFileName closes the current file and
 * opens the next, while WriteText converts text and opens the file if none is open. Contexts given
 * the same TTextReportFiles share its record, so a later page asking for a name already written
 * continues that file instead of replacing it. Finish closes the last file before handing it to
 * quick printing; without Finish the destructor just closes it.
 */
#include "reporting/text/text_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/files/folders.h"
#include "foundation/text/string_tools.h"
#include "platform/folder.h"
#include "platform/list.h"
#include "platform/paths.h"
#include "reporting/quickprint/quick_print.h"
#include "runtime/scenario/scenario_entity.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

namespace {

// Text waits in memory up to this much before it goes to the file.
constexpr std::size_t kWriteBuffer = 64 * 1024;
// Numbered variants tried before giving up, as the free-name search of the foundation does.
constexpr int kMaxVariants = 100000;

[[noreturn]] void RefuseName(std::string_view name, const char* reason) {
  RaiseErrorFmt("Файл текстового отчёта \"%s\" не записан: %s", {plat::ShortName(name), reason});
}

// What lstat says of an engine path: 0 missing, else its mode.
mode_t EntryMode(const std::string& path) {
  struct stat st {};
  // lstat describes a link itself instead of its target, which lets the callers refuse links. Any
  // failure of the call counts as missing.
  if (::lstat(plat::ToSystemPath(path).c_str(), &st) != 0) return 0;
  // Zero is reserved for a missing entry, so an existing one with mode 0 is reported as a regular
  // file.
  return st.st_mode == 0 ? S_IFREG : st.st_mode;
}

// The folders from the base folder down to the file: each must be a real folder; missing ones are
// made, or the answer is false when `create` is off. Outside the base folder only the missing
// folders are made.
bool PrepareFolders(const std::string& file, const std::string& base, bool underBase,
                    std::string_view name, bool create = true) {
  const std::string folder = ExtractFileDir(file);
  if (!underBase) {
    if (plat::DirectoryExists(folder)) return true;
    if (!create) return false;
    if (!plat::ForceDirectories(folder)) RefuseName(name, "папку не удалось создать");
    return true;
  }
  std::string current = base;
  // With base "/srv/out" and file "/srv/out/a/b/x.txt" the rest is "/a/b", so "/srv/out/a" and
  // then "/srv/out/a/b" are examined. The base folder itself is not. The min covers a base that
  // ends in a slash and is therefore longer than the folder.
  std::string_view rest = std::string_view(folder).substr(std::min(folder.size(), base.size()));
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) break;
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    current = JoinPath(current, part);
    const mode_t mode = EntryMode(current);
    if (mode == 0) {
      if (!create) return false;
      // A failed creation is accepted if a real folder stands there by now, as when another
      // process made it in between.
      if (!plat::CreateDir(current) && !S_ISDIR(EntryMode(current))) {
        RefuseName(name, "папку не удалось создать");
      }
    } else if (S_ISLNK(mode)) {
      // A link could lead out of the base folder although the name reads as lying under it.
      RefuseName(name, "путь проходит через ссылку");
    } else if (!S_ISDIR(mode)) {
      RefuseName(name, "на пути к файлу лежит не папка");
    }
  }
  return true;
}

// The requested file itself when it can be written, else the first numbered variant that can;
// a file written earlier in the generation and an entry that is no regular file are passed by.
std::string FreeVariant(const std::string& file, const TTextReportFiles& files,
                        std::string_view name) {
  // The extension is taken from the file name alone, so a dot in a folder name does not split the
  // path.
  const std::string ext = ExtractFileExt(ExtractFileName(file));
  const std::string stem = file.substr(0, file.size() - ext.size());
  for (int n = 0; n <= kMaxVariants; ++n) {
    // For "day.txt" the candidates are "day.txt", "day_1.txt", "day_2.txt" and so on.
    const std::string candidate = n == 0 ? file : stem + "_" + std::to_string(n) + ext;
    if (files.WasWritten(candidate)) continue;
    const mode_t mode = EntryMode(candidate);
    if (mode != 0 && !S_ISREG(mode)) {
      // A link or folder at the requested name itself is an error, while one at a numbered variant
      // is just skipped.
      if (n == 0) {
        RefuseName(name, S_ISLNK(mode) ? "файл является ссылкой" : "это не обычный файл");
      }
      continue;
    }
    if (IsFileWritable(candidate)) return candidate;
  }
  RaiseErrorFmt("Нет свободного имени для файла \"%s\"", {plat::ShortName(file)});
}

}  // namespace

// --- Printing children -------------------------------------------------------------------------

void PrintTextChildren(const TCustomScenarioEntity& entity, TRTPrintContextCustom& context) {
  for (int i = 0; i < entity.GetChildCount(); ++i) {
    // Children that cannot print are skipped. A list's Print calls back into this function, so
    // nested content is printed depth first in child order.
    if (auto* printable = dynamic_cast<IRepTextPrintable*>(entity.GetChild(i))) {
      printable->Print(context);
    }
  }
}

std::string ConvertReportText(std::string_view text, std::uint8_t encoding) {
  switch (encoding) {
    case kTextEncodingWindows:
      return std::string(text);
    case kTextEncodingDos:
      return StrToOem(text);
    case 2:
    case 3:
      return "???";
    default:
      return {};
  }
}

// --- TRTPrintContextCustom ---------------------------------------------------------------------

void TRTPrintContextCustom::SetFileName(const std::string& name) {
  // The comparison uses the requested name, because FFileName may since have become a numbered
  // variant such as "day_1.txt". Comparing with that would reopen the file on each repeated
  // request.
  if (name == FRequestedName) return;
  FRequestedName = name;
  FFileName = name;
  FileNameChanged();
}

void TRTPrintContextCustom::WriteText(std::string_view text) {
  // Text is converted before it is buffered, so a later change of encoding does not affect what is
  // already waiting.
  WriteRaw(ConvertReportText(text, FEncoding));
}

std::string TRTPrintContextCustom::OutputBaseFolder() const { return kr::BaseFolder(); }

std::string TTempContext::OutputBaseFolder() const {
  return FBaseFolder.empty() ? TRTPrintContextCustom::OutputBaseFolder() : FBaseFolder;
}

// --- TTextReportFiles --------------------------------------------------------------------------

TTextReportFiles::TTextReportFiles(std::string baseFolder)
    : FBaseFolder(baseFolder.empty() ? kr::BaseFolder() : std::move(baseFolder)) {}

std::string TTextReportFiles::FindWritten(const std::string& resolved) const {
  // Requests are matched before file names. If "day.txt" was written as "day_1.txt", asking for
  // either finds "day_1.txt". An empty answer means the name is new to this generation.
  for (const TWritten& written : FWritten) {
    if (written.Requested == resolved) return written.File;
  }
  return WasWritten(resolved) ? resolved : std::string();
}

bool TTextReportFiles::WasWritten(const std::string& file) const {
  for (const TWritten& written : FWritten) {
    if (written.File == file) return true;
  }
  return false;
}

void TTextReportFiles::AddWritten(const std::string& resolved, const std::string& file) {
  FWritten.push_back({resolved, file});
}

// --- Names -------------------------------------------------------------------------------------

std::string ResolveTextReportName(std::string_view name, std::string_view baseFolder,
                                  bool* underBase) {
  plat::CheckPathText(name);
  const std::string text = plat::NormalizeSeparators(name);
  std::string base = plat::NormalizeSeparators(baseFolder);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string_view relative = text;
  if (!IsRelativePath(text)) {
    // The closing slash keeps "/srv/outer/x.txt" from passing as a file under "/srv/out".
    const std::string prefix = base == "/" ? base : base + "/";
    if (text.compare(0, prefix.size(), prefix) != 0) {
      // Elsewhere on the system: where the path layer maps it.
      if (underBase) *underBase = false;
      const std::string resolved = plat::ResolvePath(text);
      if (text.back() == '/' || resolved == "/") RefuseName(name, "имя не называет файла");
      return resolved;
    }
    relative = std::string_view(text).substr(prefix.size());
  }
  std::vector<std::string_view> parts;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view part = relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Parts are resolved as text, step by step: "a/../b.txt" gives "b.txt", but "a/../../b.txt"
      // is refused at the second "..", when no part is left to drop.
      if (parts.empty()) RefuseName(name, "имя выходит за базовую папку");
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  // Names such as "." and "a/.." leave no parts. The empty test comes first, so back() is not
  // called on an empty text.
  if (parts.empty() || text.back() == '/') RefuseName(name, "имя не называет файла");
  std::string result = base;
  for (std::string_view part : parts) result = JoinPath(result, part);
  if (underBase) *underBase = true;
  return result;
}

std::string PrepareTextReportTarget(std::string_view name, std::string_view baseFolder,
                                    bool makeFolders) {
  bool underBase = false;
  const std::string base = plat::NormalizeSeparators(baseFolder);
  const std::string resolved = ResolveTextReportName(name, base, &underBase);
  // An empty result means that a folder is missing and making it was not allowed. No numbered
  // variants are tried here: the caller gets the exact name or an error.
  if (!PrepareFolders(resolved, base, underBase, name, makeFolders)) return {};
  const mode_t mode = EntryMode(resolved);
  if (mode != 0 && !S_ISREG(mode)) {
    RefuseName(name, S_ISLNK(mode) ? "файл является ссылкой" : "это не обычный файл");
  }
  return resolved;
}

// --- TRTPrintContext ---------------------------------------------------------------------------

TRTPrintContext::TRTPrintContext(TTextReportFiles* files) : FFiles(files) {
  // Without a shared record the context keeps its own, which lasts as long as the context does.
  if (!FFiles) {
    FOwnFiles = std::make_unique<TTextReportFiles>();
    FFiles = FOwnFiles.get();
  }
}

TRTPrintContext::~TRTPrintContext() {
  try {
    // After Finish no stream is open and this does nothing. After an error in the page it still
    // writes the waiting text and announces the file.
    CloseFile(true);
  } catch (...) {
    // The page already ends with an error of its own; the file is closed all the same.
    FStream.reset();
  }
}

void TRTPrintContext::OpenFile() {
  // WriteRaw calls this for each piece of text, so an open stream ends the call at once.
  if (FStream) return;
  if (FRequestedName.empty()) RaiseError(kTextReportNoFileName);
  bool underBase = false;
  const std::string base = plat::NormalizeSeparators(FFiles->BaseFolder());
  const std::string resolved = ResolveTextReportName(FRequestedName, base, &underBase);
  std::string file = FFiles->FindWritten(resolved);
  const bool continued = !file.empty();
  PrepareFolders(continued ? file : resolved, base, underBase, FRequestedName);
  // A continued file keeps the name it was first written under; a variant is sought just for a new
  // one.
  if (!continued) file = FreeVariant(resolved, *FFiles, FRequestedName);
  if (continued && S_ISLNK(EntryMode(file))) RefuseName(FRequestedName, "файл является ссылкой");

  auto stream =
      std::make_unique<plat::TFile>(file, plat::fmOpenWrite | plat::fmShareDenyWrite, true);
  // The entry opened must be the regular file named, not one a link swapped in meanwhile.
  struct stat opened {}, named {};
  // The device and inode numbers of the open handle and of the name must agree, which shows that
  // both are the same entry.
  if (::fstat(stream->Handle(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      ::lstat(plat::ToSystemPath(file).c_str(), &named) != 0 || S_ISLNK(named.st_mode) ||
      named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
    RefuseName(FRequestedName, "это не обычный файл");
  }
  if (continued) {
    stream->Seek(0, 2);
  } else {
    // Old content is cut after the checks above, so a wrong entry is not emptied. The file is
    // recorded after that, so one that failed to open is not taken for written.
    stream->SetSize(0);
    FFiles->AddWritten(resolved, file);
  }
  // The member is set last: an error before this point closes the local stream and leaves the
  // context without an open file.
  FStream = std::move(stream);
  FFileName = file;
  FOpenName = file;
}

void TRTPrintContext::NotifyUnloaded() {
  if (!FStream) return;
  FFiles->AddAnnounced(FOpenName);
  ShowInfoNotice(FOpenName, kTextReportUnloaded);
}

void TRTPrintContext::FileNameChanged() {
  // The old file is flushed and announced before the new one is opened. The new file is made at
  // once, even if no text follows.
  CloseFile(true);
  OpenFile();
}

void TRTPrintContext::Finish() {
  CloseFile(true);
  // Closing first puts all the text in the file before it is printed. A page that neither set a
  // name nor wrote text has nothing to print.
  if (!FFileName.empty()) QuickPrintFile(FFileName);
}

void TRTPrintContext::WriteRaw(std::string_view text) {
  // Nothing to write needs no file (a page that writes nothing at all makes none).
  if (text.empty()) return;
  OpenFile();
  FBuffer.append(text);
  // The limit is tested after appending, so a write can exceed it: 60000 waiting bytes and 10000
  // new ones go out as 70000 together.
  if (FBuffer.size() >= kWriteBuffer) FlushBuffer();
}

void TRTPrintContext::FlushBuffer() {
  if (!FStream || FBuffer.empty()) return;
  std::string pending;
  // The buffer is emptied before the write, so a failed write is not repeated when the file is
  // closed.
  pending.swap(FBuffer);
  FStream->Write(pending.data(), static_cast<std::int64_t>(pending.size()));
}

void TRTPrintContext::CloseFile(bool announce) {
  if (!FStream) return;
  try {
    FlushBuffer();
  } catch (...) {
    // After a failed flush the text is dropped and the file closed without an announcement, so
    // nothing of it can reach the next file.
    FBuffer.clear();
    FStream.reset();
    throw;
  }
  // The announcement needs the stream still open, since NotifyUnloaded returns when there is none.
  if (announce) NotifyUnloaded();
  FStream.reset();
}

// --- Special symbols ---------------------------------------------------------------------------

TSpecSymbols::TSpecSymbols() {
  FItems.push_back(std::make_unique<TSpecSymbol>("\t", "<TAB>", "Табуляция", ""));
  FItems.push_back(std::make_unique<TSpecSymbol>("\r\n", "<CR/LF>", "Перевод строки", ""));
}

TSpecSymbol* TSpecSymbols::GetItem(int index) const {
  // The index is checked before the cast below, which would turn a negative one into a huge
  // position.
  if (index < 0 || index >= Count()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FItems[static_cast<std::size_t>(index)].get();
}

TSpecSymbol* TSpecSymbols::FindByValue(std::string_view value) const {
  for (const auto& item : FItems) {
    if (item->Value == value) return item.get();
  }
  return nullptr;
}

TSpecSymbols& SpecSymbols() {
  // The table is built on first use and lives until the program ends, so pointers to its items
  // stay valid as long as the items are kept.
  static TSpecSymbols symbols;
  return symbols;
}

// --- One page ----------------------------------------------------------------------------------

void PrintTextReportPage(TCustomScenarioEntity& page, TTextReportFiles* files) {
  TRTPrintContext context(files);
  PrintTextChildren(page, context);
  // If a child throws, this line is skipped: the context's destructor closes the file and no quick
  // printing follows.
  context.Finish();
}

}  // namespace kr
