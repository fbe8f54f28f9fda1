/*
 * Checks the scheme file format by saving element trees, reading them back and looking at the
 * stored cells directly. Trees built with the fixture go through a keeper to disk; ReadScheme
 * rebuilds them, and the tests compare the trees, the bytes or the error text. For the refusals, a
 * good file is saved first, then reopened, altered field by field and written under another name.
 * Other tests cover how file names are resolved against the store's folder, and what is refused
 * before anything is written.
 */
#include "charts/schemes/scheme_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "scheme_fixture.h"

namespace kr::test {
namespace {

class SchemeFileTest : public SchemeTest {
 protected:
  // A scheme of every kind: a class with two attribute elements (one of an array element) and a
  // text inside, a relation between two classes, a link with a name and one without, an arrow,
  // and a visual state on the class.
  void FillScheme() {
    auto* client = PutClass(Model.Client);
    PutAttr(client, Model.Name);
    Place(M.NewAttr(P, Model.Client, Model.Marks), client);
    Place(M.NewText(P), client);
    auto* order = PutClass(Model.Order);
    PutRelation(order, Model.OrderClient, client);
    Place(M.NewSchemeRef(P, "Другая.krs"));
    Place(M.NewSchemeRef(P, ""));
    Place(M.NewElement(skArrow));
    // The length is passed explicitly because the text contains a zero byte, which would otherwise
    // end it after one character.
    client->SetVisualState(std::string("\x01\x00\x02\xFF visual", 10));
    // Children count from 1, so this is the Marks attribute placed second. Element 2 is what later
    // gives the caption its "Вторая" part.
    static_cast<TKRSchemeEntityAttr*>(client->Child(2)->Entity())->Element = 2;
  }

  void Save(TKRSchemeElementCustom& root) {
    auto keeper = Store.NewKeeper();
    root.SaveTo(Store, *keeper);
  }

  // The good file's keeper changed by the damage, saved as "bad.krs".
  void Damage(const std::function<void(TContainerIndexKeeper&)>& damage) {
    // The good scheme must already be saved. It is reopened on each call and never overwritten, so
    // damages do not add up.
    auto keeper = Store.OpenKeeper("Схема.krs");
    damage(*keeper);
    keeper->SaveToFile(Path("bad.krs"));
  }

  static void ExpectSameTree(const TKRSchemeElementCustom& a, const TKRSchemeElementCustom& b) {
    SCOPED_TRACE(Utf8(a.Name()));
    EXPECT_EQ(a.Id(), b.Id());
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.Kind(), b.Kind());
    EXPECT_EQ(a.ParentId(), b.ParentId());
    EXPECT_EQ(a.VisualState(), b.VisualState());
    EXPECT_EQ(a.Entity()->GetCaption(), b.Entity()->GetCaption());
    // The kind is checked first because the static_cast is valid only for an entity of that kind.
    if (a.Kind() == skSchemeRef) {
      EXPECT_EQ(static_cast<TKRSchemeEntitySchemeRef*>(a.Entity())->FileName,
                static_cast<TKRSchemeEntitySchemeRef*>(b.Entity())->FileName);
    }
    if (a.Kind() == skRelationPoint1 || a.Kind() == skRelationPoint2) {
      const auto* pa = static_cast<TKRSchemeEntityRelationPoint*>(a.Entity());
      const auto* pb = static_cast<TKRSchemeEntityRelationPoint*>(b.Entity());
      EXPECT_EQ(pa->PartnerId, pb->PartnerId);
      EXPECT_EQ(std::make_tuple(pa->IDT, pa->IDA, pa->Element),
                std::make_tuple(pb->IDT, pb->IDA, pb->Element));
    }
    // A fatal check: it leaves this level when the counts differ, so the loop below cannot ask for
    // a child that b lacks.
    ASSERT_EQ(a.ChildCount(), b.ChildCount());
    for (int i = 1; i <= a.ChildCount(); ++i) {
      EXPECT_EQ(&b, b.Child(i)->Parent());
      ExpectSameTree(*a.Child(i), *b.Child(i));
    }
  }
};

TEST_F(SchemeFileTest, ASavedSchemeReadsBackWholeAndSavesToTheSameBytes) {
  FillScheme();
  Save(*Root);
  const std::string first = Get("Схема.krs");
  auto read = ReadScheme(Store, "Схема.krs");
  ExpectSameTree(*Root, *read);
  // The loaded children's parent ids are their parents' ids.
  EXPECT_EQ(read->Id(), read->Child(1)->ParentId());
  EXPECT_EQ(read->Child(1)->Id(), read->Child(1)->Child(1)->ParentId());
  EXPECT_EQ("", read->ParentId());
  // Captions are looked up again after reading, element numbers included.
  EXPECT_TEXT_EQ("Оценки.Вторая", read->Child(1)->Child(2)->Entity()->GetCaption());

  // With the first file gone, the bytes compared below can come only from the second save.
  std::filesystem::remove(SystemPath("Схема.krs"));
  Save(*read);
  EXPECT_EQ(first, Get("Схема.krs"));
}

TEST_F(SchemeFileTest, RecordsHoldTheFieldsInTheirPlaces) {
  auto* ref = Place(M.NewSchemeRef(P, ""));
  Save(*Root);
  auto keeper = Store.OpenKeeper("Схема.krs");
  // An id field is one length byte followed by the characters: 1 + 38 = 39.
  EXPECT_EQ(39u, keeper->GetDataSize(1));
  EXPECT_EQ(Root->Name().size(), keeper->GetDataSize(2));
  EXPECT_EQ(1u, keeper->GetDataSize(4));
  EXPECT_TRUE(keeper->IsValidIndex(5));  // an empty cell: no visual state
  EXPECT_EQ(0u, keeper->GetDataSize(5));
  EXPECT_EQ(1u, keeper->GetDataSize(7));  // the root's parent id: a length byte 0 alone
  ASSERT_EQ(1, keeper->GetItemCount(2));
  // List 2 of a record holds its child elements, counted from 1. After this call the field numbers
  // refer to the child's record, until the matching EndChild.
  keeper->BeginChild(2, 1);
  std::string id(39, '\0');
  keeper->ReadData(1, id.data(), id.size());
  EXPECT_EQ(38, id[0]);
  EXPECT_EQ(ref->Id(), id.substr(1));
  // Unlike the root's single zero byte, a child stores its parent's full id: again 1 + 38 bytes.
  EXPECT_EQ(39u, keeper->GetDataSize(7));
  EXPECT_EQ(0, keeper->GetItemCount(2));  // no children, no list 2
  // List 1 holds the entity's own record, whose field 1 is the link name here.
  keeper->BeginChild(1, 1);
  EXPECT_EQ(0u, keeper->GetDataSize(1));  // an empty link name writes no field
  keeper->EndChild();
  keeper->EndChild();

  auto read = ReadScheme(Store, "Схема.krs");
  ASSERT_EQ(1, read->ChildCount());
  // The empty cell reads back as no visual state, not as an empty one.
  EXPECT_FALSE(read->Child(1)->VisualState().has_value());
  EXPECT_EQ("", static_cast<TKRSchemeEntitySchemeRef*>(read->Child(1)->Entity())->FileName);
  EXPECT_EQ(0, read->Child(1)->ChildCount());
}

TEST_F(SchemeFileTest, NamesLieInTheStoresFolderUnlessAbsolute) {
  TKrschemeStdStore fresh;
  EXPECT_TEXT_EQ(JoinPath(BaseFolder(), "KRSсhema"), fresh.GetFolder());
  EXPECT_TEXT_EQ(JoinPath(BaseFolder(), "KRSсhema/Новая схема.krs"),
                 fresh.FullPath("Новая схема.krs"));
  EXPECT_TEXT_EQ(Path("x/a.krs"), fresh.FullPath(Path("x/a.krs")));

  // An absolute name is used whatever the folder.
  Root->SetName(Path("elsewhere/Абс.krs"));
  Store.SetFolder(Path("folder"));
  Save(*Root);
  EXPECT_TRUE(OnDisk("elsewhere/Абс.krs"));
  // The relative folder plays no part in the save, so it is not even created.
  EXPECT_FALSE(OnDisk("folder"));
  EXPECT_TRUE(Store.Exists(Path("elsewhere/Абс.krs")));
  // This relative name resolves inside "folder", where nothing was saved.
  EXPECT_FALSE(Store.Exists("Абс.krs"));
}

TEST_F(SchemeFileTest, ARootWithoutANameIsNotSaved) {
  PutClass(Model.Client);
  Root->SetName("");
  EXPECT_THROW_MSG(Save(*Root), Exception, "Имя не назначено");
  // The refusal comes before any file is created, so the folder stays empty.
  EXPECT_TRUE(std::filesystem::is_empty(SystemPath()));
}

TEST_F(SchemeFileTest, AMissingSchemeIsRefusedByName) {
  EXPECT_THROW_MSG(ReadScheme(Store, "Нет.krs"), Exception, "Нет такой схемы: Нет.krs");
}

// Builds an id field whose length byte may disagree with its contents. The stored size includes
// that byte, so IdBlock(20, 5) claims 20 characters but holds 4. It must be at least 1, since the
// first byte is always written.
std::string IdBlock(int length, int stored) {
  std::string block(static_cast<std::size_t>(stored), 'A');
  block[0] = static_cast<char>(length);
  return block;
}

TEST_F(SchemeFileTest, DamagedFilesAreRefusedWithTheirReason) {
  FillScheme();
  Save(*Root);
  const std::string good = Get("Схема.krs");
  const std::string damaged = "Файл схемы bad.krs повреждён: ";
  // Steps into the first class's record.
  auto inClass = [](TContainerIndexKeeper& k, const std::function<void()>& body) {
    k.BeginChild(2, 1);
    body();
    k.EndChild();
  };
  // The message is the whole expected text, since a root of the wrong kind is reported without the
  // "damaged" prefix.
  struct Case {
    const char* what;
    std::function<void(TContainerIndexKeeper&)> damage;
    std::string message;
  };
  const Case cases[] = {
      {"an id longer than 38",
       [&](TContainerIndexKeeper& k) {
         inClass(k, [&] {
           // Only 38 characters follow the claimed 39, yet the message is about the limit: the
           // length is checked against 38 before it is checked against the stored size.
           const std::string b = IdBlock(39, 39);
           k.WriteData(1, b.data(), b.size());
         });
       },
       damaged + "Идентификатор элемента: длина 39 больше 38"},
      {"an id field shorter than its length",
       [&](TContainerIndexKeeper& k) {
         inClass(k, [&] {
           const std::string b = IdBlock(20, 5);
           k.WriteData(1, b.data(), b.size());
         });
       },
       damaged + "Идентификатор элемента: поле хранит 4 символов из 20"},
      {"a parent id of length 200",
       [&](TContainerIndexKeeper& k) {
         inClass(k, [&] {
           // The length byte counts as unsigned: 200 must be reported as 200, not as a negative
           // number that would slip under the limit.
           const std::string b = IdBlock(200, 201);
           k.WriteData(7, b.data(), b.size());
         });
       },
       damaged + "Идентификатор родителя: длина 200 больше 38"},
      {"a partner id longer than 38",
       [&](TContainerIndexKeeper& k) {
         k.BeginChild(2, 2);  // the order class, holding end 1
         k.BeginChild(2, 1);
         // From the relation end's element record into its entity record, where field 1 is the
         // partner id.
         k.BeginChild(1, 1);
         const std::string b = IdBlock(255, 39);
         k.WriteData(1, b.data(), b.size());
         k.EndChild();
         k.EndChild();
         k.EndChild();
       },
       damaged + "Идентификатор партнёра: длина 255 больше 38"},
      {"a link name longer than 38",
       [&](TContainerIndexKeeper& k) {
         // The third element placed in the root is the link that has a name.
         k.BeginChild(2, 3);
         k.BeginChild(1, 1);
         const std::string name(60, 'n');
         k.WriteData(1, name.data(), name.size());
         k.EndChild();
         k.EndChild();
       },
       damaged + "Имя схемы в ссылке: длина 60 больше 38"},
      {"kind 5",
       [&](TContainerIndexKeeper& k) {
         inClass(k, [&] {
           const std::uint8_t kind = 5;
           k.WriteData(4, &kind, 1);
         });
       },
       damaged + "Не реализовано"},
      {"a child without a kind",
       [&](TContainerIndexKeeper& k) { inClass(k, [&] { k.WriteData(4, nullptr, 0); }); },
       damaged + "Не реализовано"},
      {"a root that is no scheme",
       [&](TContainerIndexKeeper& k) {
         const std::uint8_t kind = skClass;
         k.WriteData(4, &kind, 1);
       },
       "Файл не является схемой: bad.krs"},
      {"nesting past the limit",
       [&](TContainerIndexKeeper& k) {
         // Each level gets a valid id and a supported kind, so the reader is not stopped by
         // another refusal before it reaches the depth limit.
         const std::uint8_t kind = skRect;
         const std::string id = IdBlock(1, 2);
         for (int depth = 0; depth < kMaxSchemeDepth + 5; ++depth) {
           k.BeginChild(2, 1);
           k.WriteData(1, id.data(), id.size());
           k.WriteData(4, &kind, 1);
         }
         // Every BeginChild needs its EndChild, so that the keeper is back at the root when Damage
         // saves it.
         for (int depth = 0; depth < kMaxSchemeDepth + 5; ++depth) k.EndChild();
       },
       damaged + "Элементы схемы вложены глубже 256 уровней"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Damage(c.damage);
    EXPECT_THROW_MSG(ReadScheme(Store, "bad.krs"), Exception, c.message);
  }

  // Bytes that are no cell tree at all: cut, flipped, empty, foreign.
  const std::string bytes[] = {good.substr(0, good.size() / 2), std::string(), "not a scheme",
                               std::string(good.size(), '\xFF')};
  for (const std::string& content : bytes) {
    SCOPED_TRACE(content.size());
    Put("bad.krs", content);
    // Two messages are acceptable here, because the bytes may fail as damaged or as no scheme, so
    // the exception is caught and compared by hand. ADD_FAILURE throws nothing; it records that
    // the read wrongly succeeded.
    try {
      ReadScheme(Store, "bad.krs");
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      EXPECT_TRUE(e.Message.starts_with(damaged) ||
                  e.Message == "Файл не является схемой: bad.krs")
          << Utf8(e.Message);
    }
  }
}

TEST_F(SchemeFileTest, ShortFieldsKeepTheBytesTheyDoNotHold) {
  // All four bytes are nonzero, so a byte surviving from the old value would show, as in
  // 0x0102037F.
  auto* cls = PutClass(0x01020304);
  (void)cls;
  Save(*Root);
  Damage([](TContainerIndexKeeper& k) {
    k.BeginChild(2, 1);
    k.BeginChild(1, 1);
    const std::uint8_t one = 0x7F;
    // Replaces the class entity's IDT field with a single byte, shorter than the integer it is
    // read into.
    k.WriteData(1, &one, 1);
    k.EndChild();
    k.EndChild();
  });
  auto read = ReadScheme(Store, "bad.krs");
  // A new element's IDT is 0: only the stored low byte is taken.
  EXPECT_EQ(0x7F, static_cast<TKRSchemeEntityClass*>(read->Child(1)->Entity())->IDT);
}

}  // namespace
}  // namespace kr::test
