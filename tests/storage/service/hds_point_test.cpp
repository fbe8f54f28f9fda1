#include "storage/service/data_object_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "support/text_print.h"

namespace kr {
namespace {

std::string DataText(THDSPoint& point) {
  std::uint32_t size = 0;
  const std::uint8_t* data = point.GetData(&size);
  return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string("<none>");
}

TEST(HDSPointTest, FlagsOfAbsentContainerAndDataNodes) {
  auto point = HDSPPtr::CreateEmpty();
  EXPECT_EQ(point->Flags(), 0x00);        // absent root
  EXPECT_EQ(point->FlagsAt(3, 1), 0x00);  // absent child
  point->SetDataStateAt(2, 1, "ab", 2, kDataStateValue);
  EXPECT_EQ(point->Flags(), 0x01);  // the root is a container now
  EXPECT_EQ(point->FlagsAt(2), 0x01);
  EXPECT_EQ(point->FlagsAt(2, 1), 0x01);
  EXPECT_EQ(point->ChildCount(), 2);
  EXPECT_EQ(point->ChildCountAt(2), 1);
  EXPECT_EQ(point->ChildCountAt(2, 1), 0);  // a data node has no children
  point->SetHidden(2, 1, true);
  point->SetNeedsRecalc(2, 1, true);
  point->SetSpareFlag(2, 1, true);
  EXPECT_EQ(point->FlagsAt(2, 1), 0x1D);
  EXPECT_TRUE(point->IsHidden(2, 1));
  EXPECT_TRUE(point->NeedsRecalc(2, 1));
  EXPECT_TRUE(point->SpareFlag(2, 1));
  point->SetStateAt(2, 1, kDataStateNil);
  EXPECT_EQ(point->FlagsAt(2, 1), 0x1E);
  // Nil data reads as none even though the bytes are still stored.
  EXPECT_EQ(point->GetDataAt(2, 1, nullptr), nullptr);
  std::uint32_t size = 7;
  EXPECT_EQ(point->GetDataAt(2, 1, &size), nullptr);
  EXPECT_EQ(size, 0u);
  // SetData keeps the node's flags.
  point->Push(2, 1);
  point->SetData("xyz", 3);
  EXPECT_EQ(point->Flags(), 0x1E);
  point->SetDataState("xyz", 3, kDataStateValue);
  EXPECT_EQ(point->Flags(), 0x1D);
  EXPECT_EQ(DataText(*point), "xyz");
  point->Pop();
}

TEST(HDSPointTest, WritesBelowADataNodeMakeAContainer) {
  auto point = HDSPPtr::CreateEmpty();
  point->SetDataStateAt(4, 0, "old", 3, kDataStateValue);
  point->SetDataStateAt(4, 2, "new", 3, kDataStateValue);
  EXPECT_EQ(point->FlagsAt(4), 0x01);
  EXPECT_EQ(point->ChildCountAt(4), 2);
  EXPECT_EQ(point->FlagsAt(4, 1), 0x00);  // the old data is gone
  point->Push(4, 2);
  EXPECT_EQ(DataText(*point), "new");
  point->Pop();
}

TEST(HDSPointTest, SetFlagsOnAMissingNodeMakesAnEmptyDataNode) {
  auto point = HDSPPtr::CreateEmpty();
  point->SetFlagsAt(1, 0, kNodeHiddenFlag | kDataStateNil);
  ASSERT_NE(point->NodeAt(1), nullptr);
  EXPECT_EQ(CellDataSize(point->NodeAt(1)), 0u);
  EXPECT_EQ(point->FlagsAt(1), 0x0A);
  // Bits 5-7 are never written: a data node must not read as a container.
  point->SetFlagsAt(1, 0, 0xFE);
  EXPECT_EQ(point->FlagsAt(1), 0x1E);
}

// A container never loses its children, whatever flag or state is written to it.
TEST(HDSPointTest, FlagAndStateWritesLeaveAContainerIntact) {
  struct TCase {
    const char* name;
    void (*write)(THDSPoint&);
  } cases[] = {
      {"hidden", [](THDSPoint& p) { p.SetHidden(5, 0, true); }},
      {"recalc", [](THDSPoint& p) { p.SetNeedsRecalc(5, 0, true); }},
      {"spare", [](THDSPoint& p) { p.SetSpareFlag(5, 0, true); }},
      {"state nil", [](THDSPoint& p) { p.SetStateAt(5, 0, kDataStateNil); }},
      {"state absent", [](THDSPoint& p) { p.SetStateAt(5, 0, kDataStateAbsent); }},
      {"flags", [](THDSPoint& p) { p.SetFlagsAt(5, 0, 0x1F); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto point = HDSPPtr::CreateEmpty();
    point->SetDataStateAt(5, 2, "kid", 3, kDataStateValue);
    c.write(*point);
    EXPECT_EQ(point->FlagsAt(5), 0x01);
    EXPECT_EQ(point->ChildCountAt(5), 2);
    point->Push(5, 2);
    EXPECT_EQ(DataText(*point), "kid");
    point->Pop();
  }
}

TEST(HDSPointTest, RouteStackAndCloneSharing) {
  auto point = HDSPPtr::CreateEmpty();
  point->Push(0, 0);
  EXPECT_EQ(point->RouteLen(), 0);
  point->Pop();
  EXPECT_EQ(point->RouteLen(), 0);
  point->Push(3, 0);
  point->Push(0, 4);
  EXPECT_EQ(RouteToText(point->Route()), "3.4");
  point->Pop();
  EXPECT_EQ(RouteToText(point->Route()), "3");
  point->Pop();
  EXPECT_THROW_MSG(point->Pop(), EKRException, "THDSPoint.Pop: стек маршрутов пуст");

  point->SetDataStateAt(1, 0, "v", 1, kDataStateValue);
  {
    std::unique_ptr<THDSPoint> clone = point->CloneAt(1);
    EXPECT_EQ(clone->GetTree(), point->GetTree());
    EXPECT_EQ(DataText(*clone), "v");
  }  // the clone does not own the tree
  EXPECT_EQ(point->FlagsAt(1), 0x01);
  TRoute route = RouteFromArray({1});
  point->ResetTo(route);
  EXPECT_EQ(route, nullptr);
  EXPECT_EQ(DataText(*point), "v");
  point->Reset();
  EXPECT_EQ(point->RouteLen(), 0);
}

TEST(HDSPointTest, CopyTreeCopiesDataNodesOnly) {
  auto source = HDSPPtr::CreateEmpty();
  source->SetDataStateAt(1, 0, "a", 1, kDataStateValue);
  source->SetHidden(1, 0, true);
  source->SetDataStateAt(3, 2, "b", 1, kDataStateValue);
  source->SetDataStateAt(4, 3, nullptr, 0, kDataStateNil);
  source->SetRoute(RouteFromArray({4, 3}));
  source->Clear();  // node 4 is a container whose slots are all empty
  source->Reset();
  auto target = HDSPPtr::CreateEmpty();
  target->SetDataStateAt(9, 0, "gone", 4, kDataStateValue);
  THDSPoint::CopyTree(*source, *target);
  EXPECT_EQ(target->ChildCount(), 3);
  EXPECT_EQ(target->FlagsAt(1), kDataStateValue | kNodeHiddenFlag);
  EXPECT_EQ(target->FlagsAt(9), 0x00);
  EXPECT_EQ(target->FlagsAt(4), 0x00);  // an empty container yields no node
  target->Push(3, 2);
  EXPECT_EQ(DataText(*target), "b");
  target->Pop();

  // From a child, to a child, and onto a node inside the source itself.
  auto other = HDSPPtr::CreateEmpty();
  THDSPoint::CopyFromChild(*source, *other, 3, 0);
  other->Push(2);
  EXPECT_EQ(DataText(*other), "b");
  other->Pop();
  std::unique_ptr<THDSPoint> same = source->Clone();
  THDSPoint::CopyToChild(*source, *same, 7, 0);
  source->Push(7, 3);
  source->Push(2);
  EXPECT_EQ(DataText(*source), "b");
  source->Pop();
  source->Pop();
  // An empty source clears the target node.
  auto empty = HDSPPtr::CreateEmpty();
  THDSPoint::CopyToChild(*empty, *same, 7, 0);
  EXPECT_EQ(source->FlagsAt(7), 0x00);
}

TEST(HDSPointTest, DeleteMovesLaterSiblingsUp) {
  auto point = HDSPPtr::CreateEmpty();
  point->SetDataStateAt(1, 0, "1", 1, kDataStateValue);
  point->SetDataStateAt(2, 0, "2", 1, kDataStateValue);
  point->SetDataStateAt(3, 0, "3", 1, kDataStateValue);
  point->DeleteAt(2);
  EXPECT_EQ(point->ChildCount(), 2);
  point->Push(2);
  EXPECT_EQ(DataText(*point), "3");
  point->Pop();
  point->DeleteAt(8);  // absent: nothing
  EXPECT_EQ(point->ChildCount(), 2);
}

TEST(HDSPointTest, HeadersAndTreeOwnership) {
  auto point = HDSPPtr::CreateWithShortHeader();
  ASSERT_NE(point->GetShortHeaderData(), nullptr);
  EXPECT_EQ(point->GetHeaderData(), nullptr);  // 20 bytes are no object header
  StoreLE32(point->GetShortHeaderData() + 4, 77);
  std::uint32_t words[5];
  point->ReadShortHeader(words);
  EXPECT_EQ(words[1], 77u);
  PCellTree tree = point->ExtractTree();
  EXPECT_EQ(point->GetTree(), nullptr);
  HDSPPtr owner(tree, true);  // frees it
  HDSPPtr borrowed(NewObjHeaderCell(), true);
  std::uint8_t header[32];
  borrowed.ReadObjectHeader(header);
  EXPECT_EQ(header[0], 0);
  EXPECT_THROW_MSG(borrowed.SetObjectCache(new TObject), EKRException, "не поддерживается");
}

TEST(HDSPointTest, ReadOnlyTreesRefuseWrites) {
  auto point = HDSPPtr::CreateEmpty();
  point->SetDataStateAt(1, 0, "a", 1, kDataStateValue);
  SetCellTreeReadOnly(point->GetTree(), true);
  EXPECT_THROW_MSG(point->SetHidden(1, 0, true), EKRException, "Объект защищен от записи");
  EXPECT_THROW_MSG(point->SetDataAt(1, 0, "b", 1), EKRException, "Объект защищен от записи");
  EXPECT_EQ(point->FlagsAt(1), kDataStateValue);
}

// A session whose objects are trees of the test: an id without a tree gives an access without
// one, the tree of id 9 names id 10.
class TreeAccess : public TObjAccess2 {
 public:
  TreeAccess(TObjId id, PCellTree tree) : Id(id), Tree(tree) {}
  PCellTree GetObj() override { return Tree; }
  TObjId GetID() override { return Id; }
  void BeginModify() override { ++Modified; }
  TObjId Id;
  PCellTree Tree;
  int Modified = 0;
};

class TreeSession : public TSessionObjOpener {
 public:
  TreeSession() {
    Trees[9] = NewObjHeaderCell();
    SetObjHeaderWord(Trees[9], kObjHeaderIdOffset, 10);
    Trees[4] = NewObjHeaderCell();
    SetObjHeaderWord(Trees[4], kObjHeaderIdOffset, 4);
  }
  ~TreeSession() override {
    for (auto& [id, tree] : Trees) FreeCellTree(tree);
  }
  TState2* OpenState() override { return nullptr; }
  TObjAccess2Ptr ObjGet(TObjId id) override {
    auto found = Trees.find(id);
    return TObjAccess2Ptr(new TreeAccess(id, found == Trees.end() ? nullptr : found->second));
  }
  std::map<TObjId, PCellTree> Trees;
};

TEST(HDSPointTest, OpeningObjectsThroughTheSession) {
  EXPECT_THROW_MSG(HDSPService::CreateOnID(4), EKRException, "Нет текущей сессии данных");
  TreeSession session;
  TSessionObjOpener* previous = SetSessionObjOpener(&session);
  EXPECT_THROW_MSG(HDSPService::CreateOnID(3), EKRException, "Объект по IDO=3 не получен. OA.Obj = nil");
  EXPECT_THROW_MSG(HDSPService::CreateOnID(9), EKRException,
                   "Объектная модель по ID получила объект с другим ID.");
  // A new object needs a write state.
  EXPECT_THROW_MSG(HDSPService::CreateNewObject(40, 0), Exception, "Invalid class typecast");
  auto point = HDSPService::CreateOnID(4);
  auto* access = static_cast<TreeAccess*>(point->Access());
  EXPECT_EQ(point->Flags(), 0x00);
  EXPECT_EQ(access->Modified, 0);  // reads leave the object alone
  point->SetDataStateAt(2, 0, "v", 1, kDataStateValue);
  point->SetHidden(2, 0, true);
  EXPECT_EQ(access->Modified, 2);  // each write makes the object writable first
  // This access keeps no cache slot: the cache is freed, none is kept.
  point->SetObjectCache(new TObject);
  EXPECT_EQ(point->GetObjectCache(), nullptr);
  SetSessionObjOpener(previous);
}

}  // namespace
}  // namespace kr
