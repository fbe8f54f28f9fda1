/*
 * Moves form resources between the store and files: override files in the "Forms" folder, which
 * replace a form's stored resource on export, and exchange files, which carry a form to the same
 * or to other metadata. Most tests build a resource with Resource, store it in the card form,
 * write "card.krf" through Exported and then read or import that file. The rest of the work is
 * failure: broken writes, damaged files, leftover temporaries and imports that must leave no
 * trace. The "Forms" folder is shared between test processes, so a file lock is held from SetUp to
 * the end of TearDown.
 */
#include "runtime/omui/form_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/files/engine_paths.h"
#include "om_fixture.h"
#include "platform/file.h"
#include "platform/file_faults.h"
#include "storage/blob/blob_file_io.h"
#include "platform/folder.h"
#include "runtime/omui/portable_addr.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_configurations.h"
#include "support/idle_script.h"
#include "support/text_print.h"
#include "ui/controls/form.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/dialogs.h"

namespace kr {
namespace {

using test::AddrFromCell;

// Writes the bytes directly, past the code under test, so a file can hold content that code would
// not produce. Callers reuse one name for several cases and rely on the earlier content being
// replaced. The file is closed on return, and size 0 leaves it empty without touching the pointer.
void WriteBytes(const std::string& file, const void* bytes, std::size_t size) {
  plat::TFile out(file, plat::fmCreate);
  if (size) out.Write(bytes, static_cast<std::int64_t>(size));
}

class FormFilesTest : public test::OmTest {
 protected:
  void SetUp() override {
    // The override files live in the base folder's "Forms", which every test process shares: the
    // tests of this suite, run in parallel processes, take turns.
    FolderLock = ::open(JoinPath(BaseFolder(), "form_files_test.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(FolderLock, 0);
    // Waits until the process that holds the lock lets it go. The lock belongs to the open
    // descriptor, so a test process that dies frees it too.
    ASSERT_EQ(0, ::flock(FolderLock, LOCK_EX));
    OmTest::SetUp();
    // The metadata needs a GUID, because an exported file carries it and an import compares it.
    // The alteration count is taken afterwards, so this step is not counted as a change made by a
    // test.
    Model.mc->EnsureDeclGUID();
    Alterations = Model.Decl().AlterationCount;
  }
  void TearDown() override {
    // The files go first and the folder after them, and the lock is closed last, so the next
    // process finds the folder gone. This also runs when SetUp has failed, hence the check of
    // FolderLock.
    for (const TGUID& guid : {CardForm, ListForm}) plat::DeleteFile(FormOverrideFileName(guid));
    plat::RemoveDir(FormsFolder());
    // The notice is a single shared window. Left alive, it would break a later test that expects
    // no notice.
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) delete notice;
    OmTest::TearDown();
    if (FolderLock >= 0) ::close(FolderLock);
  }

  // A resource: 1 a caption, 2 the class "Заказ", 3 "Клиент"."Имя", 4 an attribute "Клиент" lacks,
  // 5 the list form of "Клиент".
  TCellHolder Resource(const std::string& caption) {
    // The caption is what tells two resources apart; the addresses cover the ways a conversion can
    // go. They live only until the end of their statements, so the cells have to carry the values
    // themselves.
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteString(1, caption);
    maker.SetCellAt(2, ValueToCell(std::make_unique<TOMTypeAddr>(Model.Order).get()));
    maker.SetCellAt(3, ValueToCell(std::make_unique<TOMAttrAddr>(Model.Client, Model.Name, 0).get()));
    maker.SetCellAt(4, ValueToCell(std::make_unique<TOMAttrAddr>(Model.Client, 99, 0).get()));
    maker.SetCellAt(5, ValueToCell(std::make_unique<TOMFormAddr>(Model.Client, ListForm).get()));
    TCellHolder tree(maker.DetachTree(true));
    // The compressed cell is a new one handed to the caller; the plain tree is freed with its
    // holder.
    return TCellHolder(ZCompressCell(tree.get(), kCellZip));
  }
  // The form's stored resource, uncompressed.
  static TCellHolder StoredResource(TOMForm& form) {
    TCellHolder stored(form.ReadResources());
    // The compressed cell is read before reset frees it, so replacing the holder's content by its
    // own expansion is sound. A resource that is not compressed is returned as it is.
    if (CellKind(stored.get()) == kCellZip) stored.reset(ZDecompressCell(stored.get()));
    return stored;
  }
  static PCell Field(PConstCell record, int n) {
    // The maker is opened on the caller's cell without taking it over, and it only reads, which is
    // why the const_cast does no harm. The result lies inside the record: do not free it, and keep
    // the record alive while using it. An absent field gives null.
    TObjMaker reader(TObjMaker::CreateOn, const_cast<PCell>(record), false);
    return reader.CellAt(n);
  }
  std::string Exported() {
    // The path is the same for each call, so a new export replaces the file of the one before.
    const std::string file = Path("card.krf");
    ExportFormToFile(Global(), TOMFormAddr(Model.Client, CardForm), file);
    return file;
  }
  // Addresses 2, 3 and 5 of a converted resource are the ones Resource wrote; 4 is gone.
  void ExpectResolvedAddresses(PConstCell record) {
    EXPECT_TRUE(AddrFromCell(Field(record, 2))->IsEqualTo(TOMTypeAddr(Model.Order)));
    // Equal ids are not enough: an address still in text form would mean that the import had not
    // resolved it.
    EXPECT_FALSE(AddrFromCell(Field(record, 2))->IsText);
    EXPECT_TRUE(AddrFromCell(Field(record, 3))->IsEqualTo(TOMAttrAddr(Model.Client, Model.Name, 0)));
    // Attribute 99 does not exist, so it has no name to travel by, and the conversion drops the
    // field.
    EXPECT_EQ(nullptr, Field(record, 4));
    EXPECT_TRUE(AddrFromCell(Field(record, 5))->IsEqualTo(TOMFormAddr(Model.Client, ListForm)));
  }
  // Answers the next message box with the result, keeping its caption and text.
  void Answer(std::int32_t result) {
    Script.Install([] { return false; }, true);
    // The step is queued before the import starts, because the import then waits inside the
    // message box. It runs after this method has returned, so the result is captured by value.
    Script.Steps.push_back([this, result] {
      for (TKRCustomPanel* panel : PanelRegistry()) {
        auto* box = dynamic_cast<TKRMessageBox*>(panel);
        if (!box || !box->IsModal()) continue;
        // Caption and text are copied before the result is set, since the result ends the box.
        AskedCaption = box->GetCaption()->Text();
        AskedText = box->TextPanel->Text().Text();
        box->SetModalResult(result);
      }
    });
  }

  // The alteration count after SetUp; a refused import must leave it as it was.
  std::int32_t Alterations = 0;
  int FolderLock = -1;
  test::TIdleScript Script;
  std::string AskedCaption, AskedText;
};

TEST_F(FormFilesTest, OverrideFilesAreNamedByTheFormAndWrittenWhole) {
  // Having no override file is a normal state: the reader gives null for it and does not raise.
  EXPECT_FALSE(FormOverrideFileExists(CardForm));
  EXPECT_EQ(nullptr, ReadFormOverrideFile(CardForm));
  EXPECT_EQ(JoinPath(JoinPath(BaseFolder(), "Forms"), FormUID(CardForm) + ".fr"),
            FormOverrideFileName(CardForm));
  TCellHolder first = Resource("первый");
  // The writer takes over the cell it is given, so it gets a copy and "first" stays usable for the
  // comparison.
  WriteFormOverrideFile(CardForm, CopyCell(first.get()));
  EXPECT_TRUE(FormOverrideFileExists(CardForm));
  EXPECT_FALSE(FormOverrideFileExists(ListForm));
  TCellHolder read(ReadFormOverrideFile(CardForm));
  EXPECT_TRUE(SameCell(first.get(), read.get()));
  TCellHolder second = Resource("второй");
  WriteFormOverrideFile(CardForm, CopyCell(second.get()));
  read.reset(ReadFormOverrideFile(CardForm));
  EXPECT_TRUE(SameCell(second.get(), read.get()));
  // Nothing is left beside the file.
  EXPECT_EQ(1u, plat::ScanFolder(JoinPath(FormsFolder(), "*")).size());
  // A null resource is refused outright; it is not a way to delete the file.
  EXPECT_THROW_MSG(WriteFormOverrideFile(ListForm, nullptr), EKRException, "Нет ресурса формы");
}

TEST_F(FormFilesTest, AFailedWriteLeavesTheFileThatWasThere) {
  Form(Model.Client, CardForm).WriteResources(Resource("первый").get());
  TCellHolder first = Resource("первый");
  WriteFormOverrideFile(CardForm, CopyCell(first.get()));
  const std::string exchange = Exported();
  const std::string exchangeBefore = ReadWholeFile(exchange, 1 << 20);
  Form(Model.Client, CardForm).WriteResources(Resource("второй").get());
  // Writing, syncing and renaming are the stages by which new content takes the old file's place.
  // Whichever fails, the old file must still be there whole.
  for (plat::TFileCallKind kind :
       {plat::TFileCallKind::kWrite, plat::TFileCallKind::kSync, plat::TFileCallKind::kRename}) {
    SCOPED_TRACE(plat::FileCallKindName(kind));
    {
      // The first matching call under the folder fails once with EIO. The inner block ends the
      // fault before the checks, so they read and scan undisturbed.
      plat::TFileFaultScope fault({kind, 1, EIO, plat::TFileFaultMode::kOnce, FormsFolder()});
      EXPECT_THROW(WriteFormOverrideFile(CardForm, Resource("второй").release()), plat::Exception);
    }
    TCellHolder read(ReadFormOverrideFile(CardForm));
    EXPECT_TRUE(SameCell(first.get(), read.get()));
    // A count of one means that the failed write has removed its temporary as well.
    EXPECT_EQ(1u, plat::ScanFolder(JoinPath(FormsFolder(), "*")).size());
    {
      // The filter is now the exchange file's path. Temporaries are named by adding to that path,
      // as in "card.krf.0123abcd.tmp", so they begin with it too.
      plat::TFileFaultScope fault({kind, 1, EIO, plat::TFileFaultMode::kOnce, exchange});
      EXPECT_THROW(Exported(), plat::Exception);
    }
    EXPECT_EQ(exchangeBefore, ReadWholeFile(exchange, 1 << 20));
  }
}

TEST_F(FormFilesTest, DamagedOverrideFilesRaiseInsteadOfGivingAResource) {
  TCellHolder good = Resource("ресурс");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(good.get());
  const std::size_t size = CellSize(good.get());
  std::vector<std::uint8_t> longer(bytes, bytes + size);
  // The cell itself stays intact and only the file is one byte too long, so the reader must
  // compare the cell's size with the file's. "Cut short" is the opposite: the last byte is
  // missing.
  longer.push_back(0);
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"shorter than a header", {5, 0}},
      {"cut short", std::vector<std::uint8_t>(bytes, bytes + size - 1)},
      {"a byte too many", longer},
      {"size below a header", {2, 0, 0, 8}},
  };
  ASSERT_TRUE(plat::ForceDirectories(FormsFolder()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(FormOverrideFileName(CardForm), c.Bytes.data(), c.Bytes.size());
    // Null would mean that there is no override file, so damage has to raise, or it would pass for
    // absence. The holder frees the cell if one is returned after all.
    EXPECT_THROW(TCellHolder(ReadFormOverrideFile(CardForm)), plat::Exception);
  }
}

TEST_F(FormFilesTest, ExportWritesTheFormWithPortableAddressesAndTheMetadataIdentity) {
  Form(Model.Client, CardForm).WriteResources(Resource("карточка").get());
  TFormExchangeRecord record = ReadFormExchangeFile(Exported());
  EXPECT_TEXT_EQ("Карточка", record.Name);
  EXPECT_EQ(ftClass, record.FormType);
  EXPECT_EQ(fkObject, record.FormKind);
  // Checked before the comparison, because two empty identities would be equal and prove nothing.
  EXPECT_FALSE(record.MetaIdentity.empty());
  EXPECT_EQ(Model.Decl().GUID, record.MetaIdentity);
  // The resource was stored compressed but travels as a plain tree, so its fields can be read
  // straight from the record.
  ASSERT_EQ(kCellTree, CellKind(record.Resource.get()));
  EXPECT_TEXT_EQ("карточка", CellToString(Field(record.Resource.get(), 1)));
  // Ids mean nothing in other metadata, so addresses travel as text: a class by its name, an
  // attribute by class and name, and a form by its class and its UID.
  EXPECT_TEXT_EQ("\"Заказ\"", AddrFromCell(Field(record.Resource.get(), 2))->Text);
  EXPECT_TEXT_EQ("\"Клиент\".\"Имя\"", AddrFromCell(Field(record.Resource.get(), 3))->Text);
  EXPECT_EQ(nullptr, Field(record.Resource.get(), 4));
  EXPECT_TEXT_EQ("Клиент.\"" + FormUID(ListForm) + "\"", AddrFromCell(Field(record.Resource.get(), 5))->Text);
  EXPECT_EQ(nullptr, TKRPopupWindow::Instance());
  EXPECT_THROW_MSG(ExportFormToFile(Global(), TOMFormAddr(Model.Client, NewGuid()), Path("x.krf")),
                   EKRException, "Форма не найдена");
}

// An export killed mid-write leaves its temporary beside the file; the next export or read of the
// file removes it, and nothing else: not a temporary a write holds open or wrote a moment ago, nor
// one of another file, nor a name that only looks like one.
TEST_F(FormFilesTest, TheNextExportOrReadRemovesTheTemporaryAKilledExportLeft) {
  Form(Model.Client, CardForm).WriteResources(Resource("карточка").get());
  const std::string file = Path("card.krf");
  const auto make = [](const std::string& name, bool old) {
    WriteBytes(name, "half", 4);
    if (!old) return;
    // Both file times are set an hour back, which makes the temporary old enough to count as
    // abandoned. The others keep the time of their creation.
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, name.c_str(), times, 0));
  };
  struct TCase {
    const char* Name;
    std::string Temporary;
    bool Old;
    bool Held;  // a write still has it open
    bool Removed;
  };
  // A temporary is named by the file, a dot, eight hex digits and ".tmp". "0123abcz" has a letter
  // that is no hex digit and "0123abcd0" has nine digits, so both stay although they are old. The
  // cases before them differ from the first in age, in being held open or in the file they belong
  // to.
  const TCase cases[] = {
      {"left by a killed export", file + ".0123abcd.tmp", true, false, true},
      {"of a write a moment ago", file + ".89abcdef.tmp", false, false, false},
      {"held by a running write", file + ".0f0f0f0f.tmp", true, true, false},
      {"of another file", Path("list.krf") + ".0123abcd.tmp", true, false, false},
      {"not a temporary's name", file + ".0123abcz.tmp", true, false, false},
      {"a longer tag", file + ".0123abcd0.tmp", true, false, false},
  };
  for (bool byRead : {false, true}) {
    SCOPED_TRACE(byRead ? "read" : "export");
    // The read pass needs a file to read. It is exported before the temporaries are made, since an
    // export would already remove the one under test.
    if (byRead) Exported();
    // Keeps the held files open until the end of the pass, so the export or the read finds the
    // exclusive hold in place.
    std::vector<std::unique_ptr<plat::TFile>> writes;
    for (const TCase& item : cases) {
      make(item.Temporary, item.Old);
      if (item.Held)
        writes.push_back(std::make_unique<plat::TFile>(item.Temporary, plat::fmOpenReadWrite | plat::fmShareExclusive));
    }
    if (byRead) {
      EXPECT_TEXT_EQ("Карточка", ReadFormExchangeFile(file).Name);
    } else {
      Exported();
    }
    for (const TCase& item : cases) {
      SCOPED_TRACE(item.Name);
      EXPECT_EQ(!item.Removed, plat::FileExists(item.Temporary));
      // What was rightly kept is deleted here, so the second pass starts without leftovers from
      // the first.
      plat::DeleteFile(item.Temporary);
    }
  }
}

TEST_F(FormFilesTest, AFormWithAnOverrideFileExportsTheFileWithANotice) {
  Form(Model.Client, CardForm).WriteResources(Resource("из хранилища").get());
  // Store and file get different captions, so the exported caption shows which of the two was
  // taken.
  WriteFormOverrideFile(CardForm, Resource("из файла").release());
  TFormExchangeRecord record = ReadFormExchangeFile(Exported());
  EXPECT_TEXT_EQ("из файла", CellToString(Field(record.Resource.get(), 1)));
  ASSERT_NE(nullptr, TKRPopupWindow::Instance());
  EXPECT_TEXT_EQ("Внимание! Ресурс формы экспортирован из файла",
                 TKRPopupWindow::Instance()->TextPanel()->Text().Text());
}

TEST_F(FormFilesTest, ImportIntoTheSameMetadataGivesBackEqualAddresses) {
  Form(Model.Client, CardForm).WriteResources(Resource("карточка").get());
  const std::string file = Exported();
  const int before = Type(Model.Order).FormCount();
  // Without a target form a new one is made in the class given, here the order, although the file
  // came from the client's card. Name, type and kind are taken from the file.
  TOMForm* made = ImportFormFromFile(Global(), TOMTypeAddr(Model.Order), file, nullptr);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(before + 1, Type(Model.Order).FormCount());
  EXPECT_EQ(made, Type(Model.Order).FormByGUID(made->FormGUID));
  EXPECT_TEXT_EQ("Карточка", made->GetFormDecl()->Name);
  EXPECT_EQ(ftClass, made->GetFormDecl()->FormType);
  EXPECT_EQ(fkObject, made->GetFormDecl()->FormKind);
  TCellHolder stored(made->ReadResources());
  EXPECT_EQ(kCellZip, CellKind(stored.get()));
  // The file carries this metadata's own GUID, so the texts are turned back into ids on import.
  ExpectResolvedAddresses(StoredResource(*made).get());

  // Onto a form of the same type and kind: no question, the resource is replaced.
  TOMFormAddr card(Model.Client, CardForm);
  Form(Model.Client, CardForm).WriteResources(Resource("другой").get());
  TOMForm* target = ImportFormFromFile(Global(), TOMTypeAddr(Model.Client), file, &card);
  ASSERT_EQ(&Form(Model.Client, CardForm), target);
  EXPECT_TEXT_EQ("карточка", CellToString(Field(StoredResource(*target).get(), 1)));
  // A depth of 0 shows that the imports have closed the updates they opened.
  EXPECT_EQ(0, Global().UpdateDepth);
}

TEST_F(FormFilesTest, ImportIntoOtherMetadataKeepsTheAddressesPortable) {
  Form(Model.Client, CardForm).WriteResources(Resource("карточка").get());
  const std::string file = Exported();
  test::TOmModel otherModel;
  otherModel.mc->EnsureDeclGUID();
  // The whole test rests on this: with equal GUIDs the import would resolve the addresses at once
  // instead of leaving them as text.
  ASSERT_NE(otherModel.Decl().GUID, Model.Decl().GUID);
  TOMGlobal other;
  // The second object model gets storage and form paths of its own, so it does not meet the files
  // of the first.
  other.OpenWithStore(otherModel.mc.get(), 0, "", Path("Other.stg"), Path("OtherForms"));
  TOMForm* made = ImportFormFromFile(other, TOMTypeAddr(otherModel.Client), file, nullptr);
  ASSERT_NE(nullptr, made);
  TCellHolder stored = StoredResource(*made);
  for (int n : {2, 3, 5}) {
    SCOPED_TRACE(n);
    std::unique_ptr<TOMAddr> address = AddrFromCell(Field(stored.get(), n));
    ASSERT_NE(nullptr, address);
    EXPECT_TRUE(address->IsText);
    EXPECT_FALSE(address->Text.empty());
  }
  // Resolved there, they name the same entities, the models being alike.
  TCellHolder resolved(ConvertFormAddrs(stored.get(), kFormAddrsFromText, other));
  EXPECT_TRUE(AddrFromCell(Field(resolved.get(), 3))->IsEqualTo(TOMAttrAddr(otherModel.Client, otherModel.Name, 0)));
  other.Close();
}

TEST_F(FormFilesTest, ImportOntoAFormOfAnotherKindAsksAndNoChangesNothing) {
  Form(Model.Client, CardForm).WriteResources(Resource("карточка").get());
  const std::string file = Exported();
  TOMFormAddr list(Model.Client, ListForm);
  Form(Model.Client, ListForm).WriteResources(Resource("список").get());
  TCellHolder before(Form(Model.Client, ListForm).ReadResources());

  // The answer has to be prepared before the import, which does not return until the question is
  // answered.
  Answer(mrNo);
  // The exported card is an object form and the target a list form, hence the question. "No" gives
  // null, and the checks below compare the resource, the kind, the form count and the update depth
  // with the state before.
  EXPECT_EQ(nullptr, ImportFormFromFile(Global(), TOMTypeAddr(Model.Client), file, &list));
  EXPECT_TEXT_EQ("Импорт ресурса", AskedCaption);
  EXPECT_TEXT_EQ("Не совпадают типы импортируемой и существующей форм.\rПродолжить ?", AskedText);
  TCellHolder after(Form(Model.Client, ListForm).ReadResources());
  EXPECT_TRUE(SameCell(before.get(), after.get()));
  EXPECT_EQ(fkList, Form(Model.Client, ListForm).GetFormDecl()->FormKind);
  EXPECT_EQ(4, Type(Model.Client).FormCount());
  EXPECT_EQ(0, Global().UpdateDepth);

  Answer(mrYes);
  TOMForm* target = ImportFormFromFile(Global(), TOMTypeAddr(Model.Client), file, &list);
  ASSERT_NE(nullptr, target);
  EXPECT_TEXT_EQ("карточка", CellToString(Field(StoredResource(*target).get(), 1)));
  // The form keeps its own declaration.
  EXPECT_EQ(fkList, target->GetFormDecl()->FormKind);
}

TEST_F(FormFilesTest, ARefusedFileChangesNeitherTheMetadataNorTheForms) {
  Form(Model.Client, CardForm).WriteResources(Resource("карточка").get());
  TCellHolder good(LoadCellTreeFromFile(Exported()));
  // Variants of the good record with one field changed (nil: removed).
  auto variant = [&](int n, PCell cell) {
    // The change is made on a copy, so "good" serves each variant. The numbers are the record's
    // fields: 1 the name, 2 the form type, 3 the form kind, 4 the resource. The file's bytes are
    // written before the tree is freed.
    TObjMaker maker(TObjMaker::CreateOn, CopyCell(good.get()), true);
    maker.SetCellAt(n, cell);
    PCellTree tree = maker.DetachTree(true);
    const std::string file = Path("bad.krf");
    WriteBytes(file, tree, CellSize(tree));
    FreeCellTree(tree);
    return file;
  };
  TCellHolder damagedTree(CopyCell(Field(good.get(), 4)));
  CellData(damagedTree.get())[0] = 0xEE;  // the root reference points outside the block
  struct Case {
    const char* Name;
    std::function<std::string()> File;
  };
  // The cases hold functions and not file names because most of them write the same "bad.krf".
  // Made in advance, those files would overwrite one another and only the last would be tested.
  const Case cases[] = {
      {"not a cell",
       [&] {
         WriteBytes(Path("bad.krf"), "krf", 3);
         return Path("bad.krf");
       }},
      {"a cell but no tree",
       [&] {
         TCellHolder text(StringToCell("форма"));
         WriteBytes(Path("bad.krf"), text.get(), CellSize(text.get()));
         return Path("bad.krf");
       }},
      {"name of another kind", [&] { return variant(1, IntegerToCell(1)); }},
      {"form type out of range", [&] { return variant(2, IntegerToCell(7)); }},
      {"form kind out of range", [&] { return variant(3, IntegerToCell(-1)); }},
      {"form kind of another kind", [&] { return variant(3, StringToCell("1")); }},
      {"no resource", [&] { return variant(4, nullptr); }},
      {"resource of another kind", [&] { return variant(4, StringToCell("ресурс")); }},
      {"resource a damaged tree", [&] { return variant(4, CopyCell(damagedTree.get())); }},
      {"missing file", [&] { return Path("none.krf"); }},
  };
  TCellHolder card(Form(Model.Client, CardForm).ReadResources());
  TOMFormAddr target(Model.Client, CardForm);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = c.File();
    // Each bad file is tried both ways, as a new form and onto the card, since the two could fail
    // at different points.
    for (const TOMFormAddr* onto : {static_cast<const TOMFormAddr*>(nullptr), static_cast<const TOMFormAddr*>(&target)}) {
      EXPECT_THROW(ImportFormFromFile(Global(), TOMTypeAddr(Model.Client), file, onto), plat::Exception);
      EXPECT_EQ(0, Global().UpdateDepth);
      // The count is still the one from SetUp, so the file was refused before the metadata was
      // altered.
      EXPECT_EQ(Alterations, Model.Decl().AlterationCount);
      EXPECT_EQ(4, Type(Model.Client).FormCount());
      TCellHolder now(Form(Model.Client, CardForm).ReadResources());
      EXPECT_TRUE(SameCell(card.get(), now.get()));
    }
  }
  // A good file onto a form that is not there, or into a class that is not there.
  const std::string file = Exported();
  TOMFormAddr missing(Model.Client, NewGuid());
  EXPECT_THROW_MSG(ImportFormFromFile(Global(), TOMTypeAddr(Model.Client), file, &missing),
                   EKRException, "Форма не найдена");
  // The target class is checked as well: a good file does not help when the class is not found.
  EXPECT_THROW_MSG(ImportFormFromFile(Global(), TOMTypeAddr(Model.Archive), file, nullptr),
                   EKRException, "Класс формы не найден");
  EXPECT_EQ(0, Global().UpdateDepth);
  EXPECT_EQ(4, Type(Model.Client).FormCount());
}

// An import into a new form that fails at any write of the store takes the form back whole: no
// declaration is left behind, not even one marked deleted.
TEST_F(FormFilesTest, AnImportThatFailsLeavesNoRecordOfTheFormItMade) {
  Form(Model.Client, CardForm).WriteResources(Resource("карточка").get());
  const std::string file = Exported();
  const std::string conf = Global().FormConfigs()->ActiveConfiguration()->GUID;
  // Counts the order's declaration records in the active configuration as the store holds them.
  // The form count alone would not show a record left behind and marked deleted.
  auto declarations = [&] {
    plat::TStringList list;
    Global().FormConfigs()->ListFormRecords(kFormRecordDecl, Model.Order, conf, list);
    return list.Count();
  };
  std::int64_t writes = 0;
  {
    // Call number 0 matches no write, so this scope only counts. The import succeeds and tells how
    // many writes there are to break; with 5 writes the loop below runs five imports, each failing
    // at another one.
    plat::TFileFaultScope counting({plat::TFileCallKind::kWrite, 0, EIO,
                                    plat::TFileFaultMode::kOnce, Path("Scenario.stg")});
    ASSERT_NE(nullptr, ImportFormFromFile(Global(), TOMTypeAddr(Model.Order), file, nullptr));
    writes = counting.Calls(plat::TFileCallKind::kWrite);
  }
  ASSERT_GT(writes, 0);
  int failed = 0;
  for (std::int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes));
    // Taken anew in each round, because a round whose import succeeds in spite of the fault adds a
    // form for good.
    const int forms = Type(Model.Order).FormCount();
    const int records = declarations();
    bool made = false;
    {
      // Only write n fails, so the writes that take the form back can succeed. The scope ends
      // before the checks.
      plat::TFileFaultScope scope({plat::TFileCallKind::kWrite, n, EIO,
                                   plat::TFileFaultMode::kOnce, Path("Scenario.stg")});
      try {
        made = ImportFormFromFile(Global(), TOMTypeAddr(Model.Order), file, nullptr) != nullptr;
      } catch (const plat::Exception&) {
        ++failed;
      }
    }
    EXPECT_EQ(0, Global().UpdateDepth);
    // Form and record must appear together or not at all: both counts grow by one after a success
    // and stay as they were after a failure.
    EXPECT_EQ(forms + (made ? 1 : 0), Type(Model.Order).FormCount());
    EXPECT_EQ(records + (made ? 1 : 0), declarations());
  }
  // If no round had failed, the checks above would have passed without testing that a form is
  // taken back.
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace kr
