// What the attribute dialogs share: their log channel "OMAttrDialogs" (opened by the module
// record's start, closed by its stop; lines written while it is closed are dropped) and the
// lookups of classes in the declaration the object-model facade works on.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/jobs/sys_log.h"

namespace kr {

class TKRComboBox;
class TMetaConstructor;
class TType;

inline constexpr std::string_view kAttrDialogsLogName = "OMAttrDialogs";

void OpenAttrDialogsLog();
void CloseAttrDialogsLog();
// Nil while closed.
const TSysLog* AttrDialogsLog();
void WriteAttrDialogsLog(std::string_view line);

// The facade's metadata constructor; raises "нет метаданных" when the facade has none.
TMetaConstructor& AttrDialogsConstructor();
// The declared, not deleted type of the id in the facade's declaration; nil for an id outside
// the declaration, an empty slot or no declaration at all.
TType* AttrDialogsTypeOrNil(std::int32_t idt);

// The three physics combos both attribute dialogs show, added to the layout being built:
// "Структура", "Элемент структуры", "Метод хранения элемента", each item's data the physics part.
struct TPhysicsCombos {
  TKRComboBox* Array = nullptr;
  TKRComboBox* Element = nullptr;
  TKRComboBox* Method = nullptr;
};
TPhysicsCombos LayoutAddPhysicsCombos();

}  // namespace kr
