#include "metadata/keeper/decl_keeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "decl_keeper_compare.h"
#include "decl_keeper_sample.h"
#include "decl_test_support.h"
#include "foundation/registry/container_index_keeper.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_type.h"
#include "metadata/entities/prop_records.h"
#include "metadata_services_scope.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::ExpectSameDeclaration;
using test::MakeSampleDeclaration;

// Owns a record tree.
struct TTree {
  explicit TTree(PCellTree t = nullptr) : Tree(t) {}
  ~TTree() { FreeCellTree(Tree); }
  TTree(const TTree&) = delete;
  TTree& operator=(const TTree&) = delete;
  PCellTree Tree;
};

std::unique_ptr<TDeclaration> RoundTrip(const TDeclaration& decl,
                                        std::vector<std::string>* messages = nullptr) {
  TTree record(TomDeclarationKeeper::SaveToRecord(decl));
  TContainerIndexKeeper container(std::make_unique<TObjMaker>(TObjMaker::CreateOn, record.Tree, false));
  TomDeclarationKeeper keeper;
  if (messages) keeper.OnShowMessage = [messages](const std::string& m) { messages->push_back(m); };
  return keeper.Read(container);
}

TEST(DeclKeeperTest, SampleDeclarationSurvivesSaveAndLoad) {
  std::unique_ptr<TDeclaration> original = MakeSampleDeclaration(3, 13);
  std::vector<std::string> messages;
  std::unique_ptr<TDeclaration> loaded = RoundTrip(*original, &messages);
  ExpectSameDeclaration(*original, *loaded);
  EXPECT_TRUE(messages.empty()) << (messages.empty() ? std::string() : messages.front());
  // A second trip gives the same declaration again: nothing drifts.
  std::unique_ptr<TDeclaration> again = RoundTrip(*loaded);
  ExpectSameDeclaration(*original, *again);
  // New entities get fresh numbers after the highest one in use.
  EXPECT_EQ(loaded->Entities->LastUID, original->MaxUID());
}

TEST(DeclKeeperTest, LoadedLinksPointIntoTheLoadedDeclaration) {
  std::unique_ptr<TDeclaration> loaded = RoundTrip(*MakeSampleDeclaration(1, 8));
  TType* base = loaded->TypeByIDT(2);
  TType* child = loaded->TypeByIDT(3);
  TAttr* x = base->Attrs->AttrByIDA(1);
  TAttr* y = base->Attrs->AttrByIDA(2);
  TSocket* main = x->Sockets->SocketByIDS(1);
  TSocket* param = y->Sockets->SocketByIDS(1);
  EXPECT_EQ(main->GetA, y);
  EXPECT_EQ(main->GetS, param);
  EXPECT_EQ(param->SetA, x);
  EXPECT_EQ(param->SetS, main);
  // The transport pair: the get socket's first context link and the set socket's back link.
  TAttr* z = base->Attrs->AttrByIDA(3);
  TAttr* p = base->Attrs->AttrByIDA(4);
  TSocket* get = p->Sockets->SocketByIDS(1);
  TSocket* set = z->Sockets->SocketByIDS(2);
  EXPECT_EQ(get->GetCtxA, z);
  EXPECT_EQ(get->GetCtxS, set);
  EXPECT_EQ(set->SetA, p);
  EXPECT_EQ(set->SetS, get);
  // Inherited slots share the ancestor's objects; a redefined attribute shares its sockets.
  EXPECT_EQ(child->Attrs->AttrByIDA(1), x);
  TAttr* redefined = child->Attrs->AttrByIDA(3);
  EXPECT_NE(redefined, z);
  EXPECT_EQ(redefined->Sockets->SocketByIDS(1), z->Sockets->SocketByIDS(1));
  EXPECT_EQ(child->Resources->ResourceByIDF(1), base->Resources->ResourceByIDF(1));
  EXPECT_EQ(child->FormSelect, base->Resources->ResourceByIDF(1));
  // The access entry of the first role names the second role, which stands later in the list.
  EXPECT_EQ(loaded->Roles->RoleAt(1)->AccessAt(2)->Subject, loaded->Roles->RoleAt(2));
  // The record of a loaded declaration is the record of the original.
  TTree first(TomDeclarationKeeper::SaveToRecord(*MakeSampleDeclaration(1, 8)));
  TTree second(TomDeclarationKeeper::SaveToRecord(*loaded));
  EXPECT_EQ(test::PackedText(first.Tree), test::PackedText(second.Tree));
}

TEST(DeclKeeperTest, EmptyRecordIsRefused) {
  EXPECT_THROW_MSG(TomDeclarationKeeper::LoadFromRecord(nullptr), EKRException, "Переданы пустые метаданные");
  TTree empty(NewCellTree(0));
  EXPECT_THROW_MSG(TomDeclarationKeeper::LoadFromRecord(empty.Tree), EKRException,
                   "Переданы пустые метаданные");
}

TEST(DeclKeeperTest, WriterMarksTheFormatVersionAndStopsOnAbort) {
  std::unique_ptr<TDeclaration> decl = MakeSampleDeclaration(2, 6);
  TContainerIndexKeeper container(TContainerIndexKeeper::CreateNew);
  TomDeclarationKeeper keeper;
  EXPECT_TRUE(keeper.Write(*decl, container));
  EXPECT_EQ(keeper.FormatVersion, 3);
  EXPECT_EQ(container.GetItemValue(6).AsInteger(), 3);
  EXPECT_EQ(container.PackMode(), 1);

  TContainerIndexKeeper aborted(TContainerIndexKeeper::CreateNew);
  keeper.AbortRequested = true;
  EXPECT_FALSE(keeper.Write(*decl, aborted));
  // Nothing past the first type's attribute slots was written.
  EXPECT_EQ(aborted.GetItemCount(3), 0);
}

// --- Functionals ---

class TTestFunc : public TFunctionalClass<TTestFunc> {
 public:
  std::string Name;
  std::map<int, std::string> Params;
  int Count = 2;
};

class TTestRegistry : public TFunctionalRegistry {
 public:
  std::unique_ptr<TFunctional> CreateFunctional(std::string_view key, std::uint8_t) const override {
    if (key != "TInFunc_AtomBack" && key != "TInFunc_Script" && key != "TInFunc_Known") return nullptr;
    auto f = std::make_unique<TTestFunc>();
    f->Name = std::string(key);
    return f;
  }
  std::string KeyOf(const TFunctional& f) const override {
    if (AbortOnKey) *AbortOnKey = true;
    return static_cast<const TTestFunc&>(f).Name;
  }
  int ParamCount(const TFunctional& f) const override { return static_cast<const TTestFunc&>(f).Count; }
  std::string ParamText(const TFunctional& f, int i) const override {
    const auto& params = static_cast<const TTestFunc&>(f).Params;
    auto found = params.find(i);
    return found == params.end() ? std::string() : found->second;
  }
  void SetParamText(TFunctional& f, int i, std::string_view text) const override {
    static_cast<TTestFunc&>(f).Params[i] = std::string(text);
  }
  // Set while a functional is written: another thread's abort request arriving mid-write.
  std::atomic<bool>* AbortOnKey = nullptr;
};

class DeclKeeperFunctionalTest : public ::testing::Test {
 protected:
  TTestRegistry registry_;
  plat::TScopedEngineServices installed_{test::WithMetadata(
      [this](TMetadataServices& metadata) { metadata.Registry = &registry_; })};
};

TEST_F(DeclKeeperFunctionalTest, StoredNamesMapToRegisteredClassesOrPlaceholders) {
  const struct {
    const char* stored;
    const char* loaded;
    bool placeholder;
  } cases[] = {
      {"TInFunc_AnyMultySimpleEqualWithoutUnset", "TInFunc_AtomBack", false},
      {"TInFunc_OScript", "TInFunc_Script", false},  // 15 characters ending in "ript"
      {"TInFunc_Known", "TInFunc_Known", false},
      {"TInFunc_Unknown", "TInFunc_Unknown", true},
      {"TInFunc_LongerScript", "TInFunc_LongerScript", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    TDeclaration decl;
    test::AddType(decl, "Строка", tkAtomic);
    TType* type = test::AddType(decl, "Класс");
    TAttr* attr = test::AddBaseAttr(*type, "Сумма", decl.TypeByIDT(1));
    auto stored = std::make_unique<TFuncPlaceholder>(flkIncoming, c.stored);
    stored->ParamText = "7\r\n\r\nтри";
    attr->SetCalcFunc(stored.release());
    std::unique_ptr<TDeclaration> loaded = RoundTrip(decl);
    const TFunctional* f = loaded->TypeByIDT(2)->Attrs->AttrByIDA(1)->CalcFunc.get();
    ASSERT_NE(f, nullptr);
    EXPECT_TEXT_EQ(FunctionalKey(f), c.loaded);
    EXPECT_EQ(dynamic_cast<const TFuncPlaceholder*>(f) != nullptr, c.placeholder);
    // A placeholder keeps every line; a registered functional takes the non-empty texts.
    if (c.placeholder)
      EXPECT_EQ(FunctionalParams(f), (std::vector<std::string>{"7", "", "три"}));
    else
      EXPECT_EQ(FunctionalParams(f), (std::vector<std::string>{"7", ""}));
    // And a placeholder is written back as it was stored.
    std::unique_ptr<TDeclaration> again = RoundTrip(*loaded);
    EXPECT_TEXT_EQ(test::FuncText(again->TypeByIDT(2)->Attrs->AttrByIDA(1)->CalcFunc.get()),
                   test::FuncText(f));
  }
}

TEST_F(DeclKeeperFunctionalTest, AbortDuringAWriteStopsBeforeTheNextSlot) {
  TDeclaration decl;
  test::AddType(decl, "Строка", tkAtomic);
  TType* type = test::AddType(decl, "Класс");
  TAttr* first = test::AddBaseAttr(*type, "А", decl.TypeByIDT(1));
  test::AddBaseAttr(*type, "Б", decl.TypeByIDT(1));
  test::AddBaseAttr(*type, "В", decl.TypeByIDT(1));
  auto known = std::make_unique<TTestFunc>();
  known->Name = "TInFunc_Known";
  first->SetCalcFunc(known.release());
  TomDeclarationKeeper keeper;
  registry_.AbortOnKey = &keeper.AbortRequested;
  TContainerIndexKeeper container(TContainerIndexKeeper::CreateNew);
  EXPECT_FALSE(keeper.Write(decl, container));
  registry_.AbortOnKey = nullptr;
  container.BeginChild(1, 2);
  EXPECT_EQ(container.GetItemCount(2), 1);  // the first attribute slot only
  container.EndChild();
}

// --- Hand-written records of every format version ---

// Writes the same small declaration in the layout of a format version: an atomic type, a class
// with two attributes (a main incoming socket fed by a parameter socket, a functional with two
// parameters), and a child class whose first slot is inherited and second a hole.
PCellTree BuildFixture(int version) {
  TContainerIndexKeeper c(TContainerIndexKeeper::CreateNew);
  auto setInt = [&](int i, std::int32_t v) { c.SetItemValue(i, TKeeperValue(v)); };
  auto setBool = [&](int i, bool v) { c.SetItemValue(i, TKeeperValue(v)); };
  auto setStr = [&](int i, const std::string& v) { c.SetItemValue(i, TKeeperValue(v)); };
  setInt(6, version);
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
    int ancestorUID;
  };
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
      setInt(9, 1);
      for (int ida = 1; ida <= 2; ++ida) {
        c.BeginChild(2, ida);
        const int uid = 3 + ida;
        const char* name = ida == 1 ? "Имя" : "Сумма";
        if (version >= 2) {
          std::uint8_t header[5] = {0, 0, 0, 0, 0};
          c.WriteData(1, header, version == 2 ? 3 : 5);
          std::uint8_t r[39] = {};
          r[0] = ida == 1 ? 0x02 : 0x00;  // isAutoFill on the first
          r[2] = static_cast<std::uint8_t>(uid);
          r[7] = 1;   // AType: entity 1
          r[11] = 2;  // exactness 2
          r[22] = 9;  // X1 low byte
          c.WriteData(2, r, sizeof r);
          setStr(3, name);
          if (ida == 2) setStr(7, "TInFunc_Sum");
        } else {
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
        const int getA = ida == 1 ? 2 : 0, getS = ida == 1 ? 1 : 0;
        const int setA = ida == 1 ? 0 : 1, setS = ida == 1 ? 0 : 1;
        if (version >= 2) {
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
        c.EndChild();
        c.EndChild();
      }
    }
    if (k == 3) {
      for (int ida = 1; ida <= 2; ++ida) {
        c.BeginChild(2, ida);
        const int state = ida == 1 ? 1 : 3;
        if (version >= 2) {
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

TEST(DeclKeeperTest, RecordsOfEveryFormatVersionLoadIntoTheSameModel) {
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

TEST(DeclKeeperTest, LinkDescriptorKeptAsAFloatMustBeA64BitNumber) {
  // Versions 0 and 1 keep a descriptor beyond 32 bits as a float (item 24 of the attribute).
  const struct {
    int version;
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
      TContainerIndexKeeper container(std::make_unique<TObjMaker>(TObjMaker::CreateOn, record.Tree, false));
      TomDeclarationKeeper().ReadFormatVersion(container);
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
      EXPECT_EQ(decl->TypeByIDT(2)->Attrs->AttrByIDA(1)->X1, static_cast<TAttrLink>(static_cast<std::int64_t>(c.value)));
    }
  }
}

// --- Repairs and refusals at load ---

TEST(DeclKeeperTest, UnlinkedIncomingSocketIsRemovedWithAMessage) {
  TDeclaration decl;
  test::AddType(decl, "Строка", tkAtomic);
  TType* type = test::AddType(decl, "Класс");
  TAttr* attr = test::AddBaseAttr(*type, "Поле", decl.TypeByIDT(1));
  TSocket* socket = test::AddBaseSocket(*attr);
  socket->Kind = skMain;
  socket->Vector = svIn;
  std::vector<std::string> messages;
  std::unique_ptr<TDeclaration> loaded = RoundTrip(decl, &messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TEXT_EQ(messages[0], "Несвязанный входящий сокет удаляется: Класс.Поле.1");
  EXPECT_TRUE(loaded->TypeByIDT(2)->Attrs->AttrByIDA(1)->Sockets->SocketByIDS(1)->Removed);
}

TEST(DeclKeeperTest, DanglingLinksAreClearedAndSummedUp) {
  TDeclaration decl;
  test::AddType(decl, "Строка", tkAtomic);
  TType* type = test::AddType(decl, "Класс");
  TAttr* a = test::AddBaseAttr(*type, "А", decl.TypeByIDT(1));
  TAttr* b = test::AddBaseAttr(*type, "Б", decl.TypeByIDT(1));
  TSocket* get = test::AddBaseSocket(*a);
  get->Kind = skTrpGet;
  // The first context link names socket 5 of attribute Б, which does not exist.
  TSocket stray;
  stray.IDS = 5;
  get->GetCtxA = b;
  get->GetCtxS = &stray;
  std::vector<std::string> messages;
  std::unique_ptr<TDeclaration> loaded = RoundTrip(decl, &messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TEXT_EQ(messages[0], "Внимание, при загрузке метаданных обнаружены ошибки.");
  const TSocket* loadedGet = loaded->TypeByIDT(2)->Attrs->AttrByIDA(1)->Sockets->SocketByIDS(1);
  EXPECT_EQ(loadedGet->GetCtxA, nullptr);
  EXPECT_EQ(loadedGet->GetCtxS, nullptr);
  EXPECT_FALSE(loadedGet->Removed);
  get->GetCtxS = nullptr;  // the stray socket goes before the declaration
}

TEST(DeclKeeperTest, InheritedSlotWithAStaleSourceIsFilledFromTheFirstAncestor) {
  TDeclaration decl;
  TType* text = test::AddType(decl, "Строка", tkAtomic);
  TType* base = test::AddType(decl, "Класс");
  TAttr* attr = test::AddBaseAttr(*base, "Поле", text);
  TType* child = test::AddType(decl, "Потомок", tkClass, base);
  // The recorded source (the atomic type) is not a direct ancestor.
  child->Attrs->AddSlot(amrsInherited, attr, text->IDT);
  std::unique_ptr<TDeclaration> loaded = RoundTrip(decl);
  EXPECT_EQ(loaded->TypeByIDT(3)->Attrs->AttrByIDA(1), loaded->TypeByIDT(2)->Attrs->AttrByIDA(1));
}

TEST(DeclKeeperTest, InheritedResourceWithoutProviderIsRefused) {
  TDeclaration decl;
  TType* base = test::AddType(decl, "Класс");
  base->Resources->AddSlot(rrsHole, nullptr);
  TType* child = test::AddType(decl, "Потомок", tkClass, base);
  auto* resource = new TResource();
  child->Resources->AddSlot(rrsInherited, resource);  // written as an empty inherited slot
  TTree record(TomDeclarationKeeper::SaveToRecord(decl));
  EXPECT_THROW_MSG(TomDeclarationKeeper::LoadFromRecord(record.Tree), EKRException,
                   "предок ресурса не найден");
  delete resource;
}

TEST(DeclKeeperTest, OverlongInheritanceChainIsRefusedNotOverflowingTheStack) {
  // Each type inherits from the next one, so resolving the first slot walks the whole chain.
  for (const int count : {200, 1100}) {
    SCOPED_TRACE(count);
    TDeclaration decl;
    std::vector<TType*> chain;
    for (int i = 0; i < count; ++i) chain.push_back(test::AddType(decl, "T" + std::to_string(i)));
    TAttr* attr = test::AddBaseAttr(*chain.back(), "Поле", nullptr);
    for (int i = count - 2; i >= 0; --i) {
      chain[i]->Ancestors->Add(chain[i + 1]);
      chain[i]->Attrs->AddSlot(amrsInherited, attr, chain[i + 1]->IDT);
    }
    TTree record(TomDeclarationKeeper::SaveToRecord(decl));
    if (count < 1000) {
      std::unique_ptr<TDeclaration> loaded = TomDeclarationKeeper::LoadFromRecord(record.Tree);
      EXPECT_EQ(loaded->TypeByIDT(1)->Attrs->AttrByIDA(1), loaded->TypeByIDT(count)->Attrs->AttrByIDA(1));
    } else {
      EXPECT_THROW_MSG(TomDeclarationKeeper::LoadFromRecord(record.Tree), EKRException,
                       "Ошибка в метаданных: цикл или слишком длинная цепочка наследования типов");
    }
  }
}

TEST(DeclKeeperTest, SlotWithoutProviderOnManyInheritancePathsIsSearchedOnce) {
  // Each type inherits from the next two, so the number of ancestor paths to the last type grows
  // like the Fibonacci numbers; no type provides slot 1, so every path is searched in vain. A
  // search that walked each path would not end.
  constexpr int kTypes = 60;
  enum TSlot { Attr, Socket, Resource };
  for (const TSlot slot : {Attr, Socket, Resource}) {
    SCOPED_TRACE(slot);
    TDeclaration decl;
    std::vector<TType*> types;
    for (int i = 0; i < kTypes; ++i) types.push_back(test::AddType(decl, "T" + std::to_string(i)));
    for (int i = 0; i < kTypes; ++i) {
      TType& type = *types[i];
      for (int next = i + 1; next <= i + 2 && next < kTypes; ++next) type.Ancestors->Add(types[next]);
      const std::int32_t source = i + 1 < kTypes ? types[i + 1]->IDT : 0;
      if (slot == Attr) {
        type.Attrs->AddSlot(amrsInherited, nullptr, source);
      } else if (slot == Socket) {
        // Own attributes whose socket slot is inherited.
        auto* attr = new TAttr();
        attr->Name = "Поле";
        attr->Sockets->AddSlot(srsInherited, nullptr);
        type.Attrs->AddSlot(i + 1 < kTypes ? amrsRedefined : amrsBase, attr, source);
      } else {
        type.Resources->AddSlot(rrsInherited, nullptr);
      }
    }
    TTree record(TomDeclarationKeeper::SaveToRecord(decl));
    if (slot == Resource) {
      EXPECT_THROW_MSG(TomDeclarationKeeper::LoadFromRecord(record.Tree), EKRException,
                       "предок ресурса не найден");
      continue;
    }
    std::unique_ptr<TDeclaration> loaded = TomDeclarationKeeper::LoadFromRecord(record.Tree);
    TAttr* first = loaded->TypeByIDT(1)->Attrs->AttrByIDA(1);
    if (slot == Attr) {
      EXPECT_EQ(first, nullptr);
    } else {
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->Sockets->SocketByIDS(1), nullptr);
    }
  }
}

// Rewrites one value of the first type entry (or of one of its children) of a saved record.
using TEdit = std::function<void(TContainerIndexKeeper&)>;
PCellTree EditedRecord(const TDeclaration& decl, int typeEntry, const TEdit& edit) {
  TTree record(TomDeclarationKeeper::SaveToRecord(decl));
  TContainerIndexKeeper c(std::make_unique<TObjMaker>(TObjMaker::CreateOn, record.Tree, true));
  record.Tree = nullptr;
  TomDeclarationKeeper().ReadFormatVersion(c);
  if (typeEntry == 0) {
    edit(c);
  } else {
    c.BeginChild(1, typeEntry);
    edit(c);
    c.Modified = true;
    c.EndChild();
  }
  return c.DetachTree();
}

TEST(DeclKeeperTest, DamagedRecordsGiveClearErrors) {
  TDeclaration decl;
  TType* text = test::AddType(decl, "Строка", tkAtomic);
  TType* base = test::AddType(decl, "Класс");
  test::AddBaseAttr(*base, "Поле", text);
  test::AddBaseAttr(*base, "Поле 2", text);
  test::AddType(decl, "Потомок", tkClass, base);  // entity 5
  const struct {
    const char* name;
    int typeEntry;
    TEdit edit;
    const char* message;
  } cases[] = {
      {"missing type name", 2,
       [](TContainerIndexKeeper& c) {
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
         c.BeginChild(1, 1);
         c.SetItemValue(1, TKeeperValue(std::int32_t{99}));
         c.EndChild();
       },
       "Ошибка в метаданных: тип с номером 99 не найден"},
      {"value type that is an attribute", 2,
       [](TContainerIndexKeeper& c) {
         std::uint8_t r[39] = {};
         c.BeginChild(2, 2);
         c.ReadData(2, r, sizeof r);
         r[7] = 3;  // the first attribute's entity number
         c.WriteData(2, r, sizeof r);
         c.EndChild();
       },
       "Invalid class typecast"},
      {"cycle of ancestors", 2,
       [](TContainerIndexKeeper& c) {
         c.BeginChild(1, 1);
         c.SetItemValue(1, TKeeperValue(std::int32_t{5}));
         c.EndChild();
       },
       "Ошибка в метаданных: цикл в наследовании типа Класс"},
      {"bad attribute slot state", 2,
       [](TContainerIndexKeeper& c) {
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

TEST(DeclKeeperTest, DamagedCompressedEntryGivesAnErrorNotACrash) {
  std::unique_ptr<TDeclaration> decl = MakeSampleDeclaration(1, 6);
  TTree record(TomDeclarationKeeper::SaveToRecord(*decl));
  TObjMaker maker(TObjMaker::CreateOn, record.Tree, false);
  maker.EnterChild(2);  // the list of type records
  PCell entry = maker.CellAt(2);
  ASSERT_EQ(CellKind(entry), kCellNone);
  const std::uint32_t size = CellDataSize(entry);
  // Every cut and a flipped byte in the middle of the compressed image.
  for (std::uint32_t cut : {0u, 1u, size / 2, size - 1}) {
    std::vector<std::uint8_t> bytes(CellData(entry), CellData(entry) + cut);
    if (cut > 8) bytes[cut / 2] ^= 0x5A;
    maker.SetCellAt(3, MakeCell(kCellNone, bytes.data(), bytes.size()));
    EXPECT_THROW(TomDeclarationKeeper::LoadFromRecord(record.Tree), plat::Exception) << cut;
  }
  maker.LeaveChild();
}

}  // namespace
}  // namespace kr
