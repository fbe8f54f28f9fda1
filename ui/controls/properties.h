// Layout-side properties shared by controls and by the items that controls draw (tree items,
// grid cells, report items): the parent object in an item tree, the visibility of an item that
// is not a window, and the callbacks through which users of an item hear of clicks, keys, drag
// and drop and the owner's destruction.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/cells/obj_maker.h"
#include "foundation/containers/root_object.h"
#include "platform/gui/control.h"

namespace kr {

class TKRCustomPanel;
class TKRObject;

// A click as click handlers get it.
struct TKRClickRec {
  plat::TControl* Sender = nullptr;
  plat::TMouseButton Button = plat::TMouseButton::mbLeft;
  plat::TShiftState Shift = 0;
  plat::TPoint Client;
  plat::TPoint Screen;
};

class TKRProperties : public TObject {
 public:
  // The owner is a TKRCustomPanel or a TKRObject.
  explicit TKRProperties(TObject* owner);
  ~TKRProperties() override;

  TObject* Owner() const { return FOwner; }

  // 1-based position of the owner among its window parent's child controls; 0 when the owner
  // is no window control, has no parent or is not found there.
  virtual int GetOrderIndex() const;
  virtual void NotifyHook(int value) {}
  // A panel owner writes / reads itself; otherwise nothing.
  virtual void SaveToMaker(TObjMaker& maker);
  virtual void LoadFromMaker(TObjMaker& maker);

  bool IsVisible() const;
  void SetVisible(bool value);
  TObject* ParentObject() const { return FParentObject; }
  void SetParentObject(TObject* object);

  std::function<void(TObject* owner)> OnOwnerDestroy;
  std::function<void(TObject* owner, const TKRClickRec& click)> OnItemClick;
  std::function<void(TObject* owner, const TKRClickRec& click)> OnItemDblClick;
  std::function<void(TObject* owner, TObject*& data, TObject*& image)> OnItemStartDrag;
  std::function<void(TObject* owner, TObject* data, bool& accept, plat::TPoint screen)>
      OnItemDragDrop;
  std::function<void(TObject* owner, TObject* data, bool& accept, plat::TPoint screen)>
      OnItemDragOver;
  std::function<void(TObject* owner, std::uint16_t& key, plat::TShiftState shift)> OnItemKeyDown;

 private:
  friend class TKRCustomPanel;
  // Kinds of change told to the owner: 0 the parent object, 3 the visibility.
  void Changing(std::uint8_t kind);
  void Changed(std::uint8_t kind);

  TObject* FOwner;
  std::uint8_t FFlags = 1;  // 1: visible (owners that are not controls)
  TObject* FParentObject = nullptr;
};

// The base of items drawn by a control instead of being windows themselves.
class TKRObject : public TObject {
 public:
  TKRObject();
  // Fires the properties' OnOwnerDestroy, frees them, then the data object.
  ~TKRObject() override;

  TKRProperties* Properties() const { return FProperties.get(); }

  virtual void PropertiesChanging(std::uint8_t kind) {}
  virtual void PropertiesChanged(std::uint8_t kind) {}
  // (0, 0); items that can be targets answer their screen point.
  virtual plat::TPoint GetTargetPoint() const { return {}; }
  virtual void SaveToMaker(TObjMaker& maker) {}
  virtual void LoadFromMaker(TObjMaker& maker) {}

  void SaveTo(TObjMaker& maker) { SaveToMaker(maker); }
  // Loading is true while it runs, also cleared after an error.
  void LoadFrom(TObjMaker& maker);
  bool Loading() const { return FLoading; }

  // The item's handle in the process-wide table, made on first request: a holder that may
  // outlive the item (a form placed next to it) keeps this rather than the pointer, and reads nil
  // once the item is gone. Looked up as TKRObject.
  std::uint32_t Handle();

  TObject* DataObject() const { return FDataObject.get(); }
  void SetDataObject(std::unique_ptr<TObject> object) { FDataObject = std::move(object); }
  // A value attached by the item's user, never freed by the item.
  std::intptr_t Data = 0;

 protected:
  // Makes the properties object. The constructor makes the base kind; a subclass whose
  // CreateProperties makes another kind calls InitProperties in its own constructor (a
  // constructor cannot reach a subclass's override).
  virtual std::unique_ptr<TKRProperties> CreateProperties();
  void InitProperties() { FProperties = CreateProperties(); }

 private:
  std::unique_ptr<TKRProperties> FProperties;
  std::unique_ptr<TObject> FDataObject;
  bool FLoading = false;
  std::uint32_t FHandle = 0;
};

}  // namespace kr
