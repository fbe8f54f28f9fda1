// Small typed properties for the form components' tests (the real ones belong to the scenario
// designer), their editors, and the typed-property hook filled with them.
//
// TTestIntProp (INT cell), TTestBoolProp (BOOL cell) and TTestTextProp (STR cell) hold one value,
// run Changed when it is set to a different one, and count Reset. Their list and toolbar editors
// (TTestListEditor, TTestBarEditor) edit the value as text in a TKREdit, count ShowValue and
// UpdateState, and follow the property's enabled flag; UserEdit(text) types a value the way a
// user's edit does (the value, then NotifyEdited).
//
// TestTypedPropServices() answers the components' services with MakeTypedProp making these
// properties by field form; TScopedPropMan installs it and the global property manager as the
// components' start makes it, and frees the manager at the end.
#pragma once

#include <memory>
#include <string>

#include "components/base/com_props.h"
#include "components/base/components_services.h"
#include "components/components_module.h"
#include "foundation/base/errors.h"
#include "platform/engine_services.h"
#include "platform/numconv.h"
#include "ui/controls/edit.h"

namespace kr::test {

class TTestPropBase : public comprops::TComPropCustom {
 public:
  KR_CLASS(TTestPropBase, comprops::TComPropCustom)
  using comprops::TComPropCustom::TComPropCustom;

  int ResetCount = 0;

  virtual std::string Text() const = 0;
  // A text the property cannot take raises and the value stays.
  virtual void SetText(const std::string& text) = 0;

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  void Reset() override { ++ResetCount; }
  void AssignValue(const comprops::TComPropCustom& other) override {
    if (other.ClassType().ClassName() != ClassType().ClassName()) RaiseInvalidCast();
    SetText(static_cast<const TTestPropBase&>(other).Text());
  }
};

class TTestIntProp : public TTestPropBase {
 public:
  KR_CLASS(TTestIntProp, TTestPropBase)
  using TTestPropBase::TTestPropBase;

  int Value = 0;
  void SetValue(int value) {
    if (value == Value) return;
    Value = value;
    Changed();
  }
  std::string Text() const override { return std::to_string(Value); }
  void SetText(const std::string& text) override {
    std::int32_t value = 0;
    if (!plat::TryStrToInt(text, value)) RaiseError("Не число: " + text);
    SetValue(value);
  }
  TCellHolder GetValueCell() const override { return TCellHolder(IntegerToCell(Value)); }
  void SetValueCell(PConstCell cell) override {
    if (CellKind(cell) != kCellInt || CellDataSize(cell) != 4) RaiseError("Ожидалось целое");
    SetValue(CellToInteger(cell));
  }
};

class TTestBoolProp : public TTestPropBase {
 public:
  KR_CLASS(TTestBoolProp, TTestPropBase)
  using TTestPropBase::TTestPropBase;

  bool Value = false;
  void SetValue(bool value) {
    if (value == Value) return;
    Value = value;
    Changed();
  }
  std::string Text() const override { return Value ? "1" : "0"; }
  void SetText(const std::string& text) override {
    if (text != "0" && text != "1") RaiseError("Ожидалось 0 или 1");
    SetValue(text == "1");
  }
  TCellHolder GetValueCell() const override {
    return TCellHolder(BooleanToCell(Value ? -1 : 0));
  }
  void SetValueCell(PConstCell cell) override {
    if (CellKind(cell) != kCellBool || CellDataSize(cell) != 4) RaiseError("Ожидалось BOOL");
    SetValue(CellToBoolean(cell, false));
  }
};

class TTestTextProp : public TTestPropBase {
 public:
  KR_CLASS(TTestTextProp, TTestPropBase)
  using TTestPropBase::TTestPropBase;

  std::string Value;
  void SetValue(const std::string& value) {
    if (value == Value) return;
    Value = value;
    Changed();
  }
  std::string Text() const override { return Value; }
  void SetText(const std::string& text) override { SetValue(text); }
  TCellHolder GetValueCell() const override { return TCellHolder(StringToCell(Value)); }
  void SetValueCell(PConstCell cell) override {
    if (CellKind(cell) != kCellStr) RaiseError("Ожидалась строка");
    SetValue(CellToString(cell));
  }
};

// The editors' shared part: a TKREdit owned by the editor.
template <class TBase>
class TTestEditorOf : public TBase {
 public:
  explicit TTestEditorOf(plat::TComponent* owner) : TBase(owner), Edit(new TKREdit(this)) {}

  TKREdit* Edit;
  int ShowCount = 0, StateCount = 0;

  void ShowValue() override {
    ++ShowCount;
    if (auto* prop = dynamic_cast<TTestPropBase*>(this->Prop())) Edit->SetTextSilently(prop->Text());
  }
  void UpdateState() override {
    ++StateCount;
    Edit->SetEnabled(this->IsPropEnabled());
  }
  plat::TControl* GetControl() override { return Edit; }

  // The user typed the text: the value, then NotifyEdited.
  void UserEdit(const std::string& text) {
    auto* prop = dynamic_cast<TTestPropBase*>(this->Prop());
    if (!prop) return;
    Edit->SetTextSilently(text);
    prop->SetText(text);
    this->NotifyEdited();
  }
};

class TTestListEditor : public TTestEditorOf<comprops::TListPropEditor> {
 public:
  using TTestEditorOf::TTestEditorOf;
};

class TTestBarEditor : public TTestEditorOf<comprops::TTBPropEditor> {
 public:
  using TTestEditorOf::TTestEditorOf;
};

inline comprops::TListPropEditor* TTestPropBase::CreateListEditor(plat::TComponent* owner) {
  return new TTestListEditor(owner);
}

inline comprops::TTBPropEditor* TTestPropBase::CreateBarEditor(plat::TComponent* owner) {
  return new TTestBarEditor(owner);
}

// A test property of the field form with the identity; nil for the other forms.
inline std::unique_ptr<comprops::TComPropCustom> MakeTestTypedProp(
    plat::TFieldForm form, const comprops::TPropIdentityText& id) {
  switch (form) {
    case plat::TFieldForm::Integer:
    case plat::TFieldForm::Byte:
      return std::make_unique<TTestIntProp>(id.Uid, id.Category, id.Icon, id.Caption);
    case plat::TFieldForm::Boolean:
      return std::make_unique<TTestBoolProp>(id.Uid, id.Category, id.Icon, id.Caption);
    case plat::TFieldForm::Text:
      return std::make_unique<TTestTextProp>(id.Uid, id.Category, id.Icon, id.Caption);
    default:
      return nullptr;
  }
}

// The components' services as installed, with the typed-property hook filled by the test
// properties.
inline TComponentsServices TestTypedPropServices() {
  TComponentsServices part = plat::ServicePart<TComponentsServices>();
  part.MakeTypedProp = &MakeTestTypedProp;
  return part;
}

// Installs the services with the test properties' hook (withHook) and makes the global property
// manager as the components' start does; frees it at the end.
class TScopedPropMan {
 public:
  explicit TScopedPropMan(bool withHook = true)
      : FServices(withHook ? plat::EngineServices().With(TestTypedPropServices())
                           : plat::EngineServices()) {
    ComponentsModule().Start();
  }
  ~TScopedPropMan() { ComponentsModule().Stop(); }
  TScopedPropMan(const TScopedPropMan&) = delete;
  TScopedPropMan& operator=(const TScopedPropMan&) = delete;

  comprops::TPropMan& Manager() const { return *comprops::GlobalPropMan(); }

 private:
  plat::TScopedEngineServices FServices;
};

}  // namespace kr::test
