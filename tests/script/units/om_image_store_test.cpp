#include "script/units/om_image_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "metadata/alteration/entity_records.h"
#include "metadata/bootstrapped_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A small declaration: "Склад" and "Документ" carry icons, "Накладная" (a document) takes its
// ancestor's, "Прочее" has none, and "Архив" carried one before it was deleted.
class OmImageStoreTest : public test::BootstrappedConstructorTest {
 protected:
  void SetUp() override {
    BootstrappedConstructorTest::SetUp();
    mc->CreateSystemClasses();
    store = UserClass("Склад")->IDT;
    document = UserClass("Документ")->IDT;
    UserClass("Накладная", document);
    UserClass("Прочее");
    const std::int32_t archive = UserClass("Архив")->IDT;
    SetIcon(store, "icon of the store");
    SetIcon(document, "icon of the document");
    SetIcon(archive, "icon of the archive");
    mc->DeleteType(archive);
    mc->EndAlteration(true);
  }

  // Inside a session: the type's record written back with the icon (or the name) changed.
  void SetIcon(std::int32_t idt, const std::string& text) {
    auto record = ReadTypeRecord(*Decl().TypeByIDT(idt));
    record->SetIcon(StringToCell(text));
    mc->WriteTypeChange(idt, *record);
  }
  void Rename(std::int32_t idt, const std::string& name) {
    auto record = ReadTypeRecord(*Decl().TypeByIDT(idt));
    record->SetName(name);
    mc->WriteTypeChange(idt, *record);
  }

  // The icon's text as the store reads it; "nil" for none.
  std::string Icon(TOMImageStore& store, std::string_view name) {
    TCellHolder cell = store.ReadImage(name);
    return cell ? CellToString(cell.get()) : "nil";
  }

  std::vector<std::string> Listed(TOMImageStore& store, std::string_view folder) {
    TImageEnumRec rec;
    rec.Name = "leftover";
    rec.IsFolder = true;
    rec.Cursor = 77;
    store.InitEnumRec(folder, rec);
    EXPECT_TEXT_EQ(std::string(folder), rec.Folder);
    EXPECT_EQ(0, rec.Cursor);
    std::vector<std::string> names;
    while (store.EnumNext(rec)) {
      EXPECT_FALSE(rec.IsFolder);
      names.push_back(rec.Name);
    }
    // At the end the record keeps the last name, and asking again stays at the end.
    if (!names.empty()) {
      EXPECT_TEXT_EQ(names.back(), rec.Name);
    }
    EXPECT_FALSE(store.EnumNext(rec));
    store.EnumEnd(rec);
    return names;
  }

  std::unique_ptr<TOMImageStore> MakeStore() {
    return std::make_unique<TOMImageStore>("Классы", "om", [this] { return mc->GetDeclaration(); });
  }

  std::int32_t store = 0, document = 0;
};

TEST_F(OmImageStoreTest, ReadsTheIconsOfTheTypesByTheirNames) {
  auto images = MakeStore();
  struct Case {
    const char* name;
    const char* icon;
  } cases[] = {
      {"Склад", "icon of the store"},
      {"Документ", "icon of the document"},
      {"Накладная", "icon of the document"},
      {"Прочее", "nil"},  // a type without an icon
      {"Архив", "nil"},      // deleted types are not in the store
      {"Счёт", "nil"},       // no type bears the name
      {"склад", "nil"},      // names are looked up exactly
      {"Склад ", "nil"},
      {"", "nil"},
  };
  for (const Case& c : cases) EXPECT_TEXT_EQ(c.icon, Icon(*images, c.name)) << test::Utf8(c.name);

  // The caller owns a copy; the declaration keeps its own icon.
  TCellHolder copy = images->ReadImage("Склад");
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(Decl().TypeByIDT(store)->Icon, copy.get());
  EXPECT_TRUE(SameCell(Decl().TypeByIDT(store)->Icon, copy.get()));
}

TEST_F(OmImageStoreTest, ListsEveryLiveTypeWhateverFolderIsAsked) {
  auto images = MakeStore();
  std::vector<std::string> expected;
  TType* type = nullptr;
  while (Decl().NextType(type)) expected.push_back(type->Name);
  ASSERT_GT(expected.size(), 3u);

  const std::vector<std::string> listed = Listed(*images, "");
  EXPECT_EQ(expected, listed);
  EXPECT_EQ(expected, Listed(*images, "some/folder"));
  for (const char* name : {"Склад", "Документ", "Накладная", "Прочее"})
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), name)) << test::Utf8(name);
  EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), "Архив"));
}

// An enumeration keeps going by type number when the declaration changes under it: the types
// after the cursor still come, a new one included.
TEST_F(OmImageStoreTest, AnEnumerationSurvivesAChangeOfTheDeclaration) {
  auto images = MakeStore();
  TImageEnumRec rec;
  images->InitEnumRec("", rec);
  while (images->EnumNext(rec) && rec.Name != "Документ") {
  }
  ASSERT_TEXT_EQ("Документ", rec.Name);
  mc->BeginAlteration();
  UserClass("Касса");
  mc->EndAlteration(true);
  std::vector<std::string> rest;
  while (images->EnumNext(rec)) rest.push_back(rec.Name);
  EXPECT_EQ((std::vector<std::string>{"Накладная", "Прочее", "Касса"}), rest);
}

TEST_F(OmImageStoreTest, EveryChangeIsRefusedAndNothingChanges) {
  auto images = MakeStore();
  TCellHolder icon(StringToCell("new icon"));
  const std::function<void()> changes[] = {
      [&] { images->WriteImage(icon.get(), "Склад"); },
      [&] { images->WriteImage(icon.get(), "Новый"); },
      [&] { images->DeleteItem("Склад"); },
      [&] { images->CreateFolder("Папка"); },
      [&] { images->DeleteFolder(""); },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    try {
      changes[i]();
      ADD_FAILURE() << "change " << i << " was not refused";
    } catch (const EKRImage& error) {
      EXPECT_TEXT_EQ("Изменения запрещены для этого хранилища", error.Message) << i;
    }
  }
  EXPECT_TEXT_EQ("icon of the store", Icon(*images, "Склад"));
  EXPECT_TEXT_EQ("nil", Icon(*images, "Новый"));
  EXPECT_TEXT_EQ("icon of the store", CellToString(Decl().TypeByIDT(store)->Icon));
}

// The map is built on the first read and kept; it is built again once the declaration's stamp
// moves, so a renamed type is found under its new name only, and a new type shows at once.
TEST_F(OmImageStoreTest, ARenamedTypeIsFoundUnderItsNewName) {
  auto images = MakeStore();
  ASSERT_TEXT_EQ("icon of the store", Icon(*images, "Склад"));

  mc->BeginAlteration();
  Rename(store, "Хранилище");
  const std::int32_t till = UserClass("Касса")->IDT;
  SetIcon(till, "icon of the till");
  mc->EndAlteration(true);

  EXPECT_TEXT_EQ("icon of the store", Icon(*images, "Хранилище"));
  EXPECT_TEXT_EQ("nil", Icon(*images, "Склад"));
  EXPECT_TEXT_EQ("icon of the till", Icon(*images, "Касса"));

  // A read in the middle of a session builds the map from the half-changed declaration; the end
  // of the session moves the stamp again.
  mc->BeginAlteration();
  EXPECT_TEXT_EQ("icon of the document", Icon(*images, "Документ"));
  Rename(document, "Договор");
  mc->EndAlteration(true);
  EXPECT_TEXT_EQ("icon of the document", Icon(*images, "Договор"));
  EXPECT_TEXT_EQ("nil", Icon(*images, "Документ"));

  // A type deleted after the map was built reads as nil.
  mc->BeginAlteration();
  mc->DeleteType(till);
  mc->EndAlteration(true);
  EXPECT_TEXT_EQ("nil", Icon(*images, "Касса"));
}

// Another declaration set in place of the first (another data base opened) is presented at once,
// and no declaration at all leaves the store empty.
TEST_F(OmImageStoreTest, FollowsTheDeclarationItIsGiven) {
  TDeclaration* current = mc->GetDeclaration();
  auto images = std::make_unique<TOMImageStore>("Классы", "om", [&] { return current; });
  ASSERT_TEXT_EQ("icon of the store", Icon(*images, "Склад"));

  std::unique_ptr<TDeclaration> other = CreateStandardDeclaration(nullptr);
  current = other.get();
  EXPECT_TEXT_EQ("nil", Icon(*images, "Склад"));
  EXPECT_FALSE(Listed(*images, "").empty());

  current = nullptr;
  EXPECT_TEXT_EQ("nil", Icon(*images, "Склад"));
  EXPECT_TRUE(Listed(*images, "").empty());

  current = mc->GetDeclaration();
  EXPECT_TEXT_EQ("icon of the store", Icon(*images, "Склад"));
}

// The program's store presents the running data service's declaration: with no service running
// it holds nothing.
TEST(OmImageStoreProgramTest, TheProgramsStoreWithoutADataService) {
  std::unique_ptr<TOMImageStore> images = CreateOMImageStore();
  EXPECT_TEXT_EQ("Классы объектной модели", images->GetCaption());
  EXPECT_TEXT_EQ("om", images->Prefix);
  EXPECT_EQ(4, kOMImageStoreIndex);
  EXPECT_EQ(nullptr, images->ReadImage("Склад"));
  TImageEnumRec rec;
  images->InitEnumRec("", rec);
  EXPECT_FALSE(images->EnumNext(rec));
  EXPECT_THROW(images->DeleteItem("Склад"), EKRImage);
}

}  // namespace
}  // namespace kr
