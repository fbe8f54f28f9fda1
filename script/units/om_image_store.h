// The image store of the object model's type icons: a read-only store whose items are the types of
// the current declaration, each under its name, and whose images are their icons, so that an image
// address made of the store's prefix, ">" and a type's name shows that type's icon. Every change
// of the store is refused.
//
// The store keeps a sorted map from type name to type number, built on the first read and built
// again on the first read after the declaration's change stamp has moved: a new type, or a type
// that got another name, shows without any notification. Numbers rather than type objects are
// kept, so a map or an enumeration never points into a declaration that was replaced.
//
// No locks: the map is built and read by the thread that asks for an image (the main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "script/core/image_store_base.h"

namespace kr {

class TDeclaration;

// The refusal of every change.
inline constexpr const char* kOMImageStoreReadOnly = "Изменения запрещены для этого хранилища";

class TOMImageStore : public TImageCustomStore {
 public:
  // Where the store finds the declaration it presents; nil when there is none.
  using TDeclarationSource = std::function<TDeclaration*()>;

  // Without a source the store presents the running data service's current declaration.
  TOMImageStore(std::string caption, std::string prefix, TDeclarationSource source = {});

  // A copy of the icon of the type with exactly that name; nil when no type has the name or the
  // type has no icon. The caller owns the copy.
  TCellHolder ReadImage(std::string_view name) override;
  void WriteImage(PConstCell cell, std::string_view name) override;
  void DeleteImage(std::string_view name) override;
  void CreateFolder(std::string_view path) override;
  void DeleteFolder(std::string_view path) override;
  // Every type is listed, whatever folder is asked for; the store shows no folders.
  void FindFirst(std::string_view folder, TImageItemEnumRec& rec) override;
  // The next type after the cursor (the number of the last type reached); at the end the
  // record's name is left as it was.
  bool FindNext(TImageItemEnumRec& rec) override;
  void FindClose(TImageItemEnumRec& rec) override;

 private:
  TDeclaration* Declaration() const;
  // The declaration, with the map built for its current stamp; nil (and an empty map) without one.
  TDeclaration* KeepMapCurrent();
  [[noreturn]] static void Refuse();

  TDeclarationSource FSource;
  std::map<std::string, std::int32_t, std::less<>> FMap;
  bool FMapBuilt = false;
  std::uint32_t FStamp = 0;
};

// The index and prefix under which the image manager keeps the store.
inline constexpr std::int32_t kOMImageStoreIndex = 4;
inline constexpr const char* kOMImageStorePrefix = "om";

// The program's store: caption "Классы объектной модели", prefix "om", over the current
// declaration.
std::unique_ptr<TOMImageStore> CreateOMImageStore();

}  // namespace kr
