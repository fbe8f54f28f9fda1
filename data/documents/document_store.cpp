/*
 * Keeps numbered documents with their versions, users and check-outs as objects of a transaction
 * database, and offers them as a blob store. Opening starts the engine, completes the metadata
 * schema and binds descriptors that point into the live declaration; the later reads and writes go
 * through those descriptors. The document layer finds objects by scanning lists and writes to
 * whichever object is current, so it relies on its caller having opened a read or write block. The
 * blob layer above it opens these blocks, turns blob numbers into objects and applies a write only
 * after its steps have succeeded.
 */
#include "data/documents/document_store.h"

#include <cmath>
#include <utility>

#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/session/engine_params.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "metadata/alteration/entity_records.h"
#include "metadata/constructor/class_changes.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "platform/datetime.h"
#include "platform/numconv.h"
#include "storage/base/atom_value_base.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/service/object_service.h"

namespace kr {

const TSysLog& BlobStoreDocLog() {
  static const TSysLog log("KRBlobStoreDoc");
  return log;
}

// The user's key in the database is the prefix followed by the decimal number; KRBDocUserFromGUID
// reverses it by cutting off as many characters as the prefix has.
std::string KRBDocUserGUID(std::int32_t user) {
  return std::string(kKRBDocUserPrefix) + std::to_string(user);
}

std::int32_t KRBDocUserFromGUID(std::string_view guid) {
  // A text no longer than the prefix has no number in it and gives 0, the value the blob layer
  // uses for "no user". A remainder that is not an integer gives 0 as well.
  if (guid.size() <= kKRBDocUserPrefix.size()) return 0;
  return plat::StrToIntDef(guid.substr(kKRBDocUserPrefix.size()), 0);
}

namespace {

// --- the schema ----------------------------------------------------------------------------------

constexpr std::string_view kDocumentGUID = "{707238AE-4E96-40A7-8DC2-D6DABE14A7EE}";
constexpr std::string_view kVersionGUID = "{B74C93D6-6E50-466A-BA50-B8AB1138BBE9}";
constexpr std::string_view kCheckOutGUID = "{07733CE5-6F96-4504-8120-CBC54F3B25D3}";
constexpr std::string_view kLabelGUID = "{C5BF364A-C0C6-4918-B791-CABE45726AC0}";
constexpr std::string_view kFolderGUID = "{5B7E8A8D-3B75-4E46-A1DA-11BD38177EE5}";
constexpr std::string_view kDocLabelGUID = "{0571083F-168D-40C6-A192-69D0F999B48C}";
constexpr std::string_view kDocFolderGUID = "{E79CF363-04DC-4905-BAB2-E5676241F506}";
// The user type is looked up with the GUID of "DocFolder": the databases already stored keep
// their users as DocFolder objects, so the two stay one type.
constexpr std::string_view kUserGUID = kDocFolderGUID;
constexpr std::string_view kUserTypeName = "User";

constexpr std::int32_t kStringIDT = 10;
constexpr std::int32_t kEventIDT = 13;
constexpr std::int32_t kNumberIDT = 15;
constexpr std::int16_t kSecondsExactness = 6;

// Read and write blocks of the database bound to scopes: a write block left by an error ends
// without apply.
class TDocRead {
 public:
  // If BeginRead throws, the object was never constructed and its destructor does not run, so
  // EndRead is called only for a block that was really begun.
  explicit TDocRead(TKRBDoc& doc) : FDoc(doc) { FDoc.BeginRead(); }
  ~TDocRead() { FDoc.EndRead(); }
  TDocRead(const TDocRead&) = delete;
  TDocRead& operator=(const TDocRead&) = delete;

 private:
  TKRBDoc& FDoc;
};

// Apply must be called as the last step of a successful write. Leaving the scope without it, by a
// return or an exception, ends the block with apply = false.
class TDocWrite {
 public:
  explicit TDocWrite(TKRBDoc& doc) : FDoc(doc) { FDoc.BeginWrite(); }
  ~TDocWrite() {
    if (FOpen) FDoc.EndWrite(false);
  }
  TDocWrite(const TDocWrite&) = delete;
  TDocWrite& operator=(const TDocWrite&) = delete;
  void Apply() {
    // Cleared before EndWrite, so that an error thrown while applying does not make the destructor
    // end the same block a second time.
    FOpen = false;
    FDoc.EndWrite(true);
  }

 private:
  TKRBDoc& FDoc;
  bool FOpen = true;
};

// Lists and references may still lead to deleted objects, so an id is accepted only after this
// test. Id 0 stands for "no object" and is rejected before anything is loaded.
bool IsLiveObject(TObjId id) {
  if (id == 0) return false;
  return !TStructVal::CreateByID(id)->IsDeleted();
}

std::int32_t NumberValue(long double value) {
  // Numbers are stored as floating-point attributes. Rounding to the nearest integer keeps a
  // stored 2.9999999 from turning into 2, as a plain cast would do.
  return static_cast<std::int32_t>(std::llround(value));
}

// The schema pass over one declaration with a temporary constructor: a session is opened the
// first time something has to be made.
class TSchemaPass {
 public:
  // The pass borrows the declaration and must not outlive it. Its methods find or make one schema
  // element each, so running it over a complete schema changes nothing and opens no session.
  explicit TSchemaPass(TDeclaration& declaration) {
    FConstructor.SetMetaObject(&declaration, false);
  }

  TMetaConstructor& Constructor() { return FConstructor; }
  bool Changed() const { return FOpened; }

  // Called before each change made through this class; only the first call starts the alteration.
  // FOpened thus also records that something had to be made.
  void Open() {
    if (FOpened) return;
    FConstructor.BeginAlteration();
    FOpened = true;
  }
  void End(bool commit) {
    if (!FOpened) return;
    // After a commit the flag stays true, because Changed() is asked once the pass has ended.
    // After a cancel it becomes false, since nothing was kept.
    FOpened = commit;
    if (commit) {
      FConstructor.EndAlteration(true);
      return;
    }
    // Without a keeper there is nothing to reload: the error that got here is the one to report.
    try {
      FConstructor.EndAlteration(false);
    } catch (const std::exception& e) {
      BlobStoreDocLog().Write(e.what());
    }
  }

  TDeclaration& Decl() { return *FConstructor.GetDeclaration(); }

  // The GUID alone identifies the type; the name is used only when the type has to be created. A
  // type found under another name is therefore accepted as it is.
  TType* Type(std::string_view name, std::string_view guid) {
    if (TType* type = Decl().Types->TypeByGUID(guid)) return type;
    Open();
    return FConstructor.CreateTypeWithGUID(name, guid, 31, tkClass);
  }

  TAttr* Attr(TType* owner, std::string_view name, std::string_view guid, std::int32_t valueIDT,
              std::int16_t exactness = 0) {
    // As with types, an attribute is matched by GUID within its owner. One that exists is returned
    // unchanged, even if its name, value type or exactness differs from the arguments.
    if (TAttr* attr = owner->AttrByGUID(guid)) return attr;
    Open();
    TAttr* attr = FConstructor.CreateAttr(owner->IDT, name, 0, exactness, {}, 0, 0, 0, "",
                                          PhysSingle, valueIDT);
    return Named(owner, attr->IDA, guid);
  }

  // A relation whose own end (in `owner`, single) carries the GUID; the other end in `target`.
  TAttr* Relation(TType* owner, std::string_view name, std::string_view guid, TType* target,
                  std::string_view otherName, std::uint8_t kind = rkSingle) {
    // Only the owner's end has a known GUID, so it alone shows whether the relation exists. The
    // far end is reached later through Opposite.
    if (TAttr* attr = owner->AttrByGUID(guid)) return attr;
    Open();
    TRelationRequest request;
    request.ClassA = owner;
    request.ClassB = target;
    request.Kind = kind;
    request.Direction = 0;
    request.Multiplicity = 1;
    request.NameA = std::string(name);
    request.NameB = std::string(otherName);
    TAttr* end = MakeRelation(FConstructor, request);
    return Named(owner, end->IDA, guid);
  }

  TAttr* Opposite(TType* owner, const TAttr* end) {
    return end ? FConstructor.OppositeAttr(owner, end->IDA) : nullptr;
  }

  void SetKey(TType* type, TAttr* key) {
    // A key that is already in place returns before Open(); otherwise every start of the database
    // would count as a schema change and rewrite the metadata.
    if (!type || !key || type->PrimaryAttr == key) return;
    Open();
    // The change is made in a separate record of the type and handed to the alteration, not
    // written straight into the live type.
    std::unique_ptr<TType> record = ReadTypeRecord(*type);
    record->PrimaryAttr = key;
    FConstructor.Alteration().ChangeTypeProps(type->IDT, *record);
  }

 private:
  // A newly made attribute has no known GUID yet. It is stamped here so that the next pass finds
  // it instead of making a second one, then looked up again by its id in the owner.
  TAttr* Named(TType* owner, std::int32_t ida, std::string_view guid) {
    FConstructor.SetAttrGUID(owner->IDT, ida, guid);
    return owner->AttrByIDAOrNil(ida);
  }

  TMetaConstructor FConstructor{false, false};
  bool FOpened = false;
};

}  // namespace

// --- TKRBDoc -------------------------------------------------------------------------------------

TKRBDoc::TKRBDoc(std::unique_ptr<TKRBDocParams> params)
    : Params(params ? std::move(params) : std::make_unique<TKRBDocParams>()) {}

// An exception leaving a destructor would end the program, so a failing Close is only logged.
TKRBDoc::~TKRBDoc() {
  try {
    Close();
  } catch (const std::exception& e) {
    BlobStoreDocLog().Write(e.what());
  }
}

// The single gate to the engine: the Begin and End calls pass through it, so using a database that
// is not open raises an error instead of following a null pointer. EnsureSchema does not need it,
// which lets Open run the schema pass before FEngine is set.
TTransactionEngine& TKRBDoc::Engine() const {
  if (!FEngine) RaiseError("База документов не открыта");
  return *FEngine;
}

// Descriptors hold plain pointers into a declaration they do not own. They must be emptied
// whenever that declaration may go away: on close, on a failed open and before a new binding.
void TKRBDoc::ClearDescriptors() {
  Document = {};
  Version = {};
  CheckOutType = {};
  Label = {};
  Folder = {};
  DocLabel = {};
  DocFolder = {};
  User = {};
  SuperCls = {};
}

// Works on a local engine and publishes it in FEngine only at the end, so a failed open leaves the
// database closed and Open can be called again. Calling it on an open database does nothing.
void TKRBDoc::Open() {
  if (FEngine) return;
  auto serviceParams = CreateObjServParams();
  serviceParams->WorkPath = Params->WorkPath;
  serviceParams->RollbackPath = Params->RollbackPath;
  auto service = std::make_unique<TEnterpriseObjectService>(std::move(serviceParams));
  auto engine = std::make_unique<TTransactionEngine>(
      std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>()),
      std::make_unique<TTransactionEngineParams>(true), 0, nullptr, std::move(service));
  try {
    if (!engine->OpenService(false, true, true, true))
      RaiseError("База документов: переисполнение транзакций не завершено");
    engine->ReloadMetadata();
    bool changed = false;
    if (TDeclaration* stored = engine->CurrentDeclaration()) {
      changed = EnsureSchema(*stored);
    } else {
      // A database without metadata starts from the standard declaration. The schema is added
      // before the engine receives it, and release() hands the ownership to the engine.
      std::unique_ptr<TDeclaration> fresh = CreateStandardDeclaration(nullptr);
      fresh->GUID = kKRBDocMetaGUID;
      EnsureSchema(*fresh);
      engine->SetMetadata(fresh.release(), true);
      changed = true;
    }
    if (changed) {
      // The changed declaration goes through a stored record and is applied from there. That
      // replaces the declaration object, so pointers bound by the earlier pass no longer fit and
      // have to be bound again.
      TCellTreeHolder record(TomDeclarationKeeper::SaveToRecord(*engine->CurrentDeclaration()));
      QApplyNewMeta(*engine, record.get());
      // The engine now holds the declaration read back from the record.
      EnsureSchema(*engine->CurrentDeclaration());
    }
  } catch (...) {
    ClearDescriptors();
    TCustomObjService& started = engine->ObjectService();
    // The service may have started before the error. It is shut down here, and a failure of that
    // is only logged so that the rethrown error is still the first one.
    if (started.Started) {
      try {
        started.Shutdown(true);
      } catch (const std::exception& e) {
        BlobStoreDocLog().Write(e.what());
      }
    }
    throw;
  }
  FEngine = std::move(engine);
}

void TKRBDoc::Close() {
  if (!FEngine) return;
  // FEngine is emptied before the shutdown, so if that throws, the database already counts as
  // closed and a second Close, such as the destructor's, returns at once. The local owner keeps
  // the engine alive until the service has stopped.
  std::unique_ptr<TTransactionEngine> engine = std::move(FEngine);
  ClearDescriptors();
  TCustomObjService& service = engine->ObjectService();
  if (service.Started) service.Shutdown(true);
}

void TKRBDoc::BeginRead() { Engine().BeginRead(0, 0); }
void TKRBDoc::EndRead() { Engine().EndRead(); }
void TKRBDoc::BeginWrite() { Engine().BeginWrite(0, false, 0); }
void TKRBDoc::EndWrite(bool apply) { Engine().EndWrite(apply); }

// Finds or makes each type, attribute and relation, then binds the descriptors to the result.
// Returns true if the declaration was altered and has to be stored. It runs on every open, and
// again after new metadata is applied, because the binding is needed even when nothing changed.
bool TKRBDoc::EnsureSchema(TDeclaration& declaration) {
  // CreateSystemClasses below works on the constructor directly and not through Open(), so the
  // pass's own flag would miss its changes. Comparing the alteration count before and after covers
  // them.
  const std::int32_t alterations = declaration.AlterationCount;
  TSchemaPass pass(declaration);
  try {
    pass.Constructor().CreateSystemClasses();
    TDeclaration& decl = pass.Decl();
    // Types first: the relations below need their targets.
    TType* document = pass.Type("Document", kDocumentGUID);
    TType* version = pass.Type("Version", kVersionGUID);
    TType* checkOut = pass.Type("CheckOut", kCheckOutGUID);
    TType* label = pass.Type("Label", kLabelGUID);
    TType* folder = pass.Type("Folder", kFolderGUID);
    TType* docLabel = pass.Type("DocLabel", kDocLabelGUID);
    TType* docFolder = pass.Type("DocFolder", kDocFolderGUID);
    // This returns the DocFolder type obtained just above, as both constants hold the same GUID.
    // The attributes of users and of folder links therefore end up on one type, and the name given
    // here is not used.
    TType* user = pass.Type(kUserTypeName, kUserGUID);
    TType* super = decl.Types->SuperclassType();
    if (!super) RaiseError("в метаданных нет суперкласса");
    // The content is an external atom: the declaration's external-data type carries one.
    TType* external = decl.Types->TypeByGUID(ExternalDataTypeGUID);
    if (!external) RaiseError("в метаданных нет типа внешних данных");

    TAttr* docNum =
        pass.Attr(document, "Num", "{2A91E9B7-AB40-46B6-BC23-76B3A8B52644}", kNumberIDT);
    TAttr* docName =
        pass.Attr(document, "Name", "{56B2826F-C4D1-4D22-BEC9-B8FE34FBBF2B}", kStringIDT);
    TAttr* docDescr =
        pass.Attr(document, "Descr", "{CFF9A67A-D2D4-460C-8EAE-2F2BF39A7D0F}", kStringIDT);
    TAttr* docLast =
        pass.Attr(document, "LastVerNum", "{EFB1AA08-AC7A-4197-A622-D2265DA3BB86}", kNumberIDT);
    // Owned by the document as a single reference; the many-valued far end, "Documents", appears
    // on the user type. The other relations to users follow the same form.
    TAttr* docUser = pass.Relation(document, "User", "{41E2FEBE-9480-4DA4-AC26-593751A6B06B}", user,
                                   "Documents");
    TAttr* docCheckOut =
        pass.Relation(document, "CheckOut", "{9DF8AA8D-CB5A-41B2-8EC2-A52A7C2E528D}", checkOut,
                      "Document", rkChain);

    TAttr* verNum = pass.Attr(version, "Num", "{8F7A7B0F-0C83-46B7-80DB-BC8C4ED18B0D}", kNumberIDT);
    TAttr* verFile =
        pass.Attr(version, "File", "{B1EBA67E-8D70-4A7B-BCEF-58C75396D0A4}", external->IDT);
    TAttr* verEvent = pass.Attr(version, "Event", "{2798BC74-9129-4E6A-AC94-E57C0DE568F9}",
                                kEventIDT, kSecondsExactness);
    TAttr* verDoc = pass.Relation(version, "Document", "{DCBD296A-42A9-4649-973A-1BE794D88A79}",
                                  document, "Versions");
    TAttr* verUser =
        pass.Relation(version, "User", "{45754EE8-EFED-4107-A6E1-CE9E2F18C9E6}", user, "Versions");

    TAttr* coEvent = pass.Attr(checkOut, "Event", "{9EFE678F-A59D-4AE9-BA5F-4CB38A10DED7}",
                               kEventIDT, kSecondsExactness);
    TAttr* coUser = pass.Relation(checkOut, "User", "{E9E99CDC-3730-4347-9C42-675AC1A8E7C2}", user,
                                  "CheckOuts");

    TAttr* labelName =
        pass.Attr(label, "Name", "{BD59F4B9-782A-4603-8A23-A7AD65942010}", kStringIDT);
    TAttr* labelCount =
        pass.Attr(label, "Count", "{205CDB1A-9E6B-4B7F-A21A-FBA1C341E1A9}", kNumberIDT);

    TAttr* folderName =
        pass.Attr(folder, "Name", "{023BEF47-4000-45B0-82CE-B17DBB5D1C66}", kStringIDT);
    TAttr* folderParent = pass.Relation(folder, "Parent", "{82CE3D50-E28C-4F9A-BCAF-EDE7145FD378}",
                                        folder, "Children");

    TAttr* dlDoc = pass.Relation(docLabel, "Document", "{FD5A817D-B197-44DA-950B-1DE9D88B65F6}",
                                 document, "DocLabels");
    TAttr* dlLabel = pass.Relation(docLabel, "Label", "{AC709E90-2A3A-4D49-9C07-486D1A5D0027}",
                                   label, "DocLabels");

    TAttr* dfDoc = pass.Relation(docFolder, "Document", "{085EDDE6-8169-4D25-B81E-9620D7C4C818}",
                                 document, "DocFolders");
    TAttr* dfFolder = pass.Relation(docFolder, "Folder", "{3C53F06B-CFBA-4B1D-9C55-451C403241CA}",
                                    folder, "DocFolders");

    TAttr* userGuid = pass.Attr(user, "GUID", "{13E92034-B466-49B5-A0A3-5C2E8B916F3D}", kStringIDT);
    TAttr* lastDocNum =
        pass.Attr(super, "LastDocNum", "{1BCDA530-44AC-41C9-B62A-41949984431F}", kNumberIDT);

    pass.Constructor().RecalcCache(false);
    pass.SetKey(document, docNum);
    pass.SetKey(version, verNum);
    pass.SetKey(user, userGuid);

    ClearDescriptors();
    // Besides the type itself, each descriptor keeps the attribute of the superobject that lists
    // the objects of the type. ObjectsOf reads this list to enumerate them.
    auto bind = [](TKRBDocType& descriptor, TType* type) {
      descriptor.Type = type;
      descriptor.ClassList = ClassListAttr(*type);
    };
    bind(Document, document);
    Document.Num = docNum;
    Document.Name = docName;
    Document.Descr = docDescr;
    Document.LastVerNum = docLast;
    Document.User = docUser;
    Document.CheckOut = docCheckOut;
    // The GUIDs mark only the single ends, so the list ends are derived from them: the opposite of
    // a version's Document is the document's Versions.
    Document.Versions = pass.Opposite(version, verDoc);
    Document.DocFolders = pass.Opposite(docFolder, dfDoc);
    Document.DocLabels = pass.Opposite(docLabel, dlDoc);
    bind(Version, version);
    Version.Num = verNum;
    Version.File = verFile;
    Version.Event = verEvent;
    Version.Document = verDoc;
    Version.User = verUser;
    bind(CheckOutType, checkOut);
    CheckOutType.Event = coEvent;
    CheckOutType.User = coUser;
    CheckOutType.Document = pass.Opposite(document, docCheckOut);
    bind(Label, label);
    Label.Name = labelName;
    Label.Count = labelCount;
    Label.DocLabels = pass.Opposite(docLabel, dlLabel);
    bind(Folder, folder);
    Folder.Name = folderName;
    Folder.Parent = folderParent;
    Folder.Children = pass.Opposite(folder, folderParent);
    Folder.DocFolders = pass.Opposite(docFolder, dfFolder);
    bind(DocLabel, docLabel);
    DocLabel.Document = dlDoc;
    DocLabel.Label = dlLabel;
    bind(DocFolder, docFolder);
    DocFolder.Document = dfDoc;
    DocFolder.Folder = dfFolder;
    bind(User, user);
    User.GUID = userGuid;
    User.Documents = pass.Opposite(document, docUser);
    User.CheckOuts = pass.Opposite(checkOut, coUser);
    User.Versions = pass.Opposite(version, verUser);
    SuperCls.Type = super;
    SuperCls.LastDocNum = lastDocNum;
    // ObjectsListed treats a null list attribute as an empty list. Without this check a gap in the
    // schema would look like a database with no documents or versions, so it is reported here.
    if (!Document.ClassList || !Version.ClassList || !CheckOutType.ClassList || !User.ClassList ||
        !Document.Versions || !CheckOutType.Document || !User.CheckOuts)
      RaiseError("База документов: схема метаданных неполна");
  } catch (...) {
    // The binding may already be partly done and point to elements that the cancelled alteration
    // drops, so it is cleared before the cancel.
    ClearDescriptors();
    pass.End(false);
    throw;
  }
  pass.End(true);
  return pass.Changed() || declaration.AlterationCount != alterations;
}

// Returns the live objects of a list attribute in list order. A null attribute, owner 0 or a
// missing value gives an empty result, and deleted objects are left out, so a position in the
// result is not always a position in the stored list.
std::vector<TObjId> TKRBDoc::ObjectsListed(TObjId owner, const TAttr* list) {
  std::vector<TObjId> ids;
  if (!list || owner == 0) return ids;
  std::unique_ptr<TCustomVal> value = ReadObjAttrByID(owner, list->IDA, 0);
  const int count = value ? ListCount(*value) : 0;
  for (int i = 0; i < count; ++i)
    if (const TObjId id = AddrObjectID(ListElement(*value, i).Value.get()); IsLiveObject(id))
      ids.push_back(id);
  return ids;
}

std::vector<TObjId> TKRBDoc::ObjectsOf(const TKRBDocType& type) {
  return ObjectsListed(kSuperObjectId, type.ClassList);
}

// A linear search: the key of each live object is read until one matches, so the cost grows with
// the number of objects. Objects without a key value are passed over, and 0 means that none
// matched.
TObjId TKRBDoc::FindByKey(const TKRBDocType& type, const TAttr* key, const TAtomValue& value) {
  if (!key) return 0;
  for (TObjId id : ObjectsOf(type)) {
    std::unique_ptr<TCustomVal> own = ReadObjAttrByID(id, key->IDA, 0);
    auto* atom = dynamic_cast<TAtomVal*>(own.get());
    if (atom && atom->GetAtom() && atom->GetAtom()->IsEqual(value)) return id;
  }
  return 0;
}

TObjId TKRBDoc::FindDocument(std::int32_t number) {
  // The key atom is a temporary that lives until the end of the full expression, which is long
  // enough because FindByKey uses it only during the call.
  return FindByKey(Document, Document.Num, *TAtomFloat::CreateNum(number));
}

TObjId TKRBDoc::RequireDocument(std::int32_t number) {
  const TObjId id = FindDocument(number);
  if (id == 0) RaiseError("Объект не найден.");
  return id;
}

// Number 0 asks for the next free number, a positive one is taken as given, and a negative or used
// one raises an error. With a last number of 7, a request for 0 gives 8; a request for 20 gives 20
// and moves the counter, so the next automatic number is 21; a request for 3 leaves the counter at
// 7.
std::int32_t TKRBDoc::NewDocument(std::string_view name, std::string_view description,
                                  std::int32_t number) {
  const std::int32_t last =
      NumberValue(ReadObjAttrFloatByID(kSuperObjectId, SuperCls.LastDocNum->IDA, 0));
  if (number == 0) {
    number = last + 1;
  } else if (number < 0) {
    RaiseErrorFmt("Неверный номер документа: %d", {number});
  }
  // Two documents of one number would hide each other from every lookup.
  if (FindDocument(number) != 0) RaiseErrorFmt("Документ с номером %d уже существует", {number});
  if (!QCreateObject(*Document.Type)) RaiseError("not DoAction_CreateObject");
  // The setters take no object id and write to the current object, here the document just created.
  // Nothing that changes the current object may come between the creation and these calls.
  QSetFloatValue(Document.Num->IDA, 0, number);
  QSetStrValue(Document.Name->IDA, 0, name);
  QSetStrValue(Document.Descr->IDA, 0, description);
  if (last < number) {
    // The counter is kept on the superobject, so that must become current first. This comes after
    // the document's own attributes are written, as they would otherwise go to the superobject.
    QMakeObjectCurrent(kSuperObjectId);
    QSetFloatValue(SuperCls.LastDocNum->IDA, 0, number);
  }
  return number;
}

// The number comes from a counter on the document, not from the existing versions, so the number
// of a deleted version is not given out again: with the counter at 3 and version 3 deleted, the
// next one is still 4.
std::int32_t TKRBDoc::NewVersion(std::int32_t document) {
  const TObjId doc = RequireDocument(document);
  const std::int32_t last = NumberValue(ReadObjAttrFloatByID(doc, Document.LastVerNum->IDA, 0));
  const std::int32_t number = last + 1;
  // The document is current while its counter is written; creating the version then makes that the
  // current object for the number and the reference back. Setting the reference is what puts the
  // version into the document's Versions list.
  QMakeObjectCurrent(doc);
  QSetFloatValue(Document.LastVerNum->IDA, 0, number);
  if (!QCreateObject(*Version.Type)) RaiseError("not DoAction_CreateObject");
  QSetFloatValue(Version.Num->IDA, 0, number);
  QSetRefValue(Version.Document->IDA, 0, doc);
  return number;
}

std::vector<TObjId> TKRBDoc::VersionObjects(std::int32_t document) {
  return ObjectsListed(RequireDocument(document), Document.Versions);
}

// Looks a version up by its number, not by its position in the list. An unknown document raises an
// error in either case; mustExist decides only whether a missing version raises one or gives 0.
TObjId TKRBDoc::FindVersion(std::int32_t document, std::int32_t number, bool mustExist) {
  const std::unique_ptr<TAtomFloat> key = TAtomFloat::CreateNum(number);
  for (TObjId id : VersionObjects(document)) {
    std::unique_ptr<TCustomVal> own = ReadObjAttrByID(id, Version.Num->IDA, 0);
    auto* atom = dynamic_cast<TAtomVal*>(own.get());
    if (atom && atom->GetAtom() && atom->GetAtom()->IsEqual(*key)) return id;
  }
  if (mustExist) RaiseError("Объект версии документа не получен.");
  return 0;
}

// The one test of whether a document is checked out. A reference to a deleted check-out object
// counts as none, so a document can be taken again after its check-out was cancelled.
TObjId TKRBDoc::CheckOutObject(std::int32_t document) {
  const TObjId checkOut = ReadObjAttrRefByID(RequireDocument(document), Document.CheckOut->IDA, 0);
  return IsLiveObject(checkOut) ? checkOut : 0;
}

// The existence of a check-out object is the lock itself, so a second one for the same document is
// refused before anything is created. The caller supplies the write block and a user object that
// already exists.
void TKRBDoc::CheckOut(std::int32_t document, TObjId user, plat::TDateTime time) {
  const TObjId doc = RequireDocument(document);
  if (CheckOutObject(document) != 0) RaiseError("Попытка повторного CheckOut");
  if (!QCreateObject(*CheckOutType.Type)) RaiseError("not DoAction_CreateObject");
  QSetRefValue(CheckOutType.Document->IDA, 0, doc);
  QSetRefValue(CheckOutType.User->IDA, 0, user);
  QSetEventValue(CheckOutType.Event->IDA, 0, time);
}

void TKRBDoc::CancelCheckOut(std::int32_t document) {
  const TObjId checkOut = CheckOutObject(document);
  if (checkOut == 0) RaiseError("Попытка возврата незабранного документа.");
  if (!QDeleteObject(checkOut)) RaiseError("не удалось удалить объект");
}

TObjId TKRBDoc::FindUser(std::int32_t user) {
  return FindByKey(User, User.GUID, *TAtomString::CreateStr(KRBDocUserGUID(user)));
}

// Opens blocks of its own: a read to look, a write to create, and a read to fetch the id of the
// stored object. The common case ends after the first read. Callers run it before opening their
// own block, so that the creation is applied separately from their work.
TObjId TKRBDoc::EnsureUser(std::int32_t user) {
  TObjId id = 0;
  {
    TDocRead block(*this);
    id = FindUser(user);
  }
  if (id != 0) return id;
  {
    TDocWrite block(*this);
    if (!QCreateObject(*User.Type)) RaiseError("not DoAction_CreateObject");
    QSetStrValue(User.GUID->IDA, 0, KRBDocUserGUID(user));
    block.Apply();
  }
  TDocRead block(*this);
  id = FindUser(user);
  if (id == 0) RaiseError("Доступ к базе документов: Пользователь не авторизован.");
  return id;
}

std::int32_t TKRBDoc::UserIdOf(TObjId userObject) {
  // A missing or deleted user object gives 0, the same result as a key without a number.
  if (!IsLiveObject(userObject)) return 0;
  return KRBDocUserFromGUID(ReadObjAttrStrByID(userObject, User.GUID->IDA, 0));
}

// --- TKRBlobStoreDoc -----------------------------------------------------------------------------

TKRBlobStoreDoc::TKRBlobStoreDoc() = default;

// The stop has to happen here: once the base destructor runs, this class's FDoc no longer exists.
TKRBlobStoreDoc::~TKRBlobStoreDoc() {
  if (Started) {
    try {
      DoStop();
    } catch (const std::exception& e) {
      BlobStoreDocLog().Write(e.what());
    }
    Started = false;
  }
}

// FDoc is set only between a successful start and the stop, so this check turns a call outside
// that span into an error.
TKRBDoc& TKRBlobStoreDoc::RequireDoc() const {
  if (!FDoc) RaiseError("not Work_Started");
  return *FDoc;
}

void TKRBlobStoreDoc::DoStart() {
  if (Root.empty()) RaiseError("Хранилище блобов: путь к базе данных не задан");
  auto params = std::make_unique<TKRBDocParams>();
  params->WorkPath = Root;
  params->RollbackPath = JoinPath(Root, "RollBack");
  auto doc = std::make_unique<TKRBDoc>(std::move(params));
  doc->Open();
  // Assigned only after Open has succeeded; if it throws, the store keeps no half-opened database.
  FDoc = std::move(doc);
}

void TKRBlobStoreDoc::DoStop() {
  // Taken out of the member first, so the store counts as stopped even when Close throws.
  std::unique_ptr<TKRBDoc> doc = std::move(FDoc);
  if (doc) doc->Close();
}

std::int32_t TKRBlobStoreDoc::NewBlobId(TObject* extra) {
  // Any other extra object, or none, makes the cast give null. The request then becomes 0 and
  // NewDocument picks the number.
  const auto* request = dynamic_cast<const TKRBlobIdRequest*>(extra);
  TKRBDoc& doc = RequireDoc();
  TDocWrite block(doc);
  // The document gets a placeholder name, which SetCaption can replace, and its creation time as
  // the description.
  const std::int32_t number = doc.NewDocument(
      "new", plat::FormatDateTime(plat::LongTimeFormat, plat::Now()), request ? request->Id : 0);
  block.Apply();
  return number;
}

std::int32_t TKRBlobStoreDoc::DoAddBlob(const TKRBlobValue* value, std::int32_t user,
                                        TObject* extra, TDateTime time) {
  TKRBDoc& doc = RequireDoc();
  // Makes sure the user exists before the write block opens. StoreVersion asks again inside the
  // block, but by then the user is found and no second creation takes place.
  if (user != 0) doc.EnsureUser(user);
  TDocWrite block(doc);
  const std::int32_t id = NewBlobId(extra);
  // The document and its first version are written under one outer block, so an error while
  // storing the content ends that block without apply.
  StoreVersion(id, value, user, time);
  block.Apply();
  return id;
}

bool TKRBlobStoreDoc::BlobExists(std::int32_t id) {
  TKRBDoc& doc = RequireDoc();
  TDocRead block(doc);
  return doc.FindDocument(id) != 0;
}

std::int32_t TKRBlobStoreDoc::BlobCount() {
  TKRBDoc& doc = RequireDoc();
  TDocRead block(doc);
  return static_cast<std::int32_t>(doc.ObjectsOf(doc.Document).size());
}

bool TKRBlobStoreDoc::NextBlob(std::int32_t& id) {
  const std::int32_t count = BlobCount();
  if (id < 0 || id + 1 > count) return false;
  ++id;
  return true;
}

std::string TKRBlobStoreDoc::GetCaption(std::int32_t id) {
  TKRBDoc& doc = RequireDoc();
  TDocRead block(doc);
  const TObjId object = doc.FindDocument(id);
  // An unknown blob gives this fixed text and not an error, whereas SetCaption raises one for the
  // same number.
  if (object == 0) return "Нет файла!";
  return ReadObjAttrStrByID(object, doc.Document.Name->IDA, 0);
}

void TKRBlobStoreDoc::SetCaption(std::int32_t id, std::string_view text) {
  TKRBDoc& doc = RequireDoc();
  TDocWrite block(doc);
  QMakeObjectCurrent(doc.RequireDocument(id));
  QSetStrValue(doc.Document.Name->IDA, 0, text);
  block.Apply();
}

TDateTime TKRBlobStoreDoc::CheckOutTime(std::int32_t id) {
  TKRBDoc& doc = RequireDoc();
  TDocRead block(doc);
  const TObjId checkOut = doc.CheckOutObject(id);
  // 0 means that the document is not checked out; an unknown document raises an error in
  // CheckOutObject.
  return checkOut ? ReadObjAttrEventByID(checkOut, doc.CheckOutType.Event->IDA, 0) : 0;
}

std::int32_t TKRBlobStoreDoc::CheckOutUser(std::int32_t id) {
  TKRBDoc& doc = RequireDoc();
  TDocRead block(doc);
  const TObjId checkOut = doc.CheckOutObject(id);
  // A result of 0 has two meanings: there is no check-out, or its user object is missing, deleted
  // or without a readable number.
  if (checkOut == 0) return 0;
  return doc.UserIdOf(ReadObjAttrRefByID(checkOut, doc.CheckOutType.User->IDA, 0));
}

void TKRBlobStoreDoc::SetProperty(std::int32_t, std::string_view, std::string_view) {
  BlobStoreDocLog().Write("TKRBlobStoreDoc.Blob_SetProp: Не реализовано");
}

std::string TKRBlobStoreDoc::GetProperty(std::int32_t, std::string_view) {
  BlobStoreDocLog().Write("TKRBlobStoreDoc.Blob_GetProp: Не реализовано");
  return "";
}

// The index is the position among live versions, counted from 1, and not the version number. With
// versions 1, 2 and 3 and number 2 deleted, index 2 now means version 3, so indexes held by a
// caller shift after each deletion.
void TKRBlobStoreDoc::DeleteVersion(std::int32_t id, std::int32_t index) {
  TKRBDoc& doc = RequireDoc();
  TDocWrite block(doc);
  const std::vector<TObjId> versions = doc.VersionObjects(id);
  if (index < 1 || index > static_cast<std::int32_t>(versions.size()))
    RaiseError("Объект версии документа не получен.");
  if (!QDeleteObject(versions[static_cast<std::size_t>(index - 1)]))
    RaiseError("не удалось удалить объект");
  block.Apply();
}

std::unique_ptr<TKRBlobVersion> TKRBlobStoreDoc::VersionByIndex(std::int32_t id,
                                                                std::int32_t index) {
  TKRBDoc& doc = RequireDoc();
  std::int32_t number = 0;
  {
    TDocRead block(doc);
    const std::vector<TObjId> versions = doc.VersionObjects(id);
    if (index < 1 || index > static_cast<std::int32_t>(versions.size())) return nullptr;
    // The position is turned into the version's lasting number while the read block is open. The
    // returned object is built from that number after the block has ended and needs no object id.
    number = NumberValue(ReadObjAttrFloatByID(versions[static_cast<std::size_t>(index - 1)],
                                              doc.Version.Num->IDA, 0));
  }
  return MakeVersion(id, number);
}

std::int32_t TKRBlobStoreDoc::VersionCount(std::int32_t id) {
  TKRBDoc& doc = RequireDoc();
  TDocRead block(doc);
  return static_cast<std::int32_t>(doc.VersionObjects(id).size());
}

// Creates the version and fills in its parts one by one. Each setter finds the version again by
// its number and opens a block inside this one, so the order after NewVersion is free, but
// NewVersion must come first. User 0 leaves the version without a user.
std::int32_t TKRBlobStoreDoc::StoreVersion(std::int32_t id, const TKRBlobValue* value,
                                           std::int32_t user, TDateTime time) {
  TKRBDoc& doc = RequireDoc();
  if (user != 0) doc.EnsureUser(user);
  TDocWrite block(doc);
  const std::int32_t number = doc.NewVersion(id);
  SetVersionValue(id, number, value);
  SetVersionTime(id, number, time);
  if (user != 0) SetVersionUser(id, number, user);
  block.Apply();
  return number;
}

std::int32_t TKRBlobStoreDoc::LastVersionNumber(std::int32_t id) {
  TKRBDoc& doc = RequireDoc();
  TDocRead block(doc);
  // Reads the last live version in the list and not the document's counter. If version 3 of 1, 2,
  // 3 has been deleted, the result is 2, although the next new version will be 4.
  const std::vector<TObjId> versions = doc.VersionObjects(id);
  if (versions.empty()) return 0;
  return NumberValue(ReadObjAttrFloatByID(versions.back(), doc.Version.Num->IDA, 0));
}

std::unique_ptr<TKRBlobVersion> TKRBlobStoreDoc::NewVersion(std::int32_t id) {
  TKRBDoc& doc = RequireDoc();
  TDocWrite block(doc);
  const std::int32_t number = doc.NewVersion(id);
  // Applied before the version object is handed out, so the caller receives a number that is
  // already stored. Content, time and user are still unset at this point.
  block.Apply();
  return MakeVersion(id, number);
}

void TKRBlobStoreDoc::DoCheckOut(std::int32_t id, std::int32_t user, TDateTime time) {
  TKRBDoc& doc = RequireDoc();
  // The user object is made ready first, in blocks of its own; it stays in the database even if
  // the check-out below is refused.
  const TObjId userObject = doc.EnsureUser(user);
  TDocWrite block(doc);
  doc.CheckOut(id, userObject, time);
  block.Apply();
}

void TKRBlobStoreDoc::DoCheckIn(std::int32_t id, std::int32_t user, TDateTime time,
                                const TKRBlobValue* value) {
  TKRBDoc& doc = RequireDoc();
  if (user != 0) doc.EnsureUser(user);
  TDocWrite block(doc);
  // Raises an error when the document is not checked out, so nothing is stored in that case.
  // Releasing and storing share one block: if AddState fails, the block ends without apply and the
  // release is not applied either.
  doc.CancelCheckOut(id);
  AddState(id, value, user, time);
  block.Apply();
}

void TKRBlobStoreDoc::DoCancelCheckOut(std::int32_t id) {
  TKRBDoc& doc = RequireDoc();
  TDocWrite block(doc);
  doc.CancelCheckOut(id);
  block.Apply();
}

TDateTime TKRBlobStoreDoc::VersionTime(std::int32_t id, std::int32_t number) {
  TKRBDoc& doc = RequireDoc();
  TDocRead block(doc);
  // The version must exist, since mustExist is true; an unknown number raises an error before the
  // attribute is read.
  return ReadObjAttrEventByID(doc.FindVersion(id, number, true), doc.Version.Event->IDA, 0);
}

std::int32_t TKRBlobStoreDoc::VersionUser(std::int32_t id, std::int32_t number) {
  TKRBDoc& doc = RequireDoc();
  TDocRead block(doc);
  const TObjId version = doc.FindVersion(id, number, true);
  return doc.UserIdOf(ReadObjAttrRefByID(version, doc.Version.User->IDA, 0));
}

void TKRBlobStoreDoc::SetVersionTime(std::int32_t id, std::int32_t number, TDateTime time) {
  TKRBDoc& doc = RequireDoc();
  TDocWrite block(doc);
  QMakeObjectCurrent(doc.FindVersion(id, number, true));
  QSetEventValue(doc.Version.Event->IDA, 0, time);
  block.Apply();
}

void TKRBlobStoreDoc::SetVersionUser(std::int32_t id, std::int32_t number, std::int32_t user) {
  TKRBDoc& doc = RequireDoc();
  // User 0 skips the lookup and writes reference 0 below, which removes the user from the version.
  // For any other number the object is created if needed, before the write block opens.
  const TObjId userObject = user != 0 ? doc.EnsureUser(user) : 0;
  TDocWrite block(doc);
  QMakeObjectCurrent(doc.FindVersion(id, number, true));
  QSetRefValue(doc.Version.User->IDA, 0, userObject);
  block.Apply();
}

std::unique_ptr<TKRBlobValue> TKRBlobStoreDoc::VersionValue(std::int32_t id, std::int32_t number) {
  TKRBDoc& doc = RequireDoc();
  TDocRead block(doc);
  std::unique_ptr<TCustomVal> file =
      ReadObjAttrByID(doc.FindVersion(id, number, true), doc.Version.File->IDA, 0);
  auto value = std::make_unique<TKRBlobValue>();
  auto* atom = dynamic_cast<TAtomVal*>(file.get());
  // A version whose content was never set has no atom, and LoadFromAtom is given null. The caller
  // still receives a value object, not a null pointer.
  value->LoadFromAtom(atom ? atom->GetAtom() : nullptr);
  return value;
}

void TKRBlobStoreDoc::SetVersionValue(std::int32_t id, std::int32_t number,
                                      const TKRBlobValue* value) {
  TKRBDoc& doc = RequireDoc();
  TKRBlobValue empty;
  // A null value is stored as the atom of an empty blob. The conversion runs before the write
  // block opens, so its failure leaves no block to undo.
  std::unique_ptr<TAtomExternal> atom = (value ? value : &empty)->ToAtom();
  if (!atom) return;  // the deflate failed (logged): no value is stored
  TDocWrite block(doc);
  QMakeObjectCurrent(doc.FindVersion(id, number, true));
  QSetAtomValue(doc.Version.File->IDA, 0, *atom);
  block.Apply();
}

// Opens no read block itself; the callers in this class hold one around the whole loop.
std::int32_t TKRBlobStoreDoc::DocumentNumber(TObjId document) {
  return NumberValue(ReadObjAttrFloatByID(document, RequireDoc().Document.Num->IDA, 0));
}

// Goes from each check-out object back to its document and gives the document numbers in the order
// of the input. A check-out without a document is skipped. The caller must hold the read block.
TBlobIdList TKRBlobStoreDoc::CheckedOutDocuments(const std::vector<TObjId>& checkOuts) {
  TKRBDoc& doc = RequireDoc();
  TBlobIdList ids;
  for (TObjId checkOut : checkOuts) {
    const TObjId document = ReadObjAttrRefByID(checkOut, doc.CheckOutType.Document->IDA, 0);
    if (document != 0) ids.push_back(DocumentNumber(document));
  }
  return ids;
}

TBlobIdList TKRBlobStoreDoc::BlobsCheckedOutBy(std::int32_t user) {
  TKRBDoc& doc = RequireDoc();
  // EnsureUser stands before the read block because it may have to write: asking about an unknown
  // user creates that user and then gives an empty list.
  const TObjId userObject = doc.EnsureUser(user);
  TDocRead block(doc);
  return CheckedOutDocuments(doc.ObjectsListed(userObject, doc.User.CheckOuts));
}

TBlobIdList TKRBlobStoreDoc::CheckedOutBlobs() {
  TKRBDoc& doc = RequireDoc();
  TDocRead block(doc);
  return CheckedOutDocuments(doc.ObjectsOf(doc.CheckOutType));
}

TBlobIdList TKRBlobStoreDoc::AllBlobs() {
  TKRBDoc& doc = RequireDoc();
  TDocRead block(doc);
  TBlobIdList ids;
  for (TObjId document : doc.ObjectsOf(doc.Document)) ids.push_back(DocumentNumber(document));
  return ids;
}

// Copies only the latest version of each blob, under the same number and caption. The version gets
// the time of the import and no user, so the source's history and authors are not carried over.
void TKRBlobStoreDoc::ImportFrom(TKRBlobStoreCustom* source) {
  if (!source || source->BlobCount() == 0) {
    BlobStoreDocLog().Write("Нечего импортировать");
    return;
  }
  TKRBDoc& doc = RequireDoc();
  std::int32_t id = 0;
  while (source->NextBlob(id)) {
    // Numbers already present are left untouched, so running the import again adds only what is
    // missing.
    if (BlobExists(id)) continue;
    std::unique_ptr<TKRBlobVersion> last = source->LastVersion(id);
    if (!last) continue;
    std::unique_ptr<TKRBlobValue> content = last->GetValue();
    if (!content) continue;
    const std::string caption = source->GetCaption(id);
    // Each blob has its own block, opened after its content and caption have been read from the
    // source. An error stops the import, but the blobs applied before it remain.
    TDocWrite block(doc);
    // Carries the source's number through AddBlob to NewBlobId; without it the document would get
    // the next free number, and SetCaption below would look for the wrong one.
    TKRBlobIdRequest request(id);
    AddBlob(content.get(), 0, &request, plat::Now());
    SetCaption(id, caption);
    block.Apply();
  }
}

}  // namespace kr
