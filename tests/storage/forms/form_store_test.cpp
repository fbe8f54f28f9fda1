// The form store inside one ".stg" file: record layout, checked keys and records, packing after
// deletions, and the crash-safe replacement of configuration records and the conversion map.
#include "storage/forms/form_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/base/utils.h"
#include "platform/folder.h"
#include "platform/stream.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_declarations.h"
#include "storage/structured/structured_storage.h"
#include "form_test_support.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::GuidOf;

// Drives the form store over a ".stg" file in a temporary folder and checks the file from both
// sides: through the store's own operations and through a raw structured storage that inspects or
// plants entries. Records are small form declarations told apart by name, written with
// FormDeclRecord and recognised with NameIn. The raw storage opens the file exclusively, so the
// store must have let go of it first, either by leaving its scope or through FileSize, which
// leaves it closed. The crash tests plant the leftovers of an interrupted replacement, open a new
// store and check what it finds and what it cleans up.
TCellHolder FormDeclRecord(const std::string& name) {
  TFormDecl decl;
  decl.Name = name;
  return TCellHolder(decl.SaveToRecord());
}

// Reverses FormDeclRecord. It raises if the record cannot be loaded as a declaration, so a
// matching name also shows that the record came back readable.
std::string NameIn(PConstCell declRecord) {
  TFormDecl decl;
  decl.LoadFromRecord(declRecord);
  return decl.Name;
}

std::vector<std::string> ListItems(const plat::TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// Raw, MakeEmptyStore and the stores in the test bodies share one file path, so their use of the
// file must follow one another and not overlap.
class FormStore : public test::TempFolderTest {
 protected:
  std::string File() const { return Path("Scenario.stg"); }

  // Works on the file with a storage of its own (the store must have dropped it).
  template <class F>
  void Raw(F&& work) {
    std::shared_ptr<IZqStructuredStorage> storage = CreateStructuredStorage();
    // The exclusive mode makes a store that still holds the file show up as a failure here, not as
    // two writers on one file.
    storage->Initialize(File(), plat::fmOpenReadWrite | plat::fmShareExclusive);
    work(*storage);
  }
  static void PutBytes(IZqStructuredStorage& storage, const std::string& path,
                       const std::string& bytes) {
    auto stream = storage.OpenFile(path, plat::fmCreate);
    // Cuts off earlier content, so that a path written again ends at the new length. The damaged
    // record cases reuse one path with byte strings of different lengths.
    stream->SetSize(0);
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  // Writes the cell as its raw bytes, with the length taken from the cell itself. This goes past
  // the store's replacement steps, which lets a test plant a record under any name.
  static void PutCell(IZqStructuredStorage& storage, const std::string& path, PConstCell cell) {
    PutBytes(storage, path, std::string(reinterpret_cast<const char*>(cell), CellSize(cell)));
  }
  // Deletes what an earlier case left, then lists configurations for the effect alone: the listing
  // makes the store open the file. The store is gone on return, so Raw can follow directly.
  void MakeEmptyStore() {
    plat::DeleteFile(File());
    TFRStoreZQSS store(File());
    plat::TStringList list;
    store.ListConfigurations(list);
  }
  // Leaves Type and Version at their defaults. The caller sets what else its test needs.
  static std::unique_ptr<TFRConfiguration> Conf(const std::string& guid, const std::string& name) {
    auto configuration = std::make_unique<TFRConfiguration>();
    configuration->GUID = guid;
    configuration->Name = name;
    configuration->ParentGUID = "Forms";
    return configuration;
  }

  // The moments a record's replacement (the new record written as "tmp", renamed to "new", the
  // old one deleted, "new" renamed) can be cut short, and what the next open finds.
  struct TReplaceCrash {
    const char* What;
    bool HaveOld, HaveTmp, HaveNew;
    bool FindsOld, FindsNone;  // otherwise the new record
    // The name the store finds in this case: the old, the fresh one or none.
    const char* Expected(const char* old, const char* fresh) const {
      // FindsNone is tested first. With both flags false the fresh name is returned, so a row has
      // to set a flag just when the new record is not expected.
      return FindsNone ? nullptr : FindsOld ? old : fresh;
    }
  };
  // After the text, the flags are old, tmp and new present, then old found and none found. A "tmp"
  // record never counts, as it may be incomplete. A "new" record counts even beside the old one,
  // because it gets that name after it is fully written; so the second row expects the fresh
  // record and the first row the old one.
  static constexpr TReplaceCrash kReplaceCrashes[] = {
      {"crash while the tmp record was written", true, true, false, true, false},
      {"crash after the tmp record became new", true, false, true, false, false},
      {"crash after the old record was deleted", false, false, true, false, false},
      {"first write cut short", false, true, false, false, true},
  };
  // An empty store holding what the crash left of the record under the name: the old record,
  // half of the fresh one as "tmp", the fresh one as "new".
  void PlantReplacement(const std::string& name, PConstCell old, PConstCell fresh,
                        const TReplaceCrash& c) {
    MakeEmptyStore();
    // Half the bytes stand for a write that was cut short. The cell's header then promises more
    // than the file holds, so using this record by mistake would not go unnoticed.
    const std::string half(reinterpret_cast<const char*>(fresh), CellSize(fresh) / 2);
    Raw([&](IZqStructuredStorage& storage) {
      if (c.HaveOld) PutCell(storage, name, old);
      if (c.HaveTmp) PutBytes(storage, name + "tmp", half);
      if (c.HaveNew) PutCell(storage, name + "new", fresh);
    });
  }
  // Nothing is left beside the record.
  void ExpectNoReplacementLeft(const std::string& name) {
    Raw([&](IZqStructuredStorage& storage) {
      EXPECT_FALSE(storage.FileExists(name + "tmp"));
      EXPECT_FALSE(storage.FileExists(name + "new"));
    });
  }

  // Type 12 with a GUID of sixteen AB bytes, which gives the folder \Forms\12 and a file name that
  // reads the same in any byte order. The FormUID test covers the byte order itself.
  const TFormKey key_ = MakeFormKey(12, GuidOf(0xAB));
};

TEST_F(FormStore, RecordsOfEachKindGoWhereTheLayoutSays) {
  {
    TFRStoreZQSS store(File());
    for (int kind : {kFormRecordDecl, kFormRecordRes, kFormRecordHistory}) {
      // The kind is part of the name, so reading one kind from another's folder would give the
      // wrong text.
      TCellHolder record = FormDeclRecord("вид " + std::to_string(kind));
      store.WriteFormRecord(kind, key_, "Forms", record.get());
    }
    TFormTypeDecl classDecl;
    classDecl.NewFormGUID = GuidOf(1);
    TCellHolder classRecord(classDecl.SaveToRecord());
    store.WriteClassDecl(12, classRecord.get(), "Forms");
    TCellHolder map(StringToCell("карта"));
    store.WriteConvMap(map.get());

    for (int kind : {kFormRecordDecl, kFormRecordRes, kFormRecordHistory}) {
      EXPECT_TRUE(store.FormRecordExists(kind, key_, "Forms"));
      TCellHolder back(store.ReadFormRecord(kind, key_, "Forms"));
      EXPECT_TEXT_EQ("вид " + std::to_string(kind), NameIn(back.get()));
    }
    // The same GUID under another type is another key. A record that is not there is answered with
    // null, not with an exception.
    EXPECT_EQ(nullptr, store.ReadFormRecord(kFormRecordDecl, MakeFormKey(13, GuidOf(0xAB)), "Forms"));
    EXPECT_EQ(nullptr, store.ReadClassDecl(13, "Forms"));
    TCellHolder mapBack(store.ReadConvMap());
    EXPECT_TEXT_EQ("карта", CellToString(mapBack.get()));
    EXPECT_GT(store.FileSize(), 0);
    // Asking for the file size leaves the store closed. Later tests call FileSize for this effect
    // before they open the file with Raw.
    EXPECT_FALSE(store.IsOpen());
  }
  const std::string uid = "ABABABABABABABABABABABABABABABAB";
  Raw([&](IZqStructuredStorage& storage) {
    for (const char* kind : {"decl", "res", "history"})
      EXPECT_TRUE(storage.FileExists(std::string("\\Forms\\12\\") + kind + "\\" + uid + ".kro")) << kind;
    EXPECT_TRUE(storage.FileExists("\\Forms\\12\\class_decl"));
    EXPECT_TRUE(storage.FileExists("\\conv_map"));
    // Stray names in a kind folder are not form records.
    PutBytes(storage, "\\Forms\\12\\decl\\notes.txt", "x");
    // Has the right extension, but the name is not 32 hex digits, so the listing has to check the
    // name as well.
    PutBytes(storage, "\\Forms\\12\\decl\\XYZ.kro", "x");
  });
  TFRStoreZQSS store(File());
  plat::TStringList list;
  store.ListFormRecords(kFormRecordDecl, 12, list, "Forms");
  EXPECT_EQ(std::vector<std::string>{uid}, ListItems(list));
}

// The first three fields come out lowest byte first: 0x04030201 gives 01020304 and 0x0605 gives
// 0506. The last eight bytes keep their order. The result names files in the storage, so a change
// here would make existing records unfindable.
TEST(FormUID, TheGuidsBytesInByteOrderAsUpperCaseHex) {
  TGUID guid;
  guid.D1 = 0x04030201;
  guid.D2 = 0x0605;
  guid.D3 = 0x0807;
  const std::uint8_t tail[8] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xF0};
  std::memcpy(guid.D4, tail, 8);
  EXPECT_EQ("0102030405060708090A0B0C0D0E0FF0", FormUID(guid));
}

TEST_F(FormStore, KeysAndConfigurationGuidsAreCheckedBeforeUse) {
  TFRStoreZQSS store(File());
  TCellHolder record = FormDeclRecord("x");
  // A key needs a type above zero and a GUID that is not all zero. The last key has a valid type,
  // so it fails on the GUID alone.
  const TFormKey badKeys[] = {MakeFormKey(0, GuidOf(1)), MakeFormKey(-5, GuidOf(1)),
                              MakeFormKey(3, TGUID{})};
  for (const TFormKey& key : badKeys) {
    EXPECT_THROW_MSG(store.WriteFormRecord(0, key, "Forms", record.get()), EKRException,
                     "Неверный ключ формы");
    // Reading, deleting and the existence check refuse a bad key too. Answering "not there" would
    // hide the caller's mistake.
    EXPECT_THROW_MSG(store.ReadFormRecord(0, key, "Forms"), EKRException, "Неверный ключ формы");
    EXPECT_THROW_MSG(store.DeleteFormRecord(0, key, "Forms"), EKRException, "Неверный ключ формы");
    EXPECT_THROW_MSG(store.FormRecordExists(0, key, "Forms"), EKRException, "Неверный ключ формы");
  }
  EXPECT_THROW_MSG(store.ReadClassDecl(0, "Forms"), EKRException, "Неверный ключ формы");
  // The key is valid here, so the error comes from the kind: the three record kinds do not include
  // 3.
  EXPECT_THROW_MSG(store.ReadFormRecord(3, key_, "Forms"), EKRException, "CASE OUT OF RANGE: Kind");
  // The GUID becomes a folder name and the start of a file name such as AAAA_conf.kro. An empty
  // one, a path separator or an underscore is refused before a path is built from it.
  for (const char* guid : {"", "a_b", "..\\x", "a\\b"})
    EXPECT_THROW_MSG(store.ReadFormRecord(0, key_, guid), EKRException,
                     "Недопустимый GUID конфигурации");
  // Writing null is an error, not a way to delete; DeleteFormRecord does that.
  EXPECT_THROW_MSG(store.WriteFormRecord(0, key_, "Forms", nullptr), EKRException,
                   "Нет записи формы для сохранения");
}

TEST_F(FormStore, DamagedRecordsGiveClearErrors) {
  MakeEmptyStore();
  TCellHolder intCell(IntegerToCell(5));
  TCellHolder tree = FormDeclRecord("ok");
  std::string badRef(reinterpret_cast<const char*>(tree.get()), CellSize(tree.get()));
  // Overwrites the two bytes after the four-byte header. Size and kind stay valid, so the damage
  // is found when the tree's references are checked and not by the size check.
  badRef[4] = '\xF0';
  badRef[5] = '\xFF';
  struct TCase {
    const char* what;
    std::string bytes;
    const char* detail;
  };
  // The byte strings are given with explicit lengths because they contain zero bytes, at which a
  // plain literal would end. In the second case the header states 0x40, that is 64 bytes, while
  // the file has 6; in the third it states 2, less than the header itself takes.
  const TCase cases[] = {
      {"empty file", "", "неверный размер ячейки"},
      {"header larger than the file", std::string("\x40\x00\x00\x64\x01\x02", 6), "неверный размер ячейки"},
      {"header size below 4", std::string("\x02\x00\x00\x64", 4), "неверный размер ячейки"},
      {"not a tree", std::string(reinterpret_cast<const char*>(intCell.get()), 8), "не дерево ячеек"},
      {"reference outside the block", badRef, nullptr},
  };
  const std::string path = TFRStoreZQSS::FormRecordPath(kFormRecordDecl, key_, "Forms");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Raw([&](IZqStructuredStorage& storage) { PutBytes(storage, path, c.bytes); });
    // A new store for each case, opened after the raw write has finished and released the file.
    TFRStoreZQSS store(File());
    try {
      TCellHolder read(store.ReadFormRecord(kFormRecordDecl, key_, "Forms"));
      ADD_FAILURE() << "no error";
    } catch (const EKRException& e) {
      // The message names the storage file and the path inside it, so a user can tell which record
      // is damaged. Cases without a fixed detail are checked up to this prefix.
      const std::string prefix = "Повреждена запись формы (" + File() + ":" + path + "): ";
      EXPECT_TEXT_EQ(prefix, e.Message.substr(0, prefix.size()));
      if (c.detail) {
        EXPECT_TEXT_EQ(prefix + c.detail, e.Message);
      }
    }
  }
  // A resource record may be compressed; a declaration may not.
  Raw([&](IZqStructuredStorage& storage) {
    TCellHolder zipped(MakeCell(kCellZip, "zz", 2));
    PutCell(storage, TFRStoreZQSS::FormRecordPath(kFormRecordRes, key_, "Forms"), zipped.get());
  });
  TFRStoreZQSS store(File());
  TCellHolder res(store.ReadFormRecord(kFormRecordRes, key_, "Forms"));
  // The store hands the compressed cell back as it is; unpacking is left to the caller.
  EXPECT_EQ(kCellZip, CellKind(res.get()));
}

TEST_F(FormStore, AFileThatIsNoStorageIsRefusedAndLeftAsItWas) {
  // One content is a short text and the other 3000 bytes long, so that both a file too small for a
  // storage and one of plausible size are refused.
  for (const std::string& content : {std::string("не хранилище"), std::string(3000, 'j')}) {
    Put("Scenario.stg", content);
    TFRStoreZQSS store(File());
    plat::TStringList list;
    try {
      store.ListConfigurations(list);
      ADD_FAILURE() << "no error";
    } catch (const plat::Exception& e) {
      // The exact text is checked for the short file. The long one just has to raise some
      // plat::Exception.
      if (content.size() < 1024) {
        EXPECT_TEXT_EQ("Файл " + File() + " не является хранилищем форм", e.Message);
      }
    }
    EXPECT_FALSE(store.IsOpen());
    // The refused file must keep its bytes: it may be a user's file of another type given by
    // mistake.
    EXPECT_EQ(content, Get("Scenario.stg"));
  }
}

TEST_F(FormStore, AFileLongerThanItsCellReadsTheCellAlone) {
  TFRStoreZQSS store(File());
  // Written first and much longer than the second record, so that leftover bytes of it would show
  // up in the read below.
  TCellHolder longer = FormDeclRecord(std::string(500, 'x'));
  TCellHolder shorter = FormDeclRecord("короткая");
  store.WriteFormRecord(kFormRecordDecl, key_, "Forms", longer.get());
  store.WriteFormRecord(kFormRecordDecl, key_, "Forms", shorter.get());
  TCellHolder back(store.ReadFormRecord(kFormRecordDecl, key_, "Forms"));
  EXPECT_TEXT_EQ("короткая", NameIn(back.get()));
}

TEST_F(FormStore, DeletingARecordCompactsAtTheNextOperation) {
  TFRStoreZQSS store(File());
  // Large enough to dominate the file, so that the size after packing shows clearly whether the
  // space was given back.
  TCellHolder big = FormDeclRecord(std::string(200000, 'q'));
  store.WriteFormRecord(kFormRecordRes, key_, "Forms", big.get());
  const std::int64_t full = store.FileSize();
  store.DeleteFormRecord(kFormRecordRes, key_, "Forms");
  // The delete itself just notes that packing is due. The file shrinks when the next operation
  // opens it.
  EXPECT_TRUE(store.PackPending());
  EXPECT_FALSE(store.FormRecordExists(kFormRecordRes, key_, "Forms"));  // compacts first
  EXPECT_FALSE(store.PackPending());
  // The packed file must be under a quarter of the former size: with 200000 bytes before, fewer
  // than 50000 may remain.
  EXPECT_LT(store.FileSize() * 4, full);

  // Deleting what is not there leaves nothing to pack.
  store.DeleteFormRecord(kFormRecordRes, key_, "Forms");
  // Otherwise repeated deletes of a missing record would rewrite the whole file for nothing.
  EXPECT_FALSE(store.PackPending());
}

TEST_F(FormStore, PackRemovesEmptyFoldersAndKeepsRecords) {
  {
    TFRStoreZQSS store(File());
    TCellHolder record = FormDeclRecord("остаётся");
    store.WriteFormRecord(kFormRecordDecl, key_, "Forms", record.get());
    store.WriteFormRecord(kFormRecordDecl, MakeFormKey(40, GuidOf(1)), "Forms", record.get());
    // Leaves the folders of type 40 without a record, while type 12 still has one.
    store.DeleteFormRecord(kFormRecordDecl, MakeFormKey(40, GuidOf(1)), "Forms");
    store.Pack();
    // Runs an operation after Pack and leaves the store closed for the raw check.
    store.FileSize();
  }
  Raw([&](IZqStructuredStorage& storage) {
    // The empty kind folder goes and so does the type folder above it. The folder of type 12 stays
    // because a record is in it.
    EXPECT_FALSE(storage.FolderExists("\\Forms\\40"));
    EXPECT_TRUE(storage.FolderExists("\\Forms\\12\\decl"));
  });
  TFRStoreZQSS store(File());
  TCellHolder back(store.ReadFormRecord(kFormRecordDecl, key_, "Forms"));
  EXPECT_TEXT_EQ("остаётся", NameIn(back.get()));
}

TEST_F(FormStore, ConfigurationRecordsAreListedReadAndDeleted) {
  TFRStoreZQSS store(File());
  auto first = Conf("AAAA", "Первая");
  first->Type = 1;
  store.WriteConfiguration(*first);
  store.WriteConfiguration(*Conf("BBBB", "Вторая"));
  // A form record inside configuration AAAA, there to show below that deleting the configuration
  // takes its forms along.
  TCellHolder record = FormDeclRecord("x");
  store.WriteFormRecord(kFormRecordDecl, key_, "AAAA", record.get());

  plat::TStringList guids;
  store.ListConfigurations(guids);
  EXPECT_EQ((std::vector<std::string>{"AAAA", "BBBB"}), ListItems(guids));
  std::unique_ptr<TFRConfiguration> read = store.ReadConfiguration("AAAA");
  ASSERT_TRUE(read);
  EXPECT_TEXT_EQ("Первая", read->Name);
  EXPECT_EQ("Forms", read->ParentGUID);
  EXPECT_EQ(1, read->Type);
  // Conf never sets a version, so this is the value a configuration carries by default.
  EXPECT_EQ(3, read->Version);
  EXPECT_EQ(nullptr, store.ReadConfiguration("CCCC"));

  store.DeleteConfiguration("AAAA");
  EXPECT_EQ(nullptr, store.ReadConfiguration("AAAA"));
  EXPECT_FALSE(store.FormRecordExists(kFormRecordDecl, key_, "AAAA"));
  // Emptied so that the second listing is compared on its own, without the GUIDs of the first.
  guids.Clear();
  store.ListConfigurations(guids);
  EXPECT_EQ(std::vector<std::string>{"BBBB"}, ListItems(guids));
}

TEST_F(FormStore, AConfigurationRecordIsReplacedNeverWrittenInPlace) {
  {
    TFRStoreZQSS store(File());
    store.WriteConfiguration(*Conf("AAAA", "Старая"));
    auto changed = Conf("AAAA", "Новая");
    store.WriteConfiguration(*changed);
    // Closes the store's hold on the file before Raw looks at it.
    store.FileSize();
  }
  // Nothing is left beside the record.
  Raw([&](IZqStructuredStorage& storage) {
    plat::TStringList names;
    // Lists the root folder instead of asking for certain names, so a leftover under an unexpected
    // name would be noticed as well.
    storage.FileNames("\\", names);
    EXPECT_EQ(std::vector<std::string>{"AAAA_conf.kro"}, ListItems(names));
  });
}

TEST_F(FormStore, ACrashDuringAReplacementLeavesTheOldRecordOrTheNewOne) {
  auto old = Conf("AAAA", "Старая");
  auto fresh = Conf("AAAA", "Новая");
  TCellHolder oldRecord(old->SaveToRecord());
  TCellHolder freshRecord(fresh->SaveToRecord());
  for (const TReplaceCrash& c : kReplaceCrashes) {
    SCOPED_TRACE(c.What);
    const char* expected = c.Expected("Старая", "Новая");
    // Rebuilds the file for each row, since opening the store on the row before has already tidied
    // up its leftovers.
    PlantReplacement("\\AAAA_conf.kro", oldRecord.get(), freshRecord.get(), c);
    TFRStoreZQSS store(File());
    std::unique_ptr<TFRConfiguration> read = store.ReadConfiguration("AAAA");
    if (expected) {
      ASSERT_TRUE(read);
      EXPECT_TEXT_EQ(expected, read->Name);
    } else {
      EXPECT_FALSE(read);
    }
    plat::TStringList guids;
    store.ListConfigurations(guids);
    // Half-written or renamed leftovers must not be counted as configurations of their own: with
    // the old record and "new" both present there is still one entry.
    EXPECT_EQ(expected ? 1 : 0, guids.Count());
    // The store is still in scope here, and ExpectNoReplacementLeft opens the file exclusively.
    // Without this call the file could still be held.
    store.FileSize();
    ExpectNoReplacementLeft("\\AAAA_conf.kro");
  }
}

// A form record (a form's resource above all) is replaced as a configuration record is: a crash
// leaves the old record or the new one. The record is read, found, listed and deleted whole.
TEST_F(FormStore, ACrashDuringAFormRecordReplacementLeavesTheOldRecordOrTheNewOne) {
  TCellHolder oldRecord = FormDeclRecord("Старая");
  TCellHolder freshRecord = FormDeclRecord("Новая");
  const std::string path = TFRStoreZQSS::FormRecordPath(kFormRecordRes, key_, "Forms");
  // Any of these can be the first operation after a crash, so each is tried first on its own
  // store: five accesses by four crash states make twenty runs.
  enum TAccess { kRead, kExists, kList, kWrite, kDelete };
  for (TAccess access : {kRead, kExists, kList, kWrite, kDelete}) {
    for (const TReplaceCrash& c : kReplaceCrashes) {
      SCOPED_TRACE(std::string(c.What) + ", access " + std::to_string(access));
      const char* expected = c.Expected("Старая", "Новая");
      PlantReplacement(path, oldRecord.get(), freshRecord.get(), c);
      {
        TFRStoreZQSS store(File());
        switch (access) {
          case kRead: {
            TCellHolder read(store.ReadFormRecord(kFormRecordRes, key_, "Forms"));
            EXPECT_EQ(expected != nullptr, read != nullptr);
            // The expectation above does not stop the test, so both pointers are tested before the
            // record is read.
            if (expected && read) {
              EXPECT_TEXT_EQ(expected, NameIn(read.get()));
            }
            break;
          }
          case kExists:
            EXPECT_EQ(expected != nullptr, store.FormRecordExists(kFormRecordRes, key_, "Forms"));
            break;
          case kList: {
            plat::TStringList list;
            store.ListFormRecords(kFormRecordRes, 12, list, "Forms");
            EXPECT_EQ(expected ? 1 : 0, list.Count());
            break;
          }
          // A write must win over whatever the crash left. If a stale "new" record were applied
          // afterwards, it would replace the third one with older content.
          case kWrite: {
            TCellHolder third = FormDeclRecord("Третья");
            store.WriteFormRecord(kFormRecordRes, key_, "Forms", third.get());
            TCellHolder read(store.ReadFormRecord(kFormRecordRes, key_, "Forms"));
            EXPECT_TEXT_EQ("Третья", NameIn(read.get()));
            break;
          }
          // Deleting has to remove the leftovers together with the record; a remaining "new" would
          // otherwise bring the deleted form back at the next open.
          case kDelete:
            store.DeleteFormRecord(kFormRecordRes, key_, "Forms");
            EXPECT_FALSE(store.FormRecordExists(kFormRecordRes, key_, "Forms"));
            break;
        }
        store.FileSize();
      }
      ExpectNoReplacementLeft(path);
    }
  }
}

// Declaration records and class-level declarations go the same way as a form's resource, and the
// store finishes their replacements when it opens: a declaration whose old record was gone when
// the crash came is listed again.
TEST_F(FormStore, ADeclarationCutShortByACrashIsTheOldOrTheNewOneAtTheNextOpen) {
  const std::string uid = FormUID(key_.FormGUID);
  // The path is the folder alone; the file name is added in the loop. The read function returns a
  // bare cell, which the caller puts into a TCellHolder at once.
  struct TRecord {
    const char* path;
    std::function<PCell(TFRStoreZQSS&)> read;
  };
  const TRecord records[] = {
      {"\\Forms\\12\\decl\\", [&](TFRStoreZQSS& s) { return s.ReadFormRecord(kFormRecordDecl, key_, "Forms"); }},
      {"\\Forms\\12\\", [&](TFRStoreZQSS& s) { return s.ReadClassDecl(12, "Forms"); }},
  };
  TCellHolder oldRecord = FormDeclRecord("старая");
  TCellHolder freshRecord = FormDeclRecord("новая");
  for (const TRecord& r : records) {
    // A class-level declaration has a fixed name in the type's folder, while a form's declaration
    // is named by its UID, as in \Forms\12\decl\ABAB...AB.kro.
    const std::string name = std::string(r.path) + (std::string(r.path).ends_with("\\12\\") ? "class_decl" : uid + ".kro");
    for (const TReplaceCrash& c : kReplaceCrashes) {
      SCOPED_TRACE(name + ": " + c.What);
      const char* expected = c.Expected("старая", "новая");
      PlantReplacement(name, oldRecord.get(), freshRecord.get(), c);
      {
        TFRStoreZQSS store(File());
        TCellHolder read(r.read(store));
        if (expected) {
          ASSERT_TRUE(read);
          EXPECT_TEXT_EQ(expected, NameIn(read.get()));
        } else {
          EXPECT_FALSE(read);
        }
        // Class-level declarations have no listing, so this applies to form declarations. The list
        // must show the plain UID and nothing for a "tmp" or "new" file.
        if (std::string(r.path).ends_with("\\decl\\")) {
          plat::TStringList list;
          store.ListFormRecords(kFormRecordDecl, 12, list, "Forms");
          EXPECT_EQ(expected ? std::vector<std::string>{uid} : std::vector<std::string>{},
                    ListItems(list));
        }
        store.FileSize();
      }
      ExpectNoReplacementLeft(name);
    }
  }
}

// The conversion map names the GUIDs given to converted forms: it is replaced as a configuration
// record is, so that a crash leaves the old map or the new one and never half of one.
TEST_F(FormStore, TheConversionMapIsReplacedNeverWrittenInPlace) {
  // The map here is a plain string cell, not a tree, so the store must accept it without the tree
  // check that form records get.
  TCellHolder oldMap(StringToCell("старая карта"));
  TCellHolder freshMap(StringToCell("новая карта"));
  for (const TReplaceCrash& c : kReplaceCrashes) {
    SCOPED_TRACE(c.What);
    const char* expected = c.Expected("старая карта", "новая карта");
    PlantReplacement("\\conv_map", oldMap.get(), freshMap.get(), c);
    {
      TFRStoreZQSS store(File());
      TCellHolder read(store.ReadConvMap());
      if (expected) {
        ASSERT_TRUE(read);
        EXPECT_TEXT_EQ(expected, CellToString(read.get()));
      } else {
        EXPECT_FALSE(read);
      }
      // Writes over the state just recovered, so a normal replacement is shown to work after each
      // kind of crash, even where no map was found.
      TCellHolder written(StringToCell("записанная карта"));
      store.WriteConvMap(written.get());
      store.FileSize();
    }
    Raw([&](IZqStructuredStorage& storage) {
      plat::TStringList names;
      storage.FileNames("\\", names);
      // One name in the root shows that both the planted leftovers and those of the write just
      // made are gone.
      EXPECT_EQ(std::vector<std::string>{"conv_map"}, ListItems(names));
    });
    TFRStoreZQSS store(File());
    TCellHolder read(store.ReadConvMap());
    ASSERT_TRUE(read);
    EXPECT_TEXT_EQ("записанная карта", CellToString(read.get()));
  }
}

TEST_F(FormStore, DamagedConfigurationRecordsGiveClearErrors) {
  struct TCase {
    const char* what;
    std::function<void(TObjMaker&)> fill;
    const char* detail;
  };
  // The type case stores a GUID that matches the file name, so that the check of Type, with 7 out
  // of range, is the one that fails. In the third case the GUID is well formed but belongs to
  // another configuration than the file name says.
  const TCase cases[] = {
      {"GUID as an integer", [](TObjMaker& m) { StoreKeyedValue(m, "GUID", IntegerToCell(4)); }, "GUID"},
      {"type out of range",
       [](TObjMaker& m) {
         StoreKeyedValue(m, "GUID", StringToCell("Forms"));
         StoreKeyedValue(m, "Type", IntegerToCell(7));
       },
       "Type"},
      {"another configuration's GUID",
       [](TObjMaker& m) { StoreKeyedValue(m, "GUID", StringToCell("Other")); },
       "GUID записи не совпадает с именем файла"},
      {"entry that is no pair", [](TObjMaker& m) { m.WriteInteger(2, 1); }, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    MakeEmptyStore();
    TObjMaker maker(TObjMaker::CreateNew);
    c.fill(maker);
    TCellHolder record(maker.DetachTree(true));
    // Planted raw under the name for "Forms", because the store's own write would not produce such
    // a record.
    Raw([&](IZqStructuredStorage& storage) { PutCell(storage, "\\Forms_conf.kro", record.get()); });
    TFRStoreZQSS store(File());
    try {
      store.ReadConfiguration("Forms");
      ADD_FAILURE() << "no error";
    } catch (const EKRException& e) {
      if (c.detail) {
        EXPECT_TEXT_EQ("Повреждена запись формы (" + File() + ":\\Forms_conf.kro): " + c.detail,
                       e.Message);
      } else {
        // Without a fixed detail the case asks for an EKRException that carries some text.
        EXPECT_FALSE(e.Message.empty());
      }
    }
  }
}

}  // namespace
}  // namespace kr
