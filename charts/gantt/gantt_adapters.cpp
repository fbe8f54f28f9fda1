/*
 * Lets a property editor show and change the settings of Gantt bands, graphs and the tree. An
 * adapter creates its property objects in its constructor and keeps pointers to them; ReadProp and
 * WriteProp compare the passed property with those pointers to choose which setting of the current
 * entity to copy. A new property therefore needs a line in the constructor and in both methods. An
 * entity of another class leaves both without effect. The label position has its own property
 * type, a byte, with a list editor that writes the picked place back.
 */
#include "charts/gantt/gantt_adapters.h"

#include <memory>

#include "charts/gantt/gantt_control.h"
#include "charts/gantt/gantt_templates.h"
#include "charts/gantt/gantt_tree.h"
#include "components/data/data_part.h"
#include "components/grid/io_templ_prop.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "designer/properties/typed_props.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "platform/gui/font.h"
#include "ui/controls/text_container.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

// Builds a property, hands its ownership to the adapter and returns a plain pointer, which is
// valid only while the adapter keeps the property. The icon comes last here so that it can be left
// out, while the property's constructor takes it before the caption.
template <class TProp>
TProp* AddGanttProp(comprops::TComPropAdapter& adapter, const char* uid, const char* category,
                    const char* caption, const char* icon = "") {
  auto prop = std::make_unique<TProp>(uid, category, icon, caption);
  TProp* raw = prop.get();
  adapter.AddProp(std::move(prop));
  return raw;
}

constexpr const char* kLabelPlaceIcon = "format-left";
// The index is the stored value: 0 left, 1 right, 2 centred inside. The images below run in the
// same order.
constexpr const char* kLabelPlaceCaptions[] = {"Слева", "Справа", "Внутри по центру"};
constexpr const char* kLabelPlaceImages[] = {"format-left", "format-right", "format-center"};

// The kind of a value class as the template property shows it: 1 string, 2 float, 3 date, time
// or event, 0 other.
int AtomClassKind(TClass valueClass) {
  // A missing class gives 0, just as an unlisted one does; descendants count as their base.
  if (!valueClass) return 0;
  if (valueClass->InheritsFrom(&TAtomString::ClassInfo())) return 1;
  if (valueClass->InheritsFrom(&TAtomFloat::ClassInfo())) return 2;
  if (valueClass->InheritsFrom(&TAtomDate::ClassInfo()) ||
      valueClass->InheritsFrom(&TAtomEvent::ClassInfo())) {
    return 3;
  }
  return 0;
}

}  // namespace

// --- TCPropLabelPos ------------------------------------------------------------------------------

TCPropLabelPos::TCPropLabelPos() : TCPropLabelPos({}, {}) {}

// An empty icon is replaced by the default one, so the default constructor gets an icon too.
TCPropLabelPos::TCPropLabelPos(std::string uid, std::string category, std::string icon,
                               std::string caption)
    : TComPropCustom(std::move(uid), std::move(category),
                     icon.empty() ? std::string(kLabelPlaceIcon) : std::move(icon),
                     std::move(caption)) {}

void TCPropLabelPos::SetValue(std::uint8_t value) {
  // An equal value stops here, so Changed runs only on a real change.
  if (value == FValue) return;
  FValue = value;
  Changed();
}

comprops::TListPropEditor* TCPropLabelPos::CreateListEditor(plat::TComponent* owner) {
  return new TLabelPlaceListEditor(owner);
}

void TCPropLabelPos::AssignValue(const comprops::TComPropCustom& other) {
  // The exact class is required, so even a descendant is refused; the static_cast below relies on
  // this check.
  if (&other.ClassType() != &ClassType()) RaiseInvalidCast();
  SetValue(static_cast<const TCPropLabelPos&>(other).Value());
}

TCellHolder TCPropLabelPos::GetValueCell() const { return TCellHolder(IntegerToCell(FValue)); }

// Takes back what GetValueCell produces, a 4-byte integer cell. A null cell resets the value to 0.
// The range is that of the byte, not of the three listed places: 256 is refused, while 3 is
// stored.
void TCPropLabelPos::SetValueCell(PConstCell cell) {
  if (!cell) {
    SetValue(0);
    return;
  }
  if (CellKind(cell) != kCellInt) RaiseError("Ячейка не является целым числом");
  if (CellDataSize(cell) != 4) RaiseError("Несовпадение размера данных");
  const std::int32_t value = CellToInteger(cell);
  if (value < 0 || value > 0xFF) RaiseInvalidCast();
  SetValue(static_cast<std::uint8_t>(value));
}

// --- TLabelPlaceListEditor -----------------------------------------------------------------------

TLabelPlaceListEditor::TLabelPlaceListEditor(plat::TComponent* owner)
    : TListPropEditor(owner), FCombo(new TKRComboBox(this)) {
  FCombo->SetBounds(0, 0, FCombo->Width(), 21);
  // The entries carry the value plus 1 as their data, so 1 to 3. ShowValue adds the 1 and Picked
  // takes it off, so the three must change together.
  for (int i = 0; i < 3; ++i) FCombo->AddItem(kLabelPlaceCaptions[i], kLabelPlaceImages[i], i + 1);
  FCombo->OnChange = [this](TObject*) { Picked(); };
}

void TLabelPlaceListEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropLabelPos*>(Prop());
  if (!prop) return;
  // The change handler stays quiet while the value is shown.
  FShowing = true;
  FCombo->SelectByData(prop->Value() + 1);
  FShowing = false;
}

plat::TControl* TLabelPlaceListEditor::GetControl() { return FCombo; }

void TLabelPlaceListEditor::Picked() {
  auto* prop = dynamic_cast<TCPropLabelPos*>(Prop());
  // Leaves when ShowValue itself caused the change, when there is no label position property, or
  // when nothing is selected. Otherwise picking the second entry, data 2, writes 1, and the notice
  // follows once the value is in place.
  if (FShowing || !prop || !FCombo->Selected()) return;
  prop->WriteValue(static_cast<std::uint8_t>(FCombo->GetSelectedData() - 1));
  NotifyEdited();
}

// --- TDPGanttBandPropAdapter ---------------------------------------------------------------------

TDPGanttBandPropAdapter::TDPGanttBandPropAdapter() {
  namespace u = ganttuid;
  FColor = AddGanttProp<TCPropColor>(*this, u::kBandColor, "Полоска", "Цвет полоски");
  FFontColor = AddGanttProp<TCPropColor>(*this, u::kBandFontColor, "Подпись\\Шрифт", "Цвет");
  FFontName = AddGanttProp<TCPropTextFont>(*this, u::kBandFontName, "Подпись\\Шрифт", "Имя");
  FBold = AddGanttProp<TCPropBoolean>(*this, u::kBandBold, "Подпись\\Шрифт", "Жирный",
                                      "format-text-bold");
  FItalic = AddGanttProp<TCPropBoolean>(*this, u::kBandItalic, "Подпись\\Шрифт", "Наклонный",
                                        "format-text-italic");
  FShowBand =
      AddGanttProp<TCPropBoolean>(*this, u::kBandShowBand, "Полоска", "Показывать", "xeyes");
  FShowLabel =
      AddGanttProp<TCPropBoolean>(*this, u::kBandShowLabel, "Подпись", "Показывать", "xeyes");
  FFontSize = AddGanttProp<TCPropFontSize>(*this, u::kBandFontSize, "Подпись\\Шрифт", "Размер");
  FTemplate = AddGanttProp<comprops::TCPropIOTempl>(*this, u::kBandTemplate, "Подпись", "Шаблон");
  FLabelPlace = AddGanttProp<TCPropLabelPos>(*this, u::kBandLabelPlace, "Подпись", "Размещение",
                                             kLabelPlaceIcon);
  FShadow = AddGanttProp<TCPropBoolean>(*this, u::kBandShadow, "Подпись\\Шрифт", "Тень", "shadow");
}

// Copies one setting from the band into its property. The text settings come from the label's
// font; without a font those properties keep the value they had.
void TDPGanttBandPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* band = dynamic_cast<TGanttBand*>(Entity());
  if (!band) return;
  TKRTextContainer& label = band->LabelOpts();
  const plat::TFont* font = label.Font();
  if (prop == FColor) FColor->SetValue(band->Color);
  if (font && prop == FFontColor) FFontColor->SetValue(font->Color());
  if (font && prop == FFontName) FFontName->SetValue(font->Name());
  if (font && prop == FBold) FBold->SetValue(font->Style().Contains(plat::fsBold));
  if (font && prop == FItalic) FItalic->SetValue(font->Style().Contains(plat::fsItalic));
  if (prop == FShowBand) FShowBand->SetValue(band->ShowBand);
  if (prop == FShowLabel) FShowLabel->SetValue(band->ShowLabel);
  if (font && prop == FFontSize) FFontSize->SetValue(font->Size());
  if (prop == FTemplate) {
    // The value kind and default template describe the band's label part, so they are filled from
    // it only when the band has one. WriteProp takes just the template back.
    comprops::TCIOTemplValue value(band->LabelTemplate, std::string(), 0);
    if (TCustomDataPart* part = band->GetPart(kGanttLabelDP)) {
      value.ValueKind = AtomClassKind(part->ValueClass());
      value.DefaultTemplate = part->GetTemplate();
    }
    FTemplate->SetValue(value);
  }
  if (prop == FLabelPlace) FLabelPlace->SetValue(band->LabelPlace);
  // The shadow is a bit of the label's text style, not of its font, so it is read even without a
  // font.
  if (prop == FShadow) FShadow->SetValue((label.TextStyle() & tsShadow) != 0);
}

void TDPGanttBandPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* band = dynamic_cast<TGanttBand*>(Entity());
  if (!band) return;
  TKRTextContainer& label = band->LabelOpts();
  plat::TFont* font = label.Font();
  // The font is changed in place through its pointer, so the label's flag is raised separately;
  // each font branch below calls this after its change.
  const auto fontChanged = [&] { label.ModifyFlags |= tmfFont; };
  if (prop == FColor) band->Color = FColor->Value();
  if (font && prop == FFontColor) {
    font->SetColor(FFontColor->Value());
    fontChanged();
  }
  if (font && prop == FFontName) {
    font->SetName(FFontName->Value());
    fontChanged();
  }
  // Bold and italic share this branch, as both are boolean properties and differ only in the bit.
  // The style set is copied, one bit is changed and the set is put back, so turning bold on for an
  // italic font leaves it bold and italic.
  if (font && (prop == FBold || prop == FItalic)) {
    plat::TFontStyles style = font->Style();
    const plat::TFontStyle bit = prop == FBold ? plat::fsBold : plat::fsItalic;
    if (static_cast<TCPropBoolean*>(prop)->Value()) {
      style.Include(bit);
    } else {
      style.Exclude(bit);
    }
    font->SetStyle(style);
    fontChanged();
  }
  if (prop == FShowBand) band->ShowBand = FShowBand->Value();
  if (prop == FShowLabel) band->ShowLabel = FShowLabel->Value();
  if (font && prop == FFontSize) {
    font->SetSize(FFontSize->Value());
    fontChanged();
  }
  if (prop == FTemplate) band->LabelTemplate = FTemplate->Value().Template;
  if (prop == FLabelPlace) band->LabelPlace = FLabelPlace->Value();
  if (prop == FShadow) {
    // Only the shadow bit changes and the other style bits are kept. The flag raised is the text
    // style one, not the font one.
    const TTextStyle style = label.TextStyle();
    label.SetTextStyle(FShadow->Value() ? (style | tsShadow) : (style & ~tsShadow));
    label.ModifyFlags |= tmfTextStyle;
  }
}

// Tests for the same class that ReadProp and WriteProp cast the entity to; a null object gives
// false.
bool TDPGanttBandPropAdapter::Accepts(TObject* object) const {
  return dynamic_cast<TGanttBand*>(object) != nullptr;
}

// --- TGanttTreePropAdapter -----------------------------------------------------------------------

TGanttTreePropAdapter::TGanttTreePropAdapter() {
  FCurDateColor = AddGanttProp<TCPropColor>(*this, ganttuid::kCurDateColor, "Визуальные",
                                            "Цвет полоски  текущей даты");
}

// The colour lives in the tree's panel, not in the tree, so without a panel the property keeps its
// value.
void TGanttTreePropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* tree = dynamic_cast<TDPGanttTree*>(Entity());
  TKRGanttPanel* panel = tree ? tree->Panel() : nullptr;
  if (panel && prop == FCurDateColor) FCurDateColor->SetValue(panel->CurDateColor);
}

void TGanttTreePropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* tree = dynamic_cast<TDPGanttTree*>(Entity());
  TKRGanttPanel* panel = tree ? tree->Panel() : nullptr;
  // Goes through the panel's setter, whereas reading takes the field directly. Without a panel the
  // write is dropped.
  if (panel && prop == FCurDateColor) panel->SetCurDateColor(FCurDateColor->Value());
}

bool TGanttTreePropAdapter::Accepts(TObject* object) const {
  return dynamic_cast<TDPGanttTree*>(object) != nullptr;
}

// --- TDPGanttGraphicPropAdapter ------------------------------------------------------------------

TDPGanttGraphicPropAdapter::TDPGanttGraphicPropAdapter() {
  namespace u = ganttuid;
  FColor = AddGanttProp<TCPropColor>(*this, u::kGraphColor, "График", "Цвет 1");
  FColor2 = AddGanttProp<TCPropColor>(*this, u::kGraphColor2, "График", "Цвет 2");
  FZLColor = AddGanttProp<TCPropColor>(*this, u::kGraphZLColor, "Линия нуля", "Цвет");
  FZLWidth = AddGanttProp<TCPropInteger>(*this, u::kGraphZLWidth, "Линия нуля", "Толщина");
  FLineColor = AddGanttProp<TCPropColor>(*this, u::kGraphLineColor, "Линия обводки", "Цвет");
  FLineWidth = AddGanttProp<TCPropInteger>(*this, u::kGraphLineWidth, "Линия обводки", "Толщина");
}

void TDPGanttGraphicPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* graph = dynamic_cast<TGanttGraphic*>(Entity());
  if (!graph) return;
  if (prop == FColor) FColor->SetValue(graph->Color);
  if (prop == FColor2) FColor2->SetValue(graph->Color2);
  if (prop == FZLColor) FZLColor->SetValue(graph->ZLColor);
  if (prop == FZLWidth) FZLWidth->SetValue(graph->ZLWidth);
  if (prop == FLineColor) FLineColor->SetValue(graph->LineColor);
  if (prop == FLineWidth) FLineWidth->SetValue(graph->LineWidth);
}

// Plain assignment is all that happens here: unlike the band's label, a graph has no modify flag
// to raise.
void TDPGanttGraphicPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* graph = dynamic_cast<TGanttGraphic*>(Entity());
  if (!graph) return;
  if (prop == FColor) graph->Color = FColor->Value();
  if (prop == FColor2) graph->Color2 = FColor2->Value();
  if (prop == FZLColor) graph->ZLColor = FZLColor->Value();
  if (prop == FZLWidth) graph->ZLWidth = FZLWidth->Value();
  if (prop == FLineColor) graph->LineColor = FLineColor->Value();
  if (prop == FLineWidth) graph->LineWidth = FLineWidth->Value();
}

bool TDPGanttGraphicPropAdapter::Accepts(TObject* object) const {
  return dynamic_cast<TGanttGraphic*>(object) != nullptr;
}

void RegisterGanttPropAdapters(comprops::TPropMan& manager) {
  for (TClass adapter :
       {&TGanttTreePropAdapter::ClassInfo(), &TDPGanttBandPropAdapter::ClassInfo(),
        &TDPGanttGraphicPropAdapter::ClassInfo()}) {
    // A class the manager already holds is skipped, so a second call registers nothing twice.
    if (!manager.Classes().Contains(adapter)) manager.RegisterAdapter(adapter);
  }
}

}  // namespace kr
