// The readers that turn values into text, as the data engine runs them through the functional
// layer: session numbering, string conversions, text and sort text, in words, file name parts and
// the declension of full names with and without the declension library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/session/data_session.h"
#include "data/actions/transact_actions.h"
#include "data/values/list_values.h"
#include "data/value_tree_test_support.h"
#include "functionals/registry/func_manager.h"
#include "functionals/functionals_module.h"
#include "functionals/outputs/out_equal.h"
#include "functionals/outputs/out_text.h"
#include "functionals/core/padeg.h"
#include "metadata/model/decl_attr.h"
#include "platform/exception.h"
#include "storage/base/exactness.h"
#include "storage/base/packed_dates.h"
#include "support/build_paths.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Registry positions of the readers.
enum : int {
  // These numbers go as they stand to both Calculate and GetDecl, so each must equal the slot
  // under which its reader is registered. The order of the list itself carries no meaning: 50
  // comes last.
  posNumInc = 55, posNumIncRelative = 56, posNumIncInWords = 60,
  posNumInWords = 51, posNumInWordsValuta = 52, posDateInWords = 53, posDateInWordsGenitive = 54,
  posGenitive = 72, posDative = 73, posAblative = 74, posSex = 75, posUpper = 76, posLower = 77,
  posAccusative = 79, posToStr = 83, posWOExt = 92, posExt = 93, posAnsiToUtf8 = 107,
  posUtf8ToAnsi = 108, posToSortingStr = 109, posTemplate = 50,
};

// GoogleTest builds a new fixture for each test, so a template, an exactness or a subclass that
// one test sets in the model is gone before the next one starts.
class OutTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Installed = std::make_unique<plat::TScopedEngineServices>(
        test::ComposeEngineUpTo(FunctionalsModule()));
    // DateAttr is filled by hand and is not an attribute of the model's class. It borrows the
    // model's date type and declaration, and tests change its exactness and template freely.
    DateAttr.AType = Model.Decl().Types->DateType();
    DateAttr.Declaration = &Model.Decl();
    DateAttr.Exactness = etnDay;
    ListAttr.AType = Model.Attr(Model.sum)->ValueType();
    ListAttr.Physic = PhysInnerList;
    ListAttr.Declaration = &Model.Decl();
  }

  // A null pointer gives no value at all, while "" gives a text value that is empty. The readers
  // may answer the two differently, so the tables below keep them apart.
  std::unique_ptr<TCustomVal> Text(const char* text) {
    if (!text) return nullptr;
    return TAtomVal::CreateAtom(TAtomString::CreateStr(text), Model.Attr(Model.name)->ValueType());
  }
  std::unique_ptr<TCustomVal> Number(long double n) {
    return TAtomVal::CreateAtom(TAtomFloat::CreateNum(n), Model.Attr(Model.sum)->ValueType());
  }
  // The type comes from DateAttr, so this helper works only after SetUp has filled that attribute.
  std::unique_ptr<TCustomVal> Date(int year, int month, int day) {
    return TAtomVal::CreateAtom(TAtomDate::CreatePacked(EncodePackedDate(year, month, day)),
                                DateAttr.AType);
  }

  // What the reader at the position gives for the source: "nil", or the value's text ("true" /
  // "false" for a logic value).
  std::string Read(int position, std::unique_ptr<TCustomVal> source, TAttr* attr = nullptr,
                   TStructVal* object = nullptr) {
    // The source is moved into the record and is gone after the call, while the attribute and the
    // object are only pointed at and must outlive it. Without an attribute of its own, a call
    // reads as the model's name attribute.
    TOutCalcRecord record;
    record.Attr = attr ? attr : Model.Attr(Model.name);
    record.Object = object;
    record.Source = std::move(source);
    std::unique_ptr<TCustomVal> value = EngineFunctionalsImpl().Calculate(position, record);
    // A missing result gets its own word, so an expected "" in the tests also proves that the
    // reader returned a value and not null.
    if (!value) return "nil";
    // Logic values are picked out before the general text call. A value without an atom gives a
    // null pointer here, the cast of null stays null, and the value falls through to GetText.
    if (auto* logic = dynamic_cast<TAtomLogic*>(AtomOf(value.get())))
      return logic->GetValue() ? "true" : "false";
    return TCustomVal::GetText(value.get());
  }
  std::string ReadName(int position, const char* name) { return Read(position, Text(name)); }

  test::TSampleModel Model;
  TAttr DateAttr;
  TAttr ListAttr;
  // Declared last and therefore destroyed first: the services go away while the model and the
  // attributes still exist.
  std::unique_ptr<plat::TScopedEngineServices> Installed;
};

// --- Session numbering ---------------------------------------------------------------------------

class SessionNumberingTest : public OutTextTest {
 protected:
  // The base part runs first because the objects are created with the services in place. Both
  // objects are of the same class and differ only in their identifiers, 5 and 6.
  void SetUp() override {
    OutTextTest::SetUp();
    SetCurrentSessionContext(&Session);
    ObjectA = TStructVal::CreateInMemory(TAtomDataAddr::CreateID(5).get(), Model.client);
    ObjectB = TStructVal::CreateInMemory(TAtomDataAddr::CreateID(6).get(), Model.client);
  }
  // The current session is a bare pointer to a member of this fixture. It is cleared here because
  // TearDown runs before the members are destroyed, so no dangling pointer is left for the next
  // test.
  void TearDown() override { SetCurrentSessionContext(nullptr); }

  // The source is null because these readers count calls and do not look at a value. The name
  // hides the base helper that builds a number value, so that one is not reachable by its plain
  // name here.
  std::string Number(int position, TStructVal* object) {
    return Read(position, nullptr, Model.Attr(Model.sum), object);
  }

  TSessionContext Session{0, 0, false};
  std::unique_ptr<TStructVal> ObjectA, ObjectB;
};

TEST_F(SessionNumberingTest, EachReadGivesTheNextNumberAndARestoredSelectionStartsAgain) {
  EXPECT_TEXT_EQ("1", Number(posNumInc, ObjectA.get()));
  EXPECT_TEXT_EQ("2", Number(posNumInc, ObjectA.get()));
  // A selection keeps the counters aside and starts with none.
  Session.SaveNumIncs();
  EXPECT_TEXT_EQ("1", Number(posNumInc, ObjectA.get()));
  // Another object takes the next number of the same counter: the plain numbering does not look at
  // whose row it is.
  EXPECT_TEXT_EQ("2", Number(posNumInc, ObjectB.get()));
  EXPECT_TEXT_EQ("3", Number(posNumInc, ObjectA.get()));
  // The outer count stood at 2 when it was saved and the inner one has reached 3. The next read
  // must give 3; a 4 would mean that the inner counter had survived the restore.
  Session.RestoreNumIncs();
  // Back where the outer selection was.
  EXPECT_TEXT_EQ("3", Number(posNumInc, ObjectA.get()));
  // A new selection starts again at 1.
  Session.SaveNumIncs();
  // The outer counter is at 3 by now, so a 1 here shows that saving sets it aside instead of
  // copying it into the new selection.
  EXPECT_TEXT_EQ("1", Number(posNumInc, ObjectA.get()));
  Session.RestoreNumIncs();
}

TEST_F(SessionNumberingTest, TheRelativeNumberRestartsForAnotherObject) {
  TStructVal* const objects[] = {ObjectA.get(), ObjectA.get(), ObjectB.get(), ObjectA.get()};
  std::string seen;
  // The sequence is A, A, B, A. The last read gives 1 and not 3, so the count starts over at each
  // change of object and nothing is remembered for an object met earlier.
  for (TStructVal* object : objects) seen += Number(posNumIncRelative, object) + " ";
  EXPECT_TEXT_EQ("1 2 1 1 ", seen);
}

TEST_F(SessionNumberingTest, TheReadersOfOneAttributeShareTheCounterNamedAfterIt) {
  EXPECT_TEXT_EQ("1", Number(posNumInc, ObjectA.get()));
  // The words reader counts on the same counter, in words with a capital letter.
  const std::string words = Number(posNumIncInWords, ObjectA.get());
  // The word for two proves that the first read, made by another reader, was counted here as well.
  // The trailing space belongs to the result.
  EXPECT_TEXT_EQ("Два ", words);
  ASSERT_NE(nullptr, Session.NumIncs());
  // Asking the session directly shows the key: the class name, a dot and the attribute's display
  // name. Two reads went before, so this call gets 3, and it moves the counter on like a read
  // does.
  EXPECT_EQ(3, Session.SessionNumInc("Клиент." + Model.Attr(Model.sum)->GetDisplayName(), nullptr));
}

TEST_F(SessionNumberingTest, ASubclassCountsOnTheCounterOfTheClassThatIntroducesTheAttribute) {
  // A type can be added to the model's classes between the two alteration calls. The new class is
  // created under the client class and so inherits its sum attribute, which the assertion below
  // confirms before any counting.
  Model.mc->BeginAlteration();
  TType* vip = Model.mc->CreateType("ВИП", tkClass, Model.client->IDT);
  Model.mc->EndAlteration(true);
  ASSERT_TRUE(vip->HasIDA(Model.sum));
  std::unique_ptr<TStructVal> special =
      TStructVal::CreateInMemory(TAtomDataAddr::CreateID(7).get(), vip);
  EXPECT_TEXT_EQ("1", Number(posNumInc, special.get()));
  // The object of the parent class continues at 2. A key built from the object's own class would
  // have given 1 here.
  EXPECT_TEXT_EQ("2", Number(posNumInc, ObjectA.get()));
}

// --- Strings -------------------------------------------------------------------------------------

TEST_F(OutTextTest, TheStringConversions) {
  // The null rows expect empty text and not "nil", so an absent source still yields a value. In
  // the mixed UTF-8 row nine source bytes shrink to three characters, and the last sequence, which
  // has no one-byte form, turns into a question mark.
  struct {
    int Position;
    const char* Source;
    const char* Expected;
  } const cases[] = {
      {posUpper, "аБв ёЁ abc", "АБВ ЁЁ ABC"},
      {posLower, "аБв ёЁ ABC", "абв ёё abc"},
      {posAnsiToUtf8, "Я", "\xD0\xAF"},  // the two UTF-8 bytes of "Я"
      {posUtf8ToAnsi, "\xD0\xAF\xE2\x82\xAC\xF0\x9F\x98\x80", "Я\x88?"},
      {posUpper, nullptr, ""},
      {posLower, nullptr, ""},
      {posAnsiToUtf8, nullptr, ""},
      {posUtf8ToAnsi, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Position);
    EXPECT_TEXT_EQ(c.Expected, ReadName(c.Position, c.Source));
  }
}

// The value laid into the attribute's own template; without one the text as it is, and an empty
// date stays empty where an empty text takes the template's fixed places.
TEST_F(OutTextTest, TheTemplateReaderUsesTheAttributesTemplate) {
  TAttr* numberAttr = Model.Attr(Model.sum);
  numberAttr->IOMask = "|n|999 999.00|";
  // The template groups the thousands and forces two decimals, so 1234.5 gains a space and a final
  // zero. The point in the template comes out as a comma.
  EXPECT_TEXT_EQ("1 234,50", Read(posTemplate, Number(1234.5), numberAttr));
  numberAttr->IOMask.clear();
  EXPECT_TEXT_EQ("1234,5", Read(posTemplate, Number(1234.5), numberAttr));

  TAttr* textAttr = Model.Attr(Model.name);
  textAttr->IOMask = "|s|(000) 000|";
  // The bracket in the text meets the fixed bracket of the template and is not doubled. The digits
  // 1 and 2 take the first two places, and the places left over keep the template's 0.
  EXPECT_TEXT_EQ("(120) 000", Read(posTemplate, Text("(12"), textAttr));
  EXPECT_TEXT_EQ("(000) 000", Read(posTemplate, Text(""), textAttr));
  textAttr->IOMask.clear();

  DateAttr.IOMask = "|s|(000) 000|";
  std::unique_ptr<TAtomDate> empty = TAtomDate::CreatePacked(EncodePackedDate(2024, 1, 1));
  // The atom exists and even holds a real day, but is marked unset. With the same template as the
  // text above, only the kind of value explains the empty result.
  empty->SetUnset(true);
  EXPECT_TEXT_EQ("", Read(posTemplate, TAtomVal::CreateAtom(std::move(empty), DateAttr.AType),
                          &DateAttr));
}

TEST_F(OutTextTest, TheTextAndTheSortText) {
  // Year first and fixed widths make the order of the texts the order of the dates; the plain text
  // below keeps the day first.
  EXPECT_TEXT_EQ("2024.03.05", Read(posToSortingStr, Date(2024, 3, 5), &DateAttr));
  auto time = TAtomVal::CreateAtom(TAtomTime::CreateRec(TTimeRec{9, 5, 7}),
                                   Model.Decl().Types->TimeType());
  EXPECT_TEXT_EQ("09.05.07", Read(posToSortingStr, std::move(time)));
  EXPECT_TEXT_EQ("05.03.2024", Read(posToStr, Date(2024, 3, 5), &DateAttr));
  // Numbers sort as zero-padded texts.
  EXPECT_LT(Read(posToSortingStr, Number(9)), Read(posToSortingStr, Number(10)));
  // Padding alone would not order negatives: "-09" stands before "-10" as text. The sort text
  // therefore has to treat them separately for -10 to come first.
  EXPECT_LT(Read(posToSortingStr, Number(-10)), Read(posToSortingStr, Number(-9)));
  EXPECT_TEXT_EQ("", Read(posToStr, nullptr));
  EXPECT_TEXT_EQ("", Read(posToSortingStr, nullptr));
  // A list: its count line alone when empty; the sort text has no form for it.
  EXPECT_TEXT_EQ("Count=0", Read(posToStr, CreateValueForAttr(ListAttr.AType, PhysInnerList)));
  EXPECT_TEXT_EQ("[не реализовано]",
                 Read(posToSortingStr, CreateValueForAttr(ListAttr.AType, PhysInnerList)));
}

// --- In words ------------------------------------------------------------------------------------

TEST_F(OutTextTest, NumbersSumsAndDatesInWords) {
  TAttr* sum = Model.Attr(Model.sum);
  // The fraction is dropped in the plain words. The currency form turns .321 into 32 kopecks
  // written in figures, and its double space arises where the words' own trailing space meets the
  // next part.
  EXPECT_TEXT_EQ("Триста сорок пять ", Read(posNumInWords, Number(345.321L), sum));
  EXPECT_TEXT_EQ("Триста сорок пять  рублей 32 копейки",
                 Read(posNumInWordsValuta, Number(345.321L), sum));
  // An absent number gives no words, not "ноль".
  EXPECT_TEXT_EQ("", Read(posNumInWords, nullptr, sum));
  EXPECT_TEXT_EQ("", Read(posNumInWordsValuta, nullptr, sum));

  struct {
    TEventExactness Exactness;
    const char* Nominative;
    const char* Genitive;
  } const dates[] = {
      {etnDay, "11 декабрь 2006 г.", "11 декабря 2006 г."},
      {etnMonth, "декабрь 2006 г.", "декабря 2006 г."},
      {etnYear, "2006 г.", "2006 г."},
      {etnSecond, "11 декабрь 2006 г.", "11 декабря 2006 г."},
  };
  for (const auto& d : dates) {
    SCOPED_TRACE(static_cast<int>(d.Exactness));
    // The date stays the same throughout; the attribute's exactness decides which parts are
    // written. Seconds give the same text as days, since these readers write no time of day.
    DateAttr.Exactness = d.Exactness;
    EXPECT_TEXT_EQ(d.Nominative, Read(posDateInWords, Date(2006, 12, 11), &DateAttr));
    EXPECT_TEXT_EQ(d.Genitive, Read(posDateInWordsGenitive, Date(2006, 12, 11), &DateAttr));
  }
  EXPECT_TEXT_EQ("", Read(posDateInWords, nullptr, &DateAttr));
  EXPECT_TEXT_EQ("", Read(posDateInWordsGenitive, nullptr, &DateAttr));
}

// --- File name parts -----------------------------------------------------------------------------

TEST_F(OutTextTest, TheFileNameParts) {
  // The split is at the last dot of the last path part: "archive.tar.gz" gives "archive.tar" and
  // "gz", and the dot in the folder "dir.d" does not count. Both kinds of slash end a folder.
  struct {
    const char* Source;
    const char* Title;
    const char* Ext;
  } const cases[] = {
      {"c:\\docs\\a.txt", "a", "txt"},
      {"/home/x/archive.tar.gz", "archive.tar", "gz"},
      {"readme", "readme", ""},
      {"dir.d/readme", "readme", ""},
      {nullptr, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source ? c.Source : "absent");
    EXPECT_TEXT_EQ(c.Title, ReadName(posWOExt, c.Source));
    EXPECT_TEXT_EQ(c.Ext, ReadName(posExt, c.Source));
  }
  // The reverse keeps the other part and leaves the folder out.
  struct {
    const char* Source;
    const char* Written;
    const char* Title;  // stored through the title reader
    const char* Ext;    // stored through the extension reader
  } const reverses[] = {
      {"c:\\docs\\a.txt", "b", "b.txt", "a.b"},
      {"a.txt", "", ".txt", "a"},
      {"noext", "doc", "doc", "noext.doc"},
  };
  // Read covers only the direction from value to text, so the reverse is called on the reader
  // objects themselves.
  TOutFunc_StrFileNameWOExt title;
  TOutFunc_StrFileNameExt ext;
  for (const auto& r : reverses) {
    SCOPED_TRACE(r.Source);
    // An empty title leaves the dot with the extension, ".txt", and a source without an extension
    // gets no dot added.
    EXPECT_TEXT_EQ(r.Title, title.Replaced(r.Source, r.Written));
    // Here the dot follows the written part: an empty extension removes it, giving "a", while
    // "doc" written to "noext" brings one in.
    EXPECT_TEXT_EQ(r.Ext, ext.Replaced(r.Source, r.Written));
  }
}

// --- Declension ----------------------------------------------------------------------------------

class DeclensionTest : public OutTextTest {
 protected:
  // The loaded library is state of the whole process. TearDown also runs after a failed assertion,
  // so tests that follow find the library loaded again.
  void TearDown() override { LoadPadegLibrary(test::kPadegLibrary); }
};

TEST_F(DeclensionTest, WithoutTheLibraryNamesPassUnchangedAndAreMale) {
  UnloadPadegLibrary();
  ASSERT_FALSE(PadegReady());
  for (int position : {posGenitive, posDative, posAccusative, posAblative}) {
    EXPECT_TEXT_EQ("Иванова Мария Петровна", ReadName(position, "Иванова Мария Петровна"));
    EXPECT_TEXT_EQ("", ReadName(position, nullptr));
  }
  // The name is plainly feminine, yet the answer is male: without the library the reader does not
  // judge the patronymic itself.
  EXPECT_TEXT_EQ("true", ReadName(posSex, "Иванова Мария Петровна"));
  // The function beneath the readers refuses to work without the library, whereas the readers
  // above hand the name back.
  EXPECT_THROW_MSG(PadegDeclineFIO("Иванов", 2), plat::Exception,
                   "Библиотека Padeg не инициализирована. Возможно отсутствует padeg.dll.");
  // A library that lacks the marker entry is not taken.
  LoadPadegLibrary(test::kLogLibrary);
  EXPECT_FALSE(PadegReady());
  LoadPadegLibrary("/nonexistent/libpadeg.so");
  // A path that cannot be opened leaves the state not ready and raises no exception from the load
  // call.
  EXPECT_FALSE(PadegReady());
}

TEST_F(DeclensionTest, TheLibraryDeclinesFullNamesByTheSexOfThePatronymic) {
  LoadPadegLibrary(test::kPadegLibrary);
  ASSERT_TRUE(PadegReady());
  // The rows cover surnames that change with the sex and ones that never change. In "Гюго Никита
  // Ильич" the surname stays fixed while the other two parts decline, and a lone "Дюма" passes
  // through whole.
  struct {
    const char* Name;
    const char* Genitive;
    const char* Dative;
    const char* Accusative;
    const char* Ablative;
  } const cases[] = {
      {"Иванов Сергей Петрович", "Иванова Сергея Петровича", "Иванову Сергею Петровичу",
       "Иванова Сергея Петровича", "Ивановым Сергеем Петровичем"},
      {"Иванова Мария Петровна", "Ивановой Марии Петровны", "Ивановой Марии Петровне",
       "Иванову Марию Петровну", "Ивановой Марией Петровной"},
      {"Вишневский Иван Ильич", "Вишневского Ивана Ильича", "Вишневскому Ивану Ильичу",
       "Вишневского Ивана Ильича", "Вишневским Иваном Ильичем"},
      {"Вишневская Анна Олеговна", "Вишневской Анны Олеговны", "Вишневской Анне Олеговне",
       "Вишневскую Анну Олеговну", "Вишневской Анной Олеговной"},
      {"Гюго Никита Ильич", "Гюго Никиты Ильича", "Гюго Никите Ильичу", "Гюго Никиту Ильича",
       "Гюго Никитой Ильичем"},
      {"Дюма", "Дюма", "Дюма", "Дюма", "Дюма"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TEXT_EQ(c.Genitive, ReadName(posGenitive, c.Name));
    EXPECT_TEXT_EQ(c.Dative, ReadName(posDative, c.Name));
    EXPECT_TEXT_EQ(c.Accusative, ReadName(posAccusative, c.Name));
    EXPECT_TEXT_EQ(c.Ablative, ReadName(posAblative, c.Name));
  }
  struct {
    const char* Text;
    const char* Male;
  } const sexes[] = {
      {"Иванов Сергей Петрович", "true"}, {"Иванова Мария Петровна", "false"},
      {"Петровна", "false"}, {"Ильич", "true"}, {"Смит", "true"},  // undetermined: male
      {nullptr, "true"},
  };
  for (const auto& s : sexes) {
    // A null pointer cannot serve as trace text, so the absent case gets a word. That case, like a
    // surname alone, answers male.
    SCOPED_TRACE(s.Text ? s.Text : "absent");
    EXPECT_TEXT_EQ(s.Male, ReadName(posSex, s.Text));
  }
}

TEST_F(DeclensionTest, TheLibraryKeepsTheCallContract) {
  LoadPadegLibrary(test::kPadegLibrary);
  ASSERT_TRUE(PadegReady());
  EXPECT_THROW_MSG(PadegDeclineFIO("Иванов", 6), plat::Exception, "Недопустимое значение падежа");
  EXPECT_THROW_MSG(PadegDeclineFIO("Иванов", 0), plat::Exception, "Недопустимое значение падежа");
  // The buffer rule, asked of the library itself: it writes nothing past the size it is given
  // and answers the buffer error when the result and its zero do not fit.
  void* library = ::dlopen(test::kPadegLibrary, RTLD_NOW | RTLD_LOCAL);
  // This handle is opened separately from the one the engine uses. The loader counts references,
  // so closing it at the end gives back only this one.
  ASSERT_NE(nullptr, library);
  using TDecline = int (*)(const char*, int, char*, int*);
  // The loader returns an untyped pointer, so the compiler cannot check this signature against the
  // library. The last parameter works both ways: buffer size in, length of the result out.
  auto decline = reinterpret_cast<TDecline>(::dlsym(library, "GetFIOPadegFSAS"));
  ASSERT_NE(nullptr, decline);
  const std::string name = "Иванов";  // "Иванова": 7 characters and the zero
  // The sizes surround the limit of 8: no room, room for the zero alone, the letters without their
  // zero, an exact fit and one byte to spare. The count relies on one byte for each letter.
  for (int size : {0, 1, 7, 8, 9}) {
    SCOPED_TRACE(size);
    // Sixteen marks are more than any size tried, so a write slightly too long would land inside
    // the buffer and show up as a changed mark.
    std::string buffer(16, '#');
    // The call may overwrite the length, so it gets a copy and the checks below still have the
    // size that was offered.
    int length = size;
    const int code = decline(name.c_str(), 2, buffer.data(), &length);
    EXPECT_EQ(size >= 8 ? 0 : -3, code);
    if (code == 0) {
      EXPECT_EQ(7, length);
      EXPECT_TEXT_EQ("Иванова", buffer.substr(0, 7));
    }
    // Everything from the offered size onward must still be marks, on failure as well as on
    // success. For size 8 that is the last eight characters.
    EXPECT_EQ(std::string(16 - std::max(size, 0), '#'), buffer.substr(std::max(size, 0)));
  }
  ::dlclose(library);
  // A name with a zero byte is cut at it, as the library reads it.
  EXPECT_TEXT_EQ("Иванова", PadegDeclineFIO(std::string("Иванов\0Петр", 11), 2));
}

TEST_F(OutTextTest, TheDeclarationsOfTheTextReaders) {
  const TFuncManager& manager = FuncManager();
  const auto decl = [&](int position) {
    // The registry hands out declarations by a general type; the cast reaches the fields that only
    // readers have.
    return dynamic_cast<const TOutFuncDecl*>(manager.OutFuncDecls().GetDecl(position));
  };
  EXPECT_TEXT_EQ("Сессионный инкремент", decl(posNumInc)->Caption);
  EXPECT_EQ(0, decl(posNumInc)->ReverseAllowed);
  EXPECT_EQ(2u, decl(posNumInc)->Prototype()->GetUsageFlags());
  EXPECT_EQ(2, decl(posNumIncInWords)->SourceType);
  EXPECT_TEXT_EQ("UpperCase", decl(posUpper)->ShortCaption);
  EXPECT_EQ(10, decl(posGenitive)->SourceType);
  EXPECT_TEXT_EQ("FIO_Genetive", decl(posGenitive)->ShortCaption);
  EXPECT_TEXT_EQ("FIO_Sex", decl(posSex)->ShortCaption);
  EXPECT_EQ(188, decl(posToStr)->Shapes);
  EXPECT_TEXT_EQ("", decl(posToStr)->ShortCaption);
  EXPECT_TEXT_EQ("В строку для сортировки", decl(posToSortingStr)->Caption);
  EXPECT_EQ(11, decl(posDateInWords)->SourceType);
  // The two file name readers differ in this flag, although both can write their part back through
  // Replaced.
  EXPECT_EQ(1, decl(posExt)->WholeValue);
  EXPECT_EQ(0, decl(posWOExt)->WholeValue);
  EXPECT_EQ(1, decl(posWOExt)->ReverseAsState);
  EXPECT_TRUE(decl(posAblative)->FuncClass->InheritsFrom(&TOutFunc_StrToStrCustom::ClassInfo()));
}

}  // namespace
}  // namespace kr
