// Loading binds what the record names by number: inherited slots and socket links.
#include "metadata/keeper/decl_binder.h"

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

TEST(DeclBinderTest, LoadedLinksPointIntoTheLoadedDeclaration) {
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

// --- Repairs and refusals at load ---

// The table of stored links, keyed by socket: adding, replacing and finding across its growth.
TEST(DeclBinderTest, StoredLinkTableFindsEverySocketItHolds) {
  std::vector<TSocket> sockets(1000);
  TDeclStoredLinkTable table;
  EXPECT_TRUE(table.Empty());
  EXPECT_EQ(nullptr, table.Find(&sockets[0]));
  EXPECT_FALSE(table.AnyLeft());
  // Every other socket, so that absent ones lie between held ones.
  for (std::size_t i = 0; i < sockets.size(); i += 2) {
    TDeclStoredLinks links;
    links.Id[i % 8] = static_cast<std::int32_t>(i + 1);
    table.Add(&sockets[i], links);
  }
  EXPECT_FALSE(table.Empty());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    TDeclStoredLinks* found = table.Find(&sockets[i]);
    if (i % 2 != 0) {
      EXPECT_EQ(nullptr, found) << i;
      continue;
    }
    ASSERT_NE(nullptr, found) << i;
    EXPECT_EQ(static_cast<std::int32_t>(i + 1), found->Id[i % 8]) << i;
  }
  EXPECT_TRUE(table.AnyLeft());
  // Adding a held socket again replaces its links; bound links (all ids 0) leave none.
  for (std::size_t i = 0; i < sockets.size(); i += 2) table.Add(&sockets[i], TDeclStoredLinks{});
  EXPECT_FALSE(table.AnyLeft());
  TDeclStoredLinks last;
  last.Id[7] = 5;
  table.Add(&sockets[998], last);
  EXPECT_EQ(5, table.Find(&sockets[998])->Id[7]);
  EXPECT_TRUE(table.AnyLeft());
  table.Clear();
  EXPECT_TRUE(table.Empty());
  EXPECT_EQ(nullptr, table.Find(&sockets[998]));
  table.Add(&sockets[1], last);
  EXPECT_EQ(5, table.Find(&sockets[1])->Id[7]);
}

TEST(DeclBinderTest, UnlinkedIncomingSocketIsRemovedWithAMessage) {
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

TEST(DeclBinderTest, DanglingLinksAreClearedAndSummedUp) {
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

TEST(DeclBinderTest, InheritedSlotWithAStaleSourceIsFilledFromTheFirstAncestor) {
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

TEST(DeclBinderTest, DeclarationNotJustReadIsResolvedLikeALoadedOne) {
  // A load resolves from what its reader noted; a declaration handed over otherwise has its
  // inherited slots found by a walk. The joint class's slots are empty inherited attribute,
  // socket and resource slots with either child class as source.
  std::unique_ptr<TDeclaration> built = MakeSampleDeclaration(2, 8, true, true);
  std::unique_ptr<TDeclaration> loaded = RoundTrip(*built);
  TomDeclarationKeeper keeper;
  keeper.ResolveInherited(*built);
  const TType& joint = *built->TypeByIDT(2);
  const TType& loadedJoint = *loaded->TypeByIDT(2);
  auto uid = [](const TDeclEntity* entity) { return entity ? entity->UID : 0; };
  int filled = 0;
  ASSERT_EQ(joint.Attrs->Count(), loadedJoint.Attrs->Count());
  for (std::int32_t ida = 1; ida <= joint.Attrs->Count(); ++ida) {
    SCOPED_TRACE(ida);
    const TAttr* attr = joint.Attrs->AttrByIDA(ida);
    const TAttr* loadedAttr = loadedJoint.Attrs->AttrByIDA(ida);
    EXPECT_EQ(uid(attr), uid(loadedAttr));
    if (joint.Attrs->StateByIDA(ida) == amrsInherited && attr) ++filled;
    if (!attr || joint.Attrs->StateByIDA(ida) != amrsRedefined) continue;
    ASSERT_EQ(attr->Sockets->Count(), loadedAttr->Sockets->Count());
    for (std::int32_t ids = 1; ids <= attr->Sockets->Count(); ++ids) {
      EXPECT_EQ(uid(attr->Sockets->SocketByIDS(ids)), uid(loadedAttr->Sockets->SocketByIDS(ids)));
      if (attr->Sockets->SocketByIDS(ids)) ++filled;
    }
  }
  for (std::int32_t idf = 1; idf <= joint.Resources->Count(); ++idf) {
    EXPECT_EQ(uid(joint.Resources->ResourceByIDF(idf)), uid(loadedJoint.Resources->ResourceByIDF(idf)));
    if (joint.Resources->ResourceByIDF(idf)) ++filled;
  }
  EXPECT_GT(filled, 8);
}

TEST(DeclBinderTest, InheritedResourceWithoutProviderIsRefused) {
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

TEST(DeclBinderTest, OverlongInheritanceChainIsRefusedNotOverflowingTheStack) {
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

TEST(DeclBinderTest, SlotWithoutProviderOnManyInheritancePathsIsSearchedOnce) {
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

}  // namespace
}  // namespace kr
