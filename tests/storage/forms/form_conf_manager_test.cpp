// The tree of form configurations over the main store and the configurations folder.
#include "storage/forms/form_conf_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "foundation/cells/obj_maker.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_declarations.h"
#include "storage/structured/structured_storage.h"
#include "form_test_support.h"
#include "support/hostile_names.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::GuidOf;

// Exercises TFRConfManager on real files in a temporary folder: a main store plus a folder of
// separate stores. The tests build configurations with Conf, hand them to a manager from Open, and
// compare the resulting tree as the flat GUID list that Guids returns. Where persistence matters
// they destroy the manager and open another on the same paths, or read a store directly. The Forms
// configuration is the root of the tree, and an empty GUID in a call stands for the active
// configuration.
TCellHolder DeclRecord(const std::string& name) {
  TFormDecl decl;
  decl.Name = name;
  return TCellHolder(decl.SaveToRecord());
}

class FormConfManager : public test::TempFolderTest {
 protected:
  std::string Main() const { return Path("Scenario.stg"); }
  std::string Folder() const { return Path("Forms"); }
  // Each call builds a new manager on the same two paths. Tests reset the old one first, because
  // in a plain assignment the new manager would be constructed while the old one still existed.
  std::unique_ptr<TFRConfManager> Open() {
    return std::make_unique<TFRConfManager>(Main(), Folder());
  }
  static std::unique_ptr<TFRConfiguration> Conf(const std::string& guid, const std::string& parent,
                                                int type, const std::string& name = {}) {
    auto configuration = std::make_unique<TFRConfiguration>();
    configuration->GUID = guid;
    configuration->ParentGUID = parent;
    configuration->Type = type;
    // Without a name the GUID is worked into one, so that configurations with different GUIDs also
    // get different names.
    configuration->Name = name.empty() ? "Конфигурация " + guid : name;
    return configuration;
  }
  // Lists the tree in preorder, parents before children and siblings in index order, using a stack
  // instead of recursion.
  static std::vector<std::string> Guids(const TFRConfManager& manager) {
    std::vector<std::string> out;
    std::vector<const TFRConfiguration*> stack{manager.BaseConfiguration()};
    while (!stack.empty()) {
      const TFRConfiguration* c = stack.back();
      stack.pop_back();
      out.push_back(c->GUID);
      // Children are pushed last to first so that the first is popped next: for Forms with
      // children Z and A, and B under A, the result is Forms, Z, A, B.
      for (int i = c->ChildCount() - 1; i >= 0; --i) stack.push_back(c->ChildAt(i));
    }
    return out;
  }
};

TEST_F(FormConfManager, ANewMainStoreGetsTheBaseConfiguration) {
  {
    // The inner scope destroys the manager before the same file is opened as a bare store below.
    auto manager = Open();
    TFRConfiguration* base = manager->BaseConfiguration();
    EXPECT_EQ(base, manager->ActiveConfiguration());
    EXPECT_EQ(base, manager->ConfigurationByGUID(""));
    EXPECT_TEXT_EQ("Базовая", base->Name);
  }
  TFRStoreZQSS store(Main());
  std::unique_ptr<TFRConfiguration> base = store.ReadConfiguration("Forms");
  ASSERT_TRUE(base);
  EXPECT_TEXT_EQ("Базовая", base->Name);
  EXPECT_EQ(0, base->Type);
  EXPECT_EQ(3, base->Version);
  EXPECT_TRUE(base->ParentGUID.empty());
}

TEST_F(FormConfManager, TheDeepestConfigurationOfTypeOneBecomesActive) {
  {
    auto manager = Open();
    manager->AddConfiguration(Conf("A", "Forms", 1));
    manager->AddConfiguration(Conf("B", "A", 1));
    // Z is of type 0 and goes to the main store, while A and B, of type 1, get files of their own.
    // That is why Z comes before A after reopening although it was added last.
    manager->AddConfiguration(Conf("Z", "Forms", 0));
  }
  auto manager = Open();
  EXPECT_EQ((std::vector<std::string>{"Forms", "Z", "A", "B"}), Guids(*manager));
  // The choice goes from Forms through A to B, both of type 1; Z has type 0 and is not considered.
  EXPECT_EQ("B", manager->ActiveConfiguration()->GUID);
  EXPECT_EQ(2, manager->OtherStoreCount());

  // Two siblings of type 1: the first met.
  manager->DeleteConfiguration("A");
  manager->AddConfiguration(Conf("C1", "Forms", 1, "Первая"));
  manager->AddConfiguration(Conf("C2", "Forms", 1, "Вторая"));
  manager.reset();
  manager = Open();
  const std::string active = manager->ActiveConfiguration()->GUID;
  // Z holds index 0. Which of C1 and C2 follows depends on the order in which the files are met,
  // so the test accepts either but ties the active one to index 1.
  EXPECT_EQ(manager->BaseConfiguration()->ChildAt(1)->GUID, active);  // after Z, in file order
  EXPECT_TRUE(active == "C1" || active == "C2");
}

TEST_F(FormConfManager, OrphansAndDuplicateGuidsContributeNothing) {
  plat::ForceDirectories(Folder());
  {
    // These stores must be closed before the manager opens the folder, hence the scope.
    TFRStoreZQSS orphan(Folder() + "/orphan.stg");
    orphan.WriteConfiguration(*Conf("O", "Nobody", 1));
    TFRStoreZQSS twin(Folder() + "/twin.stg");
    twin.WriteConfiguration(*Conf("Z", "Forms", 1, "Двойник"));
  }
  {
    TFRStoreZQSS main(Main());
    // The same GUID Z is also in twin.stg; the name tells which record won, and the one in the
    // main store has to.
    main.WriteConfiguration(*Conf("Z", "Forms", 0, "Своя"));
  }
  Put("Forms/junk.stg", std::string(2000, 'j'));  // not a structured storage: passed over
  auto manager = Open();
  EXPECT_EQ((std::vector<std::string>{"Forms", "Z"}), Guids(*manager));
  EXPECT_TEXT_EQ("Своя", manager->ConfigurationByGUID("Z")->Name);
  EXPECT_EQ(nullptr, manager->ConfigurationByGUID("O"));
  // The stores of the orphan and the twin are counted although they add no configuration to the
  // tree; the junk file is not.
  EXPECT_EQ(2, manager->OtherStoreCount());
}

TEST_F(FormConfManager, AddingIsCheckedAndARefusedAddLeavesNothing) {
  auto manager = Open();
  manager->AddConfiguration(Conf("A", "Forms", 0));
  struct TCase {
    std::unique_ptr<TFRConfiguration> configuration;
    const char* message;
  };
  // Most rows break one rule each. The empty GUID is reported as a duplicate, in line with its
  // meaning of the active configuration in lookups.
  TCase cases[] = {
      {Conf("A", "Forms", 0), "Конфигурация с таким GUID уже есть"},
      {Conf("", "Forms", 0), "Конфигурация с таким GUID уже есть"},
      {Conf("B_1", "Forms", 0), "Недопустимый GUID конфигурации"},
      {Conf("B", "", 0), "Вторая базовая конфигурация не возможна"},
      {Conf("B", "Nobody", 0), "Неверный GUID родительской конфигурации"},
      {Conf("B", "A", 2), "Неверный тип конфигурации"},
  };
  for (TCase& c : cases) {
    // The configuration is moved out of the table, so a row can be used once and the array cannot
    // be const.
    EXPECT_THROW_MSG(manager->AddConfiguration(std::move(c.configuration)), EKRException,
                     c.message);
  }
  EXPECT_EQ((std::vector<std::string>{"Forms", "A"}), Guids(*manager));
  // A is of type 0 and lives in the main store, so the folder must not appear, neither for A nor
  // for a refused add.
  EXPECT_FALSE(plat::DirectoryExists(Folder()));
}

TEST_F(FormConfManager, FileNamesOfSeparateConfigurationsAreSafeAndUnique) {
  auto manager = Open();
  manager->AddConfiguration(Conf("A", "Forms", 1, "\"*/:<>?\\|"));
  manager->AddConfiguration(Conf("B", "Forms", 1, "\"*/:<>?\\|"));
  manager->AddConfiguration(Conf("C", "Forms", 1, "Склад"));
  // Each of the nine forbidden characters becomes one underscore.
  EXPECT_EQ(Folder() + "/_________.stg",
            static_cast<TFRStoreZQSS*>(manager->ConfigurationByGUID("A")->Store())->FileName());
  // The cleaned name is already taken by A's file, so _1 is appended: nine underscores, then _1.
  EXPECT_EQ(Folder() + "/__________1.stg",
            static_cast<TFRStoreZQSS*>(manager->ConfigurationByGUID("B")->Store())->FileName());
  // Different characters clean to the same nine underscores. With the plain name and _1 on disk,
  // the next free suffix is _2.
  EXPECT_EQ(Folder() + "/__________2.stg", manager->ConfigurationFileName("<>\"*/:?\\|"));
  EXPECT_TRUE(plat::FileExists(Folder() + "/Склад.stg"));
}

TEST_F(FormConfManager, HostileConfigurationNamesMakeFilesInsideTheFolder) {
  test::TCanary canary(SystemPath("outside"));
  MakeFolder("Forms");
  // Both links point out of the folder and are placed before the manager opens it, so reading the
  // folder is tested as well as writing to it.
  std::filesystem::create_symlink(canary.Folder() / "made.stg", SystemPath("Forms/Linked.stg"));
  std::filesystem::create_symlink(canary.Folder() / "secret.txt", SystemPath("Forms/Secret.stg"));
  auto manager = Open();
  // A stored name never holds a NUL; a file name takes "_" for it. A long name is cut.
  for (const std::string& name : {std::string("\0", 1), std::string("a\0b", 3)}) {
    // The strings are built with an explicit length, since a plain literal would end at the NUL.
    // They are not empty, so Conf keeps them instead of putting in its default name.
    EXPECT_THROW(manager->AddConfiguration(Conf("A", "Forms", 1, name)), EKRException);
  }
  EXPECT_TEXT_EQ(Folder() + "/_.stg", manager->ConfigurationFileName(std::string("\0", 1)));
  EXPECT_TEXT_EQ(Folder() + "/a_b.stg", manager->ConfigurationFileName(std::string("a\0b", 3)));
  manager->AddConfiguration(Conf("B", "Forms", 1, "Склад"));
  // The name has 102400 bytes, but only 80 characters of it go into the file name checked below.
  manager->AddConfiguration(Conf("C", "Forms", 1, std::string(100 * 1024, 'c')));
  manager->AddConfiguration(Conf("D", "Forms", 1, ".."));
  EXPECT_TRUE(OnDisk("Forms/" + std::string(80, 'c') + ".stg"));
  // The two dots of the name are joined to .stg, which makes an ordinary file name and not a step
  // to the parent folder.
  EXPECT_TRUE(OnDisk("Forms/...stg"));
  // A link in the folder is never written through, even when its name is the one wanted.
  manager->AddConfiguration(Conf("E", "Forms", 1, "Linked"));
  // The link occupies Linked.stg, so the name is treated as taken and the suffix _1 is used.
  EXPECT_TEXT_EQ(Folder() + "/Linked_1.stg",
                 static_cast<TFRStoreZQSS*>(manager->ConfigurationByGUID("E")->Store())->FileName());
  EXPECT_EQ("", canary.Changes());
  manager.reset();
  manager = Open();  // the links are skipped when the folder is read
  // Forms, B, C, D and E; both attempts to add A were refused.
  EXPECT_EQ(5u, Guids(*manager).size());
  EXPECT_EQ("", canary.Changes());
}

TEST_F(FormConfManager, DeletingRemovesDescendantsAndEmptyFiles) {
  auto manager = Open();
  manager->AddConfiguration(Conf("A", "Forms", 1, "Отдел"));
  manager->AddConfiguration(Conf("B", "A", 0));
  TFRConfiguration* a = manager->ConfigurationByGUID("A");
  // A second configuration in A's file.
  a->Store()->WriteConfiguration(*Conf("S", "Forms", 1));
  // S was written straight to the store, past the manager, so it joins the tree only after
  // reopening. The pointer a dies with the old manager and must not be used from here on.
  manager.reset();
  manager = Open();
  ASSERT_TRUE(manager->ConfigurationByGUID("S"));
  const std::string file = Folder() + "/Отдел.stg";

  manager->DeleteConfiguration("A");  // and B below it, in the main store
  EXPECT_EQ((std::vector<std::string>{"Forms", "S"}), Guids(*manager));
  EXPECT_TRUE(plat::FileExists(file));  // S is still in it
  manager->DeleteConfiguration("S");
  // The file goes away with the last configuration in it.
  EXPECT_FALSE(plat::FileExists(file));
  EXPECT_EQ(0, manager->OtherStoreCount());

  manager.reset();
  manager = Open();
  // Reopening proves that B's record has left the main store too, and not just the tree in memory.
  EXPECT_EQ(std::vector<std::string>{"Forms"}, Guids(*manager));
}

TEST_F(FormConfManager, DeletingTheActiveConfigurationOrAnAncestorFallsBackToTheParent) {
  auto manager = Open();
  manager->AddConfiguration(Conf("A", "Forms", 1));
  manager->AddConfiguration(Conf("B", "A", 1));
  manager->AddConfiguration(Conf("C", "B", 0));
  manager->SetActiveConfiguration(manager->ConfigurationByGUID("C"));
  int changes = 0;
  // Set after C was made active, so that the counter covers only the changes caused below.
  manager->SetOnChange([&changes](TFRConfManager&) { ++changes; });

  manager->DeleteConfiguration("");  // the active one itself
  EXPECT_EQ("B", manager->ActiveConfiguration()->GUID);
  EXPECT_EQ(1, changes);

  // A and B both go, the active B among them, yet the listener is called once: the count moves
  // from 1 to 2.
  manager->DeleteConfiguration("A");  // an ancestor of the active one
  EXPECT_EQ(manager->BaseConfiguration(), manager->ActiveConfiguration());
  EXPECT_EQ(2, changes);
  EXPECT_EQ("Forms", manager->ConfigurationByGUID("")->GUID);
  TCellHolder record = DeclRecord("x");
  // The empty GUID sends the record to the active configuration, by now Forms; reading it back
  // shows that the fallback target is usable.
  manager->WriteFormRecord(kFormRecordDecl, MakeFormKey(3, GuidOf(1)), "", record.get());
  TCellHolder back(manager->ReadFormRecord(kFormRecordDecl, MakeFormKey(3, GuidOf(1)), ""));
  EXPECT_TRUE(back);

  EXPECT_THROW_MSG(manager->DeleteConfiguration("Forms"), EKRException,
                   "Базовую конфигурацию удалять нельзя");
  EXPECT_THROW_MSG(manager->DeleteConfiguration("A"), EKRException, "Неверный GUID конфигурации");
  EXPECT_THROW_MSG(manager->ChangeConfiguration("Forms"), EKRException,
                   "Базовую конфигурацию изменять нельзя");
  EXPECT_THROW_MSG(manager->ChangeConfiguration("X"), EKRException, "Неверный GUID конфигурации");
  // This configuration was never added to the manager, so it cannot become active even though the
  // pointer is valid.
  TFRConfiguration stranger;
  EXPECT_THROW_MSG(manager->SetActiveConfiguration(&stranger), EKRException,
                   "Неверный GUID конфигурации");
  // None of the refused calls may have notified the listener.
  EXPECT_EQ(2, changes);
}

TEST_F(FormConfManager, FormRecordsThroughConfigurations) {
  auto manager = Open();
  manager->AddConfiguration(Conf("A", "Forms", 1));
  const TFormKey shared = MakeFormKey(7, GuidOf(1));
  const TFormKey baseOnly = MakeFormKey(7, GuidOf(2));
  TCellHolder record = DeclRecord("x");
  manager->WriteFormRecord(kFormRecordDecl, shared, "Forms", record.get());
  manager->WriteFormRecord(kFormRecordDecl, baseOnly, "Forms", record.get());
  manager->WriteFormRecord(kFormRecordDecl, shared, "A", record.get());

  plat::TStringList list;
  // Collects the forms of type 7 seen from A, its own and those of its ancestors. The shared key
  // is stored in both but listed once, with A as its object, because the nearest configuration
  // wins.
  manager->ListFormRecordsInherited(kFormRecordDecl, 7, "A", list);
  ASSERT_EQ(2, list.Count());
  EXPECT_EQ(FormUID(GuidOf(1)), list.Strings(0));
  EXPECT_EQ(manager->ConfigurationByGUID("A"), list.Objects(0));
  EXPECT_EQ(FormUID(GuidOf(2)), list.Strings(1));
  EXPECT_EQ(manager->BaseConfiguration(), list.Objects(1));

  list.Clear();
  manager->ListFormRecords(kFormRecordDecl, 7, "A", list);
  // Without inheritance only the shared key remains, since baseOnly was never written to A.
  EXPECT_EQ(1, list.Count());

  // A configuration that is gone: the write is dropped, reads refuse.
  manager->WriteFormRecord(kFormRecordDecl, shared, "Gone", record.get());
  EXPECT_THROW_MSG(manager->ReadFormRecord(kFormRecordDecl, shared, "Gone"), EKRException,
                   "Неверный GUID конфигурации");
  manager->DeleteFormRecord(kFormRecordDecl, shared, "A");
  TCellHolder none(manager->ReadFormRecord(kFormRecordDecl, shared, "A"));
  // The shared record still exists in Forms, so the null result shows that a read does not fall
  // back to the parent.
  EXPECT_FALSE(none);

  TFormTypeDecl classDecl;
  classDecl.ListFormGUID = GuidOf(5);
  TCellHolder classRecord(classDecl.SaveToRecord());
  manager->WriteClassDecl(7, classRecord.get());
  // Adding A did not make it active, so the first class declaration went to Forms; after this
  // switch the second goes to A.
  manager->SetActiveConfiguration(manager->ConfigurationByGUID("A"));
  manager->WriteClassDecl(7, classRecord.get());
  for (const char* guid : {"Forms", "A"}) {
    // Each store is asked directly under its own GUID, so an inherited declaration could not hide
    // a missing one.
    TCellHolder classBack(manager->ConfigurationByGUID(guid)->Store()->ReadClassDecl(7, guid));
    EXPECT_TRUE(classBack) << guid;
  }
}

TEST_F(FormConfManager, NamesAreFoundTrimmedAndIgnoringCase) {
  auto manager = Open();
  manager->AddConfiguration(Conf("A", "Forms", 0, "  Главный Склад "));
  EXPECT_EQ(manager->ConfigurationByGUID("A"), manager->ConfigurationByName("ГЛАВНЫЙ склад"));
  EXPECT_EQ(manager->BaseConfiguration(), manager->ConfigurationByName(" базовая"));
  // The whole name has to match; a word out of it is not enough.
  EXPECT_EQ(nullptr, manager->ConfigurationByName("Склад"));
}

TEST_F(FormConfManager, ADamagedBaseRecordGivesAClearError) {
  {
    TFRStoreZQSS store(Main());
    TObjMaker maker(TObjMaker::CreateNew);
    StoreKeyedValue(maker, "GUID", StringToCell("Forms"));
    // Text stands where a number belongs. The GUID above is good, so Type is the one field left to
    // complain about.
    StoreKeyedValue(maker, "Type", StringToCell("один"));
    TCellHolder record(maker.DetachTree(true));
    store.WriteConvMap(record.get());
    store.FileSize();
  }
  {
    std::shared_ptr<IZqStructuredStorage> storage = CreateStructuredStorage();
    storage->Initialize(Main(), plat::fmOpenReadWrite);
    // The record was written under the name conv_map; moving it puts the damaged data where the
    // manager looks for the base configuration. The store above had to be closed first, as this
    // opens the same file for writing.
    storage->Move("\\conv_map", "\\Forms_conf.kro");
  }
  EXPECT_THROW_MSG(Open(), EKRException,
                   "Повреждена запись формы (" + Main() + ":\\Forms_conf.kro): Type");
}

}  // namespace
}  // namespace kr
