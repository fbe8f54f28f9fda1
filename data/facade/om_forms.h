// The forms of a type as the facade sees them: every form declared for the type or one of its
// ancestors in the active form configuration or a parent of it, each read from the configuration
// nearest the active one that holds it. A form declared in an ancestor type shows in every
// descendant as inherited (no declaration record of its own there) and can be overridden.
// TFormModifier and TTypeModifier change what the form store holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "storage/forms/form_configurations.h"
#include "storage/forms/form_declarations.h"

namespace kr {

class TOMForm : public TOMEntity {
 public:
  KR_CLASS(TOMForm, TOMEntity)

  // Reads its declaration from the configuration at once.
  TOMForm(TOMType& owner, std::string configGUID, const TGUID& formGUID);
  ~TOMForm() override;

  // The deleted mark of the declaration GetFormDecl finds.
  bool IsDeleted() const override;
  // "Form=%s(%d).%s(%d) T=%s K=%s".
  std::string GetInfoText() const override;
  // Deletes the form (its declaration stays, marked deleted).
  void Delete() override;

  // The own declaration, else the first found along the direct ancestors; nil when none.
  TFormDecl* GetFormDecl() const;
  bool IsInherited() const { return Decl == nullptr; }
  // The form with the same GUID in the first direct ancestor type that has one.
  TOMForm* AncestorForm() const;
  bool IsOverridden() const { return Decl && AncestorForm(); }
  // Itself when not inherited, else up the ancestor forms to the first with its own declaration.
  TOMForm* DeclaringForm();
  bool IsConstructDesktop() const;
  std::unique_ptr<TOMFormAddr> FormAddr() const;
  // The "res" record (the caller owns it); an inherited form gives its declaring form's.
  PCell ReadResources();
  // Stores the resources and, when they changed, a history entry.
  void WriteResources(PConstCell cell);
  void SetOverridden(bool flag);
  // The active configuration becomes the form's configuration; the declaration is read again.
  void ReloadActive();
  // Reads the declaration from ConfigGUID (a missing record leaves Decl as it was).
  void ReadDecl();

  TOMType& OwnerType;
  TGUID FormGUID;
  std::string ConfigGUID;
  std::unique_ptr<TFormDecl> Decl;

 protected:
  std::unique_ptr<TOMAddr> MakeAddr() const override;
};

// A type's sorted form list (owning).
class TOMFormList {
 public:
  std::vector<std::unique_ptr<TOMForm>> Items;
};

// Edits one form's declaration; the caller changes Decl between creation and saving.
class TFormModifier {
 public:
  // The facade form at the address must exist ("Форма не найдена" otherwise).
  TFormModifier(TOMGlobal& global, const TOMFormAddr& address);
  // A new form of the type in the active configuration.
  TFormModifier(TOMGlobal& global, std::int32_t idt);
  ~TFormModifier();

  const TOMFormAddr& FormAddr() const { return *Addr; }
  void SaveDecl();
  // Marks the form deleted (its declaration stays, marked) and deletes its resources and history.
  void Delete();
  // Takes back a form that was made here and whose making then failed: all its records go,
  // nothing is left marked. Best effort; a record that cannot go stays.
  void Discard();
  void Override();
  void CancelOverride();

  std::int32_t IDT = 0;
  std::unique_ptr<TOMFormAddr> Addr;
  std::unique_ptr<TFormDecl> Decl;
  TFRConfiguration* Configuration = nullptr;
  bool IsNewForm = false;
  bool IsInheritedForm = false;
  bool IsOverriddenForm = false;

 private:
  TOMForm* FacadeForm() const;
  TFormKey Key() const;

  TOMGlobal& FGlobal;
};

// Edits a type's class-level form declaration in the active configuration.
class TTypeModifier {
 public:
  TTypeModifier(TOMGlobal& global, const TOMTypeAddr& address);
  void Apply();

  std::int32_t ID = 0;
  std::unique_ptr<TFormTypeDecl> Decl;

 private:
  TOMGlobal& FGlobal;
};

}  // namespace kr
