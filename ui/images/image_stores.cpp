#include "ui/images/image_stores.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "foundation/registry/registry.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/gui/picture_files.h"
#include "ui/images/image.h"
#include "ui/images/image_cache.h"
#include "ui/images/image_import.h"

namespace kr {

namespace {

[[noreturn]] void RaiseImageFmt(std::string_view format, std::string_view path) {
  throw EKRImage(plat::Format(format, {path}));
}

// The name inside the store without the one leading "\" that stores ignore.
std::string_view Relative(std::string_view name) {
  if (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  return name;
}

// A name with a part of no characters ("a\\b", "a\"): the registry would make a key or a value
// without a name, and a picture's empty last part would write the value into the key above it
// (at the top, a value in place of the store's own root key).
bool HasEmptyPart(std::string_view name) {
  name = Relative(name);
  return !name.empty() && (name.front() == '\\' || name.back() == '\\' ||
                           name.find("\\\\") != std::string_view::npos);
}

// Resource types and names are found without regard to letter case.
bool SameResourceName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && plat::AnsiLowerCase(a) == plat::AnsiLowerCase(b);
}

// An embedded picture is a saved bitmap cell of our own drawing or, for the icons of the theme
// the build takes them from, the theme's PNG file as it is.
bool IsPngFile(const TEmbeddedResource& resource) {
  static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return resource.Size >= sizeof kSignature &&
         std::memcmp(resource.Data, kSignature, sizeof kSignature) == 0;
}

// The program's embedded picture of the type and name; none when it has no such picture (or no
// type is given).
TCellHolder FindEmbeddedPicture(std::string_view type, std::string_view name) {
  if (type.empty()) return nullptr;
  for (const TEmbeddedResource& resource : EmbeddedResources()) {
    if (SameResourceName(resource.Type, type) && SameResourceName(resource.Name, name)) {
      if (IsPngFile(resource)) {
        std::unique_ptr<plat::TBitmap> picture =
            plat::ReadPng(std::span<const std::uint8_t>(resource.Data, resource.Size));
        return TKRImageImport::BitmapStripToKRBitmap(*picture, 1, true)->SaveToCell();
      }
      return TCellHolder(ReadCellFromBytes(resource.Data, resource.Size));
    }
  }
  return nullptr;
}

// The items of a folder of the embedded pictures of a type, in lower case like the resource
// store's names: the pictures right in it and, once each, the folders below it.
std::vector<std::pair<std::string, bool>> EmbeddedFolderItems(std::string_view type,
                                                              std::string_view folder) {
  std::vector<std::pair<std::string, bool>> items;  // name, is-folder
  if (type.empty()) return items;
  folder = Relative(folder);
  if (!folder.empty() && folder.back() == '\\') folder.remove_suffix(1);
  std::string prefix = plat::AnsiLowerCase(folder);
  if (!prefix.empty()) prefix += '\\';
  for (const TEmbeddedResource& resource : EmbeddedResources()) {
    if (!SameResourceName(resource.Type, type)) continue;
    const std::string name = plat::AnsiLowerCase(resource.Name);
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string item = name.substr(prefix.size());
    const std::size_t cut = item.find('\\');
    if (cut != std::string::npos) item.resize(cut);
    const bool listed = std::any_of(items.begin(), items.end(),
                                    [&](const auto& other) { return other.first == item; });
    if (!listed) items.emplace_back(std::move(item), cut != std::string::npos);
  }
  return items;
}

// Closes a key handle when the scope ends.
class TKeyGuard {
 public:
  explicit TKeyGuard(std::int32_t handle) : FHandle(handle) {}
  ~TKeyGuard() {
    if (FHandle >= 0) RegIntCloseKey(FHandle);
  }
  TKeyGuard(const TKeyGuard&) = delete;
  TKeyGuard& operator=(const TKeyGuard&) = delete;

 private:
  std::int32_t FHandle;
};

}  // namespace

// --- TImageRegStore ----------------------------------------------------------------------------

// One enumeration of a registry store's folder: the open key (none when only built-in pictures
// are there) and the registry's place in it, then the built-in items the registry did not list.
class TRegEnumRec {
 public:
  ~TRegEnumRec() {
    if (Key >= 0) RegIntCloseKey(Key);
  }
  std::int32_t Key = -1;
  TRegEnumState Item;
  bool Started = false;
  bool RegistryEnded = false;
  std::vector<std::string> Listed;  // the registry's names
  std::vector<std::pair<std::string, bool>> BuiltIn;
  std::size_t NextBuiltIn = 0;
};

TImageRegStore::TImageRegStore(std::string name, std::string rootKey, std::string prefix,
                               std::string builtInType)
    : TImageCustomStore(std::move(name), std::move(prefix)),
      FRoot(std::move(rootKey)),
      FBuiltInType(std::move(builtInType)) {}

TCellHolder TImageRegStore::FindImage(std::string_view name) {
  const std::string path = JoinKeyPath(FRoot, name);
  // Only a value of that name is a picture: a missing one or a folder is no picture here.
  bool present = false;
  {
    const std::int32_t key = RegIntOpenKey(0, RegIntKeyParentPath(path));
    TKeyGuard guard(key);
    present = key >= 0 && RegIntIsValue(key, RegIntKeyLastName(path));
  }
  if (present) {
    // A value that is there but holds no cell is a damaged registry, not a missing picture.
    TCellHolder cell(RegIntReadCellAt(path));
    if (!cell) RaiseImageFmt("Не удалось прочесть изображение из реестра \"%s\"", path);
    return cell;
  }
  return FindEmbeddedPicture(FBuiltInType, Relative(name));
}

TCellHolder TImageRegStore::ReadImage(std::string_view name) {
  TCellHolder cell = FindImage(name);
  if (!cell) {
    RaiseImageFmt("Не удалось прочесть изображение из реестра \"%s\"", JoinKeyPath(FRoot, name));
  }
  return cell;
}

void TImageRegStore::WriteImage(PConstCell cell, std::string_view name) {
  const std::string path = JoinKeyPath(FRoot, name);
  const bool named = !Relative(name).empty() && !HasEmptyPart(name);
  if (!named || !RegIntWriteCellAt(path, cell)) {
    RaiseImageFmt("Не удалось разместить в реестре изображение \"%s\"", path);
  }
  // A picture shown or cached under the name is the old one: it is read again.
  ImageMan().SourceMan().Forget(this, name);
}

namespace {

// Deletes the value or key at the path. The store's own root is not an item of the store: an
// empty name would take the whole store with it, so it is refused like a failed delete.
void DeleteRegistryItem(const std::string& root, std::string_view name) {
  const std::string path = JoinKeyPath(root, name);
  if (path == JoinKeyPath(root, {})) RaiseImageFmt("Не удалось удалить в реестре \"%s\"", path);
  const std::string keyPath = RegIntKeyParentPath(path);
  const std::int32_t key = RegIntOpenKey(0, keyPath);
  if (key < 0) RaiseImageFmt("Не удалось открыть ключ в реестре \"%s\"", keyPath);
  bool deleted = false;
  {
    TKeyGuard guard(key);
    deleted = RegIntDeleteValue(key, RegIntKeyLastName(path));
  }
  if (!deleted) RaiseImageFmt("Не удалось удалить в реестре \"%s\"", path);
}

}  // namespace

void TImageRegStore::DeleteImage(std::string_view name) {
  // A picture that is shown is not deleted under its viewers (the manager's open check).
  TImageCustomStore::DeleteImage(name);
  DeleteRegistryItem(FRoot, name);
  ImageMan().SourceMan().Forget(this, name);
}

void TImageRegStore::CreateFolder(std::string_view name) {
  const std::string path = JoinKeyPath(FRoot, name);
  const std::int32_t key = HasEmptyPart(name) ? -1 : RegIntCreateKey(0, path);
  if (key < 0) RaiseImageFmt("Не удалось создать папку в реестре \"%s\"", path);
  RegIntCloseKey(key);
}

void TImageRegStore::DeleteFolder(std::string_view name) {
  TImageCustomStore::DeleteFolder(name);
  DeleteRegistryItem(FRoot, name);
}

bool TImageRegStore::FindNext(TImageItemEnumRec& rec) {
  auto state = std::static_pointer_cast<TRegEnumRec>(rec.State);
  if (!state) {
    state = std::make_shared<TRegEnumRec>();
    const std::string path = JoinKeyPath(FRoot, rec.Folder);
    state->BuiltIn = EmbeddedFolderItems(FBuiltInType, rec.Folder);
    state->Key = RegIntOpenKey(0, path);
    // A folder that only the built-in pictures have is listed without a key.
    if (state->Key < 0 && state->BuiltIn.empty()) {
      RaiseImageFmt("Не удалось открыть ключ в реестре %s", path);
    }
    state->RegistryEnded = state->Key < 0;
    rec.State = state;
  }
  if (!state->RegistryEnded) {
    const bool found =
        state->Started ? RegIntEnumNext(&state->Item) : RegIntEnumFirst(state->Key, &state->Item);
    state->Started = true;
    if (found) {
      rec.Name = state->Item.Name;
      rec.IsFolder = (state->Item.Kind & kRegKindMask) == kRegKindKey;
      if (!state->BuiltIn.empty()) state->Listed.push_back(rec.Name);
      return true;
    }
    state->RegistryEnded = true;
  }
  // The built-in items that the registry has not listed under the same name (registry names
  // are told apart by letter case, so "Ext" of the registry is another folder than "ext").
  while (state->NextBuiltIn < state->BuiltIn.size()) {
    const auto& [name, isFolder] = state->BuiltIn[state->NextBuiltIn++];
    if (std::find(state->Listed.begin(), state->Listed.end(), name) != state->Listed.end()) continue;
    rec.Name = name;
    rec.IsFolder = isFolder;
    return true;
  }
  return false;
}

void TImageRegStore::FindClose(TImageItemEnumRec& rec) { rec.State.reset(); }

// --- TImageResStore ----------------------------------------------------------------------------

TImageResStore::TImageResStore(std::string name, std::string resourceType, std::string prefix)
    : TImageCustomStore(std::move(name), std::move(prefix)), FType(std::move(resourceType)) {}

namespace {

[[noreturn]] void RefuseChange() { throw EKRImage("Недопустимая операция"); }

}  // namespace

TCellHolder TImageResStore::FindImage(std::string_view name) {
  return FindEmbeddedPicture(FType, name);
}

TCellHolder TImageResStore::ReadImage(std::string_view name) {
  TCellHolder cell = FindImage(name);
  if (!cell) throw plat::Exception(plat::Format("Resource %s not found", {name}));
  return cell;
}

void TImageResStore::WriteImage(PConstCell, std::string_view) { RefuseChange(); }
void TImageResStore::DeleteImage(std::string_view) { RefuseChange(); }
void TImageResStore::CreateFolder(std::string_view) { RefuseChange(); }
void TImageResStore::DeleteFolder(std::string_view) { RefuseChange(); }

bool TImageResStore::FindNext(TImageItemEnumRec& rec) {
  using TNames = std::vector<std::string>;
  auto names = std::static_pointer_cast<TNames>(rec.State);
  if (!names) {
    names = std::make_shared<TNames>();
    for (const TEmbeddedResource& resource : EmbeddedResources()) {
      if (SameResourceName(resource.Type, FType)) names->push_back(plat::AnsiLowerCase(resource.Name));
    }
    rec.State = names;
    rec.Cursor = 0;
  }
  if (rec.Cursor < 0 || static_cast<std::size_t>(rec.Cursor) >= names->size()) return false;
  rec.Name = (*names)[static_cast<std::size_t>(rec.Cursor++)];
  rec.IsFolder = false;
  return true;
}

void TImageResStore::FindClose(TImageItemEnumRec& rec) { rec.State.reset(); }

// --- Registration ------------------------------------------------------------------------------

std::unique_ptr<TImageCustomStore> CreateResImageStore() {
  return std::make_unique<TImageResStore>("Встроенные системные иконы", "KRIMAGE", "res");
}

void RegisterRegistryImageStores() {
  TKRImageMan& man = ImageMan();
  man.RegisterStore(std::make_unique<TImageRegStore>("Системные иконы", "SystemImages", "sys",
                                                     std::string(kBuiltInSystemImageType)),
                    2);
  man.RegisterStore(
      std::make_unique<TImageRegStore>("Коллекция изображений", "ImageCollection", "col"), 3);
}

std::string JoinKeyPath(std::string_view root, std::string_view name) {
  if (!root.empty() && root.back() == '\\') root.remove_suffix(1);
  if (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  if (root.empty()) return std::string(name);
  if (name.empty()) return std::string(root);
  std::string path(root);
  path += '\\';
  path += name;
  return path;
}

}  // namespace kr
