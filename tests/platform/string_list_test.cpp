/*
 * Checks TStringList as a list of texts with attached pointers, as a sorted list, as name=value
 * pairs and as text cut at line ends or delimiters. Items and ListOf convert between lists and
 * plain values, so whole contents are compared at once. Sorting changes how other calls behave:
 * Add finds the place itself and obeys the duplicates setting, while Insert and SetStrings raise.
 * Text and CommaText write one normal form, so the result can differ from the text that was read.
 */
#include "platform/string_list.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/file.h"
#include "support/text_print.h"

namespace kr::plat {
namespace {

std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
  return items;
}

TStringList ListOf(std::initializer_list<const char*> items) {
  TStringList list;
  for (const char* s : items) list.Add(s);
  return list;
}

TEST(StringList, AddInsertDeleteAndObjects) {
  TStringList list;
  int a = 1, b = 2;
  EXPECT_EQ(0, list.Add("b"));
  EXPECT_EQ(1, list.AddObject("c", &b));
  list.InsertObject(0, "a", &a);
  // An index equal to Count is allowed and appends; the 5 tried further down is beyond it.
  list.Insert(3, "d");
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), Items(list));
  EXPECT_EQ(&a, list.Objects(0));
  EXPECT_EQ(nullptr, list.Objects(1));
  EXPECT_EQ(&b, list.Objects(2));
  list.Delete(1);
  EXPECT_EQ((std::vector<std::string>{"a", "c", "d"}), Items(list));
  // Deleting "b" moves "c" from 2 to 1, and its object must move with it.
  EXPECT_EQ(&b, list.Objects(1));
  list.SetStrings(2, "e");
  EXPECT_EQ("e", list.Strings(2));

  EXPECT_THROW_MSG(list.Strings(3), EStringListError, "List index out of bounds (3)");
  EXPECT_THROW_MSG(list.Delete(-1), EStringListError, "List index out of bounds (-1)");
  EXPECT_THROW_MSG(list.Insert(5, "x"), EStringListError, "List index out of bounds (5)");
  list.Clear();
  EXPECT_EQ(0, list.Count());
}

TEST(StringList, IndexOfIgnoresCaseUnlessCaseSensitive) {
  TStringList list = ListOf({"Ёлка", "abc", "ABC"});
  EXPECT_EQ(0, list.IndexOf("ёЛКА"));
  EXPECT_EQ(1, list.IndexOf("ABC"));  // the first equal one
  EXPECT_EQ(-1, list.IndexOf("елка"));  // е and ё are different letters
  list.SetCaseSensitive(true);
  EXPECT_EQ(2, list.IndexOf("ABC"));
  EXPECT_EQ(-1, list.IndexOf("ёЛКА"));
}

TEST(StringList, SortedListsKeepTheCollationOrder) {
  TStringList list = ListOf({"яблоко", "Ёж", "арбуз", "Banana", "apple", "ель"});
  // Turning sorting on orders the items already there. Russian letters go before Latin ones, and
  // case does not part the words: "apple" comes before "Banana".
  list.SetSorted(true);
  // ё differs from е only below the letters: "Ёж" goes before "ель".
  EXPECT_EQ((std::vector<std::string>{"арбуз", "Ёж", "ель", "яблоко", "apple", "Banana"}),
            Items(list));

  EXPECT_EQ(2, list.Add("ЕЛЬ"));  // dupIgnore: the index of the one already there
  EXPECT_EQ(6, list.Count());
  int index = -1;
  EXPECT_FALSE(list.Find("банан", index));
  EXPECT_EQ(1, index);  // where it would go
  EXPECT_TRUE(list.Find("BANANA", index));
  EXPECT_EQ(5, index);
  EXPECT_EQ(1, list.Add("банан"));

  list.SetDuplicates(dupError);
  EXPECT_THROW_MSG(list.Add("APPLE"), EStringListError, "String list does not allow duplicates");
  list.SetDuplicates(dupAccept);
  // "банан" went in at 1 and moved "apple" from 4 to 5, so the equal "APPLE" takes 5.
  EXPECT_EQ(5, list.Add("APPLE"));  // before the equal one
  EXPECT_EQ(8, list.Count());

  EXPECT_THROW_MSG(list.Insert(0, "x"), EStringListError, "Operation not allowed on sorted list");
  EXPECT_THROW_MSG(list.SetStrings(0, "x"), EStringListError,
                   "Operation not allowed on sorted list");
}

TEST(StringList, CaseSensitiveSortedOrder) {
  TStringList list = ListOf({"b", "B", "a", "A"});
  list.SetCaseSensitive(true);
  list.SetSorted(true);
  // Case counts only between otherwise equal texts, with the small letter first, so "A" goes
  // before "b".
  EXPECT_EQ((std::vector<std::string>{"a", "A", "b", "B"}), Items(list));
  EXPECT_EQ(2, list.Add("b"));
  EXPECT_EQ(4, list.Count());
  list.SetCaseSensitive(false);  // sorted again; equal texts keep their order
  EXPECT_EQ((std::vector<std::string>{"a", "A", "b", "B"}), Items(list));
  // "a" at 0 now equals "A", and the first of equal items is the one found.
  EXPECT_EQ(0, list.IndexOf("A"));
}

TEST(StringList, NamesAndValues) {
  TStringList list = ListOf({"Key=1", "other", "Ключ=два=2", "=empty"});
  // The name ends at the first "=", and any later one belongs to the value: "Ключ=два=2" has the
  // value "два=2".
  EXPECT_EQ("Key", list.Names(0));
  EXPECT_EQ("", list.Names(1));
  EXPECT_EQ("Ключ", list.Names(2));
  EXPECT_EQ("два=2", list.ValueFromIndex(2));
  EXPECT_EQ("1", list.Values("KEY"));
  EXPECT_EQ("два=2", list.Values("КЛЮЧ"));
  EXPECT_EQ("", list.Values("other"));  // no "=": no name
  EXPECT_EQ(3, list.IndexOfName(""));

  list.SetValues("key", "5");
  // The name is found without regard to case, but the whole item is rewritten, so "Key" becomes
  // "key".
  EXPECT_EQ("key=5", list.Strings(0));
  list.SetValues("new", "x");
  EXPECT_EQ("new=x", list.Strings(4));
  list.SetValues("Ключ", "");
  // An empty value removes the pair, and for a name that is absent it adds nothing.
  EXPECT_EQ((std::vector<std::string>{"key=5", "other", "=empty", "new=x"}), Items(list));
  list.SetValues("absent", "");
  EXPECT_EQ(4, list.Count());

  TStringList sorted = ListOf({"b=1", "a=2"});
  sorted.SetSorted(true);
  // SetStrings raises on a sorted list, yet a value must still be changeable by name and the order
  // must hold.
  sorted.SetValues("b", "0");
  EXPECT_EQ((std::vector<std::string>{"a=2", "b=0"}), Items(sorted));
}

TEST(StringList, Text) {
  // \r\n, \n and \r each end one line, so "\n\r" counts as two ends. A final line end opens no
  // further item, and Text puts \r\n after each item, so "a" comes back longer than it was.
  struct Case {
    const char* text;
    std::vector<std::string> items;
    const char* back;
  } cases[] = {
      {"", {}, ""},
      {"a", {"a"}, "a\r\n"},
      {"a\r\n", {"a"}, "a\r\n"},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}, "a\r\nb\r\nc\r\nd\r\n"},
      {"\r\n", {""}, "\r\n"},
      {"a\r\rb\n\n", {"a", "", "b", ""}, "a\r\n\r\nb\r\n\r\n"},
      {"a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(c.items, Items(list)) << c.text;
    EXPECT_EQ(c.back, list.Text());
  }
}

TEST(StringList, DelimitedAndCommaText) {
  // Inside quotes a doubled quote stands for one, and a missing closing quote is accepted. On
  // writing, only items that need quotes get them; a single empty item is written as two quotes,
  // or it would read back as an empty list.
  struct Case {
    const char* text;
    std::vector<std::string> items;
    const char* back;
  } cases[] = {
      {"", {}, ""},
      {"a,b,c", {"a", "b", "c"}, "a,b,c"},
      {"a b", {"a", "b"}, "a,b"},  // blanks separate too
      {" a , b ", {"a", "b"}, "a,b"},
      {"a,,b", {"a", "", "b"}, "a,,b"},
      {"a,", {"a", ""}, "a,"},
      {"\"x y\",\"q\"\"r\"", {"x y", "q\"r"}, "\"x y\",\"q\"\"r\""},
      {"\"unclosed", {"unclosed"}, "unclosed"},
      {"\"\"", {""}, "\"\""},
      {"Привет,мир", {"Привет", "мир"}, "Привет,мир"},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(c.items, Items(list)) << c.text;
    EXPECT_TEXT_EQ(c.back, list.CommaText());
  }

  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  list.SetDelimitedText("a;'b;c';d,e");
  EXPECT_EQ((std::vector<std::string>{"a", "b;c", "d,e"}), Items(list));
  EXPECT_EQ("a;'b;c';d,e", list.DelimitedText());
  // CommaText uses a comma and double quotes whatever the list is set to, so "d,e" needs quotes
  // here and "b;c" does not.
  EXPECT_EQ("a,b;c,\"d,e\"", list.CommaText());
  EXPECT_EQ(';', list.Delimiter());  // CommaText leaves the list's own settings alone
}

TEST(StringList, SavesAndLoadsFiles) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("kr_string_list_" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(folder);
  const std::string name = folder + "/Список.txt";

  TStringList list = ListOf({"первая", "", "третья"});
  list.SaveToFile(name);
  TStringList back;
  // This item must be gone after the load, which replaces the content and does not add to it.
  back.Add("old");
  back.LoadFromFile(name);
  EXPECT_EQ(Items(list), Items(back));
  EXPECT_THROW(back.LoadFromFile(folder + "/absent.txt"), EInOutError);
  EXPECT_EQ(3, back.Count());  // a failed load leaves the list as it was
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kr::plat
