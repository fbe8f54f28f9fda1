// What of a functional binding is stored with the metadata, and how it is read back.
//
// A binding is stored as its class name and its parameter texts; no registry position:
//
//   item A (name field)     STR: the class name (a placeholder's kept name)
//   item B (list field)     NODE: child record i (1-based) per parameter text;
//     child i, field 1      STR: the text, left out when it is empty
//
// A functional with no parameter texts stores item A alone. A registered functional stores one
// text per parameter value (its GetText); a placeholder stores the texts it kept, one child
// each, as they were read.
//
// Reading maps old class names ("TInFunc_AnyMultySimpleEqualWithoutUnset" is
// "TInFunc_AtomBack"; the registry maps two more), takes a 15-character name ending in "ript"
// that is not registered as "TInFunc_Script", and otherwise logs "Функционал [%s] для атрибута
// [%s] не найден." and makes a placeholder that keeps the name and the texts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/obj_maker.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"

namespace kr {

// The stored content of a binding, apart from the record layout.
struct TFuncBinding {
  std::string ClassName;
  std::vector<std::string> ParamTexts;

  bool operator==(const TFuncBinding&) const = default;
};

// What the functional stores. A functional that is not a TFuncEx stores its class name alone.
TFuncBinding FuncBindingOf(const TFunctional& functional);

// A registered functional for a stored class name of the kind, old names mapped as above; nil
// when the name is not registered.
std::unique_ptr<TFuncEx> CreateForStoredName(int kind, std::string_view stored,
                                             const TFuncManager& manager = FuncManager());

// Sets stored parameter text n (1-based): kept as it is by a functional that keeps its texts,
// else read by parameter n's value. Texts beyond the class's parameters are dropped, an empty
// text leaves the default value, and a text the value cannot read raises.
void SetStoredParamText(TFuncEx& functional, int n, std::string_view text);

// The functional of a stored binding of the kind (0 incoming, 1 outgoing, 2 source); nil for an
// empty class name. `attrText` names the bound attribute in the log line of an unknown class.
// A text that the parameter's value cannot read raises, and nothing is made. Texts beyond the
// class's parameter count are not kept.
std::unique_ptr<TFuncEx> FunctionalFromBinding(const TFuncBinding& binding, int kind,
                                               std::string_view attrText,
                                               const TFuncManager& manager = FuncManager());

// Writes the binding into the maker's current node: the name at nameField, the texts under
// listField. Nil writes nothing.
void WriteFuncBinding(TObjMaker& maker, int nameField, int listField,
                      const TFunctional* functional);

// Reads the binding at nameField and listField of the maker's current node; nil when there is no
// name.
std::unique_ptr<TFuncEx> ReadFuncBinding(TObjMaker& maker, int nameField, int listField, int kind,
                                         std::string_view attrText,
                                         const TFuncManager& manager = FuncManager());

}  // namespace kr
