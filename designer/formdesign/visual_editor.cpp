/*
 * Builds a modal window of property selectors for a list of controls, and a smaller group of the
 * same selectors for one text. EditControls copies the list, BuildPages adds a tab for each page
 * kind the controls ask for, the window is sized to its tallest page, and then it is shown. The
 * selectors work through a pointer to the list the window or the group holds, so that list has to
 * stay in place while they are used. MakeTextLookSelectors also hooks the text's OnChange, so the
 * group reloads when the content changes from outside.
 */
#include "designer/formdesign/visual_editor.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "foundation/base/errors.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tabs.h"

namespace kr {

// --- TKRVisualEditor ---

TKRVisualEditor::TKRVisualEditor(plat::TComponent* owner) : TKRForm(owner) {
  GetIcon()->SetImageAddr("visualeditor");
  GetCaption()->SetText(kCaption);
  SetBounds(Left(), Top(), 300, Height());
  SetOptions(Options() | poSizableEdges);
  // Every change is applied when made: Esc only closes the window, from any of its controls.
  SetFormOptions(FormOptions() | foEscapeCancels);
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 5, -1);
  FTabs = LayoutAddControl<TKRTabControl>();
}

TKRVisualEditor::~TKRVisualEditor() = default;

// The order matters: the pages are built from the window's own copy in FControls, and the height
// can be measured only once they exist. The empty list is refused first, so FControls is not
// overwritten in that case.
void TKRVisualEditor::EditControls(const TControlList& controls) {
  if (controls.Count() == 0) RaiseError(kNoControls);
  FControls.Assign(controls);
  BuildPages();
  FitToTallestPage();
  ShowModal();
}

void TKRVisualEditor::FitToTallestPage() {
  // The window measures the page in view only: it takes the height of the tallest page, so that
  // no page is cut, and shows the first one.
  std::int32_t height = 0;
  // The tallest page wins: preferred heights of 180, 240 and 210 give 240. With no tabs the height
  // stays 0 and the window keeps its size.
  for (int i = 0; i < FTabs->TabCount(); ++i) {
    FTabs->SetTabIndex(i);
    height = std::max(height, GetPreferredSize().cy);
  }
  if (FTabs->TabCount() > 0) FTabs->SetTabIndex(0);
  if (height > 0) SetBounds(Left(), Top(), Width(), height);
}

TKRTab* TKRVisualEditor::FindTab(std::uint8_t kind) const {
  for (TKRTab* tab : FTabs->Tabs()) {
    if (tab->Tag == kind) return tab;
  }
  return nullptr;
}

// A null tab, or one whose page is no window control, gives an empty list. Only direct children of
// the page are looked at.
std::vector<TCustomSelector*> TKRVisualEditor::TabSelectors(TKRTab* tab) const {
  std::vector<TCustomSelector*> selectors;
  auto* page = tab ? dynamic_cast<plat::TWinControl*>(tab->GetPage()) : nullptr;
  if (!page) return selectors;
  for (int i = 0; i < page->ControlCount(); ++i) {
    if (auto* selector = dynamic_cast<TCustomSelector*>(page->Controls(i))) {
      selectors.push_back(selector);
    }
  }
  return selectors;
}

TCustomSelector* TKRVisualEditor::FindSelector(TKRTab* tab, TSelectorClass selectorClass,
                                               std::uint8_t kind) const {
  for (TCustomSelector* selector : TabSelectors(tab)) {
    // The class must be the same, not merely a descendant, so a selector of a derived class does
    // not stop BuildPages from adding one of the base class.
    if (selector->ClassRef() == selectorClass && selector->PageKind() == kind) return selector;
  }
  return nullptr;
}

TKRTab* TKRVisualEditor::AddTab(std::uint8_t kind) {
  TKRTab* tab = FTabs->AddPage(PageKindCaption(kind), std::string());
  // The tag is what FindTab searches by, so without it BuildPages would add a second tab for the
  // same kind.
  tab->Tag = kind;
  TLayoutSaver saver;
  LayoutBegin(tab->GetPage(), loVertical, 5, 5);
  return tab;
}

// Tabs and selectors appear in the order they are first called for. If two controls both support a
// selector class on one page kind, the first adds the selector and the second finds it, as that
// one selector already works on the whole list. A repeated call adds only what is not there yet.
void TKRVisualEditor::BuildPages() {
  for (int i = 0; i < FControls.Count(); ++i) {
    plat::TObject* control = FControls.Control(i);
    for (TSelectorClass selectorClass : SelectorClasses()) {
      const TPageKinds kinds = selectorClass->PageKinds(control);
      for (std::uint8_t kind = 0; kind <= kMaxPageKind; ++kind) {
        if (!(kinds & PageKindBit(kind))) continue;
        TKRTab* tab = FindTab(kind);
        if (!tab) tab = AddTab(kind);
        if (FindSelector(tab, selectorClass, kind)) continue;
        auto* page = static_cast<TKRCustomPanel*>(tab->GetPage());
        TCustomSelector* selector = selectorClass->Create(this);
        selector->SetParent(page);
        page->OwnLayout()->AddItem(selector);
        selector->SetPageKind(kind);
        selector->SetControls(&FControls);
      }
    }
  }
}

// --- The text-look group ---

namespace {

class TTextLookGroup : public TKRCustomPanel {
 public:
  explicit TTextLookGroup(plat::TComponent* owner) : TKRCustomPanel(owner) {
    SetFrameWidth(0);
    SetOptions(Options() | poTransparent);
  }
  // The text's OnChange handler can outlive the group. It holds a weak pointer to this flag, and
  // either a false flag or an expired pointer keeps it from calling Reload on a destroyed group.
  ~TTextLookGroup() override { *FAlive = false; }

  // The selectors get the address of this list, so it is a member of the group rather than a local
  // of the function that fills it.
  TControlList List;
  std::vector<TCustomSelector*> Selectors;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);

  void Reload() {
    for (TCustomSelector* selector : Selectors) selector->LoadFromControls();
  }
};

}  // namespace

TKRCustomPanel* MakeTextLookSelectors(plat::TComponent* owner, TKRTextContainer& text,
                                      bool withText) {
  auto* group = static_cast<TTextLookGroup*>(LayoutAddControl(
      [owner](plat::TComponent*) -> TKRCustomPanel* { return new TTextLookGroup(owner); }));
  group->SetVertPolicy(spMinimum);
  group->List.AddControl(&text);
  {
    TLayoutSaver saver;
    LayoutBegin(group, loVertical, 0, -1);
    std::vector<TSelectorClass> classes;
    if (withText) classes.push_back(SelectorClassOf<TTextSelector>());
    for (TSelectorClass selectorClass :
         {SelectorClassOf<TFontSelector>(), SelectorClassOf<TTextAlignSelector>(),
          SelectorClassOf<TTextBorderSelector>()}) {
      classes.push_back(selectorClass);
    }
    for (TSelectorClass selectorClass : classes) {
      auto* selector = static_cast<TCustomSelector*>(LayoutAddControl(
          [group, selectorClass](plat::TComponent*) -> TKRCustomPanel* {
            // The group, not the owner passed in by the layout builder, becomes the owner of the
            // selector.
            return selectorClass->Create(group);
          }));
      selector->SetPageKind(vpkCaption);
      selector->SetControls(&group->List);
      group->Selectors.push_back(selector);
    }
  }
  // The dialog fills its copy of the text after building its pages: the selectors show the
  // new content then, but not their own changes coming back.
  text.OnChange = [previous = std::move(text.OnChange), alive = std::weak_ptr<bool>(group->FAlive),
                   group](TKRCustomContainer* container) {
    // The handler that was on the text before still runs, and runs first, even after the group is
    // gone.
    if (previous) previous(container);
    const std::shared_ptr<bool> live = alive.lock();
    if (live && *live && !SelectorApplying()) group->Reload();
  };
  return group;
}

}  // namespace kr
