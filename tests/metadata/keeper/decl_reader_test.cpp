// Records of every format version, and damaged ones, as the reader takes them.
#include "metadata/keeper/decl_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "decl_keeper_compare.h"
#include "decl_keeper_sample.h"
#include "decl_record_test_support.h"
#include "decl_test_support.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/container_index_keeper.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_type.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::ExpectSameDeclaration;
using test::MakeSampleDeclaration;
using test::RoundTrip;
using test::TTree;
using test::EditedRecord;
using test::TEdit;

// --- Hand-written records of every format version ---

// Writes the same small declaration in the layout of a format version: an atomic type, a class
// with two attributes (a main incoming socket fed by a parameter socket, a functional with two
// parameters), and a child class whose first slot is inherited and second a hole.
PCellTree BuildFixture(int version) {
  // The container works on a current level: setInt, setBool and setStr write to whichever entry
  // the latest BeginChild opened, so the same item number means different things at different
  // depths. Item 1 is a text at the root, the entity number inside a type entry and the slot state
  // inside an old-style attribute entry. Each BeginChild therefore needs its EndChild before
  // anything is written one level up.
  TContainerIndexKeeper c(TContainerIndexKeeper::CreateNew);
  auto setInt = [&](int i, std::int32_t v) { c.SetItemValue(i, TKeeperValue(v)); };
  auto setBool = [&](int i, bool v) { c.SetItemValue(i, TKeeperValue(v)); };
  auto setStr = [&](int i, const std::string& v) { c.SetItemValue(i, TKeeperValue(v)); };
  setInt(6, version);
  // Only version 0 is written with pack mode 0. Versions 1 to 3 share mode 1 and differ in how the
  // attribute and socket entries are laid out.
  c.SetPackMode(version == 0 ? 0 : 1);
  setStr(1, "{VERSION}");
  setStr(4, "{MODEL}");
  setInt(5, 16);
  setInt(7, 3);
  setStr(8, "01.02.2003 04:05:06");
  struct TTypeDef {
    int uid;
    const char* name;
    int kind;
    // Entity number of the only ancestor, or 0 for a type without one, in which case no ancestor
    // entry is written.
    int ancestorUID;
  };
  // Entity numbers must be unique across kinds: types take 1 to 3, attributes 3 + ida (4 and 5)
  // and sockets 5 + ida (6 and 7). Kind 1 is the atomic type, 5 a class.
  const TTypeDef types[] = {{1, "Строка", 1, 0}, {2, "Класс", 5, 0}, {3, "Потомок", 5, 2}};
  for (int k = 1; k <= 3; ++k) {
    const TTypeDef& t = types[k - 1];
    c.BeginChild(1, k);
    setInt(1, t.uid);
    setStr(2, t.name);
    setInt(3, t.kind);
    setInt(4, 0);
    setBool(5, false);
    setInt(6, 0);
    setInt(7, 0);
    setStr(8, "");
    setStr(14, "");
    setStr(15, "");
    if (t.ancestorUID) {
      c.BeginChild(1, 1);
      setInt(1, t.ancestorUID);
      c.EndChild();
    }
    if (k == 2) {
      // Item 9 names the attribute that becomes NameAttr by its position in the type, here the
      // first, not by its entity number 4.
      setInt(9, 1);
      for (int ida = 1; ida <= 2; ++ida) {
        c.BeginChild(2, ida);
        const int uid = 3 + ida;
        const char* name = ida == 1 ? "Имя" : "Сумма";
        // From version 2 on, an attribute's numbers and flags sit in two byte blocks, and only
        // texts keep items of their own. Versions 0 and 1 give each field an item. Both branches
        // must describe the same attribute, or the model comparison in the test fails.
        if (version >= 2) {
          std::uint8_t header[5] = {0, 0, 0, 0, 0};
          // The slot header is three bytes long in version 2 and five in version 3. An own slot
          // has state 0 and source 0, so its bytes are zero at either length.
          c.WriteData(1, header, version == 2 ? 3 : 5);
          std::uint8_t r[39] = {};
          r[0] = ida == 1 ? 0x02 : 0x00;  // isAutoFill on the first
          // Only the low byte of each number is set. That is enough because the values are below
          // 256 and the array starts zeroed.
          r[2] = static_cast<std::uint8_t>(uid);
          r[7] = 1;   // AType: entity 1
          r[11] = 2;  // exactness 2
          r[22] = 9;  // X1 low byte
          c.WriteData(2, r, sizeof r);
          setStr(3, name);
          if (ida == 2) setStr(7, "TInFunc_Sum");
        } else {
          // These items mirror the packed record above: 3 is the entity number, 6 the value type,
          // 7 the exactness, 9 the autofill flag, 13 the functional's name and 24 the value of X1.
          setInt(1, 0);
          setInt(2, 0);
          setInt(3, uid);
          setStr(4, name);
          setInt(5, 0);
          setInt(6, 1);
          setInt(7, 2);
          setBool(8, false);
          setBool(9, ida == 1);
          setBool(10, false);
          if (ida == 2) setStr(13, "TInFunc_Sum");
          setInt(17, 0);
          setStr(18, "");
          setInt(19, 0);
          setInt(20, 0);
          setInt(21, 0);
          setBool(22, false);
          setStr(23, "");
          setInt(24, 9);
          setInt(25, 0);
          setBool(26, false);
          setInt(27, 0);
          setInt(28, 0);
          setInt(29, 0);
          setStr(30, "");
        }
        if (ida == 2) {
          // The parameter list moved from child list 14 to child list 8 with the packed layout.
          // Entry order is parameter order, so the loaded functional must report "5" and then
          // "шесть".
          const int list = version >= 2 ? 8 : 14;
          c.BeginChild(list, 1);
          setStr(1, "5");
          c.EndChild();
          c.BeginChild(list, 2);
          setStr(1, "шесть");
          c.EndChild();
        }
        // One socket: a main incoming socket on the first attribute, a parameter socket on
        // the second, linked to each other.
        c.BeginChild(3, 1);
        const int socketUID = 5 + ida;
        const int kind = ida == 1 ? 0 : 1;
        // Links are written as an attribute number and a socket number within the same type, with
        // 0 for none. The first attribute's socket gets from socket 1 of attribute 2, and that one
        // sets socket 1 of attribute 1. Both directions are recorded, so the incoming socket is a
        // linked one; loading removes an incoming socket that has no link.
        const int getA = ida == 1 ? 2 : 0, getS = ida == 1 ? 1 : 0;
        const int setA = ida == 1 ? 0 : 1, setS = ida == 1 ? 0 : 1;
        if (version >= 2) {
          // Unlike an attribute, a socket carries its entity number in the header, at byte 4, and
          // the header has the same length in versions 2 and 3.
          std::uint8_t header[8] = {0, 0, 0, 0, static_cast<std::uint8_t>(socketUID), 0, 0, 0};
          c.WriteData(1, header, sizeof header);
          std::uint8_t r[32] = {};
          r[0] = static_cast<std::uint8_t>(kind);
          r[3] = static_cast<std::uint8_t>(getA);
          r[5] = static_cast<std::uint8_t>(getS);
          r[7] = static_cast<std::uint8_t>(setA);
          r[9] = static_cast<std::uint8_t>(setS);
          r[19] = ida == 1 ? 1 : 0;  // vector in
          r[20] = 2;
          c.WriteData(2, r, sizeof r);
        } else {
          setInt(1, 0);
          setInt(2, 0);
          setBool(28, false);
          setInt(3, socketUID);
          setInt(4, kind);
          setInt(5, 0);
          setBool(6, false);
          setBool(7, false);
          setInt(8, getA);
          setInt(9, getS);
          setInt(10, setA);
          setInt(11, setS);
          setBool(14, false);
          setBool(15, false);
          setInt(16, ida == 1 ? 1 : 0);
          setBool(17, false);
          setInt(18, 2);
          setInt(19, 0);
          setBool(20, false);
          setInt(25, 0);
          setInt(26, 0);
          setInt(27, 0);
          setBool(29, false);
        }
        // The first call closes the socket entry, the second the attribute entry.
        c.EndChild();
        c.EndChild();
      }
    }
    if (k == 3) {
      for (int ida = 1; ida <= 2; ++ida) {
        c.BeginChild(2, ida);
        // State 1 is an inherited slot and 3 a hole. Neither owns an attribute, so the entry ends
        // after state and source, with no record block or name.
        const int state = ida == 1 ? 1 : 3;
        if (version >= 2) {
          // The source, type 2, starts at byte 1 with its low byte first. Cutting the header to
          // three bytes for version 2 drops only zeros, so both lengths name the same source.
          std::uint8_t header[5] = {static_cast<std::uint8_t>(state), 2, 0, 0, 0};
          c.WriteData(1, header, version == 2 ? 3 : 5);
        } else {
          setInt(1, state);
          setInt(2, 2);
        }
        c.EndChild();
      }
    }
    c.EndChild();
  }
  return c.DetachTree();
}

// Loads the fixture in each of the four layouts, checks the fields by hand once per version, and
// compares every later model with the one from version 0. A field read from the wrong place in one
// layout shows up either way.
TEST(DeclReaderTest, RecordsOfEveryFormatVersionLoadIntoTheSameModel) {
  std::vector<std::unique_ptr<TDeclaration>> loaded;
  for (int version = 0; version <= 3; ++version) {
    SCOPED_TRACE(version);
    TTree record(BuildFixture(version));
    std::unique_ptr<TDeclaration> decl = TomDeclarationKeeper::LoadFromRecord(record.Tree);
    ASSERT_EQ(decl->Types->Count(), 3);
    TType* base = decl->TypeByIDT(2);
    TAttr* name = base->Attrs->AttrByIDA(1);
    TAttr* sum = base->Attrs->AttrByIDA(2);
    EXPECT_TEXT_EQ(name->Name, "Имя");
    EXPECT_TRUE(name->HasOption(aoIsAutoFill));
    EXPECT_EQ(name->AType, decl->TypeByIDT(1));
    EXPECT_EQ(name->Exactness, 2);
    EXPECT_EQ(name->X1, 9u);
    EXPECT_EQ(base->NameAttr, name);
    EXPECT_EQ(FunctionalParams(sum->CalcFunc.get()), (std::vector<std::string>{"5", "шесть"}));
    EXPECT_EQ(name->Sockets->SocketByIDS(1)->GetS, sum->Sockets->SocketByIDS(1));
    EXPECT_EQ(sum->Sockets->SocketByIDS(1)->SetS, name->Sockets->SocketByIDS(1));
    // The child's inherited slot must hold the very object of the base class, not an equal copy.
    EXPECT_EQ(decl->TypeByIDT(3)->Attrs->AttrByIDA(1), name);
    EXPECT_EQ(decl->TypeByIDT(3)->Attrs->StateByIDA(2), amrsHole);
    EXPECT_EQ(decl->StructureVersion, 16);
    EXPECT_EQ(decl->AlterationCount, 3);
    if (!loaded.empty()) ExpectSameDeclaration(*loaded.front(), *decl);
    loaded.push_back(std::move(decl));
  }
  // Saving always writes version 3, which loads into the same model again.
  std::unique_ptr<TDeclaration> resaved = RoundTrip(*loaded.front());
  ExpectSameDeclaration(*loaded.front(), *resaved);
}

TEST(DeclReaderTest, LinkDescriptorKeptAsAFloatMustBeA64BitNumber) {
  // Versions 0 and 1 keep a descriptor beyond 32 bits as a float (item 24 of the attribute).
  const struct {
    int version;
    // The accepted range is that of a signed 64-bit integer. 21542142724 exceeds 32 bits but fits,
    // and so does -2. 9223372036854775808 is 2^63, one more than the largest such integer, and
    // exactly representable as a double, so it tests the upper edge itself. NaN needs its own case
    // because every ordered comparison with it is false.
    double value;
    const char* message;  // nil: loads
  } cases[] = {
      {1, 21542142724.0, nullptr},  // 0x501020304
      {0, -2.0, nullptr},
      {1, 1e300, "Ошибка в метаданных: неверный дескриптор связи атрибута Имя"},
      {0, 9223372036854775808.0, "Ошибка в метаданных: неверный дескриптор связи атрибута Имя"},
      {1, -std::numeric_limits<double>::infinity(),
       "Ошибка в метаданных: неверный дескриптор связи атрибута Имя"},
      {0, std::numeric_limits<double>::quiet_NaN(),
       "Ошибка в метаданных: неверный дескриптор связи атрибута Имя"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TTree record(BuildFixture(c.version));
    {
      // The container edits the record's tree in place, and the enclosing block destroys it before
      // the load reads that tree.
      TContainerIndexKeeper container(std::make_unique<TObjMaker>(TObjMaker::CreateOn, record.Tree, false));
      // Versions 0 and 1 were written with different pack modes, so the version is read at the
      // root before any entry is opened.
      TomDeclarationKeeper().ReadFormatVersion(container);
      // Type entry 2, then attribute entry 1, leads to the attribute Имя, which the expected
      // messages name.
      container.BeginChild(1, 2);
      container.BeginChild(2, 1);
      container.SetItemValue(24, TKeeperValue(c.value));
      container.EndChild();
      container.EndChild();
    }
    if (c.message) {
      EXPECT_THROW_MSG(TomDeclarationKeeper::LoadFromRecord(record.Tree), plat::Exception, c.message);
    } else {
      std::unique_ptr<TDeclaration> decl = TomDeclarationKeeper::LoadFromRecord(record.Tree);
      // Going through a 64-bit signed integer keeps the conversion of -2.0 defined. Converting a
      // negative floating value straight to an unsigned type is undefined in C++.
      EXPECT_EQ(decl->TypeByIDT(2)->Attrs->AttrByIDA(1)->X1, static_cast<TAttrLink>(static_cast<std::int64_t>(c.value)));
    }
  }
}

// Each case takes a record of the same sound declaration, damages one place in it and expects the
// exact message. The entities are numbered in order of creation: types 1 and 2, attributes 3 and
// 4, then type 5.
TEST(DeclReaderTest, DamagedRecordsGiveClearErrors) {
  TDeclaration decl;
  TType* text = test::AddType(decl, "Строка", tkAtomic);
  TType* base = test::AddType(decl, "Класс");
  test::AddBaseAttr(*base, "Поле", text);
  test::AddBaseAttr(*base, "Поле 2", text);
  test::AddType(decl, "Потомок", tkClass, base);  // entity 5
  const struct {
    const char* name;
    // The type entry the edit is applied to; 0 leaves the container at the root, where the format
    // version is stored.
    int typeEntry;
    TEdit edit;
    const char* message;
  } cases[] = {
      {"missing type name", 2,
       [](TContainerIndexKeeper& c) {
         // This goes below the container to the raw cells, because the name cell itself has to be
         // missing. Setting an empty text would leave a valid cell.
         c.CurrentMaker()->EnterChild(1);
         c.CurrentMaker()->SetCellAt(2, nullptr);
         c.CurrentMaker()->LeaveChild();
       },
       "CASE OUT OF RANGE: CellGetType(ACell)"},
      {"unknown format version", 0,
       [](TContainerIndexKeeper& c) { c.SetItemValue(6, TKeeperValue(std::int32_t{7})); },
       "Неизвестная версия формата метаданных: 7"},
      {"ancestor that is no entity", 3,
       [](TContainerIndexKeeper& c) {
         // The highest entity number in this declaration is 5, so 99 belongs to nothing.
         c.BeginChild(1, 1);
         c.SetItemValue(1, TKeeperValue(std::int32_t{99}));
         c.EndChild();
       },
       "Ошибка в метаданных: тип с номером 99 не найден"},
      {"value type that is an attribute", 2,
       [](TContainerIndexKeeper& c) {
         std::uint8_t r[39] = {};
         c.BeginChild(2, 2);
         // The record is read first so that everything but the value type keeps its saved value.
         // Entity 3 does exist, so the lookup by number succeeds and the error has to come from
         // the check of its class.
         c.ReadData(2, r, sizeof r);
         r[7] = 3;  // the first attribute's entity number
         c.WriteData(2, r, sizeof r);
         c.EndChild();
       },
       "Invalid class typecast"},
      {"cycle of ancestors", 2,
       [](TContainerIndexKeeper& c) {
         // Type 5 already inherits from type 2. Making 5 an ancestor of 2 closes the loop 2, 5, 2.
         c.BeginChild(1, 1);
         c.SetItemValue(1, TKeeperValue(std::int32_t{5}));
         c.EndChild();
       },
       "Ошибка в метаданных: цикл в наследовании типа Класс"},
      {"bad attribute slot state", 2,
       [](TContainerIndexKeeper& c) {
         // 9 is no slot state. The header has the five-byte length because saving writes version
         // 3.
         const std::uint8_t header[5] = {9, 0, 0, 0, 0};
         c.BeginChild(2, 1);
         c.WriteData(1, header, 5);
         c.EndChild();
       },
       "CASE OUT OF RANGE: AState"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTree record(EditedRecord(decl, c.typeEntry, c.edit));
    EXPECT_THROW_MSG(TomDeclarationKeeper::LoadFromRecord(record.Tree), plat::Exception, c.message);
  }
}

// A type numbered near the highest entity number a record may use loads without the registry
// taking memory for every number below it; one past that number is refused as before.
TEST(DeclReaderTest, TypeNumberedNearTheLimitLoadsWithASmallRegistry) {
  TDeclaration decl;
  TType* text = test::AddType(decl, "Строка", tkAtomic);
  TType* base = test::AddType(decl, "Класс");
  test::AddBaseAttr(*base, "Поле", text);
  test::AddType(decl, "Потомок", tkClass, base);  // type entry 3, which nothing refers to
  const auto numbered = [&](std::int32_t uid) {
    // Item 1 of a type entry is its entity number. Since no other entry mentions this type,
    // changing the number leaves no reference pointing nowhere.
    return EditedRecord(decl, 3, [uid](TContainerIndexKeeper& c) { c.SetItemValue(1, TKeeperValue(uid)); });
  };
  for (const std::int32_t uid : {MaxDeclUID, MaxDeclUID - 1}) {
    SCOPED_TRACE(uid);
    TTree record(numbered(uid));
    std::unique_ptr<TDeclaration> loaded = TomDeclarationKeeper::LoadFromRecord(record.Tree);
    TType* child = loaded->TypeByIDT(3);
    EXPECT_EQ(child->UID, uid);
    EXPECT_EQ(loaded->EntityByUID(uid), child);
    // GetCount follows the highest number in use, while HeldCount counts the entities present:
    // three types and one attribute. The capacity bound below shows that the gap between them
    // takes no slots.
    EXPECT_EQ(loaded->Entities->GetCount(), uid);
    EXPECT_EQ(loaded->Entities->LastUID, uid);
    EXPECT_EQ(loaded->Entities->HeldCount(), 4);
    EXPECT_LT(loaded->Entities->SlotCapacity(), 10000u);
    // The far number survives a save and a load.
    std::unique_ptr<TDeclaration> again = RoundTrip(*loaded);
    EXPECT_EQ(again->TypeByIDT(3)->UID, uid);
    EXPECT_EQ(again->EntityByUID(uid), again->TypeByIDT(3));
    EXPECT_LT(again->Entities->SlotCapacity(), 10000u);
  }
  // The first number past the limit and the largest 32-bit one are both refused, so the limit is
  // exact.
  for (const std::int32_t uid : {MaxDeclUID + 1, std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(uid);
    TTree record(numbered(uid));
    EXPECT_THROW_MSG(TomDeclarationKeeper::LoadFromRecord(record.Tree), EKRException,
                     "неверный UID сущности");
  }
}

TEST(DeclReaderTest, DamagedCompressedEntryGivesAnErrorNotACrash) {
  std::unique_ptr<TDeclaration> decl = MakeSampleDeclaration(1, 6);
  TTree record(TomDeclarationKeeper::SaveToRecord(*decl));
  TObjMaker maker(TObjMaker::CreateOn, record.Tree, false);
  maker.EnterChild(2);  // the list of type records
  // The image is copied from cell 2 while the damaged copies go into cell 3. The source cell is
  // never replaced, so its pointer and size stay valid for every cut.
  PCell entry = maker.CellAt(2);
  // Without this check the test could pass on an entry that is not stored compressed, and the cuts
  // would prove nothing about unpacking.
  ASSERT_EQ(CellKind(entry), kCellNone);
  const std::uint32_t size = CellDataSize(entry);
  // Every cut and a flipped byte in the middle of the compressed image.
  for (std::uint32_t cut : {0u, 1u, size / 2, size - 1}) {
    std::vector<std::uint8_t> bytes(CellData(entry), CellData(entry) + cut);
    // Cuts of 0 and 1 bytes stay plain truncations. Longer ones also get a changed byte halfway:
    // an image of 200 bytes cut to 100 has byte 50 altered, and cut to 199 has byte 99 altered.
    if (cut > 8) bytes[cut / 2] ^= 0x5A;
    maker.SetCellAt(3, MakeCell(kCellNone, bytes.data(), bytes.size()));
    // Only the exception type is checked, since the message may depend on where unpacking notices
    // the damage.
    EXPECT_THROW(TomDeclarationKeeper::LoadFromRecord(record.Tree), plat::Exception) << cut;
  }
  maker.LeaveChild();
}

}  // namespace
}  // namespace kr
