// Short texts of the addresses that trees of object-model entities hold, so that tests compare
// whole listings at once: "T<IDT>" for a type, "IDA:Elem" for an attribute, its path steps first,
// each followed by "/".
#pragma once

#include <string>
#include <vector>

#include "metadata/addr/om_addr.h"
#include "runtime/omui/entity_display.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

using Strings = std::vector<std::string>;

inline std::string AddrText(const TOMAddr* address) {
  if (!address) return "nil";
  if (address->GetKind() == TOMTypeAddr::kKind)
    return "T" + std::to_string(static_cast<const TOMTypeAddr*>(address)->IDT);
  if (address->GetKind() != TOMAttrAddr::kKind) return "kind " + std::to_string(address->GetKind());
  const auto& a = static_cast<const TOMAttrAddr&>(*address);
  std::string text;
  for (const TOMPathStep& step : a.Path())
    text += std::to_string(step.IDA) + ":" + std::to_string(step.Elem) + "/";
  return text + std::to_string(a.IDA) + ":" + std::to_string(a.Elem);
}

inline std::string AttrText(std::int32_t ida, std::int32_t elem = 0) {
  return std::to_string(ida) + ":" + std::to_string(elem);
}

inline std::string TypeText(std::int32_t idt) { return "T" + std::to_string(idt); }

// The addresses of a list's items, in order.
inline Strings ItemTexts(TKRTreeItemList* list) {
  Strings texts;
  for (int i = 0; list && i < list->Count(); ++i)
    texts.push_back(AddrText(ControlEntityAddr(list->GetItem(i))));
  return texts;
}

// The item of the list that holds the address of the text; a test failure and nil when none.
inline TKRCustomTreeItem* ItemOf(TKRTreeItemList* list, const std::string& text) {
  for (int i = 0; list && i < list->Count(); ++i)
    if (AddrText(ControlEntityAddr(list->GetItem(i))) == text) return list->GetItem(i);
  ADD_FAILURE() << "no item " << text;
  return nullptr;
}

}  // namespace kr::test
