/*
 * Builds the settings panels of four text-report elements. Each constructor lays out the editors,
 * LoadValues fills them from the entity, and ApplyValues writes them back, so edits stay in the
 * panel until they are applied. Both methods cast Entity() to the class they expect and change
 * nothing in an entity of another class. The symbol panel differs in that choosing a row starts
 * the OK action itself, which is why it must tell its own filling of the list from a user's
 * choice.
 */
#include "reporting/text/text_field_panels.h"

#include <cmath>
#include <string>

#include "components/data/data_part.h"
#include "foundation/base/errors.h"
#include "platform/format.h"
#include "platform/gui/hooks.h"
#include "reporting/text/text_fields.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Pairs of caption and mask divided by bars: bitmaps first, then all files.
constexpr const char* kBitmapFilter = "Точечные рисунки|*.bmp|Все файлы|*.*";

}  // namespace

// --- TRepTextFileFieldPropPanel ------------------------------------------------------------------

TRepTextFileFieldPropPanel::TRepTextFileFieldPropPanel(plat::TComponent* owner)
    : TSEPropPanel(owner) {
  SetCaption("Файл отчёта");
  SetImageAddr("filesave");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FEncoding = LayoutAddComboBox("Кодировка файла", ckTop, nullptr);
  // Each item carries its encoding as data, and loading and applying both go by that data, so the
  // order of the items does not matter.
  FEncoding->AddItem("Windows (CP1251)", std::string(), kTextEncodingWindows);
  FEncoding->AddItem("DOS (CP866)", std::string(), kTextEncodingDos);
  LayoutNewSubLayout();
}

void TRepTextFileFieldPropPanel::LoadValues() {
  auto* field = dynamic_cast<TRepTextFileField*>(Entity());
  // Without a field, or with an encoding the list lacks, the choice is cleared so that no earlier
  // one stays visible.
  if (!field || !FEncoding->SelectByData(field->Encoding())) FEncoding->SetItemIndex(-1);
}

void TRepTextFileFieldPropPanel::ApplyValues() {
  auto* field = dynamic_cast<TRepTextFileField*>(Entity());
  if (!field) return;
  // The index is tested first because without a choice there is no item to read. An encoding the
  // list lacks is shown as no choice, so applying the panel turns it into 0.
  const std::intptr_t value = FEncoding->GetItemIndex() < 0 ? 0 : FEncoding->GetSelectedData();
  field->SetEncoding(static_cast<std::uint8_t>(value));
}

// --- TRepTextFieldPropPanel ----------------------------------------------------------------------

TRepTextFieldPropPanel::TRepTextFieldPropPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Текстовое поле");
  SetImageAddr("attribute");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FTemplate = LayoutAddCaptioned<TTemplateField>("Шаблон", ckGroupBox);
  FHideZero = LayoutAddCheckBox("Скрыть нулевые значения", nullptr);
}

void TRepTextFieldPropPanel::LoadValues() {
  auto* field = dynamic_cast<TRepTextField*>(Entity());
  TCustomDataPart* part = field ? field->DataPart() : nullptr;
  // The kind and default template come from the data part, the template itself from the field.
  // Without a part they fall back to 0 and empty text, and without a field the whole panel is
  // reset.
  FTemplate->SetKind(static_cast<std::uint8_t>(part ? AtomClassKind(part->ValueClass()) : 0));
  FTemplate->SetDefaultTemplate(part ? part->GetTemplate() : std::string());
  FTemplate->SetTemplate(field ? field->Template() : std::string());
  FHideZero->SetChecked(field && field->HideZeroValue());
}

// Only the template and the switch are written back; the kind is worked out from the data part at
// each load.
void TRepTextFieldPropPanel::ApplyValues() {
  auto* field = dynamic_cast<TRepTextField*>(Entity());
  if (!field) return;
  field->SetTemplate(FTemplate->GetTemplate());
  field->SetHideZeroValue(FHideZero->Checked());
}

// --- TRepTextSpecSymbolPropPanel -----------------------------------------------------------------

TRepTextSpecSymbolPropPanel::TRepTextSpecSymbolPropPanel(plat::TComponent* owner)
    : TSEPropPanel(owner) {
  SetCaption("Специальный символ");
  SetImageAddr("metric");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FList = LayoutAddTree(true, "Выбор специального символа", ckTop);
  FList->OnChange = [this](TObject*) { ItemChosen(); };
}

// The handler captures this, and the list, a child of the panel, outlives this destructor's body.
// Unhooking it keeps a late change from reaching a panel that is already partly destroyed.
TRepTextSpecSymbolPropPanel::~TRepTextSpecSymbolPropPanel() { FList->OnChange = nullptr; }

void TRepTextSpecSymbolPropPanel::LoadValues() {
  // Clearing and selecting below can fire OnChange, and without this flag filling the list could
  // run the OK action. It is lowered on the error path too, or every later choice would be
  // ignored.
  FFilling = true;
  try {
    FList->ClearSelection();
    FList->Items()->Clear();
    auto* symbol = dynamic_cast<TRepTextSpecSymbol*>(Entity());
    TSpecSymbols& symbols = SpecSymbols();
    for (int i = 0; i < symbols.Count(); ++i) {
      const TSpecSymbol* item = symbols.GetItem(i);
      auto* row = new TKRTreeItem(FList, item->Image,
                                  plat::Format("%s %s", {item->Caption, item->Tag}));
      // Counted from one, so that 0 can mean a row without a symbol; ApplyValues takes the one off
      // again, and row 1 leads to GetItem(0).
      row->Data = i + 1;
      if (symbol && item->Value == symbol->Symbol()) FList->SelectItem(row);
    }
  } catch (...) {
    FFilling = false;
    throw;
  }
  FFilling = false;
}

void TRepTextSpecSymbolPropPanel::ApplyValues() {
  TKRCustomTreeItem* row = FList->FirstSelected();
  // The rows hold positions, not pointers, so the position is checked against the current count:
  // with three symbols 1 to 3 pass and 4 raises. The error comes before the entity is looked at.
  if (!row || row->Data <= 0 || row->Data > SpecSymbols().Count()) {
    RaiseError("Необходимо указать специальный символ");
  }
  auto* symbol = dynamic_cast<TRepTextSpecSymbol*>(Entity());
  if (symbol) symbol->SetSymbol(SpecSymbols().GetItem(static_cast<int>(row->Data) - 1)->Value);
}

void TRepTextSpecSymbolPropPanel::ItemChosen() {
  // A change that leaves nothing selected is not a choice.
  if (FFilling || !FList->FirstSelected()) return;
  if (TKRAction* ok = OKAction()) ok->Execute();
}

// --- TRepTextImageFieldPropPanel -----------------------------------------------------------------

TRepTextImageFieldPropPanel::TRepTextImageFieldPropPanel(plat::TComponent* owner)
    : TSEPropPanel(owner) {
  SetCaption("Текстовое поле");
  SetImageAddr("attribute");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FFileName = LayoutAddDataField("view", "Имя файла изображения", ckTop,
                                 [this](TObject*) { ChooseFile(); });
  // The push and pop enclose a nested horizontal layout, which puts width and height side by side
  // below the file name.
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, -1);
  FWidth = LayoutAddSpinEdit("Ширина", ckLeft);
  FHeight = LayoutAddSpinEdit("Высота", ckLeft);
  LayoutPop();
  for (TKRSpinEdit* edit : {FWidth, FHeight}) {
    edit->MinValue = kTextImageMinSize;
    edit->MaxValue = kTextImageMaxSize;
    edit->Step = 10;
  }
  LayoutNewSubLayout();
}

void TRepTextImageFieldPropPanel::LoadValues() {
  auto* field = dynamic_cast<TRepTextImageField*>(Entity());
  // With an entity of another class the editors keep what they showed.
  if (!field) return;
  FFileName->SetTextSilently(field->FileName());
  FWidth->SetValueSilently(field->Width());
  FHeight->SetValueSilently(field->Height());
}

void TRepTextImageFieldPropPanel::ApplyValues() {
  auto* field = dynamic_cast<TRepTextImageField*>(Entity());
  if (!field) return;
  field->SetFileName(FFileName->Text().Text());
  // The editors hold fractional values; lround takes the nearest whole number, so 99.5 becomes 100
  // where a plain cast would give 99.
  field->SetWidth(static_cast<std::int32_t>(std::lround(FWidth->Value())));
  field->SetHeight(static_cast<std::int32_t>(std::lround(FHeight->Value())));
}

void TRepTextImageFieldPropPanel::ChooseFile() {
  plat::TFileDialogOptions options;
  options.Title = "Имя файла изображения";
  options.Filter = kBitmapFilter;
  options.FileName = FFileName->Text().Text();
  std::string fileName = options.FileName;
  // A cancelled dialog or an empty name leaves the editor as it was. The chosen name goes only
  // into the editor, and ApplyValues passes it to the field.
  if (plat::ExecuteSaveFileDialog(options, fileName) && !fileName.empty()) {
    FFileName->Text().SetText(fileName);
  }
}

}  // namespace kr
