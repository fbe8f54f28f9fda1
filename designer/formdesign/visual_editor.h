// The visual-properties editor: a modal window whose tabs hold the selectors that apply to the
// given controls, one tab per page kind ("Фон", "Рамка", "Подпись", "Изображение"). Every
// change a selector makes is written into the controls at once and stays when the window is
// closed; the controls are not owned and must outlive the window.
//
// The text-look group is the editor's selectors of a text (font, alignment, margins and, when
// asked, the text itself) embedded in the form components' property dialogs, working on the
// dialog's copy of a text in place.
#pragma once

#include <cstdint>
#include <memory>

#include "designer/formdesign/selectors.h"
#include "ui/controls/captioned_form.h"

namespace kr {

class TKRTab;
class TKRTabControl;

class TKRVisualEditor : public TKRForm {
 public:
  static constexpr const char* kCaption = "Редактор визуальных свойств";
  static constexpr const char* kNoControls = "Не указаны визуальные компоненты";

  // The empty window: caption and icon, 300 wide, sizable by its frame edges, the tab control.
  explicit TKRVisualEditor(plat::TComponent* owner = nullptr);
  ~TKRVisualEditor() override;

  // The controls being edited, in the order given.
  const TControlList& EditedControls() const { return FControls; }
  TKRTabControl* Tabs() const { return FTabs; }

  // Copies the controls, builds the pages and shows the window modally; returns when it is
  // closed. An empty list raises kNoControls before anything is shown. The caller sets the
  // parent and the target before and frees the window after.
  void EditControls(const TControlList& controls);
  // Adds the tabs and selectors the edited controls call for (EditControls does it).
  void BuildPages();

  // The tab of the page kind; nil when there is none.
  TKRTab* FindTab(std::uint8_t kind) const;
  // The selector of exactly the class for the page kind on the tab's page; nil when none.
  TCustomSelector* FindSelector(TKRTab* tab, TSelectorClass selectorClass,
                                std::uint8_t kind) const;
  // The selectors on the tab's page in their order.
  std::vector<TCustomSelector*> TabSelectors(TKRTab* tab) const;

 private:
  TKRTab* AddTab(std::uint8_t kind);
  void FitToTallestPage();

  TControlList FControls;
  TKRTabControl* FTabs = nullptr;  // a child control of the window
};

// The text-look group: the font, text alignment and text margin selectors and, with withText,
// the text selector first, made on the owner in the current layout (page kind 3) and working
// on the container in place. When the container's content is replaced from outside (a dialog
// loading its values into it), the selectors show it again.
TKRCustomPanel* MakeTextLookSelectors(plat::TComponent* owner, TKRTextContainer& text,
                                      bool withText);

}  // namespace kr
