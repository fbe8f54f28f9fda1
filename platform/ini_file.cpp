/*
 * Holds an ini text as a list of classified lines, finds values by scanning them in order and
 * edits the lines themselves. Typed reads and writes convert to text and go through ReadString and
 * WriteString, which call the hooks BeforeRead, BeginChange and EndChange. TMemIniFile leaves
 * these hooks empty and touches the file on construction and in UpdateFile. TIniFile uses them to
 * reload when the file's stamp or the process-wide save count differs, and to save after a change.
 * The write lock and the save count are shared by all objects of the process.
 */
#include "platform/ini_file.h"

#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/numconv.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_set>

namespace kr::plat {

EIniFileException::~EIniFileException() = default;

namespace {

// Ini files are small; anything larger is not one and is refused rather than read into memory.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// The error number comes in as an argument, fixed before the message is built, because the string
// work could change errno.
[[noreturn]] void RaiseFileError(const char* what, const std::string& fileName, int error) {
  throw EIniFileException(std::string(what) + " " + Quoted(fileName) + ": " +
                          FileErrorText(error));
}

// Control characters and NUL count as blank too. The cast keeps 1251 letters, which are negative
// where char is signed, from passing as blank.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

// The value as a read gives it: one pair of matching quotes removed.
std::string DecodeValue(std::string_view raw) {
  // The size test keeps a lone quote character from counting as a pair. Only the outer pair goes,
  // so ""a"" reads as "a".
  if (raw.size() >= 2 && IsQuote(raw.front()) && raw.front() == raw.back()) {
    raw = raw.substr(1, raw.size() - 2);
  }
  return std::string(raw);
}

// The text to write for a value so that a read gives the value back unchanged: a value that a
// read would trim or unquote is put in quotes.
std::string EncodeValue(std::string_view value) {
  if (value.empty()) return {};
  const bool trimmed = IsBlank(value.front()) || IsBlank(value.back());
  const bool quoted = value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back();
  // The value 'a' is written as "'a'", and a read strips only the outer pair.
  if (trimmed || quoted) return Quoted(value);
  return std::string(value);
}

// A line break inside a name or value would split it into two lines at the next read.
bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// Writes of one file through different objects of this process must not lose each other's
// changes: each reads the file again and writes it back under this lock.
std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

// Keeps the temporary names of this process apart; the process id in the name keeps processes
// apart.
std::atomic<unsigned> TempCounter{0};

// Counts the ini files saved by this process. A file replaced twice within one tick of the file
// system's clock may show the same size, time and even inode number as before; a save made
// here is noticed by this count instead.
std::atomic<uint64_t> SaveGeneration{0};

// Folds both parts of the time into one number: 2 s and 5 ns give 2000000005.
int64_t ModifiedNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// --- The document -------------------------------------------------------------------------

// The lines of an ini text, each classified once; reads and writes scan them in order.
class TIniDocument {
 public:
  // Other covers blank lines, comments and whatever Classify does not accept as a header or key;
  // lookups pass over it.
  enum class Kind { Other, Section, Key };
  // Saving writes Text alone, while lookups use Upper and Value, so an edit has to change Text and
  // Value together.
  struct Line {
    Kind LineKind = Kind::Other;
    std::string Text;   // as written, without the line end
    std::string Name;   // section or key name, trimmed
    std::string Upper;  // Name upper-cased, for comparisons
    std::string Value;  // the value of a key as a read gives it
  };

  void Parse(std::string_view text) {
    Lines_.clear();
    Utf8_ = text.substr(0, kUtf8Bom.size()) == kUtf8Bom;
    // Declared outside the branch because text becomes a view of it and is read until the loop
    // ends.
    std::string converted;
    if (Utf8_) {
      converted = Utf8ToAnsi(text.substr(kUtf8Bom.size()));
      text = converted;
    }
    const size_t crlf = text.find("\r\n");
    const size_t lf = text.find('\n');
    // One ending is chosen for the whole document: "a\nb" gives LF, and a text without any LF,
    // such as an empty one, gives CR LF.
    Eol_ = crlf != std::string_view::npos || lf == std::string_view::npos ? "\r\n" : "\n";

    // Classify sets this at the first header and nothing clears it, so "a=1" before any section
    // stays Other.
    bool inSection = false;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string_view::npos) end = text.size();
      Lines_.push_back(Classify(text.substr(pos, end - pos), inSection));
      pos = end;
      // Each round takes one CR LF, CR or LF, so "a\r\n\r\nb" gives three lines, the middle one
      // empty. An ending at the very end of the text adds no further line.
      if (pos < text.size() && text[pos] == '\r') ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
    }
  }

  std::string Text() const {
    std::string out;
    for (const Line& line : Lines_) {
      out += line.Text;
      // The last line gets an ending even if it was read without one.
      out += Eol_;
    }
    return Utf8_ ? std::string(kUtf8Bom) + AnsiToUtf8(out) : out;
  }

  // The value of the first occurrence of the key, or nullptr.
  const std::string* Find(std::string_view section, std::string_view ident) const {
    const std::string s = Upper(section), k = Upper(ident);
    // Each header switches this on or off and the scan goes on to the end, which is how sections
    // of one name act as merged.
    bool in = false;
    for (const Line& line : Lines_) {
      if (line.LineKind == Kind::Section) {
        in = line.Upper == s;
      } else if (in && line.LineKind == Kind::Key && line.Upper == k) {
        // Points into Lines_, so it holds only until the next parse or edit.
        return &line.Value;
      }
    }
    return nullptr;
  }

  bool HasSection(std::string_view section) const {
    const std::string s = Upper(section);
    for (const Line& line : Lines_) {
      if (line.LineKind == Kind::Section && line.Upper == s) return true;
    }
    return false;
  }

  std::vector<std::string> Sections() const {
    std::vector<std::string> names;
    // The views refer to the Upper strings in Lines_, which stay put during the scan. For [Main]
    // and a later [MAIN] the result is just Main.
    std::unordered_set<std::string_view> seen;
    for (const Line& line : Lines_) {
      if (line.LineKind == Kind::Section && seen.insert(line.Upper).second) {
        names.push_back(line.Name);
      }
    }
    return names;
  }

  // The first occurrence of every key of the section, in order.
  std::vector<const Line*> Keys(std::string_view section) const {
    const std::string s = Upper(section);
    // The pointers lead into Lines_ and become invalid with the next parse or edit.
    std::vector<const Line*> keys;
    std::unordered_set<std::string_view> seen;
    bool in = false;
    for (const Line& line : Lines_) {
      if (line.LineKind == Kind::Section) {
        in = line.Upper == s;
      } else if (in && line.LineKind == Kind::Key && seen.insert(line.Upper).second) {
        keys.push_back(&line);
      }
    }
    return keys;
  }

  // Returns false when the key already held that value.
  bool Set(std::string_view section, std::string_view ident, std::string_view value) {
    const std::string s = Upper(section), k = Upper(ident);
    bool in = false;
    // The size of Lines_ stands for "no header found"; otherwise this keeps the first matching
    // header, where a new key will go.
    size_t header = Lines_.size();
    for (Line& line : Lines_) {
      if (line.LineKind == Kind::Section) {
        in = line.Upper == s;
        if (in && header == Lines_.size()) header = static_cast<size_t>(&line - Lines_.data());
      } else if (in && line.LineKind == Kind::Key && line.Upper == k) {
        // The decoded values are compared, so writing the same value again keeps the line's
        // spacing and quotes and causes no save.
        if (line.Value == value) return false;
        // The name keeps the spelling of the file, not the caller's: setting KEY to 2 turns "Key =
        // 1" into "Key=2".
        line.Text = line.Name + "=" + EncodeValue(value);
        line.Value = std::string(value);
        return true;
      }
    }
    Line key{Kind::Key, std::string(ident) + "=" + EncodeValue(value), std::string(ident), k,
             std::string(value)};
    if (header < Lines_.size()) {
      // With the header at 0, a key at 1 and a blank line at 2, the new key goes in at 2, ahead of
      // the blank line. Without keys it goes right after the header.
      size_t insertAt = header + 1;
      for (size_t i = header + 1; i < Lines_.size() && Lines_[i].LineKind != Kind::Section; ++i) {
        if (Lines_[i].LineKind == Kind::Key) insertAt = i + 1;
      }
      Lines_.insert(Lines_.begin() + static_cast<ptrdiff_t>(insertAt), std::move(key));
      return true;
    }
    // A blank line sets the new section apart, unless the document is empty or already ends with
    // one.
    if (!Lines_.empty() && !Trim(Lines_.back().Text).empty()) Lines_.push_back(Line{});
    Lines_.push_back(Line{Kind::Section, "[" + std::string(section) + "]",
                          std::string(section), s, {}});
    Lines_.push_back(std::move(key));
    return true;
  }

  // Removes every section of the name with its lines; the comments and blank lines just before
  // a following section stay with that section.
  bool EraseSection(std::string_view section) {
    const std::string s = Upper(section);
    std::vector<Line> kept;
    kept.reserve(Lines_.size());
    bool changed = false;
    for (size_t i = 0; i < Lines_.size();) {
      if (Lines_[i].LineKind != Kind::Section || Lines_[i].Upper != s) {
        kept.push_back(std::move(Lines_[i++]));
        continue;
      }
      changed = true;
      size_t end = i + 1;
      while (end < Lines_.size() && Lines_[end].LineKind != Kind::Section) ++end;
      // For "[A]", "x=1", "; note", "[B]" the section A ends at 3 and keepFrom moves back to 2, so
      // "; note" stays with B. In the last section no header follows, and its trailing comments go
      // too.
      size_t keepFrom = end;
      if (end < Lines_.size()) {
        while (keepFrom > i + 1 && Lines_[keepFrom - 1].LineKind == Kind::Other) --keepFrom;
      }
      for (size_t j = keepFrom; j < end; ++j) kept.push_back(std::move(Lines_[j]));
      i = end;
    }
    if (changed) Lines_ = std::move(kept);
    return changed;
  }

  bool DeleteKey(std::string_view section, std::string_view ident) {
    const std::string s = Upper(section), k = Upper(ident);
    bool in = false;
    const size_t before = Lines_.size();
    // The flag is captured by reference so that a header's answer carries over to the keys after
    // it, even if the algorithm copies the predicate.
    std::erase_if(Lines_, [&](const Line& line) {
      if (line.LineKind == Kind::Section) {
        in = line.Upper == s;
        return false;
      }
      return in && line.LineKind == Kind::Key && line.Upper == k;
    });
    return Lines_.size() != before;
  }

  // Callers' names are trimmed like those in the file, so " main " finds [Main].
  static std::string Upper(std::string_view name) { return AnsiUpperCase(Trim(name)); }

 private:
  static Line Classify(std::string_view raw, bool& inSection) {
    Line line;
    line.Text = std::string(raw);
    const std::string_view t = Trim(raw);
    if (t.empty() || t.front() == ';') return line;
    if (t.front() == '[') {
      // The last bracket closes the header, so "[a]b]" is named "a]b". A line that opens with "["
      // and has no "]" stays Other, even with "=" in it.
      const size_t close = t.rfind(']');
      if (close == std::string_view::npos) return line;
      line.LineKind = Kind::Section;
      line.Name = std::string(Trim(t.substr(1, close - 1)));
      line.Upper = AnsiUpperCase(line.Name);
      inSection = true;
      return line;
    }
    // The first "=" separates, so "a=b=c" is key a with value "b=c".
    const size_t eq = t.find('=');
    if (!inSection || eq == std::string_view::npos) return line;
    const std::string_view key = Trim(t.substr(0, eq));
    if (key.empty()) return line;
    line.LineKind = Kind::Key;
    line.Name = std::string(key);
    line.Upper = AnsiUpperCase(key);
    // Blanks are trimmed before the quotes are removed, so blanks inside the quotes survive.
    line.Value = DecodeValue(Trim(t.substr(eq + 1)));
    return line;
  }

  std::vector<Line> Lines_;
  std::string Eol_ = "\r\n";
  bool Utf8_ = false;
};

// --- TCustomIniFile -----------------------------------------------------------------------

namespace {

void CheckSection(std::string_view section) {
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos) {
    throw EIniFileException("Недопустимое имя секции " + Quoted(section));
  }
}

// Looks at the trimmed name because that is what gets written. "a=b" would read back as key a, and
// a leading ";" or "[" would keep the line from reading as a key.
void CheckKey(std::string_view ident) {
  const std::string_view k = Trim(ident);
  if (k.empty() || HasLineBreak(k) || k.find('=') != std::string_view::npos ||
      k.front() == ';' || k.front() == '[') {
    throw EIniFileException("Недопустимое имя ключа " + Quoted(ident));
  }
}

}  // namespace

TCustomIniFile::TCustomIniFile(std::string fileName)
    : FileName_(std::move(fileName)), Document_(std::make_unique<TIniDocument>()) {}

TCustomIniFile::~TCustomIniFile() = default;

// Once BeginChange has succeeded, EndChange runs on both ways out, because BeginChange may have
// taken a lock that EndChange releases. If BeginChange throws, EndChange is not called, so an
// override must undo its own work.
void TCustomIniFile::Change(const std::function<bool(TIniDocument&)>& change) {
  BeginChange();
  bool changed = false;
  try {
    changed = change(*Document_);
  } catch (...) {
    // With false, a change that failed part way is not saved.
    EndChange(false);
    throw;
  }
  EndChange(changed);
}

std::string TCustomIniFile::ReadString(std::string_view section, std::string_view ident,
                                       std::string_view defaultValue) {
  // Has to come before the search, since a reload replaces the lines that the found pointer leads
  // into.
  BeforeRead();
  const std::string* value = Document_->Find(section, ident);
  return value ? *value : std::string(defaultValue);
}

void TCustomIniFile::WriteString(std::string_view section, std::string_view ident,
                                 std::string_view value) {
  // The checks run before Change, so a refused name or value takes no lock and leaves the document
  // as it was.
  CheckSection(section);
  CheckKey(ident);
  if (HasLineBreak(value)) {
    throw EIniFileException("Значение ключа " + Quoted(ident) + " содержит перевод строки");
  }
  // The value is not trimmed here; EncodeValue quotes it if it has outer blanks.
  Change([&](TIniDocument& doc) { return doc.Set(Trim(section), Trim(ident), value); });
}

int TCustomIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                int defaultValue) {
  // A missing key reads as empty text, which does not convert, so missing and malformed values
  // both give the default.
  return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view ident,
                              bool defaultValue) {
  // The default travels as 1 or 0. A stored 2 or -1 reads as true, while a word such as "true"
  // does not convert and gives the default.
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(std::string_view section, std::string_view ident,
                                 double defaultValue) {
  double value;
  // The variable is read only after a successful conversion, so it needs no starting value.
  return TryStrToFloat(ReadString(section, ident, ""), value) ? value : defaultValue;
}

void TCustomIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

TDateTime TCustomIniFile::ReadDateTime(std::string_view section, std::string_view ident,
                                       TDateTime defaultValue) {
  TDateTime value;
  return TryStrToDateTime(ReadString(section, ident, ""), value) ? value : defaultValue;
}

void TCustomIniFile::WriteDateTime(std::string_view section, std::string_view ident,
                                   TDateTime value) {
  WriteString(section, ident, DateTimeToStr(value));
}

std::vector<std::string> TCustomIniFile::ReadSection(std::string_view section) {
  BeforeRead();
  std::vector<std::string> names;
  for (const auto* line : Document_->Keys(section)) names.push_back(line->Name);
  return names;
}

std::vector<std::string> TCustomIniFile::ReadSections() {
  BeforeRead();
  return Document_->Sections();
}

std::vector<std::string> TCustomIniFile::ReadSectionValues(std::string_view section) {
  BeforeRead();
  std::vector<std::string> lines;
  // The value appears without its quotes and the name without the blanks around it, so this can
  // differ from the line in the file.
  for (const auto* line : Document_->Keys(section)) lines.push_back(line->Name + "=" + line->Value);
  return lines;
}

bool TCustomIniFile::SectionExists(std::string_view section) {
  BeforeRead();
  // A header without keys counts as an existing section.
  return Document_->HasSection(section);
}

bool TCustomIniFile::ValueExists(std::string_view section, std::string_view ident) {
  BeforeRead();
  // Tells a key with an empty value from a missing one, which ReadString with an empty default
  // cannot do.
  return Document_->Find(section, ident) != nullptr;
}

void TCustomIniFile::EraseSection(std::string_view section) {
  Change([&](TIniDocument& doc) { return doc.EraseSection(section); });
}

void TCustomIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  Change([&](TIniDocument& doc) { return doc.DeleteKey(section, ident); });
}

// A stat that fails for whatever reason gives the default stamp. It equals the one LoadFromFile
// returns for a missing file, so a file that stays missing is not loaded again at each read.
TCustomIniFile::FileStamp TCustomIniFile::CurrentStamp() const {
  struct stat st;
  FileStamp stamp;
  if (::stat(ToSystemPath(FileName_).c_str(), &st) == 0) {
    stamp = {true, st.st_dev, st.st_ino, st.st_size, ModifiedNs(st)};
  }
  return stamp;
}

TCustomIniFile::FileStamp TCustomIniFile::LoadFromFile() {
  const std::string systemPath = ToSystemPath(FileName_);
  const int fd = ::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means that a part of the path is not a directory, so the file cannot exist there
    // either.
    if (errno == ENOENT || errno == ENOTDIR) {
      Document_->Parse({});
      return {};
    }
    RaiseFileError("Не удалось прочитать файл", FileName_, errno);
  }
  // Closes the descriptor on every way out from here, exceptions included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st;
  // Asking the open descriptor, not the path, ties the stamp to the file being read even if
  // another one is renamed over it meanwhile.
  if (::fstat(fd, &st) != 0) RaiseFileError("Не удалось прочитать файл", FileName_, errno);
  // A directory can be opened for reading, so the kind is checked here; other special files get
  // the same error text.
  if (!S_ISREG(st.st_mode)) RaiseFileError("Не удалось прочитать файл", FileName_, EISDIR);
  if (st.st_size > kMaxFileSize) {
    throw EIniFileException("Файл " + Quoted(FileName_) + " слишком велик для ini-файла");
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    // One read may deliver less than asked for, so the loop continues from what has arrived and
    // repeats a call interrupted by a signal.
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseFileError("Не удалось прочитать файл", FileName_, errno);
    }
    if (n == 0) break;  // shrank meanwhile
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  Document_->Parse(text);
  // The stamp dates from before the reading, so a later change of size or time makes it differ
  // from CurrentStamp.
  return {true, st.st_dev, st.st_ino, st.st_size, ModifiedNs(st)};
}

// Both callers hold the write lock. The target stays untouched until the rename, and a failed step
// removes the temporary file before raising.
TCustomIniFile::FileStamp TCustomIniFile::SaveToFile() {
  if (FileName_.empty()) throw EIniFileException("Ini-файл без имени нельзя сохранить");
  std::string target = ToSystemPath(FileName_);
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // Replace the file a link points to, not the link.
  if (char* real = ::realpath(target.c_str(), nullptr)) {
    // For a missing file realpath gives null and the path stays as it was.
    target = real;
    ::free(real);
  }
  // The temporary file lies beside the target because rename cannot cross file systems.
  const std::string temp = target + ".~" + std::to_string(::getpid()) + "_" +
                           std::to_string(TempCounter.fetch_add(1));
  // O_EXCL refuses a name that already exists, so no other file is overwritten.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) RaiseFileError("Не удалось записать файл", FileName_, errno);

  // Keeps the first failure; the later steps are then skipped, except close.
  int error = 0;
  struct stat st{};
  // The new file takes over the old one's permission bits; a file that did not exist keeps what
  // open gave it.
  if (exists) ::fchmod(fd, old.st_mode & 07777);
  const std::string text = Document_->Text();
  size_t done = 0;
  while (error == 0 && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno != EINTR) error = errno;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  // Flushed before the rename, so that after a crash the name does not lead to data that never
  // reached the disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Taken after the last write. The rename keeps inode, size and modification time, so this stamp
  // matches a later CurrentStamp.
  if (error == 0 && ::fstat(fd, &st) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    RaiseFileError("Не удалось записать файл", FileName_, error);
  }
  // Counted after the rename, so an object that sees the new count also finds the new file.
  SaveGeneration.fetch_add(1);
  return {true, st.st_dev, st.st_ino, st.st_size, ModifiedNs(st)};
}

// --- TMemIniFile --------------------------------------------------------------------------

TMemIniFile::TMemIniFile(std::string fileName) : TCustomIniFile(std::move(fileName)) {
  // The returned stamp is dropped: this class does not look for later changes made to the file by
  // others.
  if (!FileName().empty()) LoadFromFile();
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::SetText(std::string_view text) {
  Document().Parse(text);
}

std::string TMemIniFile::GetText() {
  return Document().Text();
}

void TMemIniFile::UpdateFile() {
  // Shares the lock with TIniFile saves. The file is not read again first, so changes made to it
  // since loading are replaced by the document.
  std::lock_guard<std::mutex> lock(WriteLock());
  SaveToFile();
}

// --- TIniFile -----------------------------------------------------------------------------

TIniFile::TIniFile(std::string fileName) : TCustomIniFile(std::move(fileName)) {}

TIniFile::~TIniFile() = default;

void TIniFile::Refresh() {
  // Taken before the load: a save by another object during the reading then leaves Generation_
  // behind and forces a new read. Taken afterwards, it would hide that save.
  const uint64_t generation = SaveGeneration.load();
  if (!Loaded_ || generation != Generation_ || CurrentStamp() != Stamp_) {
    // Cleared first, so that after a failed load the next call tries again.
    Loaded_ = false;
    Stamp_ = LoadFromFile();
    Generation_ = generation;
    Loaded_ = true;
  }
}

void TIniFile::BeforeRead() {
  Refresh();
}

void TIniFile::BeginChange() {
  // Held from here until EndChange, so no other object of this process can save between this
  // reload and our own save.
  WriteLock().lock();
  try {
    Refresh();
  } catch (...) {
    WriteLock().unlock();
    throw;
  }
}

void TIniFile::EndChange(bool changed) {
  // Adopts the mutex that BeginChange locked on this thread and releases it on return or throw.
  std::unique_lock<std::mutex> lock(WriteLock(), std::adopt_lock);
  if (!changed) return;
  try {
    Stamp_ = SaveToFile();
    Generation_ = SaveGeneration.load();  // saves are serialised: this one is the last
  } catch (...) {
    Loaded_ = false;  // the document no longer matches the file: read it again next time
    throw;
  }
}

}  // namespace kr::plat
