// Scheme files (".krs"): the whole element tree of a scheme written through an index keeper
// (foundation/registry/container_index_keeper.h), whose cell tree is saved as a packed cell-tree
// file through the keeper's "tmp" and "new" replacement. Integers are 32-bit little-endian; every
// data field is a raw cell.
//
// The record of one element, at its node E (data field k: item k of E; list k, entry i: child
// record i of item k):
//   data field 1   the id: 39 bytes, a length byte (at most 38) and 38 character places
//   data field 2   the name's characters, no length, no terminator; absent when empty
//   data field 4   the entity kind, 1 byte (scheme_model.h)
//   list 1, entry 1  the entity's node, whose data fields are the kind's:
//                    3 class: 1 IDT
//                    4 attribute: 1 IDT, 2 IDA, 3 element number
//                    6 scheme link: 1 the file name's characters (absent when empty)
//                    7, 8 relation ends: 1 partner id (39 bytes as above), 2 IDT, 3 IDA,
//                      4 element number
//                    1, 2, 9: none
//   data field 5   the visual state: the packed cell tree without its 4-byte cell header; an
//                  empty cell when there is none
//   data field 7   the parent's id: its length byte, then its characters; a 0 alone at the root
//   list 2, entry i  the record of the i-th child
// The root, of kind 1, is the tree's root node. Fields 3 and 6 are not used.
//
// Files are input: an id or partner id whose length byte exceeds 38 or whose field holds fewer
// characters than it says, an unknown kind and nesting past kMaxSchemeDepth are refused with a
// clear error. ReadScheme reads into a new root, so a damaged file never replaces a shown scheme
// half read; a file whose root is not a scheme (a map file of the same extension) is refused.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "charts/schemes/scheme_model.h"
#include "foundation/registry/container_index_keeper.h"

namespace kr {

// The deepest element a scheme file may hold (the root is at depth 1).
inline constexpr int kMaxSchemeDepth = 256;

// Where scheme files live; opens, makes and saves their keepers.
class TKrschemeStore : public TObject {
 public:
  virtual std::string GetFolder() const { return FFolder; }
  void SetFolder(std::string folder) { FFolder = std::move(folder); }

  bool Exists(std::string_view name) { return DoExists(name); }
  // The keepers belong to the caller.
  std::unique_ptr<TContainerIndexKeeper> NewKeeper() { return DoNewKeeper(); }
  std::unique_ptr<TContainerIndexKeeper> OpenKeeper(std::string_view name) {
    return DoOpenKeeper(name);
  }
  void SaveKeeper(std::string_view name, TContainerIndexKeeper& keeper) {
    DoSaveKeeper(name, keeper);
  }

 protected:
  virtual bool DoExists(std::string_view name) = 0;
  virtual std::unique_ptr<TContainerIndexKeeper> DoNewKeeper() = 0;
  virtual std::unique_ptr<TContainerIndexKeeper> DoOpenKeeper(std::string_view name) = 0;
  virtual void DoSaveKeeper(std::string_view name, TContainerIndexKeeper& keeper) = 0;

  std::string FFolder;
};

// Schemes as files: a relative name lies in GetFolder, an absolute one is used unchanged.
class TKrschemeStdStore : public TKrschemeStore {
 public:
  // The folder that was set; when none, "KRSсhema" (the fourth letter Cyrillic) under the base
  // folder.
  std::string GetFolder() const override;
  std::string FullPath(std::string_view name) const;

 protected:
  bool DoExists(std::string_view name) override;
  std::unique_ptr<TContainerIndexKeeper> DoNewKeeper() override;
  // A missing file gives an empty keeper.
  std::unique_ptr<TContainerIndexKeeper> DoOpenKeeper(std::string_view name) override;
  void DoSaveKeeper(std::string_view name, TContainerIndexKeeper& keeper) override;
};

// The scheme of that name read whole into a new root. Refuses a missing file ("Нет такой схемы: "
// and the name), a file whose root is no scheme, and a damaged one, naming the file.
std::unique_ptr<TKRSchemeElementCustom> ReadScheme(TKrschemeStore& store, std::string_view name);

}  // namespace kr
