/*
 * Checks who frees a declaration and when, as it passes through holders and the references to
 * them, and which keeper calls the free routines make. Declarations that add to a counter when
 * destroyed make ownership visible: the tests compare that counter after each replacement,
 * hand-over or end of scope. A signal log shows what a holder held when it reported a change. The
 * last test uses a keeper that writes its calls into one string, so their order is checked as
 * well.
 */
#include "metadata/keeper/meta_holder.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/base/errors.h"
#include "metadata/model/declaration.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Records every Changed firing with what the holder held at that moment.
class TChangeLog : public TObject {
 public:
  // Reads the held object while the signal is firing, so the log shows whether the new object was
  // already in place. A sender that is not a holder is logged as null.
  void Changed(TObject* sender, std::intptr_t) {
    auto* holder = dynamic_cast<TMetaObj*>(sender);
    Senders.push_back(holder);
    Held.push_back(holder ? holder->Obj() : nullptr);
  }
  std::vector<TMetaObj*> Senders;
  std::vector<TDeclaration*> Held;
};

// A declaration that reports its own destruction.
class TCountedDecl : public TDeclaration {
 public:
  // The counter is only borrowed and must outlive the declaration, whose destructor writes to it.
  explicit TCountedDecl(int* freed) : FFreed(freed) {}
  ~TCountedDecl() override { ++*FFreed; }

 private:
  int* FFreed;
};

TEST(MetaObjTest, SetObjFreesOldAndSignals) {
  int freed = 0;
  auto* first = new TCountedDecl(&freed);
  auto* second = new TCountedDecl(&freed);
  // Declared outside the block so that it outlives the holder and can still receive the signal
  // sent by the holder's destructor.
  TChangeLog log;
  {
    TMetaObj holder(first, true);
    holder.Changed().Connect(SignalHandler<&TChangeLog::Changed>(&log));

    holder.SetObj(second);
    // Only the replaced declaration has been freed; the second is now the holder's.
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(holder.Obj(), second);
    ASSERT_EQ(log.Senders.size(), 1u);
    EXPECT_EQ(log.Senders[0], &holder);
    EXPECT_EQ(log.Held[0], second);

    // Setting the held object again must not free it.
    holder.SetObj(second);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(holder.Obj(), second);
  }
  // Destroying the holder frees the object and fires once more, already empty.
  EXPECT_EQ(freed, 2);
  // Three firings: the replacement, the repeated SetObj with the same object, and the destruction.
  // Setting the held object again therefore still signals.
  ASSERT_EQ(log.Held.size(), 3u);
  EXPECT_EQ(log.Held[2], nullptr);
}

TEST(MetaObjTest, OwnershipAndTakeObj) {
  struct Case {
    bool owns;
    bool take;
    int freedAfterDestroy;
  };
  // Destroying the holder frees the declaration only if the holder owns it and it was not taken
  // out before.
  for (const Case& c : {Case{true, false, 1}, Case{true, true, 0}, Case{false, false, 0}}) {
    SCOPED_TRACE(testing::Message() << c.owns << c.take);
    int freed = 0;
    auto* decl = new TCountedDecl(&freed);
    TDeclaration* taken = nullptr;
    {
      TMetaObj holder(decl, c.owns);
      if (c.take) {
        taken = holder.TakeObj();
        EXPECT_EQ(taken, decl);
        EXPECT_EQ(holder.Obj(), nullptr);
      }
    }
    EXPECT_EQ(freed, c.freedAfterDestroy);
    // In the two cases with a count of 0 the declaration still belongs to the test, which has to
    // free it.
    if (freed == 0) delete decl;
  }
}

TEST(MetaObjectRefTest, ReferenceFollowsReplacement) {
  int freed = 0;
  TMetaObjectRef owner(new TCountedDecl(&freed), true, true);
  // Shares the owner's holder, not a pointer to the declaration, and so sees the new declaration
  // after SetObj without being told.
  TMetaObjectRef reader(owner.Meta(), false);
  auto* next = new TCountedDecl(&freed);
  owner.Meta()->SetObj(next);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(reader.Obj(), next);
  EXPECT_EQ(reader.Meta(), owner.Meta());
}

TEST(MetaObjectRefTest, FreedHolderLeavesReferencesNil) {
  int freed = 0;
  auto* holder = new TMetaObj(new TCountedDecl(&freed), true);
  TMetaObjectRef a(holder, false);
  TMetaObjectRef b(holder, false);
  // Neither reference owns the holder, so it is deleted directly; both must drop their pointer to
  // it.
  delete holder;
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(a.Meta(), nullptr);
  // Obj on a reference without a holder gives null.
  EXPECT_EQ(b.Obj(), nullptr);

  // An owning reference freeing its holder clears the other references too.
  {
    TMetaObjectRef owner(new TCountedDecl(&freed), true, true);
    // Points a at a holder that the end of this block frees together with its declaration, which
    // raises the count from 1 to 2.
    a.SetMeta(owner.Meta());
  }
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(a.Meta(), nullptr);
}

TEST(MetaObjectRefTest, SetMetaOwnershipAndTakeObj) {
  int freed = 0;
  {
    TMetaObjectRef ref(new TCountedDecl(&freed), true, true);
    TMetaObj* first = ref.Meta();
    ref.SetMeta(first);  // same holder: kept
    EXPECT_EQ(ref.Meta(), first);
    EXPECT_EQ(freed, 0);
    ref.SetMeta(new TMetaObj(new TCountedDecl(&freed), true));
    // Replacing the holder freed the first one and its declaration.
    EXPECT_EQ(freed, 1);

    // TakeObj on an owning reference leaves the holder empty; destroying it frees nothing.
    std::unique_ptr<TDeclaration> taken(ref.TakeObj());
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(ref.Meta()->Obj(), nullptr);
    ref.SetMeta(nullptr);
    // The dropped holder was already empty, so the count stays at 1 until taken goes out of scope.
    EXPECT_EQ(freed, 1);
  }
  EXPECT_EQ(freed, 2);  // the taken declaration, freed by its new owner

  // A non-owning reference refuses and changes nothing.
  TMetaObj holder(new TCountedDecl(&freed), true);
  TMetaObjectRef reader(&holder, false);
  TDeclaration* held = holder.Obj();
  EXPECT_THROW_MSG(reader.TakeObj(), EKRException, "ссылка не владеет указателем");
  // The refusal comes before anything is given up: the holder keeps its declaration and the reader
  // its holder.
  EXPECT_EQ(holder.Obj(), held);
  EXPECT_EQ(reader.Meta(), &holder);
}

// A keeper that records the calls the routines make.
class TRecordingKeeper : public TCustomMetaDeclKeeper {
 public:
  std::unique_ptr<TDeclaration> Load() override {
    Calls += "Load;";
    return std::make_unique<TDeclaration>();
  }
  void Save(const TDeclaration&) override { Calls += "Save;"; }
  void GetStoredVersion(std::string& text) override {
    Calls += "Version;";
    text = "1.2";
  }
  void CancelSave() override { Calls += "Cancel;"; }
  // IsSaving and HasStoredData leave no entry in Calls, so the expected text says nothing about
  // whether a routine asks them.
  bool IsSaving() override { return false; }
  void WaitForSave() override { Calls += "Wait;"; }
  bool HasStoredData() override { return false; }
  void SaveRecord(const TCell*) override { Calls += "SaveRecord;"; }
  PCell LoadRecord() override {
    Calls += "LoadRecord;";
    return nullptr;
  }
  std::string Calls;
};

TEST(MetaDeclKeeperTest, RoutinesCallTheKeeper) {
  TRecordingKeeper keeper;
  TDeclaration decl;
  std::string version;
  StoredVersion(keeper, version);
  EXPECT_EQ(version, "1.2");
  EXPECT_NE(LoadDeclaration(keeper), nullptr);
  EXPECT_EQ(LoadRecord(keeper), nullptr);
  CancelSave(keeper);
  SaveDeclaration(keeper, decl, false);
  SaveDeclaration(keeper, decl, true);
  WaitForSave(keeper);
  // A Wait stands between Load and LoadRecord, so the record is read only after pending saves have
  // been waited for. SaveDeclaration with false adds just Save, with true Save and Wait; the last
  // Wait comes from WaitForSave itself.
  EXPECT_EQ(keeper.Calls,
            "Version;Load;Wait;LoadRecord;Cancel;Save;Save;Wait;Wait;");
}

}  // namespace
}  // namespace kr
