// TEMPORARY stand-ins, removed at merge
#include "data/facade/om_global.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "metadata/model/decl_attr.h"
#include "ui/images/image.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

std::unique_ptr<TKRImage> EntityIcon(TObject* entity) { return nullptr; }

// Nil gives an empty caption, but an address that resolves to nothing passes through the casts
// below and ends as the error text.
std::string EntityCaption(TObject* entity) {
  if (!entity) return std::string();
  if (auto* address = dynamic_cast<TOMAddr*>(entity)) {
    if (address->IsText) return address->Text;
    entity = OMGlobal().EntityByAddr(*address);
  }
  // Types and attributes are tried before the general entity, so their metadata name wins over
  // GetInfoText.
  if (auto* type = dynamic_cast<TOMType*>(entity)) return type->Type ? type->Type->Name : "";
  if (auto* attr = dynamic_cast<TOMAttr*>(entity)) return attr->Attr ? attr->Attr->Name : "";
  if (auto* e = dynamic_cast<TOMEntity*>(entity)) return e->GetInfoText();
  return "<Ошибка>";
}

void ShowEntityOnControl(TObject* control, TObject* entity, std::uint8_t flags) {
  auto* item = dynamic_cast<TKRTreeItem*>(control);
  if (!item) return;
  if (flags & kShowCaption) item->GetTextContainer()->SetText(EntityCaption(entity));
  // The item gets its own clone of the address. An object that is neither an address nor an entity
  // clears the item's data object.
  if (flags & kShowAddr) {
    TOMAddr* address = dynamic_cast<TOMAddr*>(entity);
    if (auto* e = dynamic_cast<TOMEntity*>(entity)) address = &e->GetAddr();
    item->SetDataObject(address ? CloneOMAddr(address) : nullptr);
  }
}

TOMAddr* ControlEntityAddr(TObject* control) {
  auto* item = dynamic_cast<TKRCustomTreeItem*>(control);
  return item ? dynamic_cast<TOMAddr*>(item->DataObject()) : nullptr;
}

// Matches by address, not by object identity, so it finds only items that hold an address as data,
// such as those filled by ShowEntityOnControl with kShowAddr. Kinds are compared before IsEqualTo;
// the first match in AllItems order wins.
TKRCustomTreeItem* FindEntityTreeItem(TKRCustomTree& tree, TObject* entity) {
  TOMAddr* address = dynamic_cast<TOMAddr*>(entity);
  if (auto* e = dynamic_cast<TOMEntity*>(entity)) address = &e->GetAddr();
  if (!address) return nullptr;
  for (TKRCustomTreeItem* item : tree.AllItems()) {
    TOMAddr* held = ControlEntityAddr(item);
    if (held && held->GetKind() == address->GetKind() && held->IsEqualTo(*address)) return item;
  }
  return nullptr;
}

std::string AttrElementDisplayName(TOMAttr& attr, std::int32_t elem) {
  return attr.Attr ? attr.Attr->Name : std::string();
}

}  // namespace kr
