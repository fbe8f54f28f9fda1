// The scheme editor's commands and the operations they share. Each command answers whether it is
// enabled for a params record and runs on it; the registry keeps them in the order of the
// editor's popup menu (RegisterSchemeCommands). The file commands use the program's file
// choosers behind the GUI hooks (platform/gui/hooks.h); the deletion asks through AskYesNo; the
// class and attribute commands open the object-model designer's dialogs on the client's main
// panel. A cancelled dialog changes nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "charts/schemes/scheme_model.h"

namespace kr {

// The filter of the scheme file dialogs.
inline constexpr const char* kSchemeFileFilter =
    "Korvalenta scheme (*.krs)|*.krs|All Files (*.*)|*.*";

// Shared operations.
// A class element for the class, under the root, marked to be shown.
TKRSchemeElementCustom* PlaceClass(TKrschActionParams& params, std::int32_t idt);
// An attribute element of the class in the first selected element.
TKRSchemeElementCustom* PlaceAttr(TKrschActionParams& params, std::int32_t idt, std::int32_t ida);
// The two ends of the relation of attribute IDA of class IDT, element N: end 1 in A, end 2 in B,
// both marked. When the attribute's direction is not 0 the ends change places, so the arrow
// starts at the end whose direction is 0. Raises when the attribute is no relation end.
void PlaceRelation(TKrschActionParams& params, TKRSchemeElementCustom* a, std::int32_t element,
                   std::int32_t ida, std::int32_t idt, TKRSchemeElementCustom* b);
// Saves the root under the name's file part (".krs" appended when it has no extension); a name
// with a folder makes that the store's folder. The root's name becomes the file part.
void SaveScheme(TKrschActionParams& params, std::string_view name);
// Reads the scheme whole into a new root, which then replaces the shown one; sets the reload
// flag. A missing, foreign or damaged file raises and changes nothing.
void OpenScheme(TKrschActionParams& params, std::string_view name);

class TKrschActionSaveCustom : public TKrschAction {};

// Places a class chosen in the class hierarchy.
class TKrschActionPutClass : public TKrschAction {
 public:
  bool IsEnabled(TKrschActionParams& params) override;
  void Execute(TKrschActionParams& params) override;
};

class TKrschActionSave : public TKrschActionSaveCustom {
 public:
  bool IsEnabled(TKrschActionParams&) override { return true; }
  void Execute(TKrschActionParams& params) override;
};

class TKrschActionOpen : public TKrschAction {
 public:
  bool IsEnabled(TKrschActionParams&) override { return true; }
  void Execute(TKrschActionParams& params) override;
};

class TKrschActionSaveAs : public TKrschActionSaveCustom {
 public:
  bool IsEnabled(TKrschActionParams& params) override;
  void Execute(TKrschActionParams& params) override;
};

class TKrschActionPutText : public TKrschActionSaveCustom {
 public:
  bool IsEnabled(TKrschActionParams& params) override;
  void Execute(TKrschActionParams& params) override;
};

class TKrschActionDeleteSelection : public TKrschActionSaveCustom {
 public:
  bool IsEnabled(TKrschActionParams& params) override { return params.SelectedCount() >= 1; }
  void Execute(TKrschActionParams& params) override;
};

class TKrschActionPutSchemeRef : public TKrschActionSaveCustom {
 public:
  bool IsEnabled(TKrschActionParams& params) override;
  void Execute(TKrschActionParams& params) override;
};

class TKrschActionSchemeRefGo : public TKrschActionSaveCustom {
 public:
  bool IsEnabled(TKrschActionParams& params) override;
  void Execute(TKrschActionParams& params) override;
  bool IsElementDefault() const override { return true; }
};

class TKrschActionShowAllClassRelation : public TKrschActionSaveCustom {
 public:
  bool IsEnabled(TKrschActionParams& params) override;
  void Execute(TKrschActionParams& params) override;
};

// The commands on one selected class element.
class TKrschActionOneClassCustom : public TKrschActionSaveCustom {
 public:
  bool IsEnabled(TKrschActionParams& params) override;
};

// The class's properties dialog, modal, next to the params' target.
class TKrschActionClassPropperties : public TKrschActionOneClassCustom {
 public:
  void Execute(TKrschActionParams& params) override;
};

// Opens the class's constructor form, or brings it to the front when it is open.
class TKrschActionClassConstructorForm : public TKrschActionOneClassCustom {
 public:
  void Execute(TKrschActionParams& params) override;
  bool IsElementDefault() const override { return true; }
};

// Places the attributes ticked in the placement dialog into the class element.
class TKrschActionPutAttr : public TKrschActionOneClassCustom {
 public:
  void Execute(TKrschActionParams& params) override;
};

// The attribute's properties dialog, modeless, next to the params' target.
class TKrschActionAttrPropperties : public TKrschActionSaveCustom {
 public:
  bool IsEnabled(TKrschActionParams& params) override;
  void Execute(TKrschActionParams& params) override;
  bool IsElementDefault() const override { return true; }
};

// Creates a successor of the standard class and places it.
class TKrschActionMakeClass : public TKrschActionSaveCustom {
 public:
  bool IsEnabled(TKrschActionParams& params) override { return params.SelectedCount() == 0; }
  void Execute(TKrschActionParams& params) override;
};

// Creates a successor of the selected class and places it.
class TKrschActionMakeClassOffspring : public TKrschActionOneClassCustom {
 public:
  void Execute(TKrschActionParams& params) override;
};

// Creates an attribute of the selected class and places it in the class element.
class TKrschActionMakeAttr : public TKrschActionOneClassCustom {
 public:
  void Execute(TKrschActionParams& params) override;
};

// Places the relations ticked in the placement dialog between the two selected elements.
class TKrschActionPutRelation : public TKrschActionSaveCustom {
 public:
  bool IsEnabled(TKrschActionParams& params) override;
  void Execute(TKrschActionParams& params) override;
};

// Fills the command registry in the popup menu's order; a repeated call changes nothing.
void RegisterSchemeCommands();

}  // namespace kr
