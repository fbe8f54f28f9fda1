// The image stores of the engine: the registry-file store ("sys" under "SystemImages", "col"
// under "ImageCollection": folders are keys, pictures are cell values) and the read-only store of
// the program's embedded pictures ("res", type "KRIMAGE"), and their registration.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "script/core/image_store_base.h"

namespace kr {

// Store names and registry paths take "\" between parts: the two joined with exactly one "\"
// between them (one trailing and one leading "\" dropped; either side may be empty).
std::string JoinKeyPath(std::string_view root, std::string_view name);

// A store in the registry file. Made with a built-in type, it also holds the program's embedded
// pictures of that type (the "sys" store's built-in system pictures), so that a fresh registry
// has the system icons: a picture in the registry takes the place of the built-in one of the same
// name, the registry's items are listed first and then the built-in ones (in lower case) that
// the registry does not have. A built-in name is found in any letter case; the registry's names
// are exact. Built-in pictures are not changed or deleted through the store.
class TImageRegStore : public TImageCustomStore {
 public:
  TImageRegStore(std::string name, std::string rootKey, std::string prefix,
                 std::string builtInType = {});
  // Raises "Не удалось прочесть изображение из реестра" when the store has no such picture.
  TCellHolder ReadImage(std::string_view name) override;
  TCellHolder FindImage(std::string_view name) override;
  void WriteImage(PConstCell cell, std::string_view name) override;
  // Both deletes first run the image manager's open check (a picture or folder that is shown is
  // not deleted); the store's root itself is never deleted.
  void DeleteImage(std::string_view name) override;
  void CreateFolder(std::string_view name) override;
  void DeleteFolder(std::string_view name) override;
  bool FindNext(TImageItemEnumRec& rec) override;
  void FindClose(TImageItemEnumRec& rec) override;
  const std::string& Root() const { return FRoot; }

 private:
  std::string FRoot;
  std::string FBuiltInType;
};

// Read-only: every change raises "Недопустимая операция".
class TImageResStore : public TImageCustomStore {
 public:
  TImageResStore(std::string name, std::string resourceType, std::string prefix);
  TCellHolder ReadImage(std::string_view name) override;
  TCellHolder FindImage(std::string_view name) override;
  void WriteImage(PConstCell cell, std::string_view name) override;
  void DeleteImage(std::string_view name) override;
  void CreateFolder(std::string_view name) override;
  void DeleteFolder(std::string_view name) override;
  bool FindNext(TImageItemEnumRec& rec) override;
  void FindClose(TImageItemEnumRec& rec) override;

 private:
  std::string FType;
};

// The program's embedded resources of a type: (name, bytes) pairs; the "KRIMAGE" pictures of
// the "res" store and the "KRSYSIMAGE" built-in pictures of the "sys" store (names with folders,
// "ext\login") are built into the program.
struct TEmbeddedResource {
  const char* Type;
  const char* Name;
  const unsigned char* Data;
  std::size_t Size;
};
// Every embedded resource, in the order the program holds them.
std::span<const TEmbeddedResource> EmbeddedResources();

// The store of the embedded pictures: "Встроенные системные иконы", type "KRIMAGE", prefix "res"
// (the image manager registers it at index 1).
std::unique_ptr<TImageCustomStore> CreateResImageStore();

// The resource type of the built-in system pictures.
inline constexpr std::string_view kBuiltInSystemImageType = "KRSYSIMAGE";

// Registers the stores that the client application's start registers: "sys" (over the built-in
// system pictures) at index 2 and "col" at index 3.
void RegisterRegistryImageStores();

}  // namespace kr
