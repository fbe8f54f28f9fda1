/*
 * Converts functionals to and from their stored form, a class name plus a list of parameter texts.
 * Writing goes from FuncBindingOf to the record fields; reading collects the same fields and
 * rebuilds the object through FunctionalFromBinding. A name that no class answers to becomes a
 * placeholder that carries the stored name and texts, so writing it again loses nothing.
 * Parameters are numbered from 1, and an empty text holds the place of one without a value.
 */
#include "functionals/registry/func_binding.h"

#include "foundation/cells/cell.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/declaration.h"

namespace kr {

namespace {

// The name of the script functional is 14 characters; stored names of 15 ending so are older
// spellings of it.
constexpr std::string_view kScriptFuncName = "TInFunc_Script";

}  // namespace

TFuncBinding FuncBindingOf(const TFunctional& functional) {
  TFuncBinding binding;
  const auto* func = dynamic_cast<const TFuncEx*>(&functional);
  if (!func) {
    // A functional outside the TFuncEx family is described by its class name alone, with no
    // parameters.
    binding.ClassName = ClassNameOf(&functional);
    return binding;
  }
  binding.ClassName = func->StoredClassName();
  if (func->IsPlaceholder()) {
    // A placeholder has no real parameters to ask, so the texts it was loaded with are returned as
    // they were.
    binding.ParamTexts = func->KeptParams;
    return binding;
  }
  const int count = func->GetParamCount();
  binding.ParamTexts.reserve(count);
  for (int n = 1; n <= count; ++n) {
    const TAtomValue* value = func->GetParam(n);
    // A missing value still takes a place, or later texts would shift: with parameters 1 and 3 set
    // to "a" and "c", the list is "a", "", "c".
    binding.ParamTexts.push_back(value ? value->GetText() : std::string());
  }
  return binding;
}

std::unique_ptr<TFuncEx> CreateForStoredName(int kind, std::string_view stored, const TFuncManager& manager) {
  if (stored.empty()) return nullptr;
  std::string_view name = stored;
  if (name == "TInFunc_AnyMultySimpleEqualWithoutUnset") name = "TInFunc_AtomBack";
  std::unique_ptr<TFuncEx> functional = manager.CreateByClassName(kind, name);
  // Tried after the exact name has failed, so a registered class with a 15-character name keeps
  // priority. The result may still be null, which the caller handles.
  if (!functional && name.size() == 15 && name.ends_with("ript")) {
    functional = manager.CreateByClassName(kind, kScriptFuncName);
  }
  return functional;
}

void SetStoredParamText(TFuncEx& functional, int n, std::string_view text) {
  if (n < 1) return;
  if (functional.IsPlaceholder()) {
    // Grows the list with empty texts up to n: setting text 3 on a list of one leaves text 2
    // empty.
    if (functional.KeptParams.size() < static_cast<std::size_t>(n)) functional.KeptParams.resize(n);
    functional.KeptParams[n - 1] = std::string(text);
    return;
  }
  // Texts beyond the class's parameters are not kept; an empty text leaves the default value.
  if (n > functional.GetParamCount() || text.empty()) return;
  TAtomValue* value = functional.GetParam(n);
  if (!value) {
    // The new value is handed to the functional, so the pointer is fetched again from its owner
    // before the text is set.
    functional.SetParam(n, functional.CreateParamValue(n));
    value = functional.GetParam(n);
  }
  value->SetText(text);
}

std::unique_ptr<TFuncEx> FunctionalFromBinding(const TFuncBinding& binding, int kind,
                                               std::string_view attrText,
                                               const TFuncManager& manager) {
  const std::string& stored = binding.ClassName;
  if (stored.empty()) return nullptr;
  std::unique_ptr<TFuncEx> functional = CreateForStoredName(kind, stored, manager);
  if (!functional) {
    DeclarationLog().WriteFmt("Функционал [%s] для атрибута [%s] не найден.", {stored, attrText});
    // The placeholder keeps the name exactly as stored, so that it is written back unchanged.
    functional = manager.CreateGenericFunctional(stored, kind);
  }
  if (functional->IsPlaceholder()) {
    // The whole list is copied, empty texts included, because a placeholder has no parameter count
    // or defaults to check against.
    functional->KeptParams = binding.ParamTexts;
    return functional;
  }
  for (std::size_t i = 0; i < binding.ParamTexts.size(); ++i)
    SetStoredParamText(*functional, static_cast<int>(i) + 1, binding.ParamTexts[i]);
  return functional;
}

void WriteFuncBinding(TObjMaker& maker, int nameField, int listField,
                      const TFunctional* functional) {
  if (!functional) return;
  TFuncBinding binding = FuncBindingOf(*functional);
  maker.WriteString(nameField, binding.ClassName);
  // Cleared before the early return, so that a functional without parameters also removes a list
  // stored earlier, and a shorter list leaves no old texts behind.
  maker.ClearChild(listField);
  if (binding.ParamTexts.empty()) return;
  TMakerChildScope list(maker, listField);
  for (std::size_t i = 0; i < binding.ParamTexts.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    const std::string& text = binding.ParamTexts[i];
    if (text.empty()) {
      // The child record stays, without its field, so that the count of texts is kept.
      maker.SetCellAt(n, MakeCell(kCellNode, nullptr, 0));
    } else {
      TMakerChildScope child(maker, n);
      maker.WriteString(1, text);
    }
  }
}

std::unique_ptr<TFuncEx> ReadFuncBinding(TObjMaker& maker, int nameField, int listField, int kind,
                                         std::string_view attrText,
                                         const TFuncManager& manager) {
  TFuncBinding binding;
  binding.ClassName = maker.ReadString(nameField);
  // An empty name means no functional is bound, so the parameter list is not read.
  if (binding.ClassName.empty()) return nullptr;
  const int count = maker.ChildCount(listField);
  if (count > 0) {
    TMakerChildScope list(maker, listField);
    binding.ParamTexts.reserve(count);
    for (int n = 1; n <= count; ++n) {
      TMakerChildScope child(maker, n);
      binding.ParamTexts.push_back(maker.ReadString(1));
    }
  }
  return FunctionalFromBinding(binding, kind, attrText, manager);
}

}  // namespace kr
