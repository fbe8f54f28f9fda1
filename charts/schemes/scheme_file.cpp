/*
 * Turns an element tree into keeper cells and back by walking both in step. SaveElement and
 * LoadElement recurse through the children, and InEntry moves the keeper's current node down and
 * up again, so field numbers refer to the entry being visited. Each entity reads and writes its
 * own fields inside that entry. SaveTo hands the filled keeper to the store only for a scheme;
 * ReadScheme goes the other way, testing existence and root kind before it loads the tree.
 */
#include "charts/schemes/scheme_file.h"

#include <array>
#include <cstring>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "platform/file.h"

namespace kr {

namespace {

// Data fields of an element record and its lists.
constexpr int kFieldId = 1;
constexpr int kFieldName = 2;
constexpr int kFieldKind = 4;
constexpr int kFieldVisual = 5;
constexpr int kFieldParentId = 7;
constexpr int kListEntity = 1;
constexpr int kListChildren = 2;

constexpr std::size_t kIdBlock = kSchemeIdLength + 1;

// The cast keeps the bit pattern, so negative numbers survive the round trip: -1 is stored as FF
// FF FF FF, and 258 as 02 01 00 00.
void WriteInt(TContainerIndexKeeper& keeper, int field, std::int32_t value) {
  std::uint8_t bytes[4];
  StoreLE32(bytes, static_cast<std::uint32_t>(value));
  keeper.WriteData(field, bytes, sizeof bytes);
}

// A short field keeps the bytes it does not hold from the previous value.
std::int32_t ReadInt(TContainerIndexKeeper& keeper, int field, std::int32_t previous) {
  std::uint8_t bytes[4];
  // The buffer starts with the previous value so that a short field replaces only its low bytes.
  // With previous 0, a two-byte field 05 01 gives 261.
  StoreLE32(bytes, static_cast<std::uint32_t>(previous));
  keeper.ReadData(field, bytes, sizeof bytes);
  return static_cast<std::int32_t>(LoadLE32(bytes));
}

std::string ReadText(TContainerIndexKeeper& keeper, int field) {
  std::string text(keeper.GetDataSize(field), '\0');
  if (!text.empty()) keeper.ReadData(field, text.data(), text.size());
  return text;
}

// The whole 39-byte block: length byte, then 38 character places (unused ones zero).
void WriteIdBlock(TContainerIndexKeeper& keeper, int field, const std::string& id) {
  // Needs an id of at most 38 characters, because the copy takes id.size() bytes into the places
  // after the length byte. Element ids meet this through the cut in SetId.
  std::array<std::uint8_t, kIdBlock> block{};
  block[0] = static_cast<std::uint8_t>(id.size());
  std::memcpy(block.data() + 1, id.data(), id.size());
  keeper.WriteData(field, block.data(), block.size());
}

// An id stored as a length byte and its characters, in a block of up to 39 bytes. A length
// above 38 or a field too short for its length is a damaged file.
std::string ReadIdBlock(TContainerIndexKeeper& keeper, int field, const char* what,
                        const std::string& previous) {
  const std::uint32_t size = keeper.GetDataSize(field);
  // An absent field is not damage: the caller's value stays.
  if (size == 0) return previous;
  std::array<std::uint8_t, kIdBlock> block{};
  keeper.ReadData(field, block.data(), block.size());
  const std::size_t length = block[0];
  // Checked before the string is built, since a larger length would run past the block.
  if (length > kSchemeIdLength)
    RaiseErrorFmt("%s: длина %d больше %d", {what, static_cast<int>(length),
                                             static_cast<int>(kSchemeIdLength)});
  // The length byte counts towards the field size but not towards the length. Length 5 needs at
  // least 6 bytes; a field of 4 bytes is reported as holding 3 characters of 5. A single zero byte
  // passes and gives an empty id.
  if (size < length + 1)
    RaiseErrorFmt("%s: поле хранит %d символов из %d",
                  {what, static_cast<int>(size - 1), static_cast<int>(length)});
  return std::string(reinterpret_cast<const char*>(block.data() + 1), length);
}

// Enters a list entry for the call and leaves it also when the call fails.
template <class F>
void InEntry(TContainerIndexKeeper& keeper, int list, int entry, F&& body) {
  keeper.BeginChild(list, entry);
  try {
    body();
  } catch (...) {
    keeper.EndChild();
    throw;
  }
  keeper.EndChild();
}

void SaveElement(TKRSchemeElementCustom& element, TKrschemeStore& store,
                 TContainerIndexKeeper& keeper);
void LoadElement(TKRSchemeElementCustom& element, TKrschemeStore& store,
                 TContainerIndexKeeper& keeper, int depth);

}  // namespace

// --- entity fields ---------------------------------------------------------------------------

void TKRSchemeEntityClass::WriteToCell(TContainerIndexKeeper& keeper) { WriteInt(keeper, 1, IDT); }
void TKRSchemeEntityClass::ReadFromCell(TContainerIndexKeeper& keeper) {
  IDT = ReadInt(keeper, 1, IDT);
}

void TKRSchemeEntityAttr::WriteToCell(TContainerIndexKeeper& keeper) {
  WriteInt(keeper, 1, IDT);
  WriteInt(keeper, 2, IDA);
  WriteInt(keeper, 3, Element);
}
void TKRSchemeEntityAttr::ReadFromCell(TContainerIndexKeeper& keeper) {
  IDT = ReadInt(keeper, 1, IDT);
  IDA = ReadInt(keeper, 2, IDA);
  Element = ReadInt(keeper, 3, Element);
}

void TKRSchemeEntitySchemeRef::WriteToCell(TContainerIndexKeeper& keeper) {
  if (!FileName.empty()) keeper.WriteData(1, FileName.data(), FileName.size());
}
void TKRSchemeEntitySchemeRef::ReadFromCell(TContainerIndexKeeper& keeper) {
  const std::uint32_t size = keeper.GetDataSize(1);
  // The size is checked before ReadText allocates a buffer of that size.
  if (size > kSchemeIdLength)
    RaiseErrorFmt("Имя схемы в ссылке: длина %d больше %d",
                  {static_cast<int>(size), static_cast<int>(kSchemeIdLength)});
  // An absent field leaves FileName alone, which matches the writer skipping an empty name.
  if (size >= 1) FileName = ReadText(keeper, 1);
}

void TKRSchemeEntityCutomPoint::WriteToCell(TContainerIndexKeeper& keeper) {
  WriteIdBlock(keeper, 1, PartnerId);
}
void TKRSchemeEntityCutomPoint::ReadFromCell(TContainerIndexKeeper& keeper) {
  PartnerId = ReadIdBlock(keeper, 1, "Идентификатор партнёра", PartnerId);
}

void TKRSchemeEntityRelationPoint::WriteToCell(TContainerIndexKeeper& keeper) {
  // The base part takes field 1, so the numbers here start at 2. The reader must keep the same
  // split.
  TKRSchemeEntityCutomPoint::WriteToCell(keeper);
  WriteInt(keeper, 2, IDT);
  WriteInt(keeper, 3, IDA);
  WriteInt(keeper, 4, Element);
}
void TKRSchemeEntityRelationPoint::ReadFromCell(TContainerIndexKeeper& keeper) {
  TKRSchemeEntityCutomPoint::ReadFromCell(keeper);
  IDT = ReadInt(keeper, 2, IDT);
  IDA = ReadInt(keeper, 3, IDA);
  Element = ReadInt(keeper, 4, Element);
}

// --- element records -------------------------------------------------------------------------

namespace {

void SaveElement(TKRSchemeElementCustom& element, TKrschemeStore& store,
                 TContainerIndexKeeper& keeper) {
  WriteIdBlock(keeper, kFieldId, element.Id());
  if (!element.Name().empty())
    keeper.WriteData(kFieldName, element.Name().data(), element.Name().size());
  const std::uint8_t kind = element.Kind();
  keeper.WriteData(kFieldKind, &kind, 1);
  // The entry is entered for every kind, even one whose entity writes no fields.
  InEntry(keeper, kListEntity, 1, [&] {
    if (element.Entity()) element.Entity()->WriteToCell(keeper);
  });
  const auto& visual = element.VisualState();
  // A zero size stands for no visual state, so a state that is present but empty comes back as
  // absent.
  keeper.WriteData(kFieldVisual, visual ? visual->data() : "", visual ? visual->size() : 0);
  // Unlike field 1 this one is not padded to 39 bytes: a 5-character parent id takes 6 bytes, an
  // empty one a single zero. ReadIdBlock accepts both forms.
  std::string parentId(1, static_cast<char>(element.ParentId().size()));
  parentId += element.ParentId();
  keeper.WriteData(kFieldParentId, parentId.data(), parentId.size());
  for (int i = 1; i <= element.ChildCount(); ++i)
    InEntry(keeper, kListChildren, i, [&] { SaveElement(*element.Child(i), store, keeper); });
  // Runs after the children are written, with the keeper back at this element's node.
  element.AfterSave(store, keeper);
}

void LoadElement(TKRSchemeElementCustom& element, TKrschemeStore& store,
                 TContainerIndexKeeper& keeper, int depth) {
  // Tested before anything is read, which bounds the recursion on nested input. The root has depth
  // 1, so level 256 still loads and level 257 fails.
  if (depth > kMaxSchemeDepth)
    RaiseErrorFmt("Элементы схемы вложены глубже %d уровней", {kMaxSchemeDepth});
  element.SetId(ReadIdBlock(keeper, kFieldId, "Идентификатор элемента", element.Id()));
  element.SetName(ReadText(keeper, kFieldName));
  // A missing kind field leaves 0, which NewSchemeEntity refuses.
  std::uint8_t kind = 0;
  keeper.ReadData(kFieldKind, &kind, 1);
  InEntry(keeper, kListEntity, 1, [&] {
    // The kind decides which fields the entry holds, so the entity has to exist before it can read
    // them.
    element.SetEntity(NewSchemeEntity(kind));
    element.Entity()->ReadFromCell(keeper);
  });
  if (keeper.GetDataSize(kFieldVisual) > 0)
    element.SetVisualState(ReadText(keeper, kFieldVisual));
  else
    element.SetVisualState(std::nullopt);
  // The stored parent id wins over the one the caller set; if the field is absent, the caller's
  // value stays.
  element.SetParentId(ReadIdBlock(keeper, kFieldParentId, "Идентификатор родителя",
                                  element.ParentId()));
  // Loading replaces the children of an element already in use instead of adding to them.
  element.ClearChildren();
  const int count = keeper.GetItemCount(kListChildren);
  for (int i = 1; i <= count; ++i) {
    InEntry(keeper, kListChildren, i, [&] {
      auto child = std::make_unique<TKRSchemeElementCustom>();
      child->SetParent(&element);
      // Set before the recursive call, as the fallback for a record without field 7.
      child->SetParentId(element.Id());
      TKRSchemeElementCustom* read = child.get();
      // The tree owns the child before it is read. The raw pointer stays good because only the
      // unique_ptr moves, and after a failure the partly read child is freed with its parent.
      element.AddChild(std::move(child));
      LoadElement(*read, store, keeper, depth + 1);
    });
  }
  element.AfterLoad(store, keeper);
}

}  // namespace

void TKRSchemeElementCustom::SaveTo(TKrschemeStore& store, TContainerIndexKeeper& keeper) {
  // A root without a name is refused before anything is written.
  if (IsScheme() && Name().empty()) RaiseError("Имя не назначено");
  SaveElement(*this, store, keeper);
  // Other kinds only fill the caller's keeper; a scheme is also stored under its own name.
  if (IsScheme()) store.SaveKeeper(Name(), keeper);
}

void TKRSchemeElementCustom::LoadFrom(TKrschemeStore& store, TContainerIndexKeeper& keeper) {
  LoadElement(*this, store, keeper, 1);
}

// --- the store -------------------------------------------------------------------------------

std::string TKrschemeStdStore::GetFolder() const {
  if (!FFolder.empty()) return FFolder;
  // Retyping this literal with all Latin letters would point to a different folder.
  return JoinPath(BaseFolder(), "KRSсhema");
}

std::string TKrschemeStdStore::FullPath(std::string_view name) const {
  return IsRelativePath(name) ? JoinPath(GetFolder(), name) : std::string(name);
}

bool TKrschemeStdStore::DoExists(std::string_view name) { return plat::FileExists(FullPath(name)); }

std::unique_ptr<TContainerIndexKeeper> TKrschemeStdStore::DoNewKeeper() {
  return std::make_unique<TContainerIndexKeeper>(TContainerIndexKeeper::CreateNew);
}

std::unique_ptr<TContainerIndexKeeper> TKrschemeStdStore::DoOpenKeeper(std::string_view name) {
  auto keeper = DoNewKeeper();
  keeper->LoadFromFile(FullPath(name));
  return keeper;
}

void TKrschemeStdStore::DoSaveKeeper(std::string_view name, TContainerIndexKeeper& keeper) {
  keeper.SaveToFile(FullPath(name));
}

std::unique_ptr<TKRSchemeElementCustom> ReadScheme(TKrschemeStore& store, std::string_view name) {
  const std::string shown(name);
  // Must come before opening: the standard store gives an empty keeper for a missing file, which
  // would then be reported as not being a scheme.
  if (!store.Exists(name)) RaiseError("Нет такой схемы: " + shown);
  std::unique_ptr<TContainerIndexKeeper> keeper;
  std::uint8_t kind = 0;
  try {
    keeper = store.OpenKeeper(name);
    keeper->ReadData(kFieldKind, &kind, 1);
    // The field has to be exactly one byte; a longer one that merely starts with the scheme kind
    // is refused too.
    if (keeper->GetDataSize(kFieldKind) != 1) kind = 0;
  } catch (const Exception& e) {
    RaiseError("Файл схемы " + shown + " повреждён: " + e.Message);
  }
  // Stands outside the try blocks so that a wrong kind is not reported as damage.
  if (kind != skScheme) RaiseError("Файл не является схемой: " + shown);
  auto root = std::make_unique<TKRSchemeElementCustom>();
  try {
    root->LoadFrom(store, *keeper);
  } catch (const Exception& e) {
    RaiseError("Файл схемы " + shown + " повреждён: " + e.Message);
  }
  return root;
}

}  // namespace kr
