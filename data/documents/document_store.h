// The document store: versioned blobs (documents) with check-out, labels, folders and users, kept
// as objects of an object-model database of their own. TKRBDoc is that database: a second object
// service, data engine and transaction engine on the store's folder, with a fixed schema that it
// finds by GUID in its metadata or makes there. TKRBlobStoreDoc is the blob store over it.
//
// Schema (every type derives from the standard class; every type and attribute is found by its
// GUID and made only when missing; relations are single-valued on their own side, the other end a
// list of the referring objects):
//   Document   Num (key), Name, Descr, LastVerNum, User -> user, CheckOut <-> CheckOut (chain);
//              lists: Versions, DocFolders, DocLabels
//   Version    Num (key, within its document), File (deflated content), Event, Document, User
//   CheckOut   Event, User -> user; its Document is the other end of Document.CheckOut
//   Label      Name, Count; list DocLabels
//   Folder     Name, Parent -> Folder; lists Children, DocFolders
//   DocLabel   Document, Label
//   DocFolder  Document, Folder
//   user       the type with the GUID of DocFolder (stored databases rely on that): GUID (key),
//              holding "KRUserID-" and the decimal user id; lists Documents, CheckOuts, Versions
//   superclass LastDocNum, the highest document number given so far
// A document's number is its blob id; version numbers count from 1 per document and are never
// given twice (LastVerNum only grows).
//
// Lookups read the lists of the schema, which the data engine keeps through the relations'
// sockets: the superobject's list of every object of a type (in the order they were made), the
// other ends of the relations (the objects referring to one, in the order they came), and the
// document's check-out end. A lookup by key walks the type's list and compares the key attribute.
//
// Reads run in read blocks, changes in write blocks of the database's own transaction engine; a
// change that raises ends its block without apply and the error passes on. The store is used from
// one thread (the main thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/values/value_tree.h"
#include "foundation/jobs/sys_log.h"
#include "storage/blob/blob_store.h"

namespace kr {

class TAttr;
class TDeclaration;
class TMetaConstructor;
class TTransactionEngine;
class TType;

// The store's log channel, "KRBlobStoreDoc".
const TSysLog& BlobStoreDocLog();

// The identity of a document database's metadata.
inline constexpr std::string_view kKRBDocMetaGUID = "{1D51A2C3-EC28-4450-A6CA-CBD71463097E}";
// A user object's "GUID" is this prefix and the decimal user id.
inline constexpr std::string_view kKRBDocUserPrefix = "KRUserID-";
// "KRUserID-" and the id; the id of such a text (0 when it is none).
std::string KRBDocUserGUID(std::int32_t user);
std::int32_t KRBDocUserFromGUID(std::string_view guid);

class TKRBDocParams : public TObject {
 public:
  std::string WorkPath;
  std::string RollbackPath;
};

// One schema type as found in the declaration: the type and its attributes, and the lists that
// are the other ends of relations (nil until the schema pass has run).
class TKRBDocType : public TObject {
 public:
  TType* Type = nullptr;
  // The superobject's list of every object of the type.
  TAttr* ClassList = nullptr;
};

class TKRBDocType_Document : public TKRBDocType {
 public:
  TAttr *Num = nullptr, *Name = nullptr, *Descr = nullptr, *LastVerNum = nullptr, *User = nullptr,
        *CheckOut = nullptr;
  TAttr *Versions = nullptr, *DocFolders = nullptr, *DocLabels = nullptr;
};
class TKRBDocType_Version : public TKRBDocType {
 public:
  TAttr *Num = nullptr, *File = nullptr, *Event = nullptr, *Document = nullptr, *User = nullptr;
};
class TKRBDocType_CheckOut : public TKRBDocType {
 public:
  TAttr *Event = nullptr, *User = nullptr, *Document = nullptr;
};
class TKRBDocType_Label : public TKRBDocType {
 public:
  TAttr *Name = nullptr, *Count = nullptr, *DocLabels = nullptr;
};
class TKRBDocType_Folder : public TKRBDocType {
 public:
  TAttr *Name = nullptr, *Parent = nullptr, *Children = nullptr, *DocFolders = nullptr;
};
class TKRBDocType_DocLabel : public TKRBDocType {
 public:
  TAttr *Document = nullptr, *Label = nullptr;
};
class TKRBDocType_DocFolder : public TKRBDocType {
 public:
  TAttr *Document = nullptr, *Folder = nullptr;
};
class TKRBDocType_User : public TKRBDocType {
 public:
  TAttr *GUID = nullptr, *Documents = nullptr, *CheckOuts = nullptr, *Versions = nullptr;
};
class TKRBDocType_SuperCls : public TKRBDocType {
 public:
  TAttr* LastDocNum = nullptr;
};

class TKRBDoc : public TObject {
 public:
  // Takes the parameters over.
  explicit TKRBDoc(std::unique_ptr<TKRBDocParams> params);
  // Closes the database.
  ~TKRBDoc() override;
  TKRBDoc(const TKRBDoc&) = delete;
  TKRBDoc& operator=(const TKRBDoc&) = delete;

  // Opens the object service on the work folder (re-executing stored transactions), reads the
  // stored metadata, finds or makes the schema in it and installs the metadata anew when it
  // changed. Nothing when already open.
  void Open();
  // Shuts the object service down (after the write manager) and frees the engine.
  void Close();
  bool IsOpen() const { return FEngine != nullptr; }
  TTransactionEngine& Engine() const;

  void BeginRead();
  void EndRead();
  void BeginWrite();
  void EndWrite(bool apply);

  // Finds the schema in the declaration and makes what is missing there (in one alteration
  // session of a temporary constructor, opened only when something is missing), sets the key
  // attributes and binds the descriptors. Answers whether the declaration was changed.
  bool EnsureSchema(TDeclaration& declaration);

  // --- documents (a read or write block must be open) ---
  // A number of 0 takes LastDocNum + 1; LastDocNum follows the highest number. A number that
  // exists already is refused. Needs a write block; answers the number.
  std::int32_t NewDocument(std::string_view name, std::string_view description,
                           std::int32_t number);
  // The document's object id; 0 when there is none.
  TObjId FindDocument(std::int32_t number);
  // The same; "Объект не найден." when there is none.
  TObjId RequireDocument(std::int32_t number);
  // The document's next version number (LastVerNum + 1, stored back) and a Version object
  // with it. Needs a write block; answers the number.
  std::int32_t NewVersion(std::int32_t document);
  // The version's object id; 0 (or "Объект версии документа не получен." when it must exist).
  TObjId FindVersion(std::int32_t document, std::int32_t number, bool mustExist);
  // The document's live versions in list order.
  std::vector<TObjId> VersionObjects(std::int32_t document);
  // The document's check-out object; 0 when it is not checked out.
  TObjId CheckOutObject(std::int32_t document);
  // "Попытка повторного CheckOut" when the document is checked out already.
  void CheckOut(std::int32_t document, TObjId user, plat::TDateTime time);
  // "Попытка возврата незабранного документа." when it is not checked out.
  void CancelCheckOut(std::int32_t document);
  // The user object of the user id; 0 when there is none.
  TObjId FindUser(std::int32_t user);
  // The user object, made in a write block of its own when missing; "Доступ к базе документов:
  // Пользователь не авторизован." when it cannot be had.
  TObjId EnsureUser(std::int32_t user);
  // The user id of a user object ("GUID" read back); 0 for none.
  std::int32_t UserIdOf(TObjId userObject);

  // The live objects of the type, in the order they were made (the superobject's class list).
  std::vector<TObjId> ObjectsOf(const TKRBDocType& type);
  // The live objects a reference list of the owner holds, in list order (none for a nil list).
  std::vector<TObjId> ObjectsListed(TObjId owner, const TAttr* list);

  std::unique_ptr<TKRBDocParams> Params;
  TKRBDocType_Document Document;
  TKRBDocType_Version Version;
  TKRBDocType_CheckOut CheckOutType;
  TKRBDocType_Label Label;
  TKRBDocType_Folder Folder;
  TKRBDocType_DocLabel DocLabel;
  TKRBDocType_DocFolder DocFolder;
  TKRBDocType_User User;
  TKRBDocType_SuperCls SuperCls;

 private:
  void ClearDescriptors();
  TObjId FindByKey(const TKRBDocType& type, const TAttr* key, const TAtomValue& value);

  std::unique_ptr<TTransactionEngine> FEngine;
};

class TKRBlobStoreDoc : public TKRBlobStoreCustom {
 public:
  TKRBlobStoreDoc();
  ~TKRBlobStoreDoc() override;

  // The database; nil while the store is not started.
  TKRBDoc* Doc() const { return FDoc.get(); }

  // "Хранилище блобов: путь к базе данных не задан" for an empty Root; the database on Root with
  // the rollback folder "RollBack" under it, opened.
  void DoStart() override;
  void DoStop() override;
  // Makes a document record: "new", described by the current time; a requested id of 0 takes
  // the next number. The id travels in `extra` as a TKRBlobIdRequest; nil asks for the next.
  std::int32_t NewBlobId(TObject* extra) override;
  // The record and its first version in one write block.
  std::int32_t DoAddBlob(const TKRBlobValue* value, std::int32_t user, TObject* extra,
                         TDateTime time) override;
  bool BlobExists(std::int32_t id) override;
  std::int32_t BlobCount() override;
  // Steps through 1..BlobCount, whatever numbers the documents hold.
  bool NextBlob(std::int32_t& id) override;
  // "Нет файла!" for an unknown id.
  std::string GetCaption(std::int32_t id) override;
  void SetCaption(std::int32_t id, std::string_view text) override;
  TDateTime CheckOutTime(std::int32_t id) override;
  std::int32_t CheckOutUser(std::int32_t id) override;
  // Not kept by this store: a log line; the read gives an empty text.
  void SetProperty(std::int32_t id, std::string_view key, std::string_view value) override;
  std::string GetProperty(std::int32_t id, std::string_view key) override;
  // Deletes the version at the 1-based position of the document's version list.
  void DeleteVersion(std::int32_t id, std::int32_t index) override;
  std::unique_ptr<TKRBlobVersion> VersionByIndex(std::int32_t id, std::int32_t index) override;
  std::int32_t VersionCount(std::int32_t id) override;
  // A new version with its content, time and user (0: none) in one write block.
  std::int32_t StoreVersion(std::int32_t id, const TKRBlobValue* value, std::int32_t user,
                            TDateTime time) override;
  std::int32_t LastVersionNumber(std::int32_t id) override;
  std::unique_ptr<TKRBlobVersion> NewVersion(std::int32_t id) override;
  void DoCheckOut(std::int32_t id, std::int32_t user, TDateTime time) override;
  // The check-out cancelled and the content stored as a new state, in one write block.
  void DoCheckIn(std::int32_t id, std::int32_t user, TDateTime time,
                 const TKRBlobValue* value) override;
  void DoCancelCheckOut(std::int32_t id) override;
  TDateTime VersionTime(std::int32_t id, std::int32_t number) override;
  std::int32_t VersionUser(std::int32_t id, std::int32_t number) override;
  void SetVersionTime(std::int32_t id, std::int32_t number, TDateTime time) override;
  // User 0 clears the version's user.
  void SetVersionUser(std::int32_t id, std::int32_t number, std::int32_t user) override;
  std::unique_ptr<TKRBlobValue> VersionValue(std::int32_t id, std::int32_t number) override;
  // Deflated into an external atom; a deflate failure stores no value.
  void SetVersionValue(std::int32_t id, std::int32_t number, const TKRBlobValue* value) override;
  // The user is made when missing.
  TBlobIdList BlobsCheckedOutBy(std::int32_t user) override;
  TBlobIdList CheckedOutBlobs() override;
  TBlobIdList AllBlobs() override;
  // Every blob of the source that this store lacks, with the same id and caption, its last
  // version's content as the first version (time now, no user); blobs without content are
  // passed over. "Нечего импортировать" when the source is empty.
  void ImportFrom(TKRBlobStoreCustom* source) override;

 private:
  TKRBDoc& RequireDoc() const;
  std::int32_t DocumentNumber(TObjId document);
  // The numbers of the documents of the check-out objects, in their order.
  TBlobIdList CheckedOutDocuments(const std::vector<TObjId>& checkOuts);

  std::unique_ptr<TKRBDoc> FDoc;
};

// The blob id asked of NewBlobId (0: the next).
class TKRBlobIdRequest : public TObject {
 public:
  explicit TKRBlobIdRequest(std::int32_t id) : Id(id) {}
  std::int32_t Id;
};

}  // namespace kr
