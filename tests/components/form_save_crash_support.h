// What the form-save crash test's child saves: save n is a designer's object form with child
// entities, made from n alone and packed as a form is saved (PackForm), so that the parent can
// make the same form and compare what it reads back with it.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "components/base/form_entity.h"
#include "components/design/design_form_plugin.h"
#include "components/design/design_forms.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/compressed_cell.h"
#include "platform/component.h"
#include "runtime/scenario/scenario_entity.h"
#include "storage/forms/form_configurations.h"

namespace kr::test {

// The form the saves go to: its type id and GUID.
inline constexpr std::int32_t kCrashFormType = 7;
inline TGUID CrashFormGUID() {
  TGUID guid{};
  [[maybe_unused]] const bool parsed = HexToBytes16("0F1E2D3C4B5A69788796A5B4C3D2E1F0", &guid);
  return guid;
}

// The entity classes of the saved forms: the form components' and the plain entity for the parts.
inline void RegisterCrashFormClasses() {
  RegisterFormComponentClasses();
  RegisterDesignFormClasses();
  TClassList& list = ScenarioEntityClassList();
  if (list.Contains(&TScenarioEntity::ClassInfo())) return;
  RegisterScenarioEntityClasses({&TScenarioEntity::ClassInfo()});
}

// Text of 1251 letters, poorly compressible, so that the saves span from under one block of the
// store to dozens.
inline std::string CrashText(std::mt19937& random, std::uint32_t longest) {
  std::string text(1 + random() % longest, ' ');
  for (char& c : text) c = static_cast<char>(0xC0 + random() % 64);
  return text;
}

// Form n, owned by `owner`: the form's hint carries the number, each part a name and a hint.
inline TCustomFormEntity* MakeCrashForm(std::uint32_t n, plat::TComponent* owner) {
  std::mt19937 random(n * 2654435761u + 17u);
  auto* form = new TDesignObjectForm(owner);
  form->SetUserHint("Форма сохранения " + std::to_string(n));
  const int parts = 1 + static_cast<int>(random() % 10);
  for (int i = 0; i < parts; ++i) {
    auto* part = new TScenarioEntity(owner);
    part->SetParentEntity(form);
    part->SetIdentName("Часть" + std::to_string(i + 1));
    part->SetUserHint(CrashText(random, 7000));
  }
  return form;
}

// Save n as it is stored: the packed form, compressed into a cell of kind 17.
inline TCellHolder CrashFormResource(std::uint32_t n) {
  plat::TComponent owner;
  TCustomFormEntity* form = MakeCrashForm(n, &owner);
  return TCellHolder(form->PackForm());
}

}  // namespace kr::test
