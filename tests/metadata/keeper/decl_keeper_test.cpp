#include "metadata/keeper/decl_keeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "bootstrapped_constructor.h"
#include "decl_keeper_compare.h"
#include "decl_keeper_sample.h"
#include "decl_record_test_support.h"
#include "decl_test_support.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/container_index_keeper.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "metadata_services_scope.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::ExpectSameDeclaration;
using test::MakeSampleDeclaration;
using test::RoundTrip;
using test::TTree;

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

// The record does not hold the way data objects are nested: reading takes it from the model GUID,
// the new way only for the configurations listed by their exact GUID text.
TEST(DeclKeeperTest, EmbeddingWayFollowsTheModelGUID) {
  const struct {
    const char* guid;
    bool newWay;
  } cases[] = {
      {"{7821EEAF-007A-4A01-910D-9E8843719B7D}", true},
      {"{2FE918CC-6466-4435-A0F5-A45F4434E49C}", true},
      {"{3D44D666-B68C-4F5F-AA15-109BF3DB9166}", true},
      {"{49D42F06-B473-442C-B533-2B3CE982D940}", true},
      {"{7821eeaf-007a-4a01-910d-9e8843719b7d}", false},
      {"{0E0D3C2B-1A09-4807-A605-040302010000}", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guid);
    std::unique_ptr<TDeclaration> decl = MakeSampleDeclaration(1, 4, false);
    decl->GUID = c.guid;
    decl->OldEmbedding = c.newWay;  // the opposite, so that only the reading can set it right
    std::unique_ptr<TDeclaration> loaded = RoundTrip(*decl);
    EXPECT_EQ(loaded->IsNewEmbedding(), c.newWay);
    EXPECT_TEXT_EQ(loaded->GUID, c.guid);
  }
}

// A declaration made through the constructor, as the programs and the test models make it, with
// an embedding and a class deleted in the same session (which deletes the sockets of its
// relation to the superclass but keeps them in their slots): its record reads back equal, and
// reading the record written from the read one changes nothing more.
class DeclKeeperBuiltTest : public test::BootstrappedConstructorTest {};

TEST_F(DeclKeeperBuiltTest, ConstructorBuiltDeclarationReadsBackEqual) {
  mc->CreateSystemClasses();
  TType* client = UserClass("Клиент");
  TType* store = UserClass("Склад");
  mc->CreateAttr(client->IDT, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
  mc->CreateAttr(store->IDT, "Полки", 0, 0, {"Верхняя", "Нижняя"}, 2, 0, 0, "", PhysArray, 10);
  mc->CreateRelationEnd(client, 0, 0, 0, 0, 3, 0, rkEmbedding, "Владелец", "Склады", store);
  const std::int32_t archive = UserClass("Архив")->IDT;
  mc->DeleteType(archive);
  mc->EndAlteration(true);

  int deletedSockets = 0;
  for (std::int32_t idt = 1; idt <= Decl().Types->Count(); ++idt) {
    const TType* type = Decl().TypeByIDT(idt);
    for (std::int32_t ida = 1; type && ida <= type->Attrs->Count(); ++ida) {
      const TAttr* attr = type->AttrByIDAOrNil(ida);
      for (std::int32_t ids = 1; attr && ids <= attr->Sockets->Count(); ++ids) {
        const TSocket* socket = attr->Sockets->SocketByIDS(ids);
        if (socket && socket->Deleted && !socket->Removed) ++deletedSockets;
      }
    }
  }
  ASSERT_GT(deletedSockets, 0) << "the model holds no socket deleted in the session";

  std::vector<std::string> messages;
  std::unique_ptr<TDeclaration> loaded = RoundTrip(Decl(), &messages);
  ExpectSameDeclaration(Decl(), *loaded);
  EXPECT_TRUE(messages.empty()) << (messages.empty() ? std::string() : messages.front());
  EXPECT_EQ(loaded->Entities->LastUID, Decl().MaxUID());
  std::unique_ptr<TDeclaration> again = RoundTrip(*loaded);
  ExpectSameDeclaration(*loaded, *again);
}

// --- Functionals ---

class TKeeperTestFunc : public TFunctionalClass<TKeeperTestFunc> {
 public:
  std::string Name;
  std::map<int, std::string> Params;
  int Count = 2;
};

class TTestRegistry : public TFunctionalRegistry {
 public:
  std::unique_ptr<TFunctional> CreateFunctional(std::string_view key, std::uint8_t) const override {
    if (key != "TInFunc_AtomBack" && key != "TInFunc_Script" && key != "TInFunc_Known") return nullptr;
    auto f = std::make_unique<TKeeperTestFunc>();
    f->Name = std::string(key);
    return f;
  }
  std::string KeyOf(const TFunctional& f) const override {
    if (AbortOnKey) *AbortOnKey = true;
    return static_cast<const TKeeperTestFunc&>(f).Name;
  }
  int ParamCount(const TFunctional& f) const override { return static_cast<const TKeeperTestFunc&>(f).Count; }
  std::string ParamText(const TFunctional& f, int i) const override {
    const auto& params = static_cast<const TKeeperTestFunc&>(f).Params;
    auto found = params.find(i);
    return found == params.end() ? std::string() : found->second;
  }
  void SetParamText(TFunctional& f, int i, std::string_view text) const override {
    static_cast<TKeeperTestFunc&>(f).Params[i] = std::string(text);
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
  auto known = std::make_unique<TKeeperTestFunc>();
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

}  // namespace
}  // namespace kr
