/*
 * Keeps strings with their object pointers in one vector and compares them through collation keys
 * that are made on first use and cached in the item. Find is the centre: adding to a sorted list
 * asks it for the place, and IndexOf for the match. The text, delimited and file forms are all
 * read by clearing the list and adding item by item, so sorting and the duplicate rule apply to
 * loaded data too. Whatever changes an item's text or the case rule must drop the cached key.
 */
#include "platform/string_list.h"

#include <algorithm>

#include "platform/collation.h"
#include "platform/file.h"

namespace kr::plat {

EStringListError::~EStringListError() = default;
TStringList::~TStringList() = default;

namespace {

constexpr const char* SListIndexError = "List index out of bounds (%d)";
constexpr const char* SSortedListError = "Operation not allowed on sorted list";
constexpr const char* SDuplicateString = "String list does not allow duplicates";

// The cast matters where char is signed: 1251 letters from 0x80 up would be negative and so count
// as blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// Puts data in place of the first "%d"; a message without one ignores data, and its callers pass
// 0.
void TStringList::Error(const char* message, int data) {
  std::string text = message;
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(data));
  throw EStringListError(std::move(text));
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) Error(SListIndexError, index);
}

// Fills the mutable cache even from const searches, so threads that search the same list at once
// need a lock around it.
const std::string& TStringList::KeyOf(const Item& item) const {
  if (!item.HasKey) {
    item.Key = CollationKey(item.Text, !FCaseSensitive);
    item.HasKey = true;
  }
  return item.Key;
}

std::string TStringList::KeyOf(std::string_view s) const {
  return CollationKey(s, !FCaseSensitive);
}

// Does not check the index; callers pass one in 0..Count. The new item starts without a key.
void TStringList::InsertItem(int index, std::string_view s, void* object) {
  Item item;
  item.Text.assign(s);
  item.Object = object;
  FItems.insert(FItems.begin() + index, std::move(item));
}

int TStringList::Add(std::string_view s) { return AddObject(s, nullptr); }

int TStringList::AddObject(std::string_view s, void* object) {
  int index = Count();
  // An unsorted list skips Find, so index stays at Count and Duplicates has no effect. In a sorted
  // one Find sets index to the place; with dupAccept an equal string goes in before those already
  // there.
  if (FSorted && Find(s, index)) {
    if (FDuplicates == dupIgnore) return index;
    if (FDuplicates == dupError) Error(SDuplicateString, 0);
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::Insert(int index, std::string_view s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, std::string_view s, void* object) {
  if (FSorted) Error(SSortedListError, 0);
  // Count itself is allowed here and appends, unlike in CheckIndex.
  if (index < 0 || index > Count()) Error(SListIndexError, index);
  InsertItem(index, s, object);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
}

void TStringList::Clear() { FItems.clear(); }

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return FItems[static_cast<size_t>(index)].Text;
}

void TStringList::SetStrings(int index, std::string_view s) {
  if (FSorted) Error(SSortedListError, 0);
  CheckIndex(index);
  Item& item = FItems[static_cast<size_t>(index)];
  item.Text.assign(s);
  // The cached key belongs to the old text; if kept, searches would still find the item under its
  // former string.
  item.HasKey = false;
}

void* TStringList::Objects(int index) const {
  CheckIndex(index);
  return FItems[static_cast<size_t>(index)].Object;
}

void TStringList::SetObjects(int index, void* object) {
  CheckIndex(index);
  FItems[static_cast<size_t>(index)].Object = object;
}

int TStringList::IndexOf(std::string_view s) const {
  int index = -1;
  return Find(s, index) ? index : -1;
}

// Sets index on a miss too, so callers must go by the result. In a sorted list of "a", "c", "e",
// looking for "d" gives false and index 2; an unsorted list gives Count.
bool TStringList::Find(std::string_view s, int& index) const {
  const std::string key = KeyOf(s);
  if (!FSorted) {
    for (size_t i = 0; i < FItems.size(); ++i) {
      if (KeyOf(FItems[i]) == key) {
        index = static_cast<int>(i);
        return true;
      }
    }
    index = Count();
    return false;
  }
  // The binary search is right only while the items stand in the order of these same keys, which
  // is why Insert and SetStrings refuse a sorted list.
  const auto it = std::lower_bound(FItems.begin(), FItems.end(), key,
                                   [this](const Item& item, const std::string& k) {
                                     return KeyOf(item) < k;
                                   });
  index = static_cast<int>(it - FItems.begin());
  return it != FItems.end() && KeyOf(*it) == key;
}

void TStringList::SetSorted(bool sorted) {
  // Sorting comes before the flag is set, since Find relies on the order as soon as FSorted is
  // true. Equal strings already in the list stay, whatever Duplicates says.
  if (sorted && !FSorted) Sort();
  FSorted = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == FCaseSensitive) return;
  FCaseSensitive = caseSensitive;
  // Keys made under the old case rule must go before the sort, which would otherwise order by
  // them.
  for (Item& item : FItems) item.HasKey = false;
  if (FSorted) Sort();
}

// Leaves FSorted alone: after a bare Sort, Add appends at the end again.
void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(), [this](const Item& a, const Item& b) {
    return KeyOf(a) < KeyOf(b);
  });
}

std::string TStringList::Names(int index) const {
  const std::string& s = Strings(index);
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& s = Strings(index);
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

// Searches linearly even in a sorted list, and makes a fresh key for each name, because cached
// keys and order cover the whole "name=value" string. A string without "=" is passed over, so an
// empty name matches only one such as "=x".
int TStringList::IndexOfName(std::string_view name) const {
  const std::string key = KeyOf(name);
  for (size_t i = 0; i < FItems.size(); ++i) {
    const std::string& s = FItems[i].Text;
    const size_t eq = s.find('=');
    if (eq != std::string::npos && KeyOf(std::string_view(s).substr(0, eq)) == key) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  std::string line(name);
  line += '=';
  line += value;
  if (value.empty()) {
    if (index >= 0) Delete(index);
  } else if (index < 0) {
    Add(line);
  } else if (FSorted) {
    // Keeps the order: the changed string goes to its place.
    Delete(index);
    Add(line);
  } else {
    // Replaces only the text, so the item keeps its index and its object pointer.
    SetStrings(index, line);
  }
}

std::string TStringList::Text() const {
  std::string text;
  for (const Item& item : FItems) {
    text += item.Text;
    text += "\r\n";
  }
  return text;
}

// Clears first, so text must not point into the list's own strings. "a\n\nb" gives "a", "" and
// "b".
void TStringList::SetText(std::string_view text) {
  Clear();
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      Add(text.substr(i));
      break;
    }
    Add(text.substr(i, end - i));
    i = end;
    // Steps over CR and then LF, so that the pair counts as one break and not as two with an empty
    // line between.
    if (text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
}

std::string TStringList::DelimitedText() const { return JoinDelimited(FDelimiter, FQuoteChar); }

void TStringList::SetDelimitedText(std::string_view text) {
  SplitDelimited(text, FDelimiter, FQuoteChar);
}

std::string TStringList::CommaText() const { return JoinDelimited(',', '"'); }

void TStringList::SetCommaText(std::string_view text) { SplitDelimited(text, ',', '"'); }

std::string TStringList::JoinDelimited(char delimiter, char quoteChar) const {
  // Without this, a list of one empty string would give the same empty text as an empty list.
  if (FItems.size() == 1 && FItems[0].Text.empty()) return std::string(2, quoteChar);
  std::string result;
  for (size_t i = 0; i < FItems.size(); ++i) {
    const std::string& s = FItems[i].Text;
    if (i > 0) result += delimiter;
    // An item a "b" holds a blank and quotes, so it is written as "a ""b""". An empty item among
    // several is not quoted: "a" and "" give a, with the comma last.
    const bool quote = std::any_of(s.begin(), s.end(), [&](char c) {
      return IsBlankOrControl(c) || c == quoteChar || c == delimiter;
    });
    if (!quote) {
      result += s;
      continue;
    }
    result += quoteChar;
    for (char c : s) {
      if (c == quoteChar) result += quoteChar;
      result += c;
    }
    result += quoteChar;
  }
  return result;
}

// With comma and double quote, the text a, "b ""c""", gives three items: a, then b "c", then an
// empty one for the last comma. A quote character opens a quoted item only at its start; later in
// an unquoted item it is an ordinary character. A quoted item that is never closed runs to the end
// of the text.
void TStringList::SplitDelimited(std::string_view text, char delimiter, char quoteChar) {
  Clear();
  size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < text.size() && IsBlankOrControl(text[i])) ++i;
  };
  skipBlanks();
  while (i < text.size()) {
    std::string item;
    if (text[i] == quoteChar) {
      ++i;
      while (i < text.size()) {
        if (text[i] == quoteChar) {
          if (i + 1 < text.size() && text[i + 1] == quoteChar) {
            item += quoteChar;
            i += 2;
            continue;
          }
          ++i;  // the closing quote
          break;
        }
        item += text[i++];
      }
    } else {
      // The run is empty only when it starts at a delimiter, as between the commas of a,,b. That
      // adds an empty item, and the delimiter is stepped over below, so the loop always moves on.
      const size_t start = i;
      while (i < text.size() && !IsBlankOrControl(text[i]) && text[i] != delimiter) ++i;
      item.assign(text.substr(start, i - start));
    }
    Add(item);
    skipBlanks();
    if (i < text.size() && text[i] == delimiter) {
      if (i + 1 == text.size()) Add("");  // a delimiter at the very end: one more empty item
      ++i;
      skipBlanks();
    }
  }
}

void TStringList::LoadFromFile(std::string_view fileName) {
  TFile file(fileName, fmOpenRead | fmShareDenyWrite);
  std::string bytes;
  bytes.resize(static_cast<size_t>(file.Size()));
  int64_t done = 0;
  // One Read may return less than asked, so reading goes on until the size taken at the start is
  // reached.
  while (done < static_cast<int64_t>(bytes.size())) {
    const int64_t n = file.Read(bytes.data() + done, static_cast<int64_t>(bytes.size()) - done);
    if (n <= 0) break;  // the file shrank meanwhile
    done += n;
  }
  // Cuts off the zero bytes that resize put where nothing was read.
  bytes.resize(static_cast<size_t>(done));
  // The list is replaced only here, so an error in opening or reading leaves it as it was.
  SetText(bytes);
}

void TStringList::SaveToFile(std::string_view fileName) const {
  // Built before fmCreate makes the file anew, so a failure to build the text leaves an existing
  // file untouched.
  const std::string text = Text();
  TFile file(fileName, fmCreate);
  file.Write(text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace kr::plat
