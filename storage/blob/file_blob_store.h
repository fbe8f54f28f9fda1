// The file blob store: blobs kept as plain folders and files under Root.
//
//   blobs/G25/G5/N/              the folder of blob N
//   blobs/G25/G5/N/Caption.ini   caption, check-out state, properties, versions' times and users
//   blobs/G25/G5/N/V             version V's content, bytes as stored
//   checkedout.txt               the check-out list, and its twin copy "checkedout.txt2"
//
// G25 = ((N - 1) div 25) * 25 + 1 and G5 = ((N - 1) div 5) * 5 + 1; G25, G5 and N are decimal,
// zero-padded to 10 digits: blob 7 lies in blobs/0000000001/0000000006/0000000007. V is the
// version number zero-padded to at least 3 digits ("001"); a file of the blob folder is a
// version when its name is 3 to 6 digits ("0012" is version 12, "12" is none). A version file is
// written under a temporary name and renamed, so a crash never leaves half a version under its
// final name.
//
// "Caption.ini": section "main" with "name" (the caption, "не задано" when missing),
// "checkout_user" (0 = free), "checkout_time" and any property key; section "Verion" + V
// ("Verion001") with "time" and "user" of version V.
//
// Check-out list: one line per checked-out blob, the user, "->" and the blob id, each padded with
// zeros to 11 characters: 00000000005->00000000012 for user 5 and blob 12. When the list and its
// twin are not both there with equal contents, or a line is damaged, the next start rebuilds the
// list from the blob folders.
//
// Blob and version numbers outside 1..2147483647 and 1..999999 are refused, so that no number
// makes a path outside the blob folders; folders whose names are not 10 digits are ignored. Every
// path is resolved below Root without following a link out of it: a planted link that leads out
// (or to nothing) is refused. Property keys are compared with the reserved keys as the ini file
// stores them, without surrounding blanks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/files/folders.h"
#include "platform/string_list.h"
#include "storage/blob/blob_store.h"

namespace kr {

class TKRFileBlobStore;

// The list of checked-out blobs, kept in "checkedout.txt" and its twin.
class TKRFileBlobCheckOutList : public TObject {
 public:
  TKRFileBlobCheckOutList(TKRFileBlobStore* store, std::string path);
  ~TKRFileBlobCheckOutList() override;

  std::string Path;
  plat::TStringList Lines;
  TKRFileBlobStore* Store;

  // Reads the list; rebuilds it from the blob folders (and saves it) when the file and its twin
  // are not both there with equal contents or a line is damaged.
  void Load();
  // Writes the file and then its twin; nothing when neither exists and the list is empty.
  void Save();
  // Appends a line and saves.
  void Add(std::int32_t id, std::int32_t user);
  // Removes a line (1-based) and saves.
  void Remove(int index);
  int Count() const { return Lines.Count(); }
  // 1-based.
  std::int32_t IdAt(int index) const;
  std::int32_t UserAt(int index) const;

  // The line for a blob and a user.
  static std::string FormatLine(std::int32_t id, std::int32_t user);
  // Reads a line; false when it is damaged.
  static bool ParseLine(std::string_view line, std::int32_t& id, std::int32_t& user);

 private:
  void Rebuild();
};

class TKRFileBlobStore : public TKRBlobStoreCustom {
 public:
  TKRFileBlobStore();
  ~TKRFileBlobStore() override;

  std::unique_ptr<TDirectory> RootDir;
  std::unique_ptr<TDirectory> BlobsDir;
  std::int32_t LastNumber = 0;
  std::unique_ptr<TKRFileBlobCheckOutList> CheckOuts;

  // The folder of blob N (the number refused when outside 1..2147483647).
  std::string BlobFolder(std::int32_t id) const;
  // The path of version V's file ("001").
  std::string VersionFilePath(std::int32_t id, std::int32_t number) const;
  // The greatest blob number found in the folders (see the layout above); 0 for none.
  std::int32_t LastBlobNumber();

  void DoStart() override;
  void DoStop() override;
  std::int32_t NewBlobId(TObject* extra) override;
  bool BlobExists(std::int32_t id) override;
  std::int32_t BlobCount() override;
  bool NextBlob(std::int32_t& id) override;
  std::string GetCaption(std::int32_t id) override;
  void SetCaption(std::int32_t id, std::string_view text) override;
  TDateTime CheckOutTime(std::int32_t id) override;
  std::int32_t CheckOutUser(std::int32_t id) override;
  // The keys "name", "checkout_user" and "checkout_time" are refused: they are the blob's own.
  void SetProperty(std::int32_t id, std::string_view key, std::string_view value) override;
  std::string GetProperty(std::int32_t id, std::string_view key) override;
  void DeleteVersion(std::int32_t id, std::int32_t number) override;
  std::unique_ptr<TKRBlobVersion> VersionByIndex(std::int32_t id, std::int32_t index) override;
  std::int32_t VersionCount(std::int32_t id) override;
  std::int32_t LastVersionNumber(std::int32_t id) override;
  std::unique_ptr<TKRBlobVersion> NewVersion(std::int32_t id) override;
  void DoCheckOut(std::int32_t id, std::int32_t user, TDateTime time) override;
  void DoCheckIn(std::int32_t id, std::int32_t user, TDateTime time,
                 const TKRBlobValue* value) override;
  void DoCancelCheckOut(std::int32_t id) override;
  TDateTime VersionTime(std::int32_t id, std::int32_t number) override;
  std::int32_t VersionUser(std::int32_t id, std::int32_t number) override;
  void SetVersionTime(std::int32_t id, std::int32_t number, TDateTime time) override;
  void SetVersionUser(std::int32_t id, std::int32_t number, std::int32_t user) override;
  std::unique_ptr<TKRBlobValue> VersionValue(std::int32_t id, std::int32_t number) override;
  void SetVersionValue(std::int32_t id, std::int32_t number, const TKRBlobValue* value) override;
  TBlobIdList BlobsCheckedOutBy(std::int32_t user) override;
  TBlobIdList CheckedOutBlobs() override;
  TBlobIdList AllBlobs() override;

 private:
  std::string CaptionPath(std::int32_t id) const;
  // The blob's folder must exist for a change of its ini file.
  void RequireBlob(std::int32_t id);
  // The version numbers of the blob, ascending.
  std::vector<std::int32_t> VersionNumbers(std::int32_t id) const;
  // The existing file of version V: the canonical name, else another name of that number.
  std::string FindVersionFile(std::int32_t id, std::int32_t number) const;
  TKRFileBlobCheckOutList& CheckOutList();
};

}  // namespace kr
