// What the form components ask of the folders above them (the object-model and scenario
// designers' dialogs). The upper folder's module record fills an entry in AddServices; while an
// entry is empty the form components do not offer the action that needs it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "platform/gui/types.h"
#include "ui/reports/report_items.h"

namespace kr {

namespace plat {
class TComponent;
class TObject;
}
class TClDataSource;
class TCustomFormEntity;
class TCustomScenarioEntity;
class TFormLoadOptions;
class TSignal;
class TKRCustomPanel;
class TKRImage;
class TKRPropPanelCustom;
class TKRTextContainer;
class TOMAttrAddr;
class TOMFormAddr;
class TOMTypeAddr;
class TScenarioEntity;
class TVFSRoot;

// A chooser of one form of a class (the object-model designer's form combo), made by an upper
// folder for a panel of this one.
class TFormChooser {
 public:
  virtual ~TFormChooser() = default;
  // The control shown; owned by the owner the chooser was made for.
  virtual TKRCustomPanel* Control() const = 0;
  // Lists the forms of the class (nil: none).
  virtual void SetTypeAddr(const TOMTypeAddr* classAddr) = 0;
  // Shows the form as chosen (nil: none), without OnChange.
  virtual void SelectForm(const TOMFormAddr* form) = 0;
  // A copy of the chosen form's address; nil when none is chosen.
  virtual std::unique_ptr<TOMFormAddr> GetSelectedForm() const = 0;
  // The user chose a form.
  std::function<void()> OnChange;
};

// The formula text editor of the scenario designer (text with pickers of the data source's
// attributes and variables), made by an upper folder for the calculated part's panel.
class TFormulaTextEditor {
 public:
  virtual ~TFormulaTextEditor() = default;
  // The control shown; owned by the owner the editor was made for.
  virtual TKRCustomPanel* Control() const = 0;
  // The source whose attributes and variables the pickers offer (nil: none).
  virtual void SetDataSource(TClDataSource* source) = 0;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
};

// The script editor of the scenario designer, made by an upper folder for the script button's
// panel and its design-mode editor window.
class TScriptTextEditor {
 public:
  virtual ~TScriptTextEditor() = default;
  // The editor panel; owned by the owner the editor was made for. Its LoadValues and
  // ApplyValues load and keep the edited files.
  virtual TKRPropPanelCustom* Control() const = 0;
  // The files the editor works on (the root and the script context holding it, not owned) and
  // the class whose declaration it offers (nil: none).
  virtual void SetScriptRoot(TVFSRoot* root, plat::TObject* context,
                             const TOMTypeAddr* classAddr) = 0;
  // Opens a file of the root, such as "local:\main.krl".
  virtual void OpenScriptFile(const std::string& path) = 0;
};

// The kinds of report item the reporting module makes for the place-entity wizard.
inline constexpr int rikReportTable = 1;  // a table of a page report
inline constexpr int rikReportPanel = 2;  // a panel of such a table, of a panel type
inline constexpr int rikTextList = 3;     // a vertical list of a text report
// The panel types of a report table's panels are those of the report items (rptHeader,
// rptLine, rptFooter).

struct TComponentsServices {
  // The form properties dialog for the form, placed next to the rectangle (screen coordinates);
  // answers true when the user confirmed it with OK. Empty: "FormProp" is not offered.
  std::function<bool(const TOMFormAddr& form, const plat::TRect& near)> ShowFormProps;
  // The export dialog for the form, placed next to the rectangle. Empty: "FormExportAction" is
  // not offered.
  std::function<void(const TOMFormAddr& form, const plat::TRect& near)> ShowFormExport;
  // The data-source list dialog for the entity, parented to the control and placed next to the
  // rectangle. Empty: "ShowDSProps" is not offered.
  std::function<void(TScenarioEntity* entity, plat::TObject* parentControl,
                     const plat::TRect& near)>
      ShowDataSourceList;
  // A form chooser whose control is owned by the owner, listing the forms of the view kind.
  // Empty: the reference-selection settings show no form chooser.
  std::function<std::unique_ptr<TFormChooser>(plat::TComponent* owner, int viewKind)>
      MakeFormChooser;
  // The calendar on the main panel, placed next to the control: starts at the date text (empty:
  // none) and answers true on OK, with the chosen date's text there (empty: OK without a date).
  // Empty: a data part's "SelectDate" does nothing.
  std::function<bool(plat::TObject* control, std::string& dateText)> PickDate;
  // A decoration label of the scenario designer placed next to the field on the field's parent
  // (side 0 left and 2 right: the default gap, centred vertically; 1 above: height 20; 3 below:
  // centred, transparent, white text with a shadow), the text as its default text, linked to the
  // field and shown; answers the label. Empty: fields make no label.
  std::function<TScenarioEntity*(TScenarioEntity* field, int side, const std::string& text)>
      PlaceLabel;
  // Sets the default text of a decoration label (a text the user gave stays); nothing for an
  // entity that is no decoration label. Empty: labels keep their texts.
  std::function<void(TCustomScenarioEntity* label, const std::string& text)> SetLabelText;
  // The form-options panel (owned by the owner) editing the options in place, in mode 2
  // (single reference without creation), 3 (with creation) or 4 (incoming relation). Empty:
  // the reference button's forms panel shows no options.
  std::function<TKRPropPanelCustom*(plat::TComponent* owner, TFormLoadOptions* options, int mode)>
      MakeFormOptionsPanel;
  // The form-list panel (owned by the owner) of the class. Empty: "ShowFormsAction" is not
  // offered.
  std::function<TKRPropPanelCustom*(plat::TComponent* owner, const TOMTypeAddr& classAddr)>
      MakeFormListPanel;
  // The attribute property dialog of the attribute, non-modal, placed next to the rectangle
  // (screen coordinates). Empty: "AttrPropsAction" is not offered.
  std::function<void(const TOMAttrAddr& attribute, const plat::TRect& near)> ShowAttrProps;
  // The closing signal of a designer form; nil for another form. Empty: a form opened by the
  // modal caller is followed only until it is freed.
  std::function<TSignal*(TCustomFormEntity* form)> FormClosingSignal;
  // A designer form reads its data: the first refresh (first) or a refresh of all its data
  // sources. Empty: nothing is read.
  std::function<void(TCustomFormEntity* form, bool first)> RefreshFormData;
  // A formula text editor captioned "Формула" whose control is owned by the owner. Empty: the
  // calculated part's panel shows no formula editor.
  std::function<std::unique_ptr<TFormulaTextEditor>(plat::TComponent* owner)> MakeFormulaEditor;
  // The export wizard in data-source mode: exports the rows of the source from its first object
  // on, parented to the main panel and shown modally. Empty: grids offer no "Экспорт данных".
  std::function<void(TClDataSource* source)> ExportSourceData;
  // The import dialog in data-source mode: its rows go to the source, whose class is the target.
  // Empty: grids offer no "Импорт данных".
  std::function<void(TClDataSource* source)> ImportSourceData;
  // The picture view window, shown modally in the window of the control and placed next to the
  // rectangle (screen coordinates), with a copy of the picture. Empty: image columns offer no
  // "Просмотр".
  std::function<void(plat::TObject* control, const TKRImage& image, const plat::TRect& near)>
      ShowImageView;
  // A script editor whose control is owned by the owner. Empty: the script button's panel shows
  // only its check box and its design-mode click opens nothing.
  std::function<std::unique_ptr<TScriptTextEditor>(plat::TComponent* owner)> MakeScriptEditor;
  // The designer's text-look selectors (font, text alignment, text border and, with withText,
  // the text itself), made on the owner inside the current layout, working on the container in
  // place. Empty: dialogs show no text-look group.
  std::function<void(plat::TComponent* owner, TKRTextContainer& text, bool withText)>
      MakeTextLookSelectors;
  // A new report item of the kind (the panel type for a report panel, else 0), owned by and
  // placed under the parent, its view not built. Empty: the wizard offers no report table or
  // vertical list.
  std::function<TScenarioEntity*(int kind, TScenarioEntity* parent, int panelType)>
      MakeReportItem;
  // The scenario-entity properties dialog of the entity, modal, parented to the control and
  // placed next to the rectangle (screen coordinates); answers true on OK. Empty:
  // "SEPropsAction" is not offered.
  std::function<bool(TScenarioEntity* entity, plat::TObject* parentControl,
                     const plat::TRect& near)>
      ShowEntityProps;
  // A typed property of the scenario designer for a value of the field form (Integer, Boolean,
  // Byte, Text) with the identity; nil when it has none for that form or identity. Empty: the
  // property adapter over field tables offers nothing.
  std::function<std::unique_ptr<comprops::TComPropCustom>(plat::TFieldForm form,
                                                          const comprops::TPropIdentityText& identity)>
      MakeTypedProp;
  // Class names besides the edit field and the grid column whose objects (editable data fields
  // with a data part) get the input/output template property; modules above add theirs (the
  // report text fields).
  std::vector<std::string> IOTemplClassNames;
  // The page signal of the report print manager, fired when the printed report starts a new
  // page; nil while no report is printed. Empty: a page sum runs on over the whole printed list.
  std::function<TSignal*()> ReportPageSignal;
};

}  // namespace kr
