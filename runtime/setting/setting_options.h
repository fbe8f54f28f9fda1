// Setting options: what a reference setting walks. For each step of a chain of references the
// class of the objects chosen there, the reference attribute and the forms to choose with. The
// attribute data part keeps them per attribute, the setting dialogs edit them, and both halves of
// a running setting carry them.
//
// Record forms (numbered fields):
//   form choice  1 class address, value cell (only when valid); 2 form address, value cell (only
//                when valid); 3 data-source number (INT)
//   option       1 class address (only when valid); 2 node: child n = form choice n (from 1);
//                3 attribute address (only when valid); 4 used (BOOL); 5 second flag (BOOL)
//   options      a cell tree: child n = option n (from 1)
// A record from the other half is read whole before the options change: more than
// kMaxSettingOptions options or kMaxSettingForms forms of one option, a field of another kind or
// an address of another class raise "Неверная запись настройки: <reason>".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/addr/om_addr.h"

namespace kr {

inline constexpr int kMaxSettingOptions = 256;
inline constexpr int kMaxSettingForms = 1024;

// One form choice of an option.
class TSettingForm : public TObject {
 public:
  TSettingForm();
  ~TSettingForm() override;

  // The form is used for objects of this class and its descendants.
  const TOMTypeAddr* ClassAddr() const { return FClass.get(); }
  void SetClass(std::unique_ptr<TOMTypeAddr> address) { FClass = std::move(address); }
  const TOMFormAddr* FormAddr() const { return FForm.get(); }
  void SetForm(std::unique_ptr<TOMFormAddr> address) { FForm = std::move(address); }
  // 1-based number of the form's data source that lists the candidates; 0: the first whose class
  // is related to the wanted one.
  std::int32_t DSNumber = 0;

  void Assign(const TSettingForm& other);
  std::unique_ptr<TSettingForm> Clone() const;
  // The maker's current node is the record.
  void WriteToRecord(TObjMaker& record) const;
  void ReadFromRecord(TObjMaker& record);

 private:
  std::unique_ptr<TOMTypeAddr> FClass;
  std::unique_ptr<TOMFormAddr> FForm;
};

// One step of the chain.
class TSettingOption : public TObject {
 public:
  TSettingOption();
  ~TSettingOption() override;

  const TOMTypeAddr* ClassAddr() const { return FClass.get(); }
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> address) { FClass = std::move(address); }
  // The reference attribute of the step.
  const TOMAttrAddr* Value() const { return FAttr.get(); }
  void SetValue(std::unique_ptr<TOMAttrAddr> address) { FAttr = std::move(address); }
  bool Used = false;
  // Kept and saved unchanged.
  bool Second = false;

  TSettingForm* AddForm(std::unique_ptr<TSettingForm> form);
  int GetFormCount() const { return static_cast<int>(FForms.size()); }
  // 0-based.
  TSettingForm* GetForm(int index) const;

  // Copies of the addresses and clones of the forms.
  void Assign(const TSettingOption& other);
  // Nil for nil.
  static std::unique_ptr<TSettingOption> Clone(const TSettingOption* source);
  void WriteToRecord(TObjMaker& record) const;
  void ReadFromRecord(TObjMaker& record);

 private:
  std::unique_ptr<TOMTypeAddr> FClass;
  std::vector<std::unique_ptr<TSettingForm>> FForms;
  std::unique_ptr<TOMAttrAddr> FAttr;
};

// The options of a setting, in chain order.
class TSettingOptions : public TObject {
 public:
  TSettingOptions();
  ~TSettingOptions() override;
  TSettingOptions(const TSettingOptions&) = delete;
  TSettingOptions& operator=(const TSettingOptions&) = delete;

  TSettingOption* Add(std::unique_ptr<TSettingOption> option);
  int GetCount() const { return static_cast<int>(FItems.size()); }
  // 0-based.
  TSettingOption* GetOption(int index) const;
  void Assign(const TSettingOptions& other);
  static std::unique_ptr<TSettingOptions> Clone(const TSettingOptions* source);
  // Replaces the options by those of the record (nil: none); a damaged record raises and leaves
  // them as they were.
  void ReadFromRecord(PConstCell record);
  // A new packed cell tree.
  PCellTree WriteToRecord() const;

  // Every option's class names a type of the model that is not deleted and its attribute an
  // attribute that is not deleted; a failure while checking counts as false.
  bool IsValid() const;
  // The first option whose class is the class's type (descendants: the class is that type or
  // inherits from it); nil when none or the class is unknown.
  TSettingOption* FindOption(const TOMTypeAddr& classAddr, bool descendants) const;

 private:
  std::vector<std::unique_ptr<TSettingOption>> FItems;
};

// One used option for the reference attribute: the class it points to, the attribute, no forms.
// "Атрибут настройки не найден: <address>" for an attribute the model does not have.
std::unique_ptr<TSettingOptions> MakeAttrSettingOptions(const TOMAttrAddr& attribute);

}  // namespace kr
