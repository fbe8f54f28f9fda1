// Small concrete data parts for the form components' tests.
//
// TTestDataPart holds one atom value of a chosen class (text by default) and counts the calls of
// CreateVal, Recalculate, ApplyValue and OutFuncChanged. Its ApplyValue goes on to the base (which starts a
// modification of the data source) only while a session is set, so tests of text entry need no
// session. TOtherTestDataPart is a second kind with a caption of its own and a property panel.
// A test registers the classes it needs: RegisterTestDataParts() (repeatable).
#pragma once

#include <memory>
#include <string>

#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"

namespace kr::test {

class TTestDataPart : public TDPCustomText {
 public:
  KR_CLASS(TTestDataPart, TDPCustomText)
  KR_PUBLISHED(TTestDataPart, TDPCustomText,
               plat::StringProp<&TTestDataPart::Note, &TTestDataPart::Note>("Note"))

  explicit TTestDataPart(plat::TComponent* owner = nullptr) : TDPCustomText(owner) {}

  // The atom class of the holders CreateVal makes; nil: CreateVal gives no holder.
  TClass HolderClass = &TAtomString::ClassInfo();
  // The text a new holder's atom is given (when not empty).
  std::string InitialText;
  // What IsEditable answers.
  bool Editable = true;
  // A published property of the subclass (stored as "Note").
  std::string Note;
  // The panel class GetPropPanelClass answers.
  TClass PanelClass = nullptr;
  int CreateValCount = 0, RecalculateCount = 0, ApplyValueCount = 0, OutFuncChangedCount = 0;

  std::unique_ptr<TCustomVal> CreateVal() override {
    ++CreateValCount;
    if (!HolderClass) return nullptr;
    std::unique_ptr<TAtomValue> atom = HolderClass->CreateAs<TAtomValue>();
    if (!InitialText.empty()) atom->SetText(InitialText);
    return TAtomVal::CreateAtom(std::move(atom), nullptr);
  }
  void Recalculate() override { ++RecalculateCount; }
  void OutFuncChanged() override { ++OutFuncChangedCount; }
  void ApplyValue() override {
    ++ApplyValueCount;
    if (Session()) TDPCustomText::ApplyValue();
  }
  bool IsEditable() override { return Editable; }
  std::string ClassCaption() const override { return "Тестовый получатель"; }
  TClass GetPropPanelClass() override { return PanelClass; }

  // A new action of the part with the name (owned by the part, in its action list).
  TDPAction* AddTestAction(const std::string& name) {
    auto* action = new TDPAction(this);
    action->SetName(name);
    return AddAction(action);
  }
};

class TOtherTestDataPart : public TTestDataPart {
 public:
  KR_CLASS(TOtherTestDataPart, TTestDataPart)
  explicit TOtherTestDataPart(plat::TComponent* owner = nullptr) : TTestDataPart(owner) {
    PanelClass = &TDataPartPropPanel::ClassInfo();
  }
  std::string ClassCaption() const override { return "Другой получатель"; }
};

inline void RegisterTestDataParts() {
  for (TClass part : {&TTestDataPart::ClassInfo(), &TOtherTestDataPart::ClassInfo()}) {
    TClassList& list = DataPartClassList();
    if (!list.Contains(part)) list.RegisterClass(part);
  }
}

}  // namespace kr::test
