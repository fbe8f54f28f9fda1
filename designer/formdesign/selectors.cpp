// The selector base, the control list, the registry, and where the selectors find the text and
// image of a control. The selectors themselves are in selectors_frame.cpp (colour, frame,
// transparency, skin), selectors_text.cpp (text, font, alignment, margins) and
// selectors_image.cpp (image and image mode).
#include "designer/formdesign/selectors.h"

#include <algorithm>

#include "ui/controls/captioned_form.h"
#include "ui/controls/containers.h"
#include "ui/controls/form.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/text_container.h"
#include "ui/grids/cell_grid.h"
#include "ui/reports/report_items.h"

namespace kr {

std::string PageKindCaption(std::uint8_t kind) {
  switch (kind) {
    case vpkBackground:
      return "Фон";
    case vpkFrame:
      return "Рамка";
    case vpkCaption:
      return "Подпись";
    case vpkImage:
      return "Изображение";
    default:
      return std::string();
  }
}

std::string PictureFrameAddr(const std::string& image, int frame) {
  return image + "#" + std::to_string(frame);
}

namespace {
// A depth rather than a flag, so scopes may nest: with two open it is 2, and closing the inner one
// leaves 1, which still reads as applying. The count has no lock, so scopes belong on the GUI
// thread.
int GApplyDepth = 0;  // GUI thread
}  // namespace

bool SelectorApplying() { return GApplyDepth > 0; }
TSelectorApplyScope::TSelectorApplyScope() { ++GApplyDepth; }
TSelectorApplyScope::~TSelectorApplyScope() { --GApplyDepth; }

// --- TControlList ---

TControlList::TControlList(std::initializer_list<plat::TObject*> controls) {
  for (plat::TObject* control : controls) AddControl(control);
}

void TControlList::Assign(const TControlList& source) {
  // Without this test, assigning a list to itself would clear it before the copy loop reads it.
  if (&source == this) return;
  Clear();
  for (int i = 0; i < source.Count(); ++i) AddControl(source.Control(i));
}

// --- Parts of controls ---

TKRTextContainer* ControlTextContainer(plat::TObject* control) {
  if (!control) return nullptr;
  // The first matching type wins, so the order of these tests decides which text is used if a
  // control fits more than one.
  if (auto* form = dynamic_cast<TKRCustomForm*>(control)) return form->GetCaption();
  if (auto* panel = dynamic_cast<TKRCustomImagePanel*>(control)) return &panel->Text();
  if (auto* label = dynamic_cast<TKRCustomReportLabel*>(control)) return label->TextContainer();
  if (auto* column = dynamic_cast<TGridColumn*>(control)) return &column->Caption();
  return dynamic_cast<TKRTextContainer*>(control);
}

TKRImageContainer* ControlImageContainer(plat::TObject* control, bool make) {
  if (!control) return nullptr;
  // The form and label tests name other classes than ControlTextContainer does (TKRForm,
  // TKRReportLabel), so a control may yield a text and no image. A bare text container ends at
  // nil.
  if (auto* form = dynamic_cast<TKRForm*>(control)) return form->GetIcon();
  if (auto* panel = dynamic_cast<TKRCustomImagePanel*>(control)) return &panel->Image();
  if (auto* label = dynamic_cast<TKRReportLabel*>(control)) return label->ImageContainer();
  if (auto* column = dynamic_cast<TGridColumn*>(control)) {
    // The default for make is true, so a caller that only wants to look must pass false, or the
    // lookup itself may add an icon to the column.
    return make ? column->LeftIcons().GetIcon(0) : column->LeftIcons().IconOrNil(0);
  }
  return nullptr;
}

// --- The registry ---

namespace {

std::vector<TSelectorClass>& Registry() {
  // Built on first use, so it is ready even for a registration that runs during static
  // initialisation.
  static std::vector<TSelectorClass> registry;
  return registry;
}

}  // namespace

// This is the live vector, not a copy: registering or clearing while iterating over it can
// invalidate the iterators.
const std::vector<TSelectorClass>& SelectorClasses() { return Registry(); }

void RegisterSelectorClasses(std::initializer_list<TSelectorClass> classes) {
  std::vector<TSelectorClass>& registry = Registry();
  // Duplicates are not filtered; a class passed twice is listed twice.
  registry.insert(registry.end(), classes.begin(), classes.end());
}

void ClearSelectorClasses() { Registry().clear(); }

void RegisterStandardSelectors() {
  const std::vector<TSelectorClass>& registry = Registry();
  // TColorSelector stands for the whole set: once it is listed, nothing is added. The address
  // comparison works because SelectorClassOf keeps one static record per class. After
  // ClearSelectorClasses the set can be registered again.
  if (std::find(registry.begin(), registry.end(), SelectorClassOf<TColorSelector>()) !=
      registry.end()) {
    return;
  }
  RegisterSelectorClasses(
      {SelectorClassOf<TColorSelector>(), SelectorClassOf<TFrameSidesSelector>(),
       SelectorClassOf<TLineStyleSelector>(), SelectorClassOf<TTransparentSelector>(),
       SelectorClassOf<TFontSelector>(), SelectorClassOf<TTextAlignSelector>(),
       SelectorClassOf<TTextSelector>(), SelectorClassOf<TTextBorderSelector>(),
       SelectorClassOf<TImageModeSelector>(), SelectorClassOf<TImageSelector>(),
       SelectorClassOf<TStyleSelector>()});
}

// --- TCustomSelector ---

TCustomSelector::TCustomSelector(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetFrameWidth(0);
}

TCustomSelector::~TCustomSelector() = default;

void TCustomSelector::SetControls(TControlList* list) {
  // Only the pointer is compared. After changing the contents of the same list, call
  // LoadFromControls directly.
  if (list == FControls) return;
  FControls = list;
  // The field must be set first, because loading reads the controls through it. A nil list also
  // gets here, so overrides must cope with FirstControl returning nil.
  LoadFromControls();
}

std::vector<plat::TObject*> TCustomSelector::ListedControls() const {
  std::vector<plat::TObject*> controls;
  if (!FControls) return controls;
  controls.reserve(static_cast<std::size_t>(FControls->Count()));
  for (int i = 0; i < FControls->Count(); ++i) {
    // Nil entries are skipped, so the result can be shorter than Count().
    if (plat::TObject* control = FControls->Control(i)) controls.push_back(control);
  }
  return controls;
}

plat::TObject* TCustomSelector::FirstControl() const {
  // Slot 0 is returned even when it holds nil: for a list of nil and A this gives nil, while
  // ListedControls gives just A.
  return FControls ? FControls->First() : nullptr;
}

}  // namespace kr
