// Takes arbitrary bytes as the names of an attribute and a variable of the test model and as the
// text a user types around the references that the formula panel inserts for them. Every
// inserted reference, alone and between operators, must read back through the data-source
// formula parser to the same attribute (with the same outgoing functional) or variable; the
// whole typed text must either read or fail with the engine's error and a message.
//
// Input: byte 0 the length of the attribute name, byte 1 that of the variable name, byte 2 the
// choice of functional (0: none, else one of those offered for the attribute), byte 3 the
// length of the text before the references, byte 4 that of the text between them; then the
// attribute name, the variable name, the three texts (the last runs to the end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/facade/om_global.h"
#include "datasources/filters/ds_filter.h"
#include "designer_om/designer_om_module.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "platform/collation.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "runtime/scenario/sc_var_list.h"
#include "support/engine_fixture.h"
#include "tests/runtime/omui/om_model.h"

using namespace kr;

namespace {

struct TInsertFuzzSetting {
  TInsertFuzzSetting() : Services(test::ComposeEngineUpTo(DesignerOMModule())) {
    OMGlobal().OpenOn(Model.mc.get(), 2, "");
    auto named = std::make_unique<TOMLocalVar>();
    named->Name = "Курс";
    named->VarTypeID = 14;
    auto fuzzed = std::make_unique<TOMLocalVar>();
    fuzzed->VarTypeID = 14;
    OtherVar = OMGlobal().AddVar(std::move(named))->ID;
    Var = static_cast<TOMLocalVar*>(OMGlobal().AddVar(std::move(fuzzed)));
    Vars.AddVar(std::make_unique<TOMVarAddr>(OtherVar));
    Vars.AddVar(std::make_unique<TOMVarAddr>(Var->ID));
    Attr = Model.Decl().TypeByIDT(Model.Order)->AttrByIDAOrNil(Model.Total);
  }
  plat::TScopedEngineServices Services;
  test::TOmModel Model;
  TSCVarList Vars;
  std::int32_t OtherVar = 0;
  TOMLocalVar* Var = nullptr;
  TAttr* Attr = nullptr;
};

TInsertFuzzSetting& Setting() {
  static TInsertFuzzSetting* setting = new TInsertFuzzSetting;  // lives for the process
  return *setting;
}

std::unique_ptr<TDataValueFormula> NewFormula() {
  auto formula = std::make_unique<TDataValueFormula>();
  formula->SetContextClass(std::make_unique<TOMTypeAddr>(Setting().Model.Order));
  formula->SetVarList(&Setting().Vars);
  return formula;
}

// The operands of the parsed formula, left to right.
std::vector<TDataFormulaItem*> Operands(const TDataValueFormula& formula) {
  std::vector<TDataFormulaItem*> operands;
  std::vector<TCustomFormulaItem*> stack{formula.Root()};
  while (!stack.empty()) {
    TCustomFormulaItem* item = stack.back();
    stack.pop_back();
    if (!item) continue;
    if (!item->IsOperation()) operands.push_back(static_cast<TDataFormulaItem*>(item));
    stack.push_back(item->Second());
    stack.push_back(item->First());
  }
  return operands;
}

bool IsTheAttr(const TDataFormulaItem* item, std::int32_t funcID) {
  auto* address = dynamic_cast<const TOMAttrAddr*>(item ? item->Addr() : nullptr);
  const TInsertFuzzSetting& setting = Setting();
  return address && address->GetKind() == TOMAttrAddr::kKind && address->IDT == setting.Model.Order &&
         address->PathCount() == 0 && address->IDA == setting.Model.Total && address->Elem == 0 &&
         item->FuncID == funcID;
}

bool IsTheVar(const TDataFormulaItem* item) {
  auto* address = dynamic_cast<const TOMVarAddr*>(item ? item->Addr() : nullptr);
  return address && address->VarID == Setting().Var->ID;
}

// Another attribute of the class or variable of the list with the same name in any letter case:
// the reference names both, and the parser takes the first. Such names are the model's
// ambiguity, not the insertion's.
bool NameClashes(const std::string& attrName, const std::string& varName) {
  TInsertFuzzSetting& setting = Setting();
  TType* order = setting.Model.Decl().TypeByIDT(setting.Model.Order);
  for (TAttr* attr = nullptr; order->NextAttr(attr);) {
    if (attr != setting.Attr && plat::AnsiSameText(attr->Name, attrName)) return true;
  }
  return plat::AnsiSameText("Курс", varName);
}

// Parses the text; the engine's error with a message is a clean refusal (false), anything else
// aborts.
bool ParseOrRefuse(TDataValueFormula& formula, const std::string& text) {
  try {
    formula.SetText(text);
    return true;
  } catch (const plat::Exception& error) {
    if (std::string_view(error.what()).empty()) std::abort();
    return false;
  }
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Setting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5 || size > 4096) return 0;
  const std::size_t attrLength = data[0], varLength = data[1], beforeLength = data[3],
                    middleLength = data[4];
  std::size_t at = 5;
  if (at + attrLength + varLength + beforeLength + middleLength > size) return 0;
  auto take = [&](std::size_t length) {
    std::string text(reinterpret_cast<const char*>(data + at), length);
    at += length;
    return text;
  };
  const std::string attrName = take(attrLength);
  const std::string varName = take(varLength);
  const std::string before = take(beforeLength);
  const std::string middle = take(middleLength);
  const std::string after = take(size - at);
  // The metadata and the designer's dialogs give no entity an empty name.
  if (attrName.empty() || varName.empty() || NameClashes(attrName, varName)) return 0;

  TInsertFuzzSetting& setting = Setting();
  setting.Attr->Name = attrName;
  setting.Var->Name = varName;

  std::int32_t funcID = 0;
  if (data[2] != 0) {
    const std::vector<std::int32_t> offered =
        OMGlobal().Constructor()->ListOutFuncs(setting.Attr->Physic, setting.Attr->ValueType());
    if (!offered.empty()) funcID = offered[(data[2] - 1) % offered.size()];
  }
  const TOMAttrAddr attrAddr(setting.Model.Order, setting.Model.Total, 0);
  const TOMVarAddr varAddr(setting.Var->ID);
  const std::string attrRef = TDataValueFormula::FormatFormulaAddr(&attrAddr, funcID);
  const std::string varRef = TDataValueFormula::FormatFormulaAddr(&varAddr, 0);

  // Each reference alone, and both inserted one after the other between operators, read back.
  {
    std::unique_ptr<TDataValueFormula> formula = NewFormula();
    if (!ParseOrRefuse(*formula, attrRef)) std::abort();
    std::vector<TDataFormulaItem*> operands = Operands(*formula);
    if (operands.size() != 1 || !IsTheAttr(operands[0], funcID)) std::abort();
  }
  {
    std::unique_ptr<TDataValueFormula> formula = NewFormula();
    if (!ParseOrRefuse(*formula, varRef)) std::abort();
    std::vector<TDataFormulaItem*> operands = Operands(*formula);
    if (operands.size() != 1 || !IsTheVar(operands[0])) std::abort();
  }
  {
    std::unique_ptr<TDataValueFormula> formula = NewFormula();
    if (!ParseOrRefuse(*formula, "1 + " + attrRef + " * " + varRef)) std::abort();
    std::vector<TDataFormulaItem*> operands = Operands(*formula);
    if (operands.size() != 3 || !IsTheAttr(operands[1], funcID) || !IsTheVar(operands[2]))
      std::abort();
  }
  // The typed text around them: a formula, or a clean refusal.
  {
    std::unique_ptr<TDataValueFormula> formula = NewFormula();
    if (ParseOrRefuse(*formula, before + attrRef + middle + varRef + after)) {
      (void)formula->ItemsText();
    }
  }
  return 0;
}
