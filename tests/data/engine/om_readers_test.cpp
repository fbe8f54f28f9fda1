/*
 * Checks the functions that read attributes, lists and reference paths of stored objects, using a
 * small model of goods and a catalogue that points to them. Data is written to the current object
 * in a write block ended with true, then read back in a read block and compared by object id or
 * text. Most readers exist in two forms, taking an object value or an object id, and both are
 * expected to see the same data. Absent data gives a default such as empty text, 0 or null, while
 * data of the wrong shape or a position out of range raises an error.
 */
#include "data/engine/om_readers.h"

#include <gtest/gtest.h>

#include "data/values/atom_dates.h"
#include "foundation/containers/class_list.h"
#include "om_test_support.h"

namespace kr {
namespace {

using test::OmDataTest;

// Goods and Catalogue stay empty until MakeCatalogue runs. It opens a write block of its own, so
// tests call it before they open theirs.
class OmReadersTest : public OmDataTest {
 protected:
  // Goods named "a", "b", "c" in a catalogue whose list holds them under the keys "ka", "kb",
  // "kc"; the catalogue's best good is the second.
  void MakeCatalogue() {
    // The goods come first because the catalogue's list is filled with their ids.
    Goods = CreateGoods(3);
    Catalogue = CreateCatalogue(Goods, {"ka", "kb", "kc"});
    TWriteBlock block(*Blocks);
    const char* names[] = {"a", "b", "c"};
    for (std::size_t i = 0; i < Goods.size(); ++i) {
      // The QSet calls name no object: they write to whichever one was made current last, so this
      // has to precede them.
      ASSERT_TRUE(QMakeObjectCurrent(Goods[i]));
      ASSERT_TRUE(QSetStrValue(Model.name, 0, names[i]));
      // Prices are 10, 20 and 30. The second good (i = 1) gets 10 * 2 = 20, the value that the
      // path and finder tests look for.
      ASSERT_TRUE(QSetFloatValue(Model.price, 0, 10.0L * static_cast<long double>(i + 1)));
    }
    ASSERT_TRUE(QMakeObjectCurrent(Catalogue));
    ASSERT_TRUE(QSetRefValue(Model.best, 0, Goods[1]));
    block.End(true);
  }
  // Reads the list through the catalogue's id and hands ownership to the caller. The tests call it
  // with a read block open.
  std::unique_ptr<TCustomVal> GoodsList() { return ReadObjAttrByID(Catalogue, Model.list, 0); }

  std::vector<TObjId> Goods;
  TObjId Catalogue = 0;
};

// The good is created and nothing is written to it, so every reader here meets an attribute
// without a value and must answer without raising.
TEST_F(OmReadersTest, EmptyElementsGiveEachReadersDefault) {
  const TObjId id = CreateGoods(1)[0];
  TReadBlock block(*Blocks);
  std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
  EXPECT_TEXT_EQ("", ReadObjAttrStr(*object, Model.name, 0));
  EXPECT_EQ(0.0L, ReadObjAttrFloat(*object, Model.price, 0));
  EXPECT_FALSE(ReadObjAttrBool(*object, Model.flag, 0));
  EXPECT_EQ(0, ReadObjAttrDayNum(*object, Model.day, 0));
  EXPECT_EQ(0, ReadObjAttrEventNum(*object, Model.moment, 0));
  // Object id 0 stands for "no object", so an empty reference reads as 0 in both reference
  // readers.
  EXPECT_EQ(0u, ReadObjAttrRef(*object, Model.next, 0));
  EXPECT_EQ(0u, ReadObjLinkAttr(*object, Model.next, 0));
  EXPECT_TRUE(ReadObjAttrIsEmpty(*object, Model.name, 0));
  EXPECT_TRUE(ReadObjAttrIsEmptyByID(id, Model.price, 0));
  EXPECT_EQ(kZeroPackedDate, ReadObjAttrPackedDateByID(id, Model.day, 0));
}

// Wrong shape is kept apart from absence: an empty attribute gives a default, but an attribute of
// another shape must not be passed off as empty.
TEST_F(OmReadersTest, AValueOfTheWrongShapeIsAnInvalidCast) {
  MakeCatalogue();
  TReadBlock block(*Blocks);
  std::unique_ptr<TStructVal> catalogue = TStructVal::CreateByID(Catalogue);
  // A list where an atom is expected, and an atom where a list is expected.
  EXPECT_THROW(ReadObjAttrStr(*catalogue, Model.list, 0), plat::Exception);
  // Even the emptiness test raises here; it does not answer true or false for a list.
  EXPECT_THROW(ReadObjAttrIsEmpty(*catalogue, Model.list, 0), plat::Exception);
  EXPECT_THROW(ReadObjListCount(*catalogue, Model.best, 0), plat::Exception);
  EXPECT_THROW(ReadObjListFirstByID(Goods[0], Model.name, 0), plat::Exception);
}

// The key lookups report a missing key in two ways: the reader that returns a value gives null,
// the one that returns an id gives 0.
TEST_F(OmReadersTest, ListReadersCountLocateAndCopy) {
  MakeCatalogue();
  TReadBlock block(*Blocks);
  EXPECT_EQ(3, ReadObjListCountByID(Catalogue, Model.list, 0));
  std::unique_ptr<TAtomValue> first = ReadObjListFirstByID(Catalogue, Model.list, 0);
  EXPECT_EQ(Goods[0], AddrObjectID(first.get()));
  std::unique_ptr<TStructVal> catalogue = TStructVal::CreateByID(Catalogue);
  // The temporary key atom lives until the end of the full statement, so passing it by reference
  // is valid for the length of the call.
  std::unique_ptr<TAtomValue> byKey =
      ReadObjListValue(*catalogue, Model.list, 0, *TAtomString::CreateStr("kc"));
  EXPECT_EQ(Goods[2], AddrObjectID(byKey.get()));
  EXPECT_EQ(nullptr, ReadObjListValue(*catalogue, Model.list, 0, *TAtomString::CreateStr("kx")));
  EXPECT_EQ(Goods[1], FindListKeyRefByID(Catalogue, Model.list, 0, *TAtomString::CreateStr("kb")));
  EXPECT_EQ(0u, FindListKeyRefByID(Catalogue, Model.list, 0, *TAtomString::CreateStr("kx")));
  std::unique_ptr<TCustomVal> list = GoodsList();
  EXPECT_EQ(Goods[0], FindListKeyRef(list.get(), "ka"));
  EXPECT_EQ(0u, FindListKeyRef(list.get(), "nope"));
  // A null list is accepted and counts as one without the key.
  EXPECT_EQ(0u, FindListKeyRef(nullptr, "ka"));
  // Positions start at 0, so three elements occupy 0 to 2 and 3 is the first position past the
  // end.
  EXPECT_THROW_MSG(ListElement(*list, 3), EKRException, "невозможно установить заданную позицию");
}

// The catalogue is created without elements. Counting, taking the first element and looking up a
// key must give 0, null and 0, not an error.
TEST_F(OmReadersTest, AListWithoutStorageIsEmpty) {
  const TObjId catalogue = CreateCatalogue({});
  TReadBlock block(*Blocks);
  EXPECT_EQ(0, ReadObjListCountByID(catalogue, Model.list, 0));
  EXPECT_EQ(nullptr, ReadObjListFirstByID(catalogue, Model.list, 0));
  EXPECT_EQ(0u, FindListKeyRefByID(catalogue, Model.list, 0, *TAtomString::CreateStr("ka")));
}

// Uses no fixture: the inner list carries its elements in its own Point, so neither a store nor a
// session is needed.
TEST(ListReading, AnInnerListIsReadFromItsOwnNode) {
  // Declared before the list, and so destroyed after it, because the list's element and key types
  // are taken from this declaration.
  std::unique_ptr<TDeclaration> decl = CreateStandardDeclaration(nullptr);
  TInnerListVal list;
  list.Type = decl->Types->NumericType();
  list.KeyType = decl->Types->StringType();
  const char* keys[] = {"x", "y"};
  for (std::uint32_t i = 0; i < 2; ++i) {
    std::unique_ptr<TAtomString> key = TAtomString::CreateStr(keys[i]);
    std::unique_ptr<TAtomFloat> value = TAtomFloat::CreateNum(i + 5);
    // Element nodes count from 1 while list positions count from 0; under an element, 1 holds the
    // key and 2 the value. For i = 1, node 2 gets "y" and 6, which ListElement returns at position
    // 1.
    list.Point->SetDataAt(i + 1, 1, key->GetData(), static_cast<std::uint32_t>(key->GetDataSize()));
    list.Point->SetDataAt(i + 1, 2, value->GetData(), static_cast<std::uint32_t>(value->GetDataSize()));
  }
  ASSERT_EQ(2, ListCount(list));
  TListItem second = ListElement(list, 1);
  EXPECT_TEXT_EQ("y", second.Key->GetText());
  EXPECT_TEXT_EQ("6", second.Value->GetText());
  // 0 is a valid result meaning the first position, so "not found" has to be -1.
  EXPECT_EQ(0, ListLocateKey(list, *TAtomString::CreateStr("x")));
  EXPECT_EQ(-1, ListLocateKey(list, *TAtomString::CreateStr("z")));
  EXPECT_THROW(ListElement(list, -1), EKRException);

  // An outer list reads the list store in the thread's session; without storage it is empty.
  TOuterListVal outer;
  // A nonzero IDL makes the count go to the session, which this test lacks. With 0 the answer is 0
  // and no session is asked for.
  outer.IDL = 5;
  EXPECT_THROW_MSG(ListCount(outer), EKRException, "Нет текущей сессии данных");
  outer.IDL = 0;
  EXPECT_EQ(0, ListCount(outer));
  // A value that is no list.
  TAtomVal atom;
  EXPECT_THROW(ListCount(atom), plat::Exception);
}

// Steps before the last are followed as references, and the last one is read. From the catalogue,
// best leads to Goods[1], whose name is "b" and whose price is 20.
TEST_F(OmReadersTest, PathsAreWalkedToTheirLastStep) {
  MakeCatalogue();
  TReadBlock block(*Blocks);
  std::unique_ptr<TAtomPath> path = BuildAttrPath({Model.best, Model.name}, {});
  EXPECT_TEXT_EQ("b", TCustomVal::GetText(ReadIDPathValue(Catalogue, *path).get()));
  std::unique_ptr<TStructVal> catalogue = TStructVal::CreateByID(Catalogue);
  EXPECT_TEXT_EQ("b", TCustomVal::GetText(ReadObjPathValue(*catalogue, *path).get()));
  EXPECT_TEXT_EQ("20", TCustomVal::GetText(
                           ReadPathValueByID(Catalogue, {Model.best, Model.price}, {0, 0}).get()));
  // A reference in the last step is not followed further: the result is the address of Goods[1].
  EXPECT_EQ(Goods[1], AddrObjectID(ReadPathValueByID(Catalogue, {Model.best}, {}).get()));
}

// Covers the list of a class's objects kept on the super object, and the finders that search a
// list for an object by an attribute's value.
TEST_F(OmReadersTest, ClassListsAndFindersByValue) {
  MakeCatalogue();
  // The super object's list of every good.
  ASSERT_NE(nullptr, ClassListAttr(*Model.goods));
  EXPECT_EQ(nullptr, ClassListAttr(*Model.Decl().Types->SuperclassType()));
  {
    TWriteBlock block(*Blocks);
    // Written as Goods[2], Goods[0] on purpose, so that reading them back in the other order shows
    // the list's own ordering at work.
    FillList(kSuperObjectId, ClassListAttr(*Model.goods)->IDA, {Goods[2], Goods[0]});
    // An element whose object cannot be read, first in the catalogue's key order.
    FillList(Catalogue, Model.list, {4000, Goods[0], Goods[1], Goods[2]}, {"k0", "ka", "kb", "kc"});
    // The flag is set on the first good alone, which gives the search by logic value a single
    // match.
    ASSERT_TRUE(QMakeObjectCurrent(Goods[0]));
    ASSERT_TRUE(QSetLogicValue(Model.flag, 0, true));
    block.End(true);
  }
  TReadBlock block(*Blocks);
  std::unique_ptr<TCustomVal> all = ReadClassList(*Model.goods);
  ASSERT_NE(nullptr, all);
  EXPECT_EQ(2, ListCount(*all));
  // An unkeyed list keeps its addresses in order.
  EXPECT_EQ(Goods[0], AddrObjectID(ListElement(*all, 0).Value.get()));
  EXPECT_EQ(Goods[2], AddrObjectID(ListElement(*all, 1).Value.get()));
  // ClassListAttr answers null for a class without a list, but reading that list is an error.
  EXPECT_THROW(ReadClassList(*Model.Decl().Types->SuperclassType()), EKRException);

  // The catalogue's elements, the unreadable one passed over.
  std::unique_ptr<TCustomVal> list = GoodsList();
  EXPECT_EQ(4, ListCount(*list));
  // Counting and positioning work on the stored addresses, so the unreadable element is still
  // counted and returned. It is passed over by the finders, which need the object's attributes.
  EXPECT_EQ(4000u, AddrObjectID(ListElement(*list, 0).Value.get()));
  // The search passes 4000, then the goods named "a" and "b", before it matches "c".
  std::unique_ptr<TStructVal> found = FindListObjByText(list.get(), Model.name, 0, "c");
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(Goods[2], found->Addr->GetObjectID());
  found = FindListObjByFloat(list.get(), Model.price, 0, 20);
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(Goods[1], found->Addr->GetObjectID());
  EXPECT_EQ(nullptr, FindListObjByText(list.get(), Model.name, 0, "z"));
  EXPECT_EQ(nullptr, FindListObjByText(nullptr, Model.name, 0, "a"));
  EXPECT_EQ(Goods[0], FindListObjIDByText(list.get(), Model.name, 0, "a"));
  EXPECT_EQ(0u, FindListObjIDByText(list.get(), Model.name, 0, "z"));
  found = FindListObjByValue(list.get(), Model.flag, 0, *TAtomLogic::CreateBool(true));
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(Goods[0], found->Addr->GetObjectID());
  found.reset();
}

// The Owned flag tells whether the reference holds an object it read itself or one lent by the
// caller.
TEST_F(OmReadersTest, AnObjectReferenceIsMadeFromAnIdAValueOrAnAddress) {
  MakeCatalogue();
  TReadBlock block(*Blocks);
  std::unique_ptr<TDObjRef> ref = DObjRefFromVariant(std::int64_t{Goods[1]});
  ASSERT_NE(nullptr, ref->Value());
  EXPECT_TRUE(ref->Owned());
  EXPECT_EQ(Goods[1], ref->Value()->Addr->GetObjectID());

  std::unique_ptr<TStructVal> value = TStructVal::CreateByID(Goods[0]);
  ref = DObjRefFromVariant(static_cast<TObject*>(value.get()));
  // The very same object is used, not a copy, so the caller must keep it alive while the reference
  // is in use.
  EXPECT_EQ(value.get(), ref->Value());
  EXPECT_FALSE(ref->Owned());

  std::unique_ptr<TAtomDataAddr> addr = TAtomDataAddr::CreateID(Goods[2]);
  ref = DObjRefFromVariant(static_cast<TObject*>(addr.get()));
  EXPECT_TRUE(ref->Owned());
  EXPECT_EQ(Goods[2], ref->Value()->Addr->GetObjectID());
  ref.reset();

  TAtomFloat number;
  // A number atom is neither an object nor an address; the message names the actual class of what
  // was passed.
  EXPECT_THROW_MSG(DObjRefFromVariant(static_cast<TObject*>(&number)), EKRException,
                   "IF ... ELSE ...: Obj is TAtomFloat");
  // An empty source and a negative id are refused as well, with no null reference returned.
  EXPECT_THROW(DObjRefFromVariant(TDObjSource{}), EKRException);
  EXPECT_THROW(DObjRefFromVariant(std::int64_t{-1}), EKRException);
}

// A lock date that cannot be found along the path gives null, not an error, whatever the reason.
TEST_F(OmReadersTest, TheLockDateIsReadAlongItsPathFromTheSuperObject) {
  const TObjId good = CreateGoods(1)[0];
  const std::int32_t march9 = PackedDateToDayNum(TPackedDate{20, 7, 3, 9});
  std::unique_ptr<TAtomPath> closing = BuildAttrPath({Model.closing}, {});
  std::unique_ptr<TAtomPath> throughSettings = BuildAttrPath({Model.settings, Model.day}, {});
  {
    TReadBlock block(*Blocks);
    EXPECT_EQ(nullptr, ReadLockPathDate(nullptr));
    // An empty date counts as none.
    EXPECT_EQ(nullptr, ReadLockPathDate(closing.get()));
  }
  {
    TWriteBlock block(*Blocks);
    // The path starts at the super object, so its first step, closing or settings, has to be
    // written there.
    ASSERT_TRUE(QMakeObjectCurrent(kSuperObjectId));
    ASSERT_TRUE(QSetDayValue(Model.closing, 0, march9));
    ASSERT_TRUE(QSetRefValue(Model.settings, 0, good));
    ASSERT_TRUE(QMakeObjectCurrent(good));
    // The date differs from closing by 30 days, so a reader that took the wrong path would return
    // a visibly different day.
    ASSERT_TRUE(QSetDayValue(Model.day, 0, march9 + 30));
    ASSERT_TRUE(QSetFloatValue(Model.price, 0, 5));
    block.End(true);
  }
  TReadBlock block(*Blocks);
  std::unique_ptr<TAtomValue> date = ReadLockPathDate(closing.get());
  ASSERT_NE(nullptr, date);
  EXPECT_EQ(march9, TAtomDate::GetDayNum(dynamic_cast<TAtomDate*>(date.get())));
  date = ReadLockPathDate(throughSettings.get());
  ASSERT_NE(nullptr, date);
  EXPECT_EQ(march9 + 30, TAtomDate::GetDayNum(dynamic_cast<TAtomDate*>(date.get())));
  // A value that is no date counts as none; so does a value that is no path.
  EXPECT_EQ(nullptr, ReadLockPathDate(BuildAttrPath({Model.settings, Model.price}, {}).get()));
  EXPECT_EQ(nullptr, ReadLockPathDate(TAtomString::CreateStr("1").get()));
}

}  // namespace
}  // namespace kr
