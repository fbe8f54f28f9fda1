// A small concrete data field for the form components' tests (the real fields come later).
//
// TTestField accepts every value and every container unless told otherwise, counts the calls of
// StartEdit and ShowValue (StartEdit records the edit start reason it saw), and builds a
// focusable panel as its control on the parent's client panel. TTestStop is a plain entity in
// the edit order with a focusable panel: a stop of the edit chain that is no field.
// A test registers the classes it needs: RegisterTestFields() (repeatable) puts both in the
// entity class list and the field in the data-field class list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/data/data_field.h"
#include "runtime/scenario/scenario_entity.h"
#include "ui/controls/panel.h"

namespace kr::test {

inline TKRCustomPanel* MakeFocusablePanel(TScenarioEntity& entity) {
  auto* panel = new TKRCustomPanel(&entity);
  panel->SetOptions(panel->Options() | poFocusable);
  panel->SetTabStop(true);
  if (TKRCustomPanel* host = entity.GetParentClientPanel()) panel->SetParent(host);
  entity.SetControl(panel);
  return panel;
}

class TTestField : public TEditableDataFieldCustom {
 public:
  KR_CLASS(TTestField, TEditableDataFieldCustom)
  explicit TTestField(plat::TComponent* owner = nullptr) : TEditableDataFieldCustom(owner) {}

  // What the class operations answer.
  bool AcceptsAll = true;
  bool PlacesAnywhere = true;
  int StartEditCount = 0, ShowValueCount = 0;
  std::vector<std::uint8_t> StartReasons;

  void StartEdit() override {
    ++StartEditCount;
    StartReasons.push_back(EditStartReason());
  }
  void ShowValue() override { ++ShowValueCount; }
  bool AcceptsValueType(const TDPValueType&) const override { return AcceptsAll; }
  bool CanPlaceIn(TCustomScenarioEntity*) const override { return PlacesAnywhere; }
  std::string ClassCaption() const override { return "Тестовое поле"; }
  std::string ClassImageName() const override { return "attribute"; }

  void CreateView() override {
    TEditableDataFieldCustom::CreateView();
    MakeFocusablePanel(*this);
  }
  TKRCustomPanel* Panel() const { return dynamic_cast<TKRCustomPanel*>(GetControl()); }
};

class TTestStop : public TScenarioEntity {
 public:
  KR_CLASS(TTestStop, TScenarioEntity)
  explicit TTestStop(plat::TComponent* owner = nullptr) : TScenarioEntity(owner) {}

  bool IsInEditOrder() const override { return true; }
  void CreateView() override {
    TScenarioEntity::CreateView();
    MakeFocusablePanel(*this);
  }
  TKRCustomPanel* Panel() const { return dynamic_cast<TKRCustomPanel*>(GetControl()); }
};

inline void RegisterTestFields() {
  for (TClass entity : {&TTestField::ClassInfo(), &TTestStop::ClassInfo()}) {
    if (!ScenarioEntityClassList().Contains(entity)) RegisterScenarioEntityClasses({entity});
  }
  RegisterDataFieldClasses({&TTestField::ClassInfo()});
}

namespace detail {

// The test kinds leave the process-wide class lists when the suite that registered them ends, so
// that a later suite sees only the kinds it registers itself (the kinds a wizard offers, their
// order).
class TTestFieldsLeaveWithTheirSuite : public ::testing::EmptyTestEventListener {
  void OnTestSuiteEnd(const ::testing::TestSuite&) override {
    for (TClass entity : {&TTestField::ClassInfo(), &TTestStop::ClassInfo()}) {
      if (ScenarioEntityClassList().Contains(entity)) ScenarioEntityClassList().UnregisterClass(entity);
    }
    if (DataFieldClassList().Contains(&TTestField::ClassInfo()))
      DataFieldClassList().UnregisterClass(&TTestField::ClassInfo());
  }
};

inline const bool kTestFieldsListenerInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TTestFieldsLeaveWithTheirSuite);
  return true;
}();

}  // namespace detail

}  // namespace kr::test
