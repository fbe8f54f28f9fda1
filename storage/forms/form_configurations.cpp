/*
 * Implements the configuration node, its conversion to and from a keyed record, and the checks on
 * form keys and configuration GUIDs. A node owns its children through FChildren and points back to
 * its parent through FParent; SetParent, ClearChildren and the destructor keep the two sides in
 * agreement. A node is made on the heap, loaded from a record and then handed to a parent with
 * SetParent. Deleting an owned node directly is allowed, because its destructor first takes it out
 * of the parent's list.
 */
#include "storage/forms/form_configurations.h"

#include <algorithm>
#include <utility>

#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/base/utils.h"
#include "platform/list.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_record_reader.h"

namespace kr {

// --- Form keys -------------------------------------------------------------------------------

TFormKey MakeFormKey(std::int32_t typeId, const TGUID& formGuid) {
  // Fills the key without checking it; CheckFormKey is what refuses a bad one.
  TFormKey key;
  key.TypeID = typeId;
  key.FormGUID = formGuid;
  return key;
}

void CheckFormTypeID(std::int32_t typeId) {
  if (typeId <= 0) RaiseError("Неверный ключ формы");
}

void CheckFormKey(const TFormKey& key) {
  CheckFormTypeID(key.TypeID);
  if (IsNullGuid(key.FormGUID)) RaiseError("Неверный ключ формы");
}

std::string FormUID(const TGUID& formGuid) { return Bytes16ToHex(&formGuid); }

std::string_view FormRecordKindName(int kind) {
  switch (kind) {
    case kFormRecordDecl: return "decl";
    case kFormRecordRes: return "res";
    case kFormRecordHistory: return "history";
    default: return RaiseCaseOutOfRange("Kind");
  }
}

bool IsValidConfigurationGUID(std::string_view guid) {
  if (guid.empty() || guid.size() > 255) return false;
  return std::none_of(guid.begin(), guid.end(), [](char c) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // refused as control characters. "Forms" passes, "A_B" does not.
    return c == '_' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  });
}

// --- TFRConfiguration ------------------------------------------------------------------------

TFRConfiguration::TFRConfiguration() = default;

TFRConfiguration::~TFRConfiguration() {
  // The children go first. Then SetParent(nullptr) makes the parent's list give up its owning
  // pointer, without which the parent would free this object a second time.
  ClearChildren();
  if (FParent) SetParent(nullptr);
}

void TFRConfiguration::LoadFromRecord(PConstCell cell, std::string_view what) {
  const TFormRecordReader reader(cell, what);
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
  // Everything is read into locals and moved to the fields only at the end, so an error halfway
  // changes nothing. A null cell gives empty texts and zeros, which makes Version 0 and not the
  // default of a new object.
  std::string guid, name, parentGuid;
  std::int32_t type = 0, version = 0;
  if (cell) {
    guid = reader.StringOf(FindKeyedValue(maker, "GUID"), "GUID");
    name = reader.StringOf(FindKeyedValue(maker, "Name"), "Name");
    parentGuid = reader.StringOf(FindKeyedValue(maker, "ParentGUID"), "ParentGUID");
    type = reader.IntegerOf(FindKeyedValue(maker, "Type"), "Type");
    version = reader.IntegerOf(FindKeyedValue(maker, "Version"), "Version");
    // Other code chooses between main store and own file by this value, so anything but 0 or 1
    // counts as damage.
    if (type != 0 && type != 1) reader.RaiseDamaged(std::string_view("Type"));
  }
  GUID = std::move(guid);
  Name = std::move(name);
  ParentGUID = std::move(parentGuid);
  Type = type;
  Version = version;
}

// Version is written as it stands in the object, so a configuration loaded with version 0 is saved
// with 0 again.
PCell TFRConfiguration::SaveToRecord() const {
  TObjMaker maker(TObjMaker::CreateNew);
  StoreKeyedValue(maker, "GUID", StringToCell(GUID));
  StoreKeyedValue(maker, "Name", StringToCell(Name));
  StoreKeyedValue(maker, "ParentGUID", StringToCell(ParentGUID));
  StoreKeyedValue(maker, "Type", IntegerToCell(Type));
  StoreKeyedValue(maker, "Version", IntegerToCell(Version));
  return maker.DetachTree(true);
}

void TFRConfiguration::SetParent(TFRConfiguration* parent) {
  if (parent == FParent) return;
  // Walks up from the new parent and refuses if it meets this object, which also covers being its
  // own parent. It runs before anything is detached, so a refusal leaves the tree as it was.
  for (const TFRConfiguration* p = parent; p; p = p->FParent)
    if (p == this) RaiseError("Конфигурация не может стать потомком самой себя");
  std::unique_ptr<TFRConfiguration> self;
  if (FParent) {
    auto& siblings = FParent->FChildren;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& child) { return child.get() == this; });
    if (it != siblings.end()) {
      // Ownership is taken out of the list before the entry is erased; erasing it while it still
      // owned the object would free this object in the middle of its own method.
      self = std::move(*it);
      siblings.erase(it);
    }
    FParent = nullptr;
  }
  if (!parent) {
    // Whoever took it out owns it now.
    (void)self.release();
    return;
  }
  // Without an old parent nothing in the tree owned the object, so the new parent takes it over.
  // It must come from new, with no other owner left. It becomes the last child, and ParentGUID is
  // not touched.
  if (!self) self.reset(this);
  parent->FChildren.push_back(std::move(self));
  FParent = parent;
}

TFRConfiguration* TFRConfiguration::ChildAt(int index) const {
  if (index < 0 || index >= ChildCount())
    throw plat::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FChildren[static_cast<std::size_t>(index)].get();
}

void TFRConfiguration::ClearChildren() {
  // The list is emptied and each child's FParent cleared before any child is freed. A child's
  // destructor then finds no parent and does not reach back into this list.
  std::vector<std::unique_ptr<TFRConfiguration>> children = std::move(FChildren);
  FChildren.clear();
  for (auto& child : children) child->FParent = nullptr;
  children.clear();
}

TFRStoreCustom::~TFRStoreCustom() = default;

}  // namespace kr
