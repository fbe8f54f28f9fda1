/*
 * Tests the object service base class, its states, its handles and the record header helpers by
 * driving them through small fakes. The fakes answer storage calls with fixed values and keep just
 * what a test inspects later: the last journalled record, the identifiers issued, the holds still
 * open. States are built on the service or on a parent state and are counted in the service while
 * they live, so the service has to outlive them. The configuration tests install a config file as
 * the engine services for the length of one test. The handle counters are shared by the whole
 * program, so they are compared with values read at the start of a test, not with zero.
 */
#include "storage/service/object_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/jobs/debug_hooks.h"
#include "foundation/base/errors.h"
#include "platform/paths.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

// --- A minimal service over which the base class behaviour is seen ----------------------------

class TFakeService;

// A handle whose release can be made to fail. The counter behind Holds belongs to the test and
// must outlive the handle, because the release writes through the pointer.
class TFakeAccess : public TObjAccess2 {
 public:
  TFakeAccess(TObjId id, bool failRelease, int* holds) : Id(id), FailRelease(failRelease), Holds(holds) {
    ++*Holds;
  }
  PCellTree GetObj() override { return nullptr; }
  TObjId GetID() override { return Id; }
  void BeginModify() override {}

  TObjId Id;
  bool FailRelease;
  int* Holds;

 protected:
  // The count goes down before the throw, so a hold whose release fails is still seen as given up.
  // With the two lines swapped, the handle test would end with holds above 0.
  void ReleaseHold() override {
    --*Holds;
    if (FailRelease) throw std::runtime_error("hold");
  }
};

// A read state over an empty store: no object is found and both bounds are 0. That is enough for
// tests that count states or try to nest them.
class TFakeRead : public TReadState2 {
 public:
  using TReadState2::TReadState2;
  std::int32_t GetListIdBound() override { return 0; }
  std::int32_t GetObjIdBound() override { return 0; }
  std::int32_t GetDBVersion() override { return 0; }
  TObjAccess2Ptr ObjGet(TObjId id) override { return nullptr; }
  bool ObjExists(TObjId id) override { return false; }
};

// A write state whose identifiers come from a plain counter; `Stuck` keeps the bound still.
template <class Base>
class TFakeWriteOf : public Base {
 public:
  using Base::Base;
  std::int32_t GetListIdBound() override { return 0; }
  // Answers the same counter that NewId raises, so a caller that compares the bound after each new
  // identifier sees the progress it made.
  std::int32_t GetObjIdBound() override { return Bound; }
  std::int32_t GetDBVersion() override { return 0; }
  TObjAccess2Ptr ObjGet(TObjId id) override { return nullptr; }
  bool ObjExists(TObjId id) override { return false; }
  bool IsApplied() override { return Applied; }
  void ObjPut(TObjId id, PConstCellTree record) override {}
  void ObjDelete(TObjId id) override {}
  // Issued goes up even when Stuck holds the bound, so a test can tell one fruitless attempt from
  // none. With Bound at 5 the next call returns 6; with Stuck set it returns 5 again.
  TObjId NewId(std::uint8_t kind) override {
    ++Issued;
    if (!Stuck) ++Bound;
    return static_cast<TObjId>(Bound);
  }
  void Reset() override {}
  // Marks the state and leaves the object alone, despite the name. Here a state is destroyed by
  // the unique_ptr that owns it.
  void ApplyAndFree() override { Applied = true; }
  std::int32_t Apply() override { return 0; }

  // Set directly by a test before it calls ReserveIDs. It is signed, so -1 can stand for the bit
  // pattern 0xFFFFFFFF.
  std::int32_t Bound = 0;
  int Issued = 0;
  bool Stuck = false;
  bool Applied = false;
};

using TFakeWrite = TFakeWriteOf<TWriteState2>;

// Shares the write fake's overrides through the template, but over the temporary base, so the
// service counts it as a temporary state and not as a write state.
class TFakeTemp : public TFakeWriteOf<TTempState2> {
 public:
  using TFakeWriteOf<TTempState2>::TFakeWriteOf;
  bool IsActive() override { return true; }
  void SetActive(bool active) override {}
  bool IsLocked() override { return false; }
  void Lock() override {}
  void Unlock() override {}
};

class TFakeService : public TCustomObjService {
 public:
  using TCustomObjService::TCustomObjService;

  // The number is read from the record's header and not from the argument, which proves that the
  // record was numbered before it reached the journal. The three fields are filled before the
  // possible throw, so they can be checked after a failure as well.
  std::int32_t PutTransaction(std::int32_t number, PCellTree record, bool noFlush) override {
    SeenNumber = CustomObjGetID(record);
    SeenNoFlush = noFlush;
    // Good for comparing addresses only. PutTransactionCopy frees its copy before it returns, so
    // the pointer must not be followed after the call.
    SeenRecord = record;
    if (FailPut) throw std::runtime_error("journal");
    return number;
  }
  std::int32_t GetLastTransactNo() override { return 0; }
  void Transact_TructFrom(std::int32_t) override {}
  void MakeArchive(const std::string&, const std::string&) override {}
  void Start() override {}
  void Shutdown(bool) override {}
  void ResetDataStore() override {}
  void ClearTransactions() override {}
  std::unique_ptr<TReadState2> CreateReadState() override {
    return std::make_unique<TFakeRead>(this);
  }
  std::unique_ptr<TWriteState2> CreateWriteState() override {
    return std::make_unique<TFakeWrite>(this);
  }
  std::unique_ptr<TTempState2> CreateTempState() override {
    return std::make_unique<TFakeTemp>(this);
  }
  // Passing the parent instead of the service picks the constructor for nested states. The nesting
  // test expects both Parent and Service to be set on the result.
  std::unique_ptr<TWriteState2> CreateWriteStateFrom(TState2* parent) override {
    return std::make_unique<TFakeWrite>(parent);
  }
  std::unique_ptr<TTempState2> CreateTempStateFrom(TState2* parent) override {
    return std::make_unique<TFakeTemp>(parent);
  }
  std::int32_t GetReexecLast() override { return 0; }
  std::int32_t GetReexecFirst() override { return 0; }
  bool RefreshVersionForRead() override { return false; }
  PConstCellTree GetHotVersion() override { return nullptr; }
  std::int32_t GetHotVersionNo() override { return 0; }
  TCellTreeHolder GetVersionAt(std::int32_t) override { return nullptr; }
  // Replacing the held version with null is all that clearing takes; GetDataVersion then answers
  // 0.
  void ClearVersion() override { SetHeldVersion(nullptr); }
  bool RefreshVersionForWrite() override { return false; }
  void UseLastCheckPoint() override {}
  TObjAccess2Ptr ObjGet(TState2* state, TObjId id) override { return state->ObjGet(id); }
  std::unique_ptr<TState2> OpenState(bool read) override {
    if (read) return CreateReadState();
    return CreateWriteState();
  }
  bool ObjExists(TState2* state, TObjId id) override { return state->ObjExists(id); }

  std::uint32_t SeenNumber = 0;
  bool SeenNoFlush = false;
  PCellTree SeenRecord = nullptr;
  bool FailPut = false;
};

// Adds nothing to its base. The base brings the Sound flag, which is what the error tests watch.
class TFakeControl : public TCustomServiceControl {};

// Builds a header cell from leading 32-bit words and leaves the rest zero. Word 0 is the id and
// word 2 is what ObjHeaderDBV reads, so {77, 5, 12} gives 77 and 12. The words together must not
// exceed kObjHeaderSize bytes, the size of the buffer they are copied into.
TCellTreeHolder Record(const std::vector<std::uint32_t>& words) {
  std::uint8_t bytes[kObjHeaderSize] = {};
  std::memcpy(bytes, words.data(), words.size() * 4);
  return TCellTreeHolder(NewObjHeaderCell(bytes));
}

// --- Records -----------------------------------------------------------------------------------

TEST(ObjServiceRecordTest, HeaderWordsOfRecordsAndOfNil) {
  // A missing record reads as number 0 and has no data, so callers may ask for the id of nil
  // without a check of their own.
  EXPECT_EQ(0u, CustomObjGetID(nullptr));
  EXPECT_EQ(0u, ObjHeaderNumber(nullptr));
  EXPECT_EQ(nullptr, ObjCellData(static_cast<PConstCellTree>(nullptr)));

  TCellTreeHolder r = Record({77, 5, 12});
  EXPECT_EQ(77u, CustomObjGetID(r.get()));
  EXPECT_EQ(77u, ObjHeaderNumber(r.get()));
  EXPECT_EQ(12u, ObjHeaderDBV(r.get()));
  // Written through the named setter and read back through the general word reader, which shows
  // that both address the same place in the header.
  SetObjHeaderDBV(r.get(), 40);
  EXPECT_EQ(40u, ObjHeaderWord(r.get(), kObjHeaderDBVOffset));
  EXPECT_EQ(CellTreeUserData(r.get()), ObjCellData(r.get()));
  // A word beyond the user data reads 0 and cannot be written.
  EXPECT_EQ(0u, ObjHeaderWord(r.get(), kObjHeaderSize));
  // The word starts inside the header but ends outside it: in a 32-byte header it would cover
  // bytes 30 to 33. A start within range is therefore not enough for a write.
  EXPECT_ANY_THROW(SetObjHeaderWord(r.get(), kObjHeaderSize - 2, 1));
}

TEST(ObjServiceRecordTest, NewHeaderCells) {
  TCellTreeHolder blank(NewObjHeaderCell());
  // A packed tree adds 12 bytes to its user data: 4 for the head of the tree, 4 for the root
  // reference and 4 for the head of the user-data cell. A 32-byte header thus packs to 44.
  ASSERT_EQ(kObjHeaderSize, CellTreePackedSize(blank.get()) - 12);
  const std::uint8_t zero[kObjHeaderSize] = {};
  EXPECT_EQ(0, std::memcmp(zero, ObjCellData(blank.get()), kObjHeaderSize));
  EXPECT_EQ(kCellTree, CellKind(blank.get()));

  std::uint8_t source[kObjHeaderSize];
  // The bytes run 1, 2, 3 and so on, all different and none zero, so a shifted or shortened copy
  // cannot compare equal.
  for (std::uint32_t i = 0; i < kObjHeaderSize; ++i) source[i] = static_cast<std::uint8_t>(i + 1);
  TCellTreeHolder copied(NewObjHeaderCell(source));
  EXPECT_EQ(0, std::memcmp(source, ObjCellData(copied.get()), kObjHeaderSize));

  const std::uint32_t words[5] = {9, 8, 7, 6, 5};
  TCellTreeHolder shortOne(NewShortHeaderCell(words));
  EXPECT_EQ(kShortHeaderSize, CellTreePackedSize(shortOne.get()) - 12);
  EXPECT_EQ(9u, CustomObjGetID(shortOne.get()));
  // Offset 16 is the fifth word, so reading 5 here shows that the copy reaches the last word
  // given.
  EXPECT_EQ(5u, ObjHeaderWord(shortOne.get(), 16));
  TCellTreeHolder shortBlank(NewShortHeaderCell());
  EXPECT_EQ(0u, ObjHeaderWord(shortBlank.get(), 16));
}

// Codes 0, 1 and 2 give the code minus one. Codes outside that range give 0, the same answer as
// code 1, and raise nothing.
TEST(ObjServiceRecordTest, RelationToInt) {
  const struct {
    std::uint8_t relation;
    int expected;
  } cases[] = {{0, -1}, {1, 0}, {2, 1}, {3, 0}, {255, 0}};
  // The cast makes a failure print the code as a number; a uint8_t would go to the stream as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(c.expected, RelationToInt(c.relation)) << int(c.relation);
}

// --- Parameters --------------------------------------------------------------------------------

TEST(ObjServParamsTest, CreatorDefaults) {
  // These values apply when no configuration is read. They differ from the defaults of the
  // configuration keys, for example 200 here against 1000 for WaitGetObject, so a change to one
  // set must not be copied blindly to the other.
  std::unique_ptr<TObjServParams> p = CreateObjServParams();
  EXPECT_EQ(200, p->WaitGetObject);
  EXPECT_EQ(3, p->WaitOpenSession);
  EXPECT_EQ(10000, p->WaitCloseTS);
  EXPECT_EQ(0xA00000, p->CacheSize);
  EXPECT_EQ(0x100000, p->CacheStaticObjMaxSize);
  EXPECT_EQ(50000, p->CellTableSize);
  EXPECT_EQ(100, p->SessionCount);
  EXPECT_EQ(1, p->PointsLimit);
  EXPECT_EQ(1, p->PointsLimit2);
  EXPECT_EQ(64, p->ClasterSize);
  EXPECT_EQ(0x40000, p->ClastersByBank);
  EXPECT_EQ(2000, p->RollBackPointFrequency);
  EXPECT_EQ(0, p->ReadOnly);
  EXPECT_EQ(0, p->NotArc);
  EXPECT_EQ(0, p->UseMemoryStore);
  EXPECT_EQ(0, p->ArchiveDeep);
  EXPECT_EQ(3, p->CellTryCount);
  EXPECT_EQ(100, p->CellTryPause);
  EXPECT_EQ(2, p->OpenTryCount);
  EXPECT_EQ(1, p->SimpleStoreKind);
  EXPECT_EQ(0, p->CanMultiCut);
  EXPECT_EQ(0, p->ClearTrans);
  EXPECT_TRUE(p->WorkPath.empty() && p->RollbackPath.empty() && p->FullJournalPath.empty() &&
              p->BackUpDir.empty() && p->TransactionsFile.empty());
}

class ObjServParamsConfigTest : public test::TempFolderTest {
 protected:
  // The installed services hold a config made for this folder, so they are taken down before the
  // base class finishes with the folder.
  void TearDown() override {
    installed_.reset();
    test::TempFolderTest::TearDown();
  }
  // Writes the text as config.ini, loads it and makes it the current configuration. It may be
  // called several times in one test; each call replaces the previous configuration.
  void Use(const std::string& text) {
    Put("config.ini", text);
    std::unique_ptr<TAppConfig> config = MakeAppConfig(Path());
    config->Load();
    TFoundationServices foundation;
    foundation.Config = std::move(config);
    // The argument of emplace is evaluated while the old value is still alive. Without this reset
    // the new services would be derived from those of the previous call instead of the original
    // ones.
    installed_.reset();
    installed_.emplace(plat::EngineServices().With(std::move(foundation)));
  }

  std::optional<plat::TScopedEngineServices> installed_;
};

TEST_F(ObjServParamsConfigTest, KeyDefaultsReplaceTheCreatorDefaults) {
  Use("");
  TObjServParams p;
  // Values other than the default 0, so a loader that wrote to these two fields would be noticed.
  p.ReadOnly = 1;
  p.UseMemoryStore = 1;
  LoadObjServParamsFromConfig(p);
  EXPECT_EQ(1000, p.WaitGetObject);
  EXPECT_EQ(1000, p.WaitOpenSession);
  EXPECT_EQ(10000, p.WaitCloseTS);
  EXPECT_EQ(0x3200000, p.CacheSize);
  EXPECT_EQ(0x8000, p.CacheStaticObjMaxSize);
  EXPECT_EQ(0xFFFFF, p.CellTableSize);
  EXPECT_EQ(10, p.SessionCount);
  EXPECT_EQ(20, p.PointsLimit);
  EXPECT_EQ(100, p.PointsLimit2);
  EXPECT_EQ(5, p.ArchiveDeep);
  EXPECT_EQ(400, p.CellTryPause);
  EXPECT_EQ(3, p.OpenTryCount);
  // The working path gets a value even though the empty file names none.
  EXPECT_FALSE(p.WorkPath.empty());
  // Not configuration keys: left as they were.
  EXPECT_EQ(1, p.ReadOnly);
  EXPECT_EQ(1, p.UseMemoryStore);
  EXPECT_EQ(kEnterpriseServiceKind, ObjServiceKindFromConfig());
}

TEST_F(ObjServParamsConfigTest, KeysAreReadAndRangesChecked) {
  // A dollar sign marks a hexadecimal number, so CH_SIZE=$100000 loads as 0x100000. Personal=1 is
  // not a field of the parameters; it changes the answer of ObjServiceKindFromConfig.
  Use("[SESSION]\nWAIT_GETOBJECT=500\nSES_SESSIONCOUNT=7\n[CACHE]\nCH_SIZE=$100000\n"
      "[object_service]\nPersonal=1\nCellTryCount=5\n[standart_store]\nnotarc=1\n");
  TObjServParams p;
  LoadObjServParamsFromConfig(p);
  EXPECT_EQ(500, p.WaitGetObject);
  EXPECT_EQ(7, p.SessionCount);
  EXPECT_EQ(0x100000, p.CacheSize);
  EXPECT_EQ(5, p.CellTryCount);
  EXPECT_EQ(1, p.NotArc);
  EXPECT_EQ(kPersonalServiceKind, ObjServiceKindFromConfig());

  // 4 is the nearest value below the accepted range 5..200. It is refused with an exception, not
  // raised to 5.
  Use("[SESSION]\nSES_SESSIONCOUNT=4\n");
  EXPECT_THROW_MSG(LoadObjServParamsFromConfig(p), EKRException,
                   "Error SES_SESSIONCOUNT. Value must be  5..200");
}

TEST(ObjServParamsTest, StoreParamsCarryTheStoreFields) {
  // Each path gets its own letter and the two numbers differ, so a field copied into the wrong
  // place would show.
  TObjServParams p;
  p.WorkPath = "w";
  p.RollbackPath = "r";
  p.FullJournalPath = "f";
  p.PointsLimit = 4;
  p.ClastersByBank = 32;
  p.ReadOnly = 1;
  p.NotArc = 1;
  const TKRSParams s = StoreParamsOf(p);
  EXPECT_EQ("w", s.WorkPath);
  EXPECT_EQ("r", s.RollbackPath);
  EXPECT_EQ("f", s.FullJournalPath);
  EXPECT_EQ(4, s.PointsLimit);
  EXPECT_EQ(32, s.ClastersByBank);
  EXPECT_TRUE(s.ReadOnly);
  EXPECT_TRUE(s.NotArc);
}

// --- Service errors ----------------------------------------------------------------------------

TEST(ObjServiceErrorTest, RaiseServiceErrorFlags) {
  // The three flags after the help context mean critical, hidden and raise, in that order. The
  // control starts sound so that a drop to 0 can be seen; that drop needs a critical error that is
  // really raised.
  TFakeControl control;
  control.Sound = 1;
  // Not raised: nothing but (maybe) a log line, the control stays sound.
  EXPECT_NO_THROW(RaiseServiceError(&control, "a", 93, true, true, false));
  EXPECT_NO_THROW(RaiseServiceError(&control, "a", 93, true, false, false));
  EXPECT_EQ(1, control.Sound.load());

  try {
    RaiseServiceError(&control, "Нет свободных ячеек!", 93, false, true, true);
    FAIL();
  } catch (const EKRServiceHidden& e) {
    EXPECT_TEXT_EQ("Нет свободных ячеек!", e.Message);
    EXPECT_EQ(93, e.HelpContext);
    EXPECT_EQ(1, e.Hidden);
    EXPECT_EQ(0, e.Critical);
  }
  EXPECT_EQ(1, control.Sound.load());  // not critical

  try {
    RaiseServiceError(&control, "x", 92, true, false, true);
    FAIL();
  } catch (const EKRServiceHidden&) {
    // The hidden type is caught ahead of EKRService, so a hidden error cannot pass here for a
    // visible one.
    FAIL() << "a visible error raised as hidden";
  } catch (const EKRService& e) {
    EXPECT_EQ(92, e.HelpContext);
    EXPECT_EQ(0, e.Hidden);
    EXPECT_EQ(1, e.Critical);
  }
  EXPECT_EQ(0, control.Sound.load());  // critical: the control is unsound

  // Any other object, or none, is only passed through.
  TObject other;
  EXPECT_THROW(RaiseServiceError(&other, "x", 10, true, false, true), EKRService);
  EXPECT_THROW(RaiseServiceError(nullptr, "x", 10, true, false, true), EKRService);
}

// The two flags are raise and hidden, the reverse of the order in RaiseServiceError. A raised
// notice carries help context 1 and clears Sound; one that is not raised leaves the control as it
// was.
TEST(ObjServiceErrorTest, ServiceNoticeIsCriticalWithCodeOne) {
  TFakeControl control;
  control.Sound = 1;
  EXPECT_NO_THROW(ServiceNotice(&control, "info", false, false));
  EXPECT_EQ(1, control.Sound.load());
  try {
    ServiceNotice(&control, "Cant Init not Uninited service!", true, false);
    FAIL();
  } catch (const EKRService& e) {
    EXPECT_EQ("Cant Init not Uninited service!", e.Message);
    EXPECT_EQ(1, e.HelpContext);
    EXPECT_EQ(1, e.Critical);
    EXPECT_EQ(0, e.Hidden);
  }
  EXPECT_EQ(0, control.Sound.load());
  EXPECT_THROW(ServiceNotice(nullptr, "h", true, true), EKRServiceHidden);
}

TEST(ObjServiceErrorTest, HiddenErrorsAreNotLogged) {
  EXPECT_FALSE(ShouldLogException(EKRServiceHidden("h", 93, 1, 0)));
  EXPECT_TRUE(ShouldLogException(EKRService("v", 92, 0, 1)));
  // An error built from a message alone counts as critical.
  EXPECT_EQ(1, EKRService("plain").Critical);
}

// --- Service, states and handles ---------------------------------------------------------------

TEST(ObjServiceTest, ConstructionAndHeldVersion) {
  auto params = CreateObjServParams();
  params->CellTryCount = 9;
  TFakeService service(std::move(params));
  EXPECT_EQ(9, service.Params().CellTryCount);
  EXPECT_EQ(0, service.Started);
  // A GUID is written with 36 characters, 32 digits and 4 dashes, and the two braces make 38.
  ASSERT_EQ(38u, service.InstanceGuid.size());
  EXPECT_EQ('{', service.InstanceGuid.front());
  EXPECT_EQ('}', service.InstanceGuid.back());
  // A service built without parameters has an identity too, and each instance gets its own.
  EXPECT_NE(service.InstanceGuid, TFakeService(nullptr).InstanceGuid);

  EXPECT_EQ(0, service.GetDataVersion());
  // release() hands the tree to the service, which owns it from then on. The data version is the
  // first header word of the held record, here 15.
  service.SetHeldVersion(Record({15}).release());
  EXPECT_EQ(15, service.GetDataVersion());
  service.SetHeldVersion(Record({16}).release());  // the first one is freed
  EXPECT_EQ(16, service.GetDataVersion());
  service.ClearVersion();
  EXPECT_EQ(0, service.GetDataVersion());

  // Null parameters do not leave the service without any: it goes back to the creator defaults, so
  // CellTryCount changes from 9 to 3.
  service.SetParams(nullptr);
  EXPECT_EQ(3, service.Params().CellTryCount);

  EXPECT_TEXT_EQ("Информация не задана", service.GetInfo());
  EXPECT_FALSE(service.IsOptimizerOn());
  EXPECT_FALSE(service.HasReexecLog());
  EXPECT_THROW_MSG(service.Unsupported("x"), EKRException, "не реализовано");
}

TEST(ObjServiceTest, IdKinds) {
  TFakeService service(nullptr);
  // List identifiers begin at 0x3FFFFFFF, and the row just below pins the border. The two
  // predicates must give opposite answers for each id.
  const struct {
    TObjId id;
    bool list;
  } cases[] = {{1, false}, {0x3FFFFFFE, false}, {0x3FFFFFFF, true}, {0x7FFFFFFF, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.list, service.IsType0Id(c.id)) << c.id;
    EXPECT_EQ(!c.list, service.IsType1Id(c.id)) << c.id;
  }
}

// Kinds 0 and 1 are accepted. The values next to them on both sides are tried, so a check of the
// upper end alone would not pass.
TEST(ObjServiceTest, ServiceKinds) {
  EXPECT_NO_THROW(CheckObjServiceKind(0));
  EXPECT_NO_THROW(CheckObjServiceKind(1));
  EXPECT_THROW_MSG(CheckObjServiceKind(2), EKRException, "CASE OUT OF RANGE: AServiceKind");
  EXPECT_THROW_MSG(CheckObjServiceKind(-1), EKRException, "CASE OUT OF RANGE: AServiceKind");
}

TEST(ObjServiceTest, StatesAreCountedAndNestedFromTheirParent) {
  TFakeService service(nullptr);
  {
    // Locals are destroyed in reverse order, so the nested states go before their parents. The
    // block ends before the counts are compared with zero.
    auto read = service.CreateReadState();
    auto write = service.CreateWriteState();
    auto temp = service.CreateTempState();
    EXPECT_EQ(1, service.ReadStateCount);
    EXPECT_EQ(1, service.WriteStateCount);
    EXPECT_EQ(1, service.TempStateCount);

    // The kind of the parent decides the kind of the child: write gives write, temporary gives
    // temporary. A read state or a null parent is refused, as checked below.
    auto nestedWrite = service.CreateStateFrom(write.get());
    ASSERT_NE(nullptr, dynamic_cast<TWriteState2*>(nestedWrite.get()));
    EXPECT_EQ(write.get(), nestedWrite->Parent);
    EXPECT_EQ(&service, nestedWrite->Service);
    auto nestedTemp = service.CreateStateFrom(temp.get());
    ASSERT_NE(nullptr, dynamic_cast<TTempState2*>(nestedTemp.get()));
    EXPECT_EQ(temp.get(), nestedTemp->Parent);
    EXPECT_EQ(2, service.WriteStateCount);
    EXPECT_EQ(2, service.TempStateCount);

    EXPECT_THROW_MSG(service.CreateStateFrom(read.get()), EKRException,
                     "IF ... ELSE ...: AParent is...");
    EXPECT_THROW_MSG(service.CreateStateFrom(nullptr), EKRException,
                     "IF ... ELSE ...: AParent is...");
    read->ExternalDBVersionset(5);  // the base only logs
  }
  EXPECT_EQ(0, service.ReadStateCount);
  EXPECT_EQ(0, service.WriteStateCount);
  EXPECT_EQ(0, service.TempStateCount);
}

TEST(ObjServiceTest, ApplyAndFreeStateDestroysTheState) {
  TFakeService service(nullptr);
  std::unique_ptr<TCustomWriteState2> state = service.CreateWriteState();
  // The state is gone after this call, so its Applied flag can no longer be read; the service's
  // count is what shows the destruction.
  ApplyAndFreeState(std::move(state));
  EXPECT_EQ(0, service.WriteStateCount);
}

TEST(ObjServiceTest, ReserveIDs) {
  TFakeService service(nullptr);
  const struct {
    std::int32_t bound;
    TObjId id;
    int issued;
  } cases[] = {
      {5, 5, 0},            // at the bound: nothing issued
      {5, 3, 0},            // below the bound
      {5, 8, 3},            // 6, 7, 8
      {-1, 10, 0},          // a bound of 0xFFFFFFFF compares unsigned
      {0, 1, 1},
  };
  for (const auto& c : cases) {
    // A fresh state for each row, so Issued starts from 0 and equals the identifiers taken for
    // this row alone.
    TFakeWrite state(&service);
    state.Bound = c.bound;
    state.ReserveIDs(c.id);
    EXPECT_EQ(c.issued, state.Issued) << c.bound << " " << c.id;
  }
  // An engine whose bound does not move stops the loop instead of spinning for ever.
  TFakeWrite stuck(&service);
  stuck.Stuck = true;
  EXPECT_ANY_THROW(stuck.ReserveIDs(10));
  // One call without progress is enough to give up.
  EXPECT_EQ(1, stuck.Issued);
}

TEST(ObjServiceTest, PutTransactionCopyJournalsANumberedCopyAndFreesIt) {
  TFakeService service(nullptr);
  TCellTreeHolder record = Record({1, 2, 3});
  // The copy gets the number in its header while the source keeps its own: the journal sees 44,
  // the caller's record still reads 1. The result is whatever PutTransaction returns, here the
  // same number.
  EXPECT_EQ(44, service.PutTransactionCopy(44, record.get(), true));
  EXPECT_EQ(44u, service.SeenNumber);
  EXPECT_TRUE(service.SeenNoFlush);
  EXPECT_NE(record.get(), service.SeenRecord);
  EXPECT_EQ(1u, CustomObjGetID(record.get()));  // the caller's record is untouched

  // The copy is freed also when journalling fails (the sanitizer reports a leak otherwise).
  service.FailPut = true;
  EXPECT_THROW(service.PutTransactionCopy(45, record.get(), false), std::runtime_error);
  // The copy was numbered before the journal failed, so the fake still saw 45.
  EXPECT_EQ(45u, service.SeenNumber);
  EXPECT_ANY_THROW(service.PutTransactionCopy(46, nullptr, false));
}

TEST(ObjServiceTest, HandlesAreCountedAndReleasedEvenWhenTheHoldFails) {
  const std::int32_t alive = ObjAccessAlive.load();
  const std::int32_t made = ObjAccessMade.load();
  // Declared outside the block because the handles write to it when they are released at the end
  // of the block.
  int holds = 0;
  {
    TObjAccess2Ptr a(new TFakeAccess(5, false, &holds));
    TObjAccess2Ptr b(new TFakeAccess(6, true, &holds));
    EXPECT_EQ(alive + 2, ObjAccessAlive.load());
    EXPECT_EQ(made + 2, ObjAccessMade.load());
    EXPECT_EQ(0u, a->GetTag());
    a->Tag = 7;
    EXPECT_EQ(7u, a->GetTag());
    EXPECT_EQ(nullptr, a->GetAttached());
    // Only the hold of this handle is given up: the count falls from 2 to 1 while the other handle
    // lives on.
    ReleaseAccess(std::move(a));
    EXPECT_EQ(1, holds);
    // The releaser of a dropped handle swallows the failure; ReleaseAccess lets it through.
    TObjAccess2Ptr c(new TFakeAccess(7, true, &holds));
    EXPECT_THROW(ReleaseAccess(std::move(c)), std::runtime_error);
  }
  EXPECT_EQ(0, holds);
  EXPECT_EQ(alive, ObjAccessAlive.load());
  // This counter never goes down, so it shows the three handles made here although none is alive
  // any more.
  EXPECT_EQ(made + 3, ObjAccessMade.load());
}

// Many threads open and close states of one service and take handles: the counts end where they
// began (the sanitizer watches the counters).
TEST(ObjServiceConcurrencyTest, StateAndHandleCountsFromManyThreads) {
  TFakeService service(nullptr);
  const std::int32_t alive = ObjAccessAlive.load();
  const std::int32_t made = ObjAccessMade.load();
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  std::atomic<int> maxSeen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Local to the thread, because the fake changes it without any locking.
      int holds = 0;
      for (int i = 0; i < kRounds; ++i) {
        auto read = service.CreateReadState();
        auto temp = service.CreateTempState();
        // The parent is temporary, so this is a second temporary state and not a write state,
        // whatever the variable is called.
        auto write = service.CreateStateFrom(temp.get());
        TObjAccess2Ptr handle(new TFakeAccess(1, false, &holds));
        int seen = service.ReadStateCount.load();
        int prior = maxSeen.load();
        // Raises the maximum without a lock. When the exchange fails, prior is reloaded with the
        // current value, so the loop ends as soon as another thread has stored a number at least
        // as large.
        while (seen > prior && !maxSeen.compare_exchange_weak(prior, seen)) {
        }
      }
    });
  }
  // The threads use locals of this test by reference, so they must end before the counts are read
  // and before those locals go away.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, service.ReadStateCount.load());
  EXPECT_EQ(0, service.TempStateCount.load());
  EXPECT_EQ(0, service.WriteStateCount.load());
  // Each thread holds at most one read state at a time, so no more than 6 can be alive together.
  EXPECT_LE(maxSeen.load(), kThreads);
  EXPECT_EQ(alive, ObjAccessAlive.load());
  // One handle per round in each thread: 6 * 300 = 1800.
  EXPECT_EQ(made + kThreads * kRounds, ObjAccessMade.load());
}

// The rows expect the larger of the configured size and the clients times kStateRecordsPerClient
// plus 2, cut off at 0xFFFF. With no clients, or a negative number of them, the configured size
// stands.
TEST(StateTableSize, TheConfiguredSizeOrEnoughForTheConnectionsWithin16Bits) {
  struct TCase {
    std::int32_t Configured, Clients, Size;
  };
  const TCase cases[] = {
      {10, 0, 10},
      {10, 1, kStateRecordsPerClient + 2},
      {10, 128, 128 * kStateRecordsPerClient + 2},
      {200, 5, 200},  // the configured size is larger
      {10, 100000, 0xFFFF},
      {10, -1, 10},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Size, StateTableSizeFor(c.Configured, c.Clients)) << c.Configured << " " << c.Clients;
}

}  // namespace
}  // namespace kr
