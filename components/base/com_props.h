// The property framework: how scenario entities, report items and other designed objects expose
// their editable settings to the property editor panel, the toolbar tools and dialogs.
//
// Three roles:
//   a property (TComPropCustom) is a typed value with an identity (UID), a category, a caption
//   and an icon; it knows nothing of the object it describes;
//   an adapter (TComPropAdapter) is made for one object, offers its properties, reads the
//   object's values into them (ReadProp) and writes edited values back (WriteProp);
//   an editor (TComPropEditor) shows one property in a control and passes the user's edits on.
//
// The manager (TPropMan) keeps the registered adapter classes and builds, for one object or a
// selection, the properties of every adapter class that accepts it (an exclusive adapter that
// accepts is the only one used). One global manager lives while the program runs (the form
// components' module start makes it, the stop frees it); upper modules register their adapter
// classes in it from their own start.
//
// Ownership: a property list (TPropList) owns its properties; an adapter lives as long as it has
// properties (the last property going frees it, and its keeper, manager or selection, forgets
// it), so freeing a list or a selection frees its adapters. An adapter freed while it still has
// properties frees them too (a list holding one of them lets go of it). Editors are owned by
// their controls' owners; a freed editor unbinds itself, a freed property unbinds its editors.
//
// Value cells of typed properties: a property gives and takes its value as one cell
// (GetValueCell / SetValueCell); a cell of another shape than the class expects is refused with
// an error and leaves the value as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/class_list.h"
#include "foundation/containers/signals.h"
#include "foundation/containers/str_map.h"
#include "platform/component.h"
#include "platform/published.h"

namespace kr {

namespace plat {
class TControl;
}

namespace comprops {

class TComPropAdapter;
class TComPropEditor;
class TListPropEditor;
class TPropList;
class TTBPropEditor;

// --- Properties ------------------------------------------------------------------------------

class TComPropCustom : public TObject {
 public:
  KR_ROOT_CLASS(TComPropCustom)
  // The virtual constructor: no identity yet, enabled, change signal made.
  TComPropCustom();
  TComPropCustom(std::string uid, std::string category, std::string icon = {},
                 std::string caption = {});
  TComPropCustom(const TComPropCustom&) = delete;
  TComPropCustom& operator=(const TComPropCustom&) = delete;
  // Tells the owning adapter (OnDestroy), unbinds the editors and leaves a list that holds it.
  ~TComPropCustom() override;

  // A new property of the same class as other (its virtual constructor) with other's UID,
  // category, caption and icon; the value is not copied. A class that cannot be made raises.
  static std::unique_ptr<TComPropCustom> CreateLike(const TComPropCustom& other);

  const std::string& Uid() const { return FUid; }
  const std::string& Category() const { return FCategory; }
  // The caption as given, an order key included.
  const std::string& Caption() const { return FCaption; }
  const std::string& Icon() const { return FIcon; }
  // The display caption: a caption that begins with "%" carries an order key up to its first
  // blank and shows the trimmed text after that blank (empty when there is no blank).
  std::string GetCaption() const;
  // The order key of a caption that begins with "%": the text between "%" and the first blank
  // (all of it when there is no blank); empty for another caption.
  std::string GetOrderKey() const;

  bool Enabled() const { return FEnabled; }
  // Nothing when unchanged; else stores it, Reset, UpdateState on every bound editor and, when
  // the property became enabled, Changed.
  void SetEnabled(bool enabled);

  // The bound editors (not owned), in binding order.
  const std::vector<TComPropEditor*>& Editors() const { return FEditors; }
  // Fired when the value was edited; its sender is the property.
  TSignal& ChangeSignal() { return *FChangeSignal; }

  // Set by the owning adapter: asks it to load the value (ReadValue).
  std::function<void(TComPropCustom* prop)> OnRead;
  // Set by the owning adapter: tells it the property is going.
  std::function<void(TComPropCustom* prop)> OnDestroy;

  // --- Virtual operations ---
  // A new list-row editor owned by owner (the caller when owner is nil), or nil for none.
  virtual TListPropEditor* CreateListEditor(plat::TComponent* owner) = 0;
  // A new toolbar editor owned by owner (the caller when owner is nil), or nil for none.
  virtual TTBPropEditor* CreateBarEditor(plat::TComponent* owner) = 0;
  // Copies the value of a property of the same class; another class raises.
  virtual void AssignValue(const TComPropCustom& other) = 0;
  // Called when the enabled flag changes, before the editors are told. Nothing here.
  virtual void Reset() {}
  // The value as a cell (the caller owns it).
  virtual TCellHolder GetValueCell() const = 0;
  // Sets the value from a cell; a cell of another shape raises and the value stays.
  virtual void SetValueCell(PConstCell cell) = 0;

  // --- Operations ---
  // CreateListEditor; a returned editor is bound and told ShowValue.
  TListPropEditor* NewListEditor(plat::TComponent* owner);
  // CreateBarEditor; a returned editor is bound and told UpdateState.
  TTBPropEditor* NewBarEditor(plat::TComponent* owner);
  // Runs the read callback when one is set.
  void ReadValue();
  // Fires the change signal.
  void NotifyEdited();
  // AssignValue, then NotifyEdited.
  void ApplyFrom(const TComPropCustom& other);
  // ShowValue on every bound editor.
  void Changed();

 private:
  friend class TComPropEditor;
  friend class TPropList;
  void AttachEditor(TComPropEditor* editor);
  void DetachEditor(TComPropEditor* editor);

  std::string FUid;
  std::string FCategory;
  std::string FIcon;
  std::string FCaption;
  bool FEnabled = true;
  std::vector<TComPropEditor*> FEditors;
  std::unique_ptr<TSignal> FChangeSignal;
  TPropList* FList = nullptr;  // the list that owns the property, nil when none
};

// --- Editors ---------------------------------------------------------------------------------

class TComPropEditor : public plat::TComponent {
 public:
  KR_ROOT_CLASS(TComPropEditor)
  explicit TComPropEditor(plat::TComponent* owner = nullptr);
  // Unbinds itself from its property.
  ~TComPropEditor() override;

  // The bound property; nil when none or after it is gone.
  TComPropCustom* Prop() const { return FProp; }
  // Binds to the property (nil: unbinds), leaving the former one.
  void BindProp(TComPropCustom* prop);

  // Enables or disables the control from the property's enabled flag. Nothing here.
  virtual void UpdateState() {}
  // Shows the property's current value. Nothing here.
  virtual void ShowValue() {}
  // The control that edits.
  virtual plat::TControl* GetControl() = 0;

  // When bound: the property's other editors show the written value, then the property's
  // NotifyEdited.
  void NotifyEdited();
  // The property's enabled flag; false when unbound.
  bool IsPropEnabled() const;

 private:
  friend class TComPropCustom;
  TComPropCustom* FProp = nullptr;
};

// An editor of a row of the property list.
class TListPropEditor : public TComPropEditor {
 public:
  KR_CLASS(TListPropEditor, TComPropEditor)
  using TComPropEditor::TComPropEditor;
};

// An editor of a toolbar.
class TTBPropEditor : public TComPropEditor {
 public:
  KR_CLASS(TTBPropEditor, TComPropEditor)
  using TComPropEditor::TComPropEditor;
};

// --- Adapters --------------------------------------------------------------------------------

class TComPropAdapter : public TObject {
 public:
  KR_ROOT_CLASS(TComPropAdapter)
  // The virtual constructor: no entity, no properties. Descendants add theirs here.
  TComPropAdapter();
  TComPropAdapter(const TComPropAdapter&) = delete;
  TComPropAdapter& operator=(const TComPropAdapter&) = delete;
  // Tells the keeper (OnDestroy) and frees the properties it still has; they no longer report
  // to it.
  ~TComPropAdapter() override;

  TObject* Entity() const { return FEntity; }
  // Stores the object and, when not nil, binds the properties to it (read callback and change
  // connection) and calls EntityAssigned.
  void SetEntity(TObject* entity);

  // Appends the property (the adapter keeps it until a list takes it over); its on-destroy
  // event tells the adapter, and while an entity is set its read callback runs ReadProp and its
  // change signal WriteProp. Answers the property. SetEntity(nil) unbinds them again.
  TComPropCustom* AddProp(std::unique_ptr<TComPropCustom> prop);
  void AddProps(std::vector<std::unique_ptr<TComPropCustom>> props);
  int GetPropCount() const { return static_cast<int>(FProps.size()); }
  TComPropCustom* GetProp(int index) const { return FProps.at(static_cast<std::size_t>(index)); }
  // Whether a manager or a selection keeps the adapter (it then frees itself with its last
  // property).
  bool IsKept() const { return FKept; }

  // Set by the manager or selection that keeps the adapter: tells it the adapter is going.
  std::function<void(TComPropAdapter* adapter)> OnDestroy;

  // --- Virtual operations ---
  // Called when an entity is set. Nothing here.
  virtual void EntityAssigned() {}
  // Loads the entity's value into the property. Nothing here.
  virtual void ReadProp(TComPropCustom* prop) {}
  // Writes the property's value into the entity. Nothing here.
  virtual void WriteProp(TComPropCustom* prop) {}
  // Class operations, answered from the class alone (asked of any instance): whether the class
  // handles the object, and whether an accepting adapter of it is the only one used.
  virtual bool Accepts(TObject* object) const = 0;
  virtual bool IsExclusive() const { return false; }

 private:
  friend class TPropList;
  friend class TAdapterKeeper;
  void BindProp(TComPropCustom* prop);
  void PropGoing(TComPropCustom* prop);
  void UnbindProp(TComPropCustom* prop);
  void PropChanged(TObject* sender, std::intptr_t parameter);

  TObject* FEntity = nullptr;
  std::vector<TComPropCustom*> FProps;  // owned until a list takes them over
  bool FKept = false;
  bool FDestroying = false;
  std::unique_ptr<TSignalConnections> FConnections;
};

// --- Property lists and selections -----------------------------------------------------------

// The properties of one object keyed by UID, sorted by key; it owns them. Adding a property
// under a UID that is present replaces and frees the older one.
class TPropList : public TStrMap {
 public:
  TPropList();
  ~TPropList() override;

  // Takes the property over (out of its adapter's keeping).
  void AddProp(TComPropCustom* prop);
  // The property at a 0-based position in key order; outside 0..Count - 1 the list's index
  // error.
  TComPropCustom* GetPropAt(int position) const;
  // The property of the UID; nil when none.
  TComPropCustom* FindProp(const std::string& uid) const;

 private:
  friend class TComPropCustom;
  // A property freed by someone else leaves the list without being freed again.
  void Forget(TComPropCustom* prop);
  TComPropCustom* FForgetting = nullptr;
};

// The adapters that a manager or a selection made; they free themselves with their last
// property, and the keeper forgets them then. Freeing the keeper frees those left.
class TAdapterKeeper {
 public:
  TAdapterKeeper() = default;
  TAdapterKeeper(const TAdapterKeeper&) = delete;
  TAdapterKeeper& operator=(const TAdapterKeeper&) = delete;
  ~TAdapterKeeper();

  void Keep(std::unique_ptr<TComPropAdapter> adapter);
  int Count() const { return static_cast<int>(FAdapters.size()); }
  TComPropAdapter* At(int index) const { return FAdapters.at(static_cast<std::size_t>(index)); }

 private:
  std::vector<TComPropAdapter*> FAdapters;
};

// Builds the properties of one object from the classes (see TPropMan::GetEntityProps); the
// adapters made join the keeper.
std::unique_ptr<TPropList> BuildEntityProps(TObject* object, TClassList& classes,
                                            TAdapterKeeper& keeper);

// The common properties of a selection: one property list per selected object, the properties
// that not every object has removed from the first list, and with more than one object every
// edit of the first list's properties copied to the like properties of the others.
class TSelectionProps : public TObject {
 public:
  // Builds the lists with the class list (not owned); an error frees what was built and passes
  // on.
  TSelectionProps(const std::vector<TObject*>& objects, TClassList& classes);
  TSelectionProps(const TSelectionProps&) = delete;
  TSelectionProps& operator=(const TSelectionProps&) = delete;
  // Frees the property lists (and so the adapters), then the adapters left.
  ~TSelectionProps() override;

  const std::vector<TObject*>& Objects() const { return FObjects; }
  TClassList& Classes() const { return FClasses; }
  // The first object's property list; nil when the selection is empty.
  TPropList* GetFirstProps() const;
  int ListCount() const { return static_cast<int>(FLists.size()); }
  TPropList* GetProps(int index) const { return FLists.at(static_cast<std::size_t>(index)).get(); }
  int AdapterCount() const { return FAdapters.Count(); }
  // Whether the first list's edits are copied to the other objects.
  bool Propagates() const;
  // ReadValue on every property of the first list.
  void ReadAll();

 private:
  void Propagate(TObject* sender, std::intptr_t parameter);

  std::vector<TObject*> FObjects;
  TClassList& FClasses;
  TAdapterKeeper FAdapters;
  std::vector<std::unique_ptr<TPropList>> FLists;
  std::unique_ptr<TSignalConnections> FConnections;
};

// --- The manager -----------------------------------------------------------------------------

class TPropMan : public plat::TComponent {
 public:
  explicit TPropMan(plat::TComponent* owner = nullptr);
  // Frees the property lists' adapters it still keeps (their properties leave their lists).
  ~TPropMan() override;

  // Adds to the class list (descendants of TComPropAdapter only, sorted by class name); a class
  // that is no adapter or is registered already raises the class list's error.
  void RegisterAdapter(TClass adapterClass);
  void RegisterAdapters(std::initializer_list<TClass> adapterClasses);
  TClassList& Classes() { return FClasses; }

  // A new property list of the object (the caller owns it): the first exclusive accepting class
  // in class-name order alone, or else every accepting class in class-name order; a later
  // class's property replaces an earlier one of the same UID. An object no class accepts gives
  // an empty list. A failure frees what was made and passes on.
  std::unique_ptr<TPropList> GetEntityProps(TObject* object);
  // The properties of one instance of every registered class, in class-name order, none bound
  // to an entity. Two properties of one UID raise "Повторный GUID" (what was made is freed).
  std::unique_ptr<TPropList> GetAllProps();
  std::unique_ptr<TSelectionProps> GetSelectionProps(const std::vector<TObject*>& objects);
  std::unique_ptr<TSelectionProps> GetItemProps(TObject* object);

  // The adapters made for property lists of this manager that are still alive.
  int AdapterCount() const { return FAdapters.Count(); }

 private:
  TClassList FClasses;
  TAdapterKeeper FAdapters;
};

// The program's manager; nil before the form components' module start and after its stop.
TPropMan* GlobalPropMan();
// Made once by the module start (a second call keeps the one there); freed by the stop.
void MakeGlobalPropMan();
void FreeGlobalPropMan();

// --- Properties over field tables --------------------------------------------------------------

// The identity of a typed property made by the typed-property hook.
struct TPropIdentityText {
  std::string Uid;
  std::string Category;
  std::string Caption;
  std::string Icon;
};

// The adapter over the rows of an object's field table that carry a property identity
// (platform/published.h): one typed property per row, made by the typed-property hook of the
// components' services from the row's form and identity. Rows the hook makes nothing for are
// left out; without the hook the adapter accepts nothing. Values travel as the property's value
// cell: INT for the Integer and Byte forms, BOOL for Boolean, STR for Text (rows of other forms
// are left out).
class TFieldTablePropAdapter : public TComPropAdapter {
 public:
  KR_CLASS(TFieldTablePropAdapter, TComPropAdapter)
  TFieldTablePropAdapter();

  void EntityAssigned() override;
  void ReadProp(TComPropCustom* prop) override;
  void WriteProp(TComPropCustom* prop) override;
  // A field-table owner with a row this adapter would show, while the hook is set.
  bool Accepts(TObject* object) const override;

  // The row of the property; nil when it is none of this adapter's.
  const plat::TFieldInfo* RowOf(const TComPropCustom* prop) const;

 private:
  std::vector<std::pair<TComPropCustom*, const plat::TFieldInfo*>> FRows;
};

// Whether the form is one the field-table adapter shows.
bool IsPropertyFieldForm(plat::TFieldForm form);

}  // namespace comprops
}  // namespace kr
