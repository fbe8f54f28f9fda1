// The metadata's own file tree: reads and writes through the constructor's alteration sessions,
// the text helpers, the rollback of a failed write, and concurrent use from several threads.
#include "metadata/keeper/meta_file_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cells/cell.h"
#include "meta_constructor_test_support.h"
#include "metadata/constructor/meta_constructor.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A keeper that keeps a copy of the declaration's file tree (and nothing else of it): a load
// gives the user declaration with the last saved files.
class TTreeKeeper : public TCustomMetaDeclKeeper {
 public:
  ~TTreeKeeper() override { FreeCellTree(FSaved); }

  // The declaration gets a separately packed tree, never FSaved itself, because the next Save
  // frees FSaved while that declaration may still be in use. Before the first save it gets a new
  // empty tree. Version and GUID come back too, so a reload looks like the declaration last saved.
  std::unique_ptr<TDeclaration> Load() override {
    std::lock_guard<std::mutex> lock(FMutex);
    ++Loads;
    auto decl = test::NewUserDeclaration();
    decl->SetExtraData(FSaved ? PackCellTree(FSaved) : NewCellTree(0));
    decl->Version = FVersion;
    decl->GUID = FGUID;
    return decl;
  }
  // Drops the previous copy and packs the declaration's tree anew, so later changes to the
  // declaration don't reach the saved state until the next Save.
  void Save(const TDeclaration& declaration) override {
    std::lock_guard<std::mutex> lock(FMutex);
    ++Saves;
    FreeCellTree(FSaved);
    FSaved = PackCellTree(declaration.ExtraData);
    FVersion = declaration.Version;
    FGUID = declaration.GUID;
  }
  void GetStoredVersion(std::string& text) override { text.clear(); }
  void CancelSave() override {}
  bool IsSaving() override { return false; }
  void WaitForSave() override {}
  bool HasStoredData() override { return true; }
  void SaveRecord(const TCell*) override {}
  PCell LoadRecord() override { return nullptr; }

  // Both counters rise under FMutex, but the tests read them without it. That works because the
  // reads happen in the main thread when no writer thread is running.
  int Saves = 0;
  int Loads = 0;

 private:
  std::mutex FMutex;
  // Null until the first Save; Load turns that into an empty tree.
  PCellTree FSaved = nullptr;
  std::string FVersion;
  std::string FGUID;
};

// Joins the three parts: a write goes from the tree through an alteration session of the
// constructor and, once committed, into keeper.Save. A failed write makes the constructor call
// keeper.Load instead, so Saves and Loads tell the two outcomes apart.
class MetaFileTree : public ::testing::Test {
 protected:
  void SetUp() override {
    constructor.SetKeeper(&keeper);
    constructor.ReloadFromKeeper(false);  // gives the declaration its GUID: one save
    // Only Saves is reset, so tests can expect absolute numbers of saves. Loads still counts the
    // reload above and has to be compared with a value taken earlier in the test.
    keeper.Saves = 0;
    tree.Constructor = &constructor;
    // The tree is looked up at each call and not stored, since a reload replaces the declaration
    // and a remembered ExtraData pointer would then be stale.
    tree.RecordProvider = [this] {
      TDeclaration* decl = constructor.GetDeclaration();
      return decl ? decl->ExtraData : nullptr;
    };
  }
  std::int32_t Alterations() { return constructor.GetDeclaration()->AlterationCount; }

  // The order of these members matters: they are destroyed from last to first, so the tree goes
  // before the constructor it points to, and the constructor before its keeper.
  TTreeKeeper keeper;
  TMetaConstructor constructor;
  TConstructorVFSLocalCS tree;
};

// The record belongs to the declaration and is reached through RecordProvider. The refused tree
// stays with the caller, which is why the test frees it.
TEST_F(MetaFileTree, SettingTheRecordIsRefused) {
  PCellTree other = NewCellTree(0);
  EXPECT_THROW_MSG(tree.SetTree(other), plat::Exception, "Запрещено менять указатель");
  FreeCellTree(other);
  EXPECT_EQ(constructor.GetDeclaration()->ExtraData, tree.Tree());
}

TEST_F(MetaFileTree, WritesNeedAConstructorReadsDoNot) {
  tree.WriteText("AUTORUN\\start", "текст", false);
  TConstructorVFSLocalCS reader;
  reader.RecordProvider = tree.RecordProvider;
  // The reader has only the provider, no constructor. The path differs in case from the one
  // written and still finds the file.
  EXPECT_TEXT_EQ("текст", reader.ReadText("autorun\\START"));
  EXPECT_TRUE(reader.FolderExists("AUTORUN"));
  // A file missing from an existing folder reads as empty text, not as an error.
  EXPECT_EQ("", reader.ReadText("AUTORUN\\нет"));
  EXPECT_THROW_MSG(reader.WriteText("x", "y", false), plat::Exception,
                   "Нет конструтора метаданных");
  EXPECT_THROW_MSG(reader.CreateFolder("B"), plat::Exception, "Нет конструтора метаданных");
  EXPECT_THROW_MSG(reader.Delete("AUTORUN"), plat::Exception, "Нет конструтора метаданных");
  EXPECT_THROW_MSG(reader.Clear(), plat::Exception, "Нет конструтора метаданных");
  // Delete and Clear were refused before they touched the tree, so the file is still there.
  EXPECT_TRUE(reader.FileExists("AUTORUN\\start"));
}

TEST_F(MetaFileTree, EveryWriteIsACommittedAlterationThatReachesTheKeeper) {
  const std::string version = constructor.GetDeclaration()->Version;
  tree.CreateFolder("DBVERSIONALTERATIONS");
  tree.WriteText("DBVERSIONALTERATIONS\\alts", "alter", false);
  // One save for CreateFolder and one for WriteText.
  EXPECT_EQ(2, keeper.Saves);
  EXPECT_NE(version, constructor.GetDeclaration()->Version);
  EXPECT_EQ(0, constructor.AlterationDepth());

  // A reload replaces the declaration and its tree; the next operation finds the new one.
  constructor.ReloadFromKeeper(false);
  EXPECT_TEXT_EQ("alter", tree.ReadText("DBVERSIONALTERATIONS\\alts"));
  plat::TStringList names;
  tree.List("", names);
  ASSERT_EQ(1, names.Count());
  EXPECT_TEXT_EQ("DBVERSIONALTERATIONS", names.Strings(0));

  tree.Delete("DBVERSIONALTERATIONS\\alts");
  EXPECT_FALSE(tree.FileExists("DBVERSIONALTERATIONS\\alts"));
  tree.Clear();
  // Emptied by hand so that the name from the first listing cannot be mistaken for one still in
  // the tree.
  names.Clear();
  tree.List("", names);
  EXPECT_EQ(0, names.Count());
  // CreateFolder, WriteText, Delete and Clear give four. The reload adds none, because the GUID
  // was saved and loaded back.
  EXPECT_EQ(4, keeper.Saves);
}

// With keep set, a text already there wins unless it is empty or only white space. Without it the
// new text wins, but an equal text still causes no alteration.
TEST_F(MetaFileTree, WriteTextRewritesOnlyWhatMustChange) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    const char* text;
    bool keep;
    const char* after;
    bool session;  // whether an alteration was made
  } cases[] = {
      {"missing", nullptr, "новый", false, "новый", true},
      {"missing, keep", nullptr, "новый", true, "новый", true},
      {"differs", "старый", "новый", false, "новый", true},
      {"differs, keep", "старый", "новый", true, "старый", false},
      {"blank, keep", " \r\n\t ", "новый", true, "новый", true},
      {"empty, keep", "", "новый", true, "новый", true},
      {"same", "новый", "новый", false, "новый", false},
      {"same, keep", "новый", "новый", true, "новый", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.Clear();
    if (c.before) tree.WriteText("AUTORUN\\DBVersionAlterations", c.before, false);
    // Taken after Clear and the preparing write, so only the write under test is counted. For
    // "missing" the folder and the file are both new, yet the count rises by just one; for
    // "differs, keep" it stays the same.
    const std::int32_t before = Alterations();
    const int saves = keeper.Saves;
    tree.WriteText("AUTORUN\\DBVersionAlterations", c.text, c.keep);
    EXPECT_TEXT_EQ(c.after, tree.ReadText("AUTORUN\\DBVersionAlterations"));
    EXPECT_EQ(c.session ? before + 1 : before, Alterations());
    EXPECT_EQ(c.session ? saves + 1 : saves, keeper.Saves);
  }
}

TEST_F(MetaFileTree, AFailedWriteLeavesTheMetadataAsSaved) {
  tree.WriteText("AUTORUN\\start", "один", false);
  const std::string version = constructor.GetDeclaration()->Version;
  const int loads = keeper.Loads;
  // "autorun" collides with the existing "AUTORUN", as names are compared without regard to case.
  EXPECT_THROW_MSG(tree.CreateFolder("autorun"), plat::Exception,
                   "Папка с именем \"autorun\" уже существует");
  EXPECT_EQ(loads + 1, keeper.Loads);  // rolled back by a reload
  // The reload restores the version text that was saved, so the failed attempt leaves no new
  // version behind.
  EXPECT_EQ(version, constructor.GetDeclaration()->Version);
  EXPECT_EQ(0, constructor.AlterationDepth());
  EXPECT_TEXT_EQ("один", tree.ReadText("AUTORUN\\start"));
  // A NODE cell cannot be a file: refused the same way, nothing half-written.
  TCellHolder node(MakeCell(kCellNode, nullptr, 8));
  EXPECT_THROW(tree.WriteFile("AUTORUN\\node", node.get()), plat::Exception);
  EXPECT_FALSE(tree.FileExists("AUTORUN\\node"));
  // The second failure is rolled back by a reload of its own.
  EXPECT_EQ(loads + 2, keeper.Loads);
}

// No RecordProvider is set, so there is no tree to work on. Adding a constructor doesn't help the
// write, and its failure must not leave an alteration open, hence the check that the depth is
// zero.
TEST_F(MetaFileTree, ANilTreeIsAClearError) {
  TConstructorVFSLocalCS lone;
  EXPECT_THROW_MSG(lone.ReadText("a"), plat::Exception, "Дерево файлов метаданных не получено");
  lone.Constructor = &constructor;
  EXPECT_THROW_MSG(lone.WriteText("a", "b", false), plat::Exception,
                   "Дерево файлов метаданных не получено");
  EXPECT_EQ(0, constructor.AlterationDepth());
}

// Writers in their own folders and readers at the same time: every write lands, nothing is
// torn, and the saved tree holds every file.
TEST_F(MetaFileTree, ConcurrentWritersAndReaders) {
  constexpr int kWriters = 4;
  constexpr int kFiles = 8;
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  std::atomic<int> readErrors{0};
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      // Each file has its own text: writer 2 stores "текст 203" in W2\f3, so a write that landed
      // in the wrong file would show.
      for (int f = 0; f < kFiles; ++f)
        tree.WriteText("W" + std::to_string(w) + "\\f" + std::to_string(f),
                       "текст " + std::to_string(w * 100 + f), false);
    });
  std::thread reader([&] {
    while (!stop.load()) {
      try {
        for (int w = 0; w < kWriters; ++w) {
          // Each f0 is written once, so a reader may see either nothing or the full text, such as
          // "текст 200" for W2. Anything else counts as an error.
          const std::string text = tree.ReadText("W" + std::to_string(w) + "\\f0");
          if (!text.empty() && text != "текст " + std::to_string(w * 100)) ++readErrors;
        }
      } catch (const plat::Exception&) {
        // A folder not made yet: "Путь не существует" is a fair answer.
      }
    }
  });
  // The writers are joined first, then the flag is set, then the reader is joined. Joining the
  // reader before setting the flag would wait forever.
  for (std::thread& t : threads) t.join();
  stop = true;
  reader.join();
  EXPECT_EQ(0, readErrors.load());
  // Replaces the tree in memory by the keeper's copy, so the checks below read what was really
  // saved.
  constructor.ReloadFromKeeper(false);
  for (int w = 0; w < kWriters; ++w)
    for (int f = 0; f < kFiles; ++f)
      EXPECT_EQ("текст " + std::to_string(w * 100 + f),
                tree.ReadText("W" + std::to_string(w) + "\\f" + std::to_string(f)));
  // 4 writers with 8 new files each make 32 saves, one per WriteText. Fewer would mean that a
  // write was lost or merged with another.
  EXPECT_EQ(kWriters * kFiles, keeper.Saves);
}

}  // namespace
}  // namespace kr
