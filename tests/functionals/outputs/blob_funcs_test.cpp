// Blobs made, captioned and read through the session's blob store (a file blob store in a
// temporary folder): the id kept as the attribute's value, versions added only for a changed
// body, the lock, the name made safe, and a session without a store.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "data/values/atom_values.h"
#include "data/session/data_session.h"
#include "data/engine/impulses.h"
#include "data/actions/transact_actions.h"
#include "data/value_tree_test_support.h"
#include "functionals/outputs/blob_funcs.h"
#include "functionals/registry/func_manager.h"
#include "functionals/functionals_module.h"
#include "functionals/outputs/out_equal.h"
#include "storage/blob/file_blob_store.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "test_log.h"

namespace kr {
namespace {

// Runs the blob-making functional and the caption and last-version readers against a real file
// store. The fixture starts the store, hangs it on Session and makes that session the current one.
// Make hands in the id held before and returns the id left as the new value, so a test chains
// writes by passing one result into the next call. Read runs a reader from the registry over an
// id. The tests then compare those ids and texts with the store's own captions, version counts and
// blob count.
enum : int { posBlobCaption = 67, posBlobLastVersion = 68 };

class BlobFuncsTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Kept in a member so that the installed services outlive SetUp and last until the fixture is
    // destroyed, after TearDown.
    Installed = std::make_unique<plat::TScopedEngineServices>(
        test::ComposeEngineUpTo(FunctionalsModule()));
    // The root has to be set before StartWork, so that the store starts in this test's own folder.
    Store.Root = Path("store");
    Store.StartWork();
    Session.BlobStore = &Store;
    Session.SetUser(3);
    // Read and the caption's rename pass no session of their own, so the current context is what
    // leads them to this store.
    SetCurrentSessionContext(&Session);
  }
  void TearDown() override {
    // Session is a member of the fixture, so its address must not stay current once the test
    // object is gone.
    SetCurrentSessionContext(nullptr);
    // The store's files lie in the temporary folder, so the store stops before the base class
    // tears down. The Started check covers a SetUp that ended before StartWork, since gtest still
    // calls TearDown then.
    if (Store.Started) Store.StopWork();
    TempFolderTest::TearDown();
  }

  // Writes through the blob making: the attribute's value before is the current id (none: 0).
  std::optional<std::int32_t> Make(std::optional<std::int32_t> current, const char* name,
                                   const char* body, bool alwaysNew = false, bool locked = false,
                                   TSessionContext* session = nullptr) {
    TSingleModifier modifier;
    // Without a current id OldVal stays empty, which stands for an attribute that has no blob yet.
    if (current) modifier.OldVal = BlobIdValue(*current, nullptr);
    // A null session argument means the fixture's Session, so a test that wants a session without
    // a store must pass one of its own.
    TInFunc_Blob_Make::MakeBlob(modifier, nullptr, session ? session : &Session,
                                {name, body, alwaysNew, locked});
    // The answer is taken from NewVal alone, so a write that changes nothing must still put the
    // old value there: a kept id comes back as that id, and no value as nullopt.
    return BlobIdOf(modifier.NewVal.get());
  }
  std::string Read(int position, std::optional<std::int32_t> id) {
    TOutCalcRecord record;
    record.Attr = Model.Attr(Model.name);
    if (id) record.Source = BlobIdValue(*id, nullptr);
    // A reader that gives no value returns null, shown as "nil" to tell it from an empty text.
    std::unique_ptr<TCustomVal> value = EngineFunctionalsImpl().Calculate(position, record);
    return value ? TCustomVal::GetText(value.get()) : "nil";
  }

  test::TSampleModel Model;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
  TKRFileBlobStore Store;
  // Holds the address of Store; declared after it, it is destroyed first.
  TSessionContext Session{0, 0, false};
};

TEST_F(BlobFuncsTest, AChangedBodyAddsAVersionAndTheSameBodyNothing) {
  const std::optional<std::int32_t> id = Make(std::nullopt, "a/b:c", "первый");
  ASSERT_TRUE(id.has_value());
  // The slash and the colon each become an underscore, so a/b:c is kept as a_b_c.
  EXPECT_TEXT_EQ("a_b_c", Store.GetCaption(*id));
  EXPECT_EQ(1, Store.VersionCount(*id));
  // The same body: the same blob, no version.
  EXPECT_EQ(id, Make(id, "a/b:c", "первый"));
  EXPECT_EQ(1, Store.VersionCount(*id));
  // Another body: a version of the same blob; the name follows the write.
  EXPECT_EQ(id, Make(id, "новое?имя", "второй"));
  EXPECT_EQ(2, Store.VersionCount(*id));
  EXPECT_TEXT_EQ("новое_имя", Store.GetCaption(*id));
  EXPECT_TEXT_EQ("второй", Read(posBlobLastVersion, id));
  EXPECT_TEXT_EQ("новое_имя", Read(posBlobCaption, id));
  // Three writes with two different bodies: one blob with two versions.
  EXPECT_EQ(1, Store.BlobCount());
}

TEST_F(BlobFuncsTest, AlwaysNewMakesANewBlobForEveryChangedBody) {
  const std::optional<std::int32_t> first = Make(std::nullopt, "x", "один", true);
  const std::optional<std::int32_t> second = Make(first, "x", "два", true);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  // The second body went into a blob of its own, so the first blob still has only the version it
  // began with.
  EXPECT_EQ(1, Store.VersionCount(*first));
  // An unchanged body keeps the blob even then.
  EXPECT_EQ(second, Make(second, "x", "два", true));
  EXPECT_EQ(2, Store.BlobCount());
}

TEST_F(BlobFuncsTest, WhatLeavesTheValueAsItWas) {
  const std::optional<std::int32_t> id = Make(std::nullopt, "x", "тело");
  struct {
    const char* Name;
    // Both the value before the call and the value expected after it.
    std::optional<std::int32_t> Current;
    const char* Body;
    bool AlwaysNew, Locked;
  } const cases[] = {
      {"locked, no blob yet", std::nullopt, "тело", false, true},
      {"locked, a blob", id, "другое", true, true},
      {"empty body, no blob yet", std::nullopt, "", false, false},
      {"empty body, a blob", id, "", false, false},
  };
  // Each case writes under the name "y" while the blob was made as "x", so the caption check after
  // the loop also shows that a skipped write does not rename. The second row sets AlwaysNew
  // together with Locked: the lock wins and no blob is made.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Current, Make(c.Current, "y", c.Body, c.AlwaysNew, c.Locked));
  }
  EXPECT_EQ(1, Store.BlobCount());
  EXPECT_EQ(1, Store.VersionCount(*id));
  EXPECT_TEXT_EQ("x", Store.GetCaption(*id));
}

TEST_F(BlobFuncsTest, ACheckedOutBlobRefusesTheWrite) {
  const std::optional<std::int32_t> id = Make(std::nullopt, "x", "тело");
  // Without the check-out the next write would simply add a version, as a changed body does when
  // alwaysNew is off.
  Store.CheckOut(*id, 7, 0);
  EXPECT_THROW_MSG(Make(id, "x", "другое"), EKRException,
                   "Нет возможности выполнить модификацию блоба. Блоб занят.");
  // A new blob does not touch the checked-out one.
  EXPECT_NE(id, Make(id, "x", "другое", true));
}

TEST_F(BlobFuncsTest, ASessionWithoutAStoreLogsAndKeepsTheValue) {
  test::TTestLog log;
  log.Open();
  // No BlobStore is assigned to this session, unlike the fixture's.
  TSessionContext bare(0, 0, false);
  // The id 42 was never made in a store; it comes back unchanged because there is nothing to write
  // to.
  EXPECT_EQ(std::optional<std::int32_t>(42), Make(42, "x", "тело", false, false, &bare));
  EXPECT_EQ(std::nullopt, Make(std::nullopt, "x", "тело", false, false, &bare));
  // The log is shut down before its lines are read back, so both calls must come first.
  ShutdownSystemLog();
  const std::vector<std::string> lines = log.Lines("omInFunc_Blob");
  // One line for each of the two calls, whether or not there was an id before.
  ASSERT_EQ(2u, lines.size());
  EXPECT_TEXT_EQ("TInFunc_Blob_Make: хранилище блобов не доступно.", lines[0]);
}

TEST_F(BlobFuncsTest, TheReadersWithoutABlob) {
  EXPECT_TEXT_EQ("nil", Read(posBlobCaption, std::nullopt));
  EXPECT_TEXT_EQ("nil", Read(posBlobLastVersion, std::nullopt));
  // An id the store never gave out yields no value and raises nothing.
  EXPECT_TEXT_EQ("nil", Read(posBlobLastVersion, 999));
  // A short external atom holds no id.
  auto atom = std::make_unique<TAtomExternal>();
  // Two bytes are fewer than the four of a 32-bit id.
  atom->SetBuffer("ab", 2);
  std::unique_ptr<TCustomVal> shortValue = TAtomVal::CreateAtom(std::move(atom), nullptr);
  EXPECT_EQ(std::nullopt, BlobIdOf(shortValue.get()));
}

TEST_F(BlobFuncsTest, WritingACaptionRenamesTheBlobAndKeepsTheId) {
  const std::optional<std::int32_t> id = Make(std::nullopt, "x", "тело");
  TOutFunc_BlobCaption caption;
  // Plays one write to the caption: the old value says which blob to rename, the written value
  // gives the new name, and the returned id shows what the attribute holds afterwards.
  const auto write = [&](std::optional<std::int32_t> current, const char* text) {
    TSingleModifier modifier;
    if (current) modifier.OldVal = BlobIdValue(*current, nullptr);
    std::unique_ptr<TCustomVal> written =
        TAtomVal::CreateAtom(TAtomString::CreateStr(text), nullptr);
    // The impulse gets a plain pointer while written keeps ownership, so written has to live until
    // RenameBlob returns.
    TSingleReverseImpulse impulse(written.get());
    // The reverse is given the modifier through its point; the blob pair only needs the modifier.
    caption.RenameBlob(modifier, impulse);
    return BlobIdOf(modifier.NewVal.get());
  };
  EXPECT_EQ(id, write(id, "новое"));
  EXPECT_TEXT_EQ("новое", Store.GetCaption(*id));
  // With no blob to rename the write raises an error; it does not make a blob to carry the name.
  EXPECT_THROW_MSG(write(std::nullopt, "имя"), EKRException,
                   "Не удалось получить большой объект для изменения имени");
}

TEST_F(BlobFuncsTest, TheDeclarations) {
  const TFuncManager& manager = FuncManager();
  const auto* make =
      dynamic_cast<const TInFuncDecl*>(manager.InFuncDecls().GetDecl(71));
  ASSERT_NE(nullptr, make);
  EXPECT_TEXT_EQ("BlobMake", make->ShortCaption);
  // Fatal on a mismatch, because the checks below fetch parameters up to the fourth; they are
  // numbered from 1.
  ASSERT_EQ(4, make->Params->Count());
  EXPECT_EQ(0, make->Params->GetParam(1)->SeveralSources);
  EXPECT_EQ(1, make->Params->GetParam(4)->SeveralSources);
  EXPECT_EQ(1, make->Params->GetParam(2)->ChainOption3);
  const auto* caption =
      dynamic_cast<const TOutFuncDecl*>(manager.OutFuncDecls().GetDecl(posBlobCaption));
  EXPECT_EQ(1, caption->ReverseAllowed);
  TFuncPnt point(Model.client, Model.Attr(Model.name), 2, 0);
  TInFunc_Blob_Make blob;
  // One past the last of the four parameters, so the type lookup raises an error.
  EXPECT_THROW_MSG(blob.GetParamType(5, point), EKRException, "CASE OUT OF RANGE: Param");
  EXPECT_EQ(Model.Decl().Types->LogicType(), blob.GetParamType(4, point));
  // A string attribute holds no blob ids.
  EXPECT_FALSE(blob.AcceptsSocketType(point));
}

}  // namespace
}  // namespace kr
