#include "ui/controls/properties.h"

#include "platform/handle_table.h"
#include "ui/controls/panel.h"

namespace kr {

namespace {

// Change kinds told to the owner.
constexpr std::uint8_t kParentChange = 0;
constexpr std::uint8_t kVisibleChange = 3;

}  // namespace

// --- TKRProperties ---

TKRProperties::TKRProperties(TObject* owner) : FOwner(owner) {}

TKRProperties::~TKRProperties() = default;

int TKRProperties::GetOrderIndex() const {
  const auto* control = dynamic_cast<const plat::TWinControl*>(FOwner);
  if (!control || !control->Parent()) return 0;
  return control->Parent()->IndexOfControl(control) + 1;
}

void TKRProperties::SaveToMaker(TObjMaker& maker) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(FOwner)) panel->SaveToMaker(maker);
}

void TKRProperties::LoadFromMaker(TObjMaker& maker) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(FOwner)) panel->LoadFromMaker(maker);
}

bool TKRProperties::IsVisible() const {
  if (const auto* panel = dynamic_cast<const TKRCustomPanel*>(FOwner)) return panel->Visible();
  return (FFlags & 1) != 0;
}

void TKRProperties::SetVisible(bool value) {
  if (value == IsVisible()) return;
  // A control shows and hides itself; it sets this object's visibility back through here,
  // which then finds nothing to change.
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(FOwner)) {
    panel->SetLayoutVisible(value);
    return;
  }
  Changing(kVisibleChange);
  FFlags = static_cast<std::uint8_t>(value ? FFlags | 1 : FFlags & ~1);
  Changed(kVisibleChange);
}

void TKRProperties::SetParentObject(TObject* object) {
  if (object == FParentObject) return;
  Changing(kParentChange);
  TObject* old = FParentObject;
  FParentObject = object;
  try {
    Changed(kParentChange);
  } catch (...) {
    // A control refused the object as its window parent: it keeps the parent it has.
    if (dynamic_cast<TKRCustomPanel*>(FOwner)) FParentObject = old;
    throw;
  }
}

void TKRProperties::Changing(std::uint8_t kind) {
  if (auto* item = dynamic_cast<TKRObject*>(FOwner)) item->PropertiesChanging(kind);
}

void TKRProperties::Changed(std::uint8_t kind) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(FOwner)) {
    panel->PropertiesNotify(kind);
  } else if (auto* item = dynamic_cast<TKRObject*>(FOwner)) {
    item->PropertiesChanged(kind);
  }
}

// --- TKRObject ---

TKRObject::TKRObject() { InitProperties(); }

std::uint32_t TKRObject::Handle() {
  if (FHandle == 0) FHandle = plat::GlobalHandleTable().Register<TKRObject>(this);
  return FHandle;
}

TKRObject::~TKRObject() {
  // Gone for the holders of its handle from the start of its destruction.
  if (FHandle != 0) plat::GlobalHandleTable().Remove(FHandle);
  FHandle = 0;
  // The item's users hear of its end while it is whole; the data object goes last.
  if (FProperties) {
    if (FProperties->OnOwnerDestroy) FProperties->OnOwnerDestroy(this);
    FProperties.reset();
  }
  FDataObject.reset();
}

std::unique_ptr<TKRProperties> TKRObject::CreateProperties() {
  return std::make_unique<TKRProperties>(this);
}

void TKRObject::LoadFrom(TObjMaker& maker) {
  FLoading = true;
  try {
    LoadFromMaker(maker);
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
}

}  // namespace kr
