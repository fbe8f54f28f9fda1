/*
 * Draws the elements of a text report on the design canvas and prints them into a print context. A
 * view starts in CreateView, gets its final caption in ResolveLinks once loading is over, and is
 * freed by DestroyView or by the destructor. Printing starts from the bound data part: its text
 * may switch the context to another file and encoding or be written through a mask, and its
 * picture goes to a bitmap file of its own. The special symbol has no data part and writes its
 * stored string. Errors in file work are raised again with the field's name.
 */
#include "reporting/text/text_fields.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "components/fields/image_field.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "foundation/files/engine_paths.h"
#include "functionals/core/value_templates.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/paths.h"
#include "reporting/text/text_field_panels.h"
#include "runtime/omui/image_type.h"
#include "runtime/scenario/control_interface.h"
#include "storage/base/atom_value_base.h"
#include "storage/base/component_saver.h"
#include "ui/controls/form.h"
#include "ui/dialogs/dialogs.h"
#include "ui/images/image.h"
#include "ui/images/image_import.h"

namespace kr {

namespace {

// The retry box of a drive that is not ready: Yes and Cancel.
constexpr TDialogButtons kRetryButtons = dbYes | dbCancel;

// Runs the step; an error other than the silent end is raised again naming the field and the
// name it worked on.
template <class F>
void NamingField(TScenarioEntity& field, F&& step) {
  try {
    step();
  } catch (const plat::EAbort&) {
    // The abort handler stands ahead of the general one, so a cancelled generation stays silent
    // instead of turning into a field error.
    throw;
  } catch (const plat::Exception& error) {
    RaiseErrorFmt(kTextFieldFailed, {field.GetDisplayName(), error.Message});
  }
}

// Both size setters go through here: 5 becomes 10, 20000 becomes 10000, and 640 stays.
std::int32_t HeldImageSide(std::int32_t value) {
  return std::clamp(value, kTextImageMinSize, kTextImageMaxSize);
}

}  // namespace

bool IsDriveReady(std::string_view name) {
  if (!plat::HasDriveLetter(name)) return true;
  // The two characters of "d:" are cut, then leading separators of either kind. For "d:\out\a.txt"
  // the rest is "out\a.txt", so the folder tested below is "d:\out".
  std::string_view rest = name.substr(2);
  while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
  const std::size_t end = rest.find_first_of("\\/");
  // A file right under the drive lies in the root folder.
  if (end == std::string_view::npos) return true;
  const std::string top = std::string(name.substr(0, 2)) + "\\" + std::string(rest.substr(0, end));
  // One level is enough: a missing folder deeper down does not make the drive unready, since the
  // output code makes such folders when it opens the file.
  return plat::DirectoryExists(plat::ResolvePath(top));
}

std::string TextReportFileName(std::string_view value) {
  std::string name(value);
  std::replace(name.begin(), name.end(), '/', '\\');
  // "out/day" ends as "out\day.txt" and "a.csv" keeps its extension. An empty value gives ".txt",
  // so the name handed to the context is not empty.
  if (ExtractFileExt(name).empty()) name += ".txt";
  return name;
}

// One factor serves both sides, so the proportions hold. A 1000 x 500 picture in a 640 x 480 box
// has ratios 0.64 and 0.96, takes 0.64 and becomes 640 x 320. A small picture is enlarged by the
// same rule: 100 x 50 takes 6.4 and also gives 640 x 320. An empty picture has ratio 0 and gives 0
// x 0.
plat::TSize ScaledPictureSize(plat::TSize picture, std::int32_t width, std::int32_t height) {
  const double byWidth = picture.cx > 0 ? static_cast<double>(width) / picture.cx : 0.0;
  const double byHeight = picture.cy > 0 ? static_cast<double>(height) / picture.cy : 0.0;
  const double k = std::min(byWidth, byHeight);
  const auto side = [k](std::int32_t length, std::int32_t limit) {
    const double scaled = std::round(length * k);
    return static_cast<std::int32_t>(std::clamp(scaled, 0.0, static_cast<double>(limit)));
  };
  // Negative limits are raised to 0 first, because std::clamp is undefined when its upper bound
  // lies below the lower one.
  return {side(picture.cx, std::max(width, 0)), side(picture.cy, std::max(height, 0))};
}

// --- TRepTextDataField -------------------------------------------------------------------------

TRepTextDataField::TRepTextDataField(plat::TComponent* owner) : TEditableDataFieldCustom(owner) {}

TRepTextDataField::~TRepTextDataField() { FreeControl(); }

// Reached from both DestroyView and the destructor, so a second call after the view is gone has to
// be harmless.
void TRepTextDataField::FreeControl() {
  FreeMovedTextControl(*this, FMover, FControl);
}

bool TRepTextDataField::CanPlaceIn(TCustomScenarioEntity* container) const {
  return PlacedInTextReport(container);
}

void TRepTextDataField::UpdateCaption() {
  // While loading, the data part may not be bound yet; ResolveLinks calls this again when it is.
  if (IsLoading() || !FControl) return;
  if (TControlInterface* bound = ControlInterface()) bound->SetHint(GetKindCaption());
  TCustomDataPart* part = DataPart();
  // A field without a data part shows its own display name.
  FControl->SetText(part ? part->GetDisplayName() : GetDisplayName());
}

void TRepTextDataField::CreateView() {
  TEditableDataFieldCustom::CreateView();
  FControl = new TRepTextElemCtl();
  FControl->Loading = IsLoading();
  // The colour and the image come from virtual methods of the concrete field, so this work belongs
  // here and not in the base constructor.
  const plat::TColor color = ControlColor();
  FControl->SetColor(color);
  FControl->SetFrameColor(DarkerColor(color, 100));
  if (const std::string image = ControlImage(); !image.empty()) {
    FControl->ImageContainer()->SetImageAddr(image);
  }
  PlaceTextControl(*this, FControl);
  SetControl(FControl);
  // The mover takes the control as an argument, so it follows the control's creation and placing.
  FMover = new TRepElemMover(this, FControl, TRepElemMover::kHorizontal);
  UpdateCaption();
  if (!IsLoading()) RelayoutTextItem(FControl);
}

void TRepTextDataField::DestroyView() {
  FreeControl();
  TEditableDataFieldCustom::DestroyView();
}

void TRepTextDataField::ResolveLinks() {
  TEditableDataFieldCustom::ResolveLinks();
  // The flag is cleared before the caption is set, so the box is out of its loading state when its
  // text changes. The control is missing when no view was created.
  if (FControl) FControl->Loading = false;
  UpdateCaption();
}

void TRepTextDataField::BindDataPart() {
  TEditableDataFieldCustom::BindDataPart();
  // The box shows the data part's name, so a newly bound part changes its text.
  UpdateCaption();
}

void TRepTextDataField::UpdateLabel() {
  TEditableDataFieldCustom::UpdateLabel();
  UpdateCaption();
}

// --- TRepTextFileField -------------------------------------------------------------------------

TRepTextFileField::TRepTextFileField(plat::TComponent* owner) : TRepTextDataField(owner) {}

const plat::TFieldTable& TRepTextFileField::EncodingFields() {
  // The default encoding is left out when saving, so a record without the key stands for Windows.
  // The range 0 to 255 is what the one-byte FEncoding can hold.
  static const plat::TFieldInfo own[] = {
      plat::IntegerField<&TRepTextFileField::FEncoding>("Encoding")
          .Default(kTextEncodingWindows)
          .OmitDefault()
          .Range(0, 255),
  };
  static const plat::TFieldTable table(
      "TRepTextFileField", &plat::TFieldOwner::ClassFields(),
      [](const TObject& object) {
        return dynamic_cast<const TRepTextFileField*>(&object) != nullptr;
      },
      own);
  return table;
}

void TRepTextFileField::Print(TRTPrintContextCustom& context) {
  TCustomDataPart* part = DataPart();
  if (!part) return;
  const std::string name = TextReportFileName(part->GetValueText());
  // The test is repeated after each Yes. Any other answer aborts before the context is touched, so
  // the file being written keeps its name and encoding.
  while (!IsDriveReady(name)) {
    const std::string text = plat::Format(kTextFileDriveNotReady, {name.substr(0, 2), name});
    if (ShowMessageBox("res>help", kTextFileDriveCaption, text, kRetryButtons, nullptr, 0) !=
        mrYes) {
      plat::Abort();
    }
  }
  // The name goes first: if opening the new file fails, the encoding is left as it was. If the
  // name equals the one last requested, the context keeps its file and just the encoding changes,
  // so one file may hold parts in different encodings.
  NamingField(*this, [&] { context.SetFileName(name); });
  context.SetEncoding(FEncoding);
}

bool TRepTextFileField::AcceptsValueType(const TDPValueType& value) const {
  return AcceptsTextValue(value);
}

void TRepTextFileField::GetPropPanelClasses(std::vector<TClass>& classes) {
  TRepTextDataField::GetPropPanelClasses(classes);
  classes.push_back(&TRepTextFileFieldPropPanel::ClassInfo());
}

void TRepTextFileField::SaveToMaker(TObjMaker& maker) {
  TRepTextDataField::SaveToMaker(maker);
  TComponentSaver(&maker).SaveFields(*this, EncodingFields());
}

void TRepTextFileField::LoadFromMaker(TObjMaker& maker) {
  TRepTextDataField::LoadFromMaker(maker);
  // An old record without the key is Windows.
  FEncoding = kTextEncodingWindows;
  TComponentSaver(&maker).LoadFields(*this, EncodingFields());
}

// --- TRepTextField -----------------------------------------------------------------------------

TRepTextField::TRepTextField(plat::TComponent* owner) : TRepTextDataField(owner) {}

void TRepTextField::Print(TRTPrintContextCustom& context) {
  TCustomDataPart* part = DataPart();
  if (!part) return;
  const std::string value = part->GetValueText();
  // An empty template is the plain string template: the text as it is.
  if (FTemplate.empty()) {
    // An empty value written here makes no file, because the context ignores empty text before it
    // opens anything.
    context.WriteText(value);
    return;
  }
  std::string shown;
  FormatByMask(value, FTemplate, shown);
  context.WriteText(shown);
}

bool TRepTextField::AcceptsValueType(const TDPValueType& value) const {
  return AcceptsTextValue(value);
}

void TRepTextField::GetPropPanelClasses(std::vector<TClass>& classes) {
  TRepTextDataField::GetPropPanelClasses(classes);
  classes.push_back(&TRepTextFieldPropPanel::ClassInfo());
}

// --- TRepTextImageField ------------------------------------------------------------------------

TRepTextImageField::TRepTextImageField(plat::TComponent* owner) : TRepTextDataField(owner) {}

void TRepTextImageField::SetWidth(std::int32_t value) { FWidth = HeldImageSide(value); }
void TRepTextImageField::SetHeight(std::int32_t value) { FHeight = HeldImageSide(value); }

void TRepTextImageField::Print(TRTPrintContextCustom& context) {
  TCustomDataPart* part = DataPart();
  if (!part) return;
  // A missing value and a value of another kind both give null here, and both take the branch
  // without a picture.
  auto* external = dynamic_cast<TAtomExternal*>(part->GetAtomValue());
  const void* buffer = external ? external->GetBuffer() : nullptr;
  const std::string base = context.OutputBaseFolder();
  NamingField(*this, [&] {
    if (!buffer) {
      // No picture: a file an earlier run left at the name goes (a regular file only).
      const std::string target = PrepareTextReportTarget(FFileName, base, false);
      if (!target.empty() && plat::FileExists(target) && !plat::DeleteFile(target)) {
        RaiseErrorFmt("Не удалось удалить файл \"%s\"", {target});
      }
      return;
    }
    std::unique_ptr<TKRImage> image = ImageFromStoredBytes(buffer, external->GetSize());
    // Bytes that yield no image leave the file at the name untouched, unlike an absent value.
    if (!image) return;
    // An empty image counts as 0 x 0, which ScaledPictureSize turns into a 0 x 0 box.
    const plat::TSize picture = image->IsEmpty() ? plat::TSize{0, 0} : image->GetSize();
    const plat::TSize box = ScaledPictureSize(picture, FWidth, FHeight);
    // Folders are made after the image has been read, so a value that yields none leaves no new
    // folders behind.
    const std::string target = PrepareTextReportTarget(FFileName, base, true);
    SaveImageAsBitmap(*image, target, box.cx, box.cy);
  });
}

bool TRepTextImageField::AcceptsValueType(const TDPValueType& value) const {
  // The null tests protect the dereference of the declaration below.
  if (ValPhysKind(value.Physics) != PhysSingle || !value.Type || !value.Type->Declaration) {
    return false;
  }
  // Types are compared by pointer, so the value must carry the very type registered for its
  // declaration.
  return value.Type == RegisteredImageType(*value.Type->Declaration);
}

void TRepTextImageField::GetPropPanelClasses(std::vector<TClass>& classes) {
  TRepTextDataField::GetPropPanelClasses(classes);
  classes.push_back(&TRepTextImageFieldPropPanel::ClassInfo());
}

// --- TRepTextSpecSymbol ------------------------------------------------------------------------

TRepTextSpecSymbol::TRepTextSpecSymbol(plat::TComponent* owner) : TRepTextLineElement(owner) {}

TRepTextSpecSymbol::~TRepTextSpecSymbol() { FreeControl(); }

void TRepTextSpecSymbol::FreeControl() {
  FreeMovedTextControl(*this, FMover, FControl);
}

void TRepTextSpecSymbol::SetSymbol(const std::string& value) {
  if (value == FSymbol) return;
  FSymbol = value;
  // While loading, the new symbol is just stored; ResolveLinks shows it later.
  if (!IsLoading()) UpdateCaption();
}

void TRepTextSpecSymbol::UpdateCaption() {
  if (!FControl) return;
  // The match is exact: a tab shows "<TAB>" and "\r\n" shows "<CR/LF>", but a lone "\n" shows
  // "<?>". The symbol is still printed as stored.
  const TSpecSymbol* symbol = SpecSymbols().FindByValue(FSymbol);
  FControl->SetText(symbol ? symbol->Tag : std::string("<?>"));
}

void TRepTextSpecSymbol::Print(TRTPrintContextCustom& context) { context.WriteText(FSymbol); }

void TRepTextSpecSymbol::CreateView() {
  TRepTextLineElement::CreateView();
  FControl = new TRepTextElemCtl();
  FControl->Loading = IsLoading();
  const plat::TColor color = plat::RGB(255, 230, 230);
  FControl->SetColor(color);
  FControl->SetFrameColor(DarkerColor(color, 100));
  PlaceTextControl(*this, FControl);
  SetControl(FControl);
  if (!IsLoading()) UpdateCaption();
}

void TRepTextSpecSymbol::DestroyView() {
  FreeControl();
  TRepTextLineElement::DestroyView();
}

void TRepTextSpecSymbol::ResolveLinks() {
  TRepTextLineElement::ResolveLinks();
  if (FControl) FControl->Loading = false;
  UpdateCaption();
}

void TRepTextSpecSymbol::GetPropPanelClasses(std::vector<TClass>& classes) {
  classes.push_back(&TRepTextSpecSymbolPropPanel::ClassInfo());
}

// --- Registration ------------------------------------------------------------------------------

void RegisterTextFieldClasses() {
  static std::once_flag once;
  // If registration throws, call_once lets a later call run it again. The Contains tests then skip
  // the entity classes and panels already entered.
  std::call_once(once, [] {
    for (TClass field : {&TRepTextFileField::ClassInfo(), &TRepTextField::ClassInfo(),
                         &TRepTextImageField::ClassInfo()}) {
      if (!ScenarioEntityClassList().Contains(field)) RegisterScenarioEntityClasses({field});
      RegisterDataFieldClasses({field});
    }
    if (!ScenarioEntityClassList().Contains(&TRepTextSpecSymbol::ClassInfo())) {
      RegisterScenarioEntityClasses({&TRepTextSpecSymbol::ClassInfo()});
    }
    TClassList& panels = StoredClassList();
    for (TClass panel : {&TRepTextFileFieldPropPanel::ClassInfo(),
                         &TRepTextFieldPropPanel::ClassInfo(),
                         &TRepTextSpecSymbolPropPanel::ClassInfo(),
                         &TRepTextImageFieldPropPanel::ClassInfo()}) {
      if (!panels.Contains(panel)) panels.RegisterClass(panel);
    }
  });
}

}  // namespace kr
