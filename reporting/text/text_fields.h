// The elements of a text report that are not containers: the output-file element (into which
// file and code page the following text goes), the output field (a value through a template),
// the image field (a picture value saved as a bitmap file beside the report) and the special
// symbol (a tab or a line break). The first three are data fields: their data part supplies the
// value through the form's data source.
//
// Names from data follow the output rules (text_output.h): "/" reads as "\", a name without an
// extension gets ".txt" (output file only), a relative name stays under the base folder, and a
// name that climbs out of it, names a link or a folder stops the page with an error naming the
// field and the name.
//
// Stored: the output-file element adds "Encoding" (INT, only when not 0; a missing key reads 0);
// the output field its published "Template" and "HideZeroValue"; the image field its published
// "FileName" (default "img.bmp"), "Width" (640) and "Height" (480), both held to 10..10000 when
// set or loaded; the special symbol its published "Symbol" (default a tab).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/data/data_field.h"
#include "platform/published.h"
#include "reporting/text/text_page.h"

namespace kr {

inline constexpr const char* kTextFileDriveCaption = "Выгрузка в файл";
inline constexpr const char* kTextFileDriveNotReady = "Диск %s не готов для выгрузки %s.\r Повторить?";
inline constexpr const char* kTextFieldFailed = "Поле \"%s\" текстового отчёта: %s";

// The bounds of an image field's picture box.
inline constexpr std::int32_t kTextImageMinSize = 10;
inline constexpr std::int32_t kTextImageMaxSize = 10000;

// A name without a drive letter is ready; a drive name ("d:\out\a.txt") is ready when the top
// folder it maps to exists (a file right under the drive: the root, always there).
bool IsDriveReady(std::string_view name);
// The output-file name for a value text: "/" becomes "\", ".txt" added without an extension.
std::string TextReportFileName(std::string_view value);
// The side of the picture box's bitmap for a picture of w x h: scaled by
// k = min(width / w, height / h) (a ratio over a divisor that is not positive counts 0), each
// side rounded.
plat::TSize ScaledPictureSize(plat::TSize picture, std::int32_t width, std::int32_t height);

// The base of the three data fields: an element box on the canvas, placed in lines, containers
// and lists of text reports; the box shows the kind as its hint and the data's name as its text.
class TRepTextDataField : public TEditableDataFieldCustom, public IRepTextPrintable {
 public:
  KR_CLASS(TRepTextDataField, TEditableDataFieldCustom)

  explicit TRepTextDataField(plat::TComponent* owner = nullptr);
  ~TRepTextDataField() override;

  TRepTextElemCtl* Control() const { return FControl; }
  // Hint the kind caption, text the data part's display name (unless loading).
  void UpdateCaption();

  // Inside a text report (design-menu kind 4), into a line, a container or a list.
  bool CanPlaceIn(TCustomScenarioEntity* container) const override;
  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  void BindDataPart() override;
  void UpdateLabel() override;

 protected:
  // The box's colour and image.
  virtual plat::TColor ControlColor() const = 0;
  virtual std::string ControlImage() const { return {}; }

 private:
  void FreeControl();

  TRepTextElemCtl* FControl = nullptr;
  TRepElemMover* FMover = nullptr;  // owned as a component of the field
};

// Decides the file and code page of the text that follows; writes nothing.
class TRepTextFileField : public TRepTextDataField {
 public:
  KR_CLASS(TRepTextFileField, TRepTextDataField)

  explicit TRepTextFileField(plat::TComponent* owner = nullptr);

  std::uint8_t Encoding() const { return FEncoding; }
  void SetEncoding(std::uint8_t value) { FEncoding = value; }

  // The value text as the name (TextReportFileName); while its drive is not ready the user is
  // asked to try again (Cancel ends the generation silently); the context takes the name (a
  // different one finishes the current file and opens the next) and the encoding.
  void Print(TRTPrintContextCustom& context) override;

  // String, time, date, logical, number and event values.
  bool AcceptsValueType(const TDPValueType& value) const override;
  std::string GetKindCaption() override { return "файл отчёта"; }
  std::string ClassCaption() const override { return "Файл отчёта"; }
  std::string ClassImageName() const override { return "filesave"; }
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

  static const plat::TFieldTable& EncodingFields();

 protected:
  plat::TColor ControlColor() const override { return plat::RGB(200, 230, 255); }
  std::string ControlImage() const override { return "filesave"; }

 private:
  std::uint8_t FEncoding = kTextEncodingWindows;
};

// Writes the value text through its template (an empty one writes the text as it is).
class TRepTextField : public TRepTextDataField {
 public:
  KR_CLASS(TRepTextField, TRepTextDataField)
  KR_PUBLISHED(TRepTextField, TRepTextDataField,
               plat::StringProp<&TRepTextField::FTemplate, &TRepTextField::FTemplate>("Template"),
               plat::BooleanProp<&TRepTextField::FHideZeroValue,
                                 &TRepTextField::FHideZeroValue>("HideZeroValue", false))

  explicit TRepTextField(plat::TComponent* owner = nullptr);

  const std::string& Template() const { return FTemplate; }
  void SetTemplate(const std::string& value) { FTemplate = value; }
  // Stored and edited; the text output does not consult it.
  bool HideZeroValue() const { return FHideZeroValue; }
  void SetHideZeroValue(bool value) { FHideZeroValue = value; }

  // Nothing without a data part; a template that refuses the value ends the generation.
  void Print(TRTPrintContextCustom& context) override;

  bool AcceptsValueType(const TDPValueType& value) const override;
  std::string GetKindCaption() override { return "Поле вывода"; }
  std::string ClassCaption() const override { return "Поле вывода"; }
  std::string ClassImageName() const override { return "rep_field"; }
  int GetCaptionMode() const override { return 0; }
  void GetPropPanelClasses(std::vector<TClass>& classes) override;

 protected:
  plat::TColor ControlColor() const override { return plat::RGB(255, 255, 220); }

 private:
  std::string FTemplate;
  bool FHideZeroValue = false;
};

// Saves the picture value as a bitmap at FileName, scaled to fit Width x Height with its
// proportions; an empty value removes a regular file left there. Writes no text.
class TRepTextImageField : public TRepTextDataField {
 public:
  KR_CLASS(TRepTextImageField, TRepTextDataField)
  KR_PUBLISHED(TRepTextImageField, TRepTextDataField,
               plat::StringProp<&TRepTextImageField::FFileName, &TRepTextImageField::FFileName>(
                   "FileName"),
               plat::IntegerProp<&TRepTextImageField::FWidth, &TRepTextImageField::SetWidth>(
                   "Width", 640),
               plat::IntegerProp<&TRepTextImageField::FHeight, &TRepTextImageField::SetHeight>(
                   "Height", 480))

  explicit TRepTextImageField(plat::TComponent* owner = nullptr);

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& value) { FFileName = value; }
  std::int32_t Width() const { return FWidth; }
  std::int32_t Height() const { return FHeight; }
  // Held to 10..10000.
  void SetWidth(std::int32_t value);
  void SetHeight(std::int32_t value);

  void Print(TRTPrintContextCustom& context) override;

  // A single value whose type is exactly the image type.
  bool AcceptsValueType(const TDPValueType& value) const override;
  std::string GetKindCaption() override { return "Картинка"; }
  std::string ClassCaption() const override { return "Картинка"; }
  std::string ClassImageName() const override { return "image"; }
  void GetPropPanelClasses(std::vector<TClass>& classes) override;

 protected:
  plat::TColor ControlColor() const override { return plat::RGB(255, 230, 255); }
  std::string ControlImage() const override { return "image"; }

 private:
  std::string FFileName = "img.bmp";
  std::int32_t FWidth = 640;
  std::int32_t FHeight = 480;
};

// Writes its Symbol; the box shows the tag of the special symbol of that value, or "<?>".
class TRepTextSpecSymbol : public TRepTextLineElement, public IRepTextPrintable {
 public:
  KR_CLASS(TRepTextSpecSymbol, TRepTextLineElement)
  KR_PUBLISHED(TRepTextSpecSymbol, TRepTextLineElement,
               plat::StringProp<&TRepTextSpecSymbol::FSymbol, &TRepTextSpecSymbol::SetSymbol>(
                   "Symbol"))

  explicit TRepTextSpecSymbol(plat::TComponent* owner = nullptr);
  ~TRepTextSpecSymbol() override;

  TRepTextElemCtl* Control() const { return FControl; }
  const std::string& Symbol() const { return FSymbol; }
  // A differing value is stored and shown (unless loading).
  void SetSymbol(const std::string& value);
  void UpdateCaption();

  void Print(TRTPrintContextCustom& context) override;

  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  std::string GetKindCaption() override { return "Специальный символ"; }
  // Its panel, "Специальный символ".
  void GetPropPanelClasses(std::vector<TClass>& classes);

 private:
  void FreeControl();

  std::string FSymbol = "\t";
  TRepTextElemCtl* FControl = nullptr;
};

// The fields and the symbol in the entity class list (the fields also in the data-field class
// list) and their panels in the global class list (repeatable).
void RegisterTextFieldClasses();

}  // namespace kr
