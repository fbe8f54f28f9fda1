// Every picture the program's code asks for by name has a picture: the engine's sources are read
// at test time and each image address written in them (a literal handed to a parameter, member or
// constant named for an image or icon, returned by a function named so, or a row of a table whose
// type has such a member) is opened in the store it names, "sys" by default, with the frame it
// asks for. Also: the icons the build takes from the icon theme are pictures with alpha, and the
// scan itself finds the addresses of a small fixture and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/registry/registry.h"
#include "support/build_paths.h"
#include "support/sys_log_test.h"
#include "ui/images/image.h"
#include "ui/images/image_stores.h"
#include "ui/images/kr_bitmap.h"
#include "ui/images/registry_stores_fixture.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

// --- Reading the sources -------------------------------------------------------------------------

enum class TKind { Ident, Text, Punct };
struct TToken {
  TKind Kind;
  std::string Value;
  int Line;
  bool Is(std::string_view punct) const { return Kind == TKind::Punct && Value == punct; }
};

// The tokens of a C++ source that matter here: names, string literals (escapes undone for "\\"
// and "\""), and punctuation; comments, preprocessor lines, numbers and characters are dropped.
std::vector<TToken> Tokenize(const std::string& text) {
  std::vector<TToken> tokens;
  const std::size_t n = text.size();
  int line = 1;
  bool lineStart = true;
  std::size_t i = 0;
  auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      lineStart = true;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#' && lineStart) {  // a preprocessor line, with its continuations
      while (i < n && text[i] != '\n') i += text[i] == '\\' && i + 1 < n ? 2 : 1;
      continue;
    }
    lineStart = false;
    if (text.compare(i, 2, "//") == 0) {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? n : end + 2;
      line += static_cast<int>(std::count(text.begin() + i, text.begin() + stop, '\n'));
      i = stop;
      continue;
    }
    if (c == 'R' && i + 1 < n && text[i + 1] == '"') {  // a raw literal
      const std::size_t open = text.find('(', i);
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open);
      const std::size_t stop = end == std::string::npos ? n : end + close.size();
      tokens.push_back({TKind::Text, text.substr(open + 1, end - open - 1), line});
      line += static_cast<int>(std::count(text.begin() + i, text.begin() + stop, '\n'));
      i = stop;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::string value;
      std::size_t j = i + 1;
      while (j < n && text[j] != c) {
        if (text[j] == '\\' && j + 1 < n) {
          value += text[j + 1] == '\\' || text[j + 1] == '"' ? std::string(1, text[j + 1])
                                                               : text.substr(j, 2);
          j += 2;
        } else {
          value += text[j++];
        }
      }
      if (c == '"') tokens.push_back({TKind::Text, value, line});
      i = j + 1;
      continue;
    }
    if (isName(c)) {
      std::size_t j = i;
      while (j < n && (isName(text[j]) || (std::isdigit(static_cast<unsigned char>(c)) &&
                                           (text[j] == '.' || text[j] == '\'')))) {
        ++j;
      }
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        tokens.push_back({TKind::Ident, text.substr(i, j - i), line});
      }
      i = j;
      continue;
    }
    if (text.compare(i, 2, "::") == 0 || text.compare(i, 2, "->") == 0) {
      tokens.push_back({TKind::Punct, text.substr(i, 2), line});
      i += 2;
      continue;
    }
    tokens.push_back({TKind::Punct, std::string(1, c), line});
    ++i;
  }
  return tokens;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A name that holds an image or icon (a parameter, a member, a function that answers one).
bool TalksOfPictures(std::string_view name) {
  const std::string lower = Lower(name);
  for (const char* word : {"image", "icon", "picture", "glyph"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// A constant or variable that is a picture's name: its name ends so ("kGridCopyImage",
// "ImageAddr", "IconKey", "kStatusImages").
bool NamesAPicture(std::string_view name) {
  const std::string lower = Lower(name);
  for (const char* end : {"image", "icon", "picture", "glyph", "images", "icons", "pictures",
                          "imagename", "imageaddr", "iconkey", "iconname", "iconaddr"}) {
    const std::string_view e(end);
    if (lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) {
      return true;
    }
  }
  return false;
}

// Constants whose names say "image" or "icon" but that hold no picture's name.
const std::set<std::string> kNotPictures = {
    "kKeyIcon",  // the name of a registry value
};

// The non-empty parts of an address between its ":"s, in order; `onPart` answers false to stop,
// and the answer is then false.
template <class TOnPart>
bool ForEachAddressPart(std::string_view text, TOnPart onPart) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(':', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    start = end + 1;
    if (!part.empty() && !onPart(part)) return false;
  }
  return true;
}

// An image address as the code writes it: parts between ":" (a part may be empty), each a name
// with an optional store prefix ("res>ok"), the whole with an optional "#" and a frame number.
bool IsImageAddress(std::string_view text) {
  const std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    const std::string_view frame = text.substr(hash + 1);
    if (frame.empty() || !std::all_of(frame.begin(), frame.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    text = text.substr(0, hash);
  }
  bool any = false;
  const bool wellFormed = ForEachAddressPart(text, [&any](std::string_view part) {
    if (const std::size_t mark = part.find('>'); mark != std::string_view::npos) {
      const std::string_view store = part.substr(0, mark);
      if (store.empty() || !std::all_of(store.begin(), store.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
        return false;
      }
      part = part.substr(mark + 1);
    }
    if (part.empty() || !std::isalpha(static_cast<unsigned char>(part[0]))) return false;
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != ' ' && c != '\\') {
        return false;
      }
    }
    // A 32-digit hexadecimal name is an identity, never a picture.
    if (part.size() == 32 && std::all_of(part.begin(), part.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      return false;
    }
    any = true;
    return true;
  });
  return wellFormed && any;
}

// The tokens between a bracket and its partner, split at the commas of the top level.
struct TGroup {
  std::vector<std::vector<const TToken*>> Items;
  std::size_t End = 0;  // the index after the closing bracket
};
TGroup SplitGroup(const std::vector<TToken>& tokens, std::size_t open) {
  TGroup group;
  int depth = 0;
  group.Items.emplace_back();
  for (std::size_t j = open; j < tokens.size(); ++j) {
    const TToken& t = tokens[j];
    const bool opens = t.Is("(") || t.Is("[") || t.Is("{");
    const bool closes = t.Is(")") || t.Is("]") || t.Is("}");
    if (opens && ++depth == 1) continue;
    if (closes && --depth == 0) {
      group.End = j + 1;
      break;
    }
    if (depth == 1 && t.Is(",")) {
      group.Items.emplace_back();
      continue;
    }
    group.Items.back().push_back(&t);
  }
  if (group.Items.size() == 1 && group.Items[0].empty()) group.Items.clear();
  return group;
}

// The literals of an expression outside its inner brackets ("a ? "x" : "y"" gives both).
std::vector<std::string> TopLiterals(const std::vector<const TToken*>& item) {
  std::vector<std::string> literals;
  int depth = 0;
  for (const TToken* t : item) {
    if (t->Is("(") || t->Is("[") || t->Is("{")) ++depth;
    if (t->Is(")") || t->Is("]") || t->Is("}")) --depth;
    if (depth == 0 && t->Kind == TKind::Text) literals.push_back(t->Value);
  }
  return literals;
}

struct TFound {
  std::string File;
  int Line;
};
using TAddresses = std::map<std::string, TFound>;  // address, where it was first seen

struct TSource {
  std::string File;
  std::vector<TToken> Tokens;
};

// The parameters named for pictures of every function declared in the sources: by function
// name, the argument counts it takes and the places of such parameters.
struct TDecl {
  std::size_t MinArgs, MaxArgs;
  std::set<std::size_t> Places;
};

class TAddressScan {
 public:
  explicit TAddressScan(std::vector<TSource> sources) : FSources(std::move(sources)) {
    for (const TSource& source : FSources) CollectDeclarations(source.Tokens);
    for (const TSource& source : FSources) Scan(source);
  }
  const TAddresses& Addresses() const { return FAddresses; }

 private:
  void Add(const std::string& literal, const TSource& source, int line) {
    if (IsImageAddress(literal)) FAddresses.emplace(literal, TFound{source.File, line});
  }

  void CollectDeclarations(const std::vector<TToken>& tokens) {
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      const TToken& t = tokens[i];
      // A statement's brackets declare no function ("if (const std::string image = ...)").
      static const std::set<std::string> kStatements = {"if", "while", "for", "switch", "catch",
                                                        "return", "sizeof", "decltype"};
      if (t.Kind == TKind::Ident && tokens[i + 1].Is("(") && !kStatements.count(t.Value)) {
        const TGroup args = SplitGroup(tokens, i + 1);
        TDecl decl{0, args.Items.size(), {}};
        for (std::size_t k = 0; k < args.Items.size(); ++k) {
          const auto& item = args.Items[k];
          auto assign = std::find_if(item.begin(), item.end(), [](const TToken* x) { return x->Is("="); });
          if (assign == item.end()) decl.MinArgs = k + 1;
          std::vector<const TToken*> core(item.begin(), assign);
          if (core.size() < 2 || core.back()->Kind != TKind::Ident) continue;
          const bool text = std::any_of(core.begin(), core.end(), [](const TToken* x) {
            return x->Kind == TKind::Ident && (x->Value == "string" || x->Value == "string_view" || x->Value == "char");
          });
          if (text && TalksOfPictures(core.back()->Value)) decl.Places.insert(k);
        }
        if (!decl.Places.empty()) FDecls[t.Value].push_back(decl);
      }
      // A structure's members: the places of those named for pictures.
      if (t.Kind == TKind::Ident && (t.Value == "struct" || t.Value == "class") && i + 2 < tokens.size() &&
          tokens[i + 1].Kind == TKind::Ident && tokens[i + 2].Is("{")) {
        CollectMembers(tokens, i + 1);
      }
    }
  }

  void CollectMembers(const std::vector<TToken>& tokens, std::size_t nameAt) {
    std::vector<std::pair<std::string, bool>> fields;  // name, holds text
    std::vector<const TToken*> member;
    int depth = 0;
    for (std::size_t j = nameAt + 1; j < tokens.size(); ++j) {
      const TToken& t = tokens[j];
      if (t.Is("{") || t.Is("(")) ++depth;
      if (t.Is("}") || t.Is(")")) {
        if (--depth == 0) break;
        // The end of a function's body written in the structure: no member.
        if (depth == 1 && t.Is("}") &&
            std::any_of(member.begin(), member.end(), [](const TToken* x) { return x->Is("("); })) {
          member.clear();
          continue;
        }
      }
      if (depth == 1 && t.Is(";")) {
        auto stop = std::find_if(member.begin(), member.end(),
                                 [](const TToken* x) { return x->Is("=") || x->Is("{") || x->Is("("); });
        const bool function = std::any_of(member.begin(), member.end(), [](const TToken* x) { return x->Is("("); }) &&
                              !std::any_of(member.begin(), stop, [](const TToken* x) { return x->Is("="); });
        static const std::set<std::string> kNotMembers = {"using",  "static", "friend", "enum",
                                                          "struct", "class",  "typedef"};
        const bool skip = member.empty() || member[0]->Kind != TKind::Ident ||
                          kNotMembers.count(member[0]->Value) > 0;
        if (!skip && !function) {
          std::vector<const TToken*> core(member.begin(), stop);
          const bool text = std::any_of(core.begin(), core.end(), [](const TToken* x) {
            return x->Kind == TKind::Ident && (x->Value == "string" || x->Value == "string_view" || x->Value == "char");
          });
          for (std::size_t k = 0; k < core.size(); ++k) {
            if (core[k]->Kind == TKind::Ident && (k + 1 == core.size() || core[k + 1]->Is(","))) {
              fields.emplace_back(core[k]->Value, text);
            }
          }
        }
        member.clear();
        continue;
      }
      if (j > nameAt + 1) member.push_back(&t);
    }
    std::set<std::size_t> places;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (fields[k].second && TalksOfPictures(fields[k].first)) places.insert(k);
    }
    if (!places.empty()) FTables[tokens[nameAt].Value] = places;
  }

  void Scan(const TSource& source) {
    const std::vector<TToken>& tokens = source.Tokens;
    std::vector<std::string> functions;  // the function each open brace is in ("" outside)
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const TToken& t = tokens[i];
      if (t.Is("{")) {
        functions.push_back(functions.empty() ? std::string() : functions.back());
        if (std::string name = FunctionBefore(tokens, i); !name.empty()) functions.back() = name;
        continue;
      }
      if (t.Is("}")) {
        if (!functions.empty()) functions.pop_back();
        continue;
      }
      if (t.Kind != TKind::Ident) continue;
      if (i + 1 < tokens.size() && tokens[i + 1].Is("(")) {
        const TGroup args = SplitGroup(tokens, i + 1);
        // A parameter named for a picture.
        if (auto decls = FDecls.find(t.Value); decls != FDecls.end()) {
          for (const TDecl& decl : decls->second) {
            if (args.Items.size() < decl.MinArgs || args.Items.size() > decl.MaxArgs) continue;
            for (std::size_t place : decl.Places) {
              if (place >= args.Items.size()) continue;
              for (const std::string& s : TopLiterals(args.Items[place])) Add(s, source, t.Line);
            }
          }
        }
        // A routine that takes a picture's name first: "SetImageAddr", "ImageOf", "IconOr".
        if ((NamesAPicture(t.Value) || t.Value.rfind("Image", 0) == 0 || t.Value.rfind("Icon", 0) == 0) &&
            !args.Items.empty()) {
          for (const std::string& s : TopLiterals(args.Items[0])) Add(s, source, t.Line);
        }
      }
      // A constant, variable or member named for a picture, given its value.
      if (NamesAPicture(t.Value) && !kNotPictures.count(t.Value) && i + 1 < tokens.size()) {
        std::size_t j = i + 1;
        if (tokens[j].Is("[")) j = SplitGroup(tokens, j).End;
        if (j < tokens.size() && tokens[j].Is("=")) ++j;
        if (j < tokens.size() && tokens[j].Is("{")) {
          for (const auto& item : SplitGroup(tokens, j).Items) {
            for (const std::string& s : TopLiterals(item)) Add(s, source, t.Line);
          }
        } else if (j > i + 1 && tokens[j - 1].Is("=")) {
          for (const std::string& s : TopLiterals(Expression(tokens, j))) Add(s, source, t.Line);
        }
      }
      // What a function named for a picture answers.
      if (t.Value == "return" && !functions.empty() && TalksOfPictures(functions.back())) {
        for (const std::string& s : TopLiterals(Expression(tokens, i + 1))) Add(s, source, t.Line);
      }
      // The rows of a table of a structure with a member named for a picture.
      if (auto table = FTables.find(t.Value); table != FTables.end()) {
        std::size_t j = i + 1;
        while (j < tokens.size() && !tokens[j].Is(";") && !tokens[j].Is("{") && !tokens[j].Is("(")) ++j;
        if (j < tokens.size() && tokens[j].Is("{") && tokens[j - 1].Is("=")) {
          for (const auto& row : SplitGroup(tokens, j).Items) {
            if (row.empty() || !row[0]->Is("{")) continue;
            std::vector<TToken> copy;
            for (const TToken* x : row) copy.push_back(*x);
            const TGroup fields = SplitGroup(copy, 0);
            for (std::size_t place : table->second) {
              if (place < fields.Items.size()) {
                for (const std::string& s : TopLiterals(fields.Items[place])) Add(s, source, row[0]->Line);
              }
            }
          }
        }
      }
    }
  }

  // The tokens from the index up to the ";" or "," that ends the expression.
  static std::vector<const TToken*> Expression(const std::vector<TToken>& tokens, std::size_t from) {
    std::vector<const TToken*> item;
    int depth = 0;
    for (std::size_t j = from; j < tokens.size(); ++j) {
      const TToken& t = tokens[j];
      if (t.Is("(") || t.Is("[") || t.Is("{")) ++depth;
      if (t.Is(")") || t.Is("]") || t.Is("}")) {
        if (--depth < 0) break;
      }
      if (depth == 0 && (t.Is(";") || t.Is(","))) break;
      item.push_back(&t);
    }
    return item;
  }

  // The name of the function whose body the brace at the index opens; empty for other braces.
  static std::string FunctionBefore(const std::vector<TToken>& tokens, std::size_t brace) {
    static const std::set<std::string> kQualifiers = {"const", "override", "noexcept", "final"};
    static const std::set<std::string> kStatements = {"if", "for", "while", "switch", "catch"};
    std::size_t k = brace;
    while (k > 0 && tokens[k - 1].Kind == TKind::Ident && kQualifiers.count(tokens[k - 1].Value)) {
      --k;
    }
    if (k == 0 || !tokens[k - 1].Is(")")) return {};
    int depth = 0;
    for (std::size_t j = k; j-- > 0;) {
      if (tokens[j].Is(")")) ++depth;
      if (tokens[j].Is("(") && --depth == 0) {
        if (j == 0 || tokens[j - 1].Kind != TKind::Ident) return {};
        const std::string& name = tokens[j - 1].Value;
        if (kStatements.count(name)) return {};
        return name;
      }
    }
    return {};
  }

  std::vector<TSource> FSources;
  std::map<std::string, std::vector<TDecl>> FDecls;
  std::map<std::string, std::set<std::size_t>> FTables;
  TAddresses FAddresses;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The engine's sources: the folders of the repository that the build makes a library or a
// program of, but for the tests, benchmarks, fuzz targets and developer tools.
std::vector<TSource> EngineSources() {
  std::vector<TSource> sources;
  const fs::path root = test::kSourceRoot;
  for (const fs::directory_entry& folder : fs::directory_iterator(root)) {
    const std::string name = folder.path().filename().string();
    if (!folder.is_directory()) continue;
    if (!fs::exists(folder.path() / "deps.cmake") && !fs::exists(folder.path() / "CMakeLists.txt")) continue;
    if (name == "tests" || name == "bench" || name == "fuzz" || name == "tools") continue;
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(folder.path())) {
      const std::string ext = file.path().extension().string();
      if (!file.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      sources.push_back({fs::relative(file.path(), root).string(), Tokenize(ReadText(file.path()))});
    }
  }
  return sources;
}

// --- Opening the pictures ----------------------------------------------------------------------

class SystemPicturesTest : public test::RegistryStoresTest {
 protected:
  static TImageCustomStore& Sys() { return *Man().GetStore(2); }

  // What is wrong with the address: empty when every part opens and the frame is there.
  static std::string Problem(const std::string& address) {
    std::string_view text = address;
    std::int32_t frame = 0;
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
      frame = std::stoi(std::string(text.substr(hash + 1)));
      text = text.substr(0, hash);
    }
    static const std::unique_ptr<TImageCustomStore> res = CreateResImageStore();
    std::string problems;
    bool first = true;
    ForEachAddressPart(text, [&](std::string_view part) {
      TImageCustomStore* store = &Sys();
      if (const std::size_t mark = part.find('>'); mark != std::string_view::npos) {
        const std::string_view prefix = part.substr(0, mark);
        store = prefix == "res" ? res.get() : prefix == "sys" ? &Sys() : nullptr;
        if (!store) {
          problems += " no store \"" + std::string(prefix) + "\";";
          return true;
        }
        part = part.substr(mark + 1);
      }
      TCellHolder cell = store->FindImage(part);
      if (!cell) {
        problems += " no picture \"" + std::string(part) + "\";";
      } else if (first) {
        const std::int32_t frames = TKRBitmap::CreateFromCell(cell.get())->FrameCount();
        if (frame >= frames) {
          problems += " \"" + std::string(part) + "\" has " + std::to_string(frames) + " frame(s), frame " +
                      std::to_string(frame) + " is asked for;";
        }
      }
      first = false;
      return true;
    });
    return problems;
  }
};

TEST_F(SystemPicturesTest, EveryPictureTheCodeAsksForHasOne) {
  const TAddressScan scan(EngineSources());
  const TAddresses& found = scan.Addresses();
  // The scan reaches the kinds of places that ask: an action's picture, a constant of a field, a
  // designer action, a tree item, a table row, a layered address and the "res" store.
  for (const char* known : {"fileopen", "execution", "ds", "configure", "res>ctl_close",
                            "accessuser:::::password", "attr_store_mode#2", "object"}) {
    EXPECT_TRUE(found.count(known)) << known << " was not found by the scan";
  }
  EXPECT_GT(found.size(), 150u);
  std::string missing;
  for (const auto& [address, where] : found) {
    const std::string problem = Problem(address);
    if (!problem.empty()) {
      missing += "\n  \"" + address + "\" (" + where.File + ":" + std::to_string(where.Line) + "):" + problem;
    }
  }
  EXPECT_EQ(missing, "") << "pictures asked for that have none (draw one in tools/make_res_images "
                            "or name an icon in ui/images/system_pictures.txt):";
}

// The table's icons come from the theme as PNG files; each opens as a picture of the theme's
// size with alpha, the same cell each time, found in any letter case.
TEST_F(SystemPicturesTest, TheTablesPicturesOpenAsPicturesWithAlpha) {
  const std::string table = ReadText(fs::path(test::kSourceRoot) / "ui/images/system_pictures.txt");
  std::istringstream lines(table);
  std::string line;
  int rows = 0;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string name, source;
    if (!(fields >> name >> source)) continue;
    ++rows;
    SCOPED_TRACE(name + " " + source);
    TCellHolder cell = Sys().FindImage(name);
    ASSERT_NE(cell, nullptr);
    std::unique_ptr<TKRBitmap> bitmap = TKRBitmap::CreateFromCell(cell.get());
    if (source[0] != '=') {
      EXPECT_EQ(bitmap->Width(), 32);
      EXPECT_EQ(bitmap->Height(), 32);
      EXPECT_EQ(bitmap->FrameCount(), 1);
      EXPECT_TRUE(bitmap->HasAlpha());
    }
    EXPECT_GT(bitmap->Width(), 0);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(SameCell(Sys().FindImage(upper).get(), cell.get()));
  }
  EXPECT_GT(rows, 50);
}

// The scan over a small source: what each kind of place gives, and what it must not take.
TEST(SystemPictureScan, FindsTheAddressesOfEachKindOfPlaceAndNothingElse) {
  const std::string fixture = R"CODE(
    #include "ui/images/image.h"
    struct TRow { const char* Caption; const char* Image; int Tag; };
    constexpr TRow kRows[] = {{"Открыть", "row_image", 1}, {"uid_like", "row_second", 2}};
    void AddButton(const std::string& caption, const std::string& imageAddr, int tag = 0);
    void Other(const std::string& caption, const std::string& name);
    inline constexpr const char* kCopyImage = "const_image";
    inline constexpr const char* kCopyCaption = "not_a_picture";
    inline constexpr const char* kKeyIcon = "Icon";
    constexpr const char* kStatusImages[] = {"status1", "status2"};
    std::string ClassImageName() const { return ready ? "returned1" : "returned2"; }
    std::string Caption() const { return "caption_text"; }
    void Build() {
      AddButton("Caption", "param_image");
      AddButton("caption_ascii", "layer1:::::res>layer2#1", 3);
      Other("other_caption", "other_name");
      SetImageAddr("setter_image");
      // AddButton("x", "commented_out");
      image = cond ? "ternary1" : "ternary2";
      AddButton("x", "Текст");
      AddButton("x", "177D6C41E6184912BDA5D98AED3815D4");
    }
  )CODE";
  const TAddressScan scan({{"fixture.cpp", Tokenize(fixture)}});
  std::vector<std::string> got;
  for (const auto& [address, where] : scan.Addresses()) got.push_back(address);
  const std::vector<std::string> want = {"const_image",  "layer1:::::res>layer2#1", "param_image",
                                         "returned1",    "returned2",               "row_image",
                                         "row_second",   "setter_image",            "status1",
                                         "status2",      "ternary1",                "ternary2"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(scan.Addresses().at("param_image").Line, 14);
}

// Addresses as the scan reads them.
TEST(SystemPictureScan, ImageAddressForm) {
  const struct {
    const char* Text;
    bool Address;
  } kCases[] = {
      {"fileopen", true},          {"types\\NUMBERS 41", true}, {"form::::res>ok", true},
      {"attr_store_mode#2", true}, {":::image::image", true},   {"", false},
      {"::", false},               {"a#", false},               {"a#x", false},
      {"RES>ok", false},           {"1abc", false},             {"Открыть", false},
      {"*.png", false},            {"%s", false},               {"ABCDEF0123456789ABCDEF0123456789", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsImageAddress(c.Text), c.Address) << c.Text;
}

}  // namespace
}  // namespace kr
