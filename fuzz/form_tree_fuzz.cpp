// Arbitrary bytes as a stored form resource, opened the way a form plug-in opens it: read back
// from the form's override file or from the form store (the first byte chooses, and whether views
// are built), then built as a form entity tree by a client session (the headless back end under
// it) with every entity class of the form components registered (the module's registration: the
// text field, the drop-down list, the check box, the action button, the reference button and
// icon with their form options, the grid with its form options and its text, check and picture
// columns with their text options and templates, the multi-field column with its sub-cells (each
// with its data part, template and text look), the data tree with its template tree (labels and
// object lists with their form options and recursive references), node fields and header
// columns), the form buttons (the action button with its switches and notifier, the form button
// with its form options, the script button with its stored file tree, the recalculation button
// with its stored option list, the standard create, modify, delete, create-in-grid, OK, Apply and
// Cancel buttons, the report button with its form and link addresses of any form and kind and
// its quick print), the image field with its capture switch and limits, every data part of theirs
// (the attribute, search, variable, calculated and list-value parts, with their addresses and
// formula records; the page sum part of report fields with its attribute, functional and
// parameters; the page- and line-number parts with their reset source index and start value; the
// script calculator part with its "Script", which names itself on one line), the tests' data
// field with the tests' parts (a field's part, its switches' receivers, its notifier), the visual class constructor's desktop, class form and task form with
// its attribute fields, reference buttons, class buttons and class panels (their attribute
// addresses of any shape: with elements and paths, in text form, of deleted classes and
// attributes; the constructor plug-in stands as their host), the help button, and the reports'
// sheets with their panels, tables and decorations (their kinds, and their controls' stored keys:
// paper and print space, bounds, panel kind, printing on every page, alignment, frame). Every
// report sheet of a form that opened with views is laid out as a report generation does it (its
// tables have no data source here, so they print nothing): pages or a clean error, never a hang.
// A report form's sheets with report fields (text, digit with its digit label's stored count and
// fill text, image) are laid out the same way. Every text page of the tree (its lines, labels,
// lists, output fields, special symbols, XML and logical containers) is printed into a file of
// the run's text folder under a name given to the context, in the code page of bits 3 to 5 of
// the first byte: it ends in its file, whose bytes are what the same page prints into memory
// (no file when it prints nothing), or in a clean error. A page whose list has a data source is
// not printed: the list would wait for the server's rows, which this session has no server to
// send; nor is one with an output-file element or an image field, which write files of their
// own (the text-report target prints those).
// Bit 2 of the first byte opens the object-model facade on the small model of the object-model
// user interface tests for the input (else it is closed): fields then find their attributes.
// A form with a view gets the user help extension, which reads its "UserHelp" keys from the
// form's stored extension settings.
// The answer is a form or a clean error; a form that opens must pack (PackForm) and open again
// without errors into the same record (its sheets laid out again as the first form's were), its
// help settings unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "components/base/form_entity.h"
#include "components/components_module.h"
#include "components/data/data_field.h"
#include "components/data/data_part.h"
#include "components/test_data_part.h"
#include "components/test_field.h"
#include "data/facade/om_global.h"
#include "designer/formdesign/construct_forms.h"
#include "designer/formdesign/constructor_plugin.h"
#include "designer/tools/user_help.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/files/engine_paths.h"
#include "foundation/registry/registry.h"
#include "fuzz_support.h"
#include "platform/folder.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "platform/engine_services.h"
#include "reporting/page/report_base.h"
#include "reporting/page/report_layout.h"
#include "reporting/page/report_sheet.h"
#include "reporting/reporting_module.h"
#include "reporting/text/calc_ext.h"
#include "reporting/text/text_fields.h"
#include "reporting/text/text_list.h"
#include "reporting/text/text_output.h"
#include "reporting/text/text_page.h"
#include "runtime/omui/form_files.h"
#include "runtime/runtime_start.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/session/client_session.h"
#include "storage/forms/form_store.h"
#include "support/engine_fixture.h"
#include "tests/runtime/omui/om_model.h"
#include "ui/reports/report_dump.h"

using namespace kr;

namespace {

constexpr std::int32_t kFormType = 12;

TGUID FormGUID() {
  TGUID guid{};
  guid.D1 = 0x46524D31;
  return guid;
}

// The run's base folder (its "Forms" takes the override file), the registry the session reads,
// the engine composed up to the reports (the report sheet entities, the form components'
// classes, the decorations with the shape control and those below registered, their services
// installed, the test data field among the entity and data-field classes), the application on
// the headless back end with the test face (a load error shows a notice), all for the whole run.
struct TFormFuzzSetting {
  TFormFuzzSetting() : Services(test::ComposeEngineUpTo(ReportingModule())) {
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                   std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    test::RegisterTestDataParts();
    test::RegisterTestFields();
    Model = std::make_unique<test::TOmModel>();
    Constructor = new TConstructorPlugin();
    Help = new TUserHelpPlugin();
  }
  plat::TScopedEngineServices Services;
  std::unique_ptr<test::TOmModel> Model;
  TConstructorPlugin* Constructor = nullptr;  // the constructor entities' host; lives for the run
  TUserHelpPlugin* Help = nullptr;            // lives for the run
};

TFormFuzzSetting* GSetting = nullptr;

bool Setup() {
  static const std::string folder = fuzz::ProcessPath("form_tree_fuzz");
  if (!plat::ForceDirectories(folder) || ::chdir(folder.c_str()) != 0) return false;
  if (!OpenRegistryFile(JoinPath(BaseFolder(), "kr.krr"), 0)) return false;
  std::atexit([] { CloseRegistryFile(); });
  GSetting = new TFormFuzzSetting;  // lives for the process
  return GSetting != nullptr;
}

// Whether the run's setting was made; made at the first call.
bool Ready() {
  static const bool ready = Setup();
  return ready;
}

// The resource as the form plug-in reads it: from the override file or the store.
TCellHolder StoredResource(bool fromStore, const std::uint8_t* data, std::size_t size) {
  if (!fromStore) {
    plat::ForceDirectories(FormsFolder());
    fuzz::WriteFile(FormOverrideFileName(FormGUID()), data, size);
    return TCellHolder(ReadFormOverrideFile(FormGUID()));
  }
  // The store takes whole cells only: the bytes become the data of a cell of the kind of the
  // input's first byte.
  if (size < 1) return nullptr;
  static const std::string storeFile = JoinPath(BaseFolder(), "Scenario.stg");
  TCellHolder cell(MakeCell(data[0], data + 1, size - 1));
  TFRStoreZQSS store(storeFile);
  const TFormKey key = MakeFormKey(kFormType, FormGUID());
  store.WriteFormRecord(kFormRecordRes, key, "Forms", cell.get());
  return TCellHolder(store.ReadFormRecord(kFormRecordRes, key, "Forms"));
}

TUserLoginInfo Designer() {
  TUserLoginInfo info;
  info.UserName = "fuzz";
  info.LoginKind = lkDesigner;
  return info;
}

// The facade open on the model for the input, or closed.
void UseModel(bool open) {
  TOMGlobal& global = OMGlobal();
  if (open && !global.IsOpen()) global.OpenWithStore(GSetting->Model->mc.get(), 2, {}, {}, {});
  if (!open && global.IsOpen()) global.Close();
}

// The constructor fields of the tree show their attribute afresh and answer what they name.
void VisitConstructFields(TCustomScenarioEntity* entity) {
  if (!entity) return;
  if (auto* field = dynamic_cast<TConstructCustomField*>(entity)) {
    field->ShowAttr();
    ConstructFieldColor(field->Attr(), true);
    field->ValueTypeAddr();
    field->GetDisplayName();
  }
  if (auto* scenario = dynamic_cast<TScenarioEntity*>(entity)) {
    for (int i = 0; i < scenario->GetChildCount(); ++i) VisitConstructFields(scenario->GetChild(i));
  }
}

// The data parts of the tree's fields name themselves; the calculator part's name is its script
// on one line.
void VisitDataParts(TCustomScenarioEntity* entity) {
  if (!entity) return;
  if (auto* field = dynamic_cast<TEditableDataFieldCustom*>(entity)) {
    if (TCustomDataPart* part = field->DataPart()) {
      const std::string name = part->GetDisplayName();
      if (dynamic_cast<TDPCalcExt*>(part) && name.find_first_of("\r\n") != std::string::npos) {
        std::abort();
      }
      part->GetCaption();
    }
  }
  for (int i = 0; i < entity->GetChildCount(); ++i) VisitDataParts(entity->GetChild(i));
}

// Each report sheet of the tree laid out in a generation of its own, into a text; a sheet that
// cannot be laid out ends with its error.
void LayoutSheets(TCustomScenarioEntity* entity) {
  if (!entity) return;
  if (auto* sheet = dynamic_cast<TReportPage*>(entity); sheet && sheet->Sheet()) {
    try {
      TReportPrintScope generation;
      TReportStream root;
      LayoutReportPage(sheet, root);
      root.GetText();
    } catch (const std::exception&) {
    }
  }
  for (int i = 0; i < entity->GetChildCount(); ++i) LayoutSheets(entity->GetChild(i));
}

// Whether the entity's subtree holds what this run cannot print: a list with a data source (it
// would ask the server for rows), an output-file element or an image field (they choose files of
// their own, and a drive that is not ready asks the user).
bool ListsHaveSource(const TCustomScenarioEntity& entity) {
  if (auto* list = dynamic_cast<const TRepTextListCustom*>(&entity); list && list->DataSource()) {
    return true;
  }
  if (dynamic_cast<const TRepTextFileField*>(&entity) ||
      dynamic_cast<const TRepTextImageField*>(&entity)) {
    return true;
  }
  for (int i = 0; i < entity.GetChildCount(); ++i) {
    if (ListsHaveSource(*entity.GetChild(i))) return true;
  }
  return false;
}

std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each text page of the tree printed into the file "page.txt" of the run's text folder in the
// given code page, never handed to quick print; the file holds what the page prints into memory.
void PrintTextPages(TCustomScenarioEntity* entity, std::uint8_t encoding) {
  if (!entity) return;
  if (auto* page = dynamic_cast<TRepTextPage*>(entity); page && !ListsHaveSource(*page)) {
    static const std::string folder = JoinPath(fuzz::ProcessPath("form_tree_fuzz"), "text");
    static const std::string file = JoinPath(folder, "page.txt");
    plat::ForceDirectories(folder);
    plat::DeleteFile(file);
    TTempContext memory;
    memory.SetEncoding(encoding);
    bool printed = false;
    try {
      // A template that refuses its value or a condition of another class ends both prints.
      PrintTextChildren(*page, memory);
      TTextReportFiles files(folder);
      TRTPrintContext context(&files);
      context.SetEncoding(encoding);
      context.SetFileName("page.txt");
      PrintTextChildren(*page, context);
      printed = true;
    } catch (const std::exception&) {
    }
    if (printed) {
      if (memory.Text.empty() ? plat::FileExists(file) : ReadWholeFile(file) != memory.Text) {
        std::abort();
      }
    }
  }
  for (int i = 0; i < entity->GetChildCount(); ++i) PrintTextPages(entity->GetChild(i), encoding);
}

// The help extension of a form with a view; its settings, or none.
std::optional<THelpSettings> AttachHelp(TCustomFormEntity* form) {
  TUserHelpFormPlugin* help = GSetting->Help->AttachTo(form);
  if (!help) return std::nullopt;
  help->UpdateVisibility();
  return help->Settings();
}

// The settings read back from the pack: the same while a file is set; a form without a file
// stores none, so the pack gives the extension's defaults.
bool SameHelp(const std::optional<THelpSettings>& first,
              const std::optional<THelpSettings>& again) {
  if (first.has_value() != again.has_value()) return false;
  if (!first) return true;
  if (first->FileName.empty()) {
    return again->FileName.empty() && again->Anchor.empty() && again->BrowserMode;
  }
  return first->FileName == again->FileName && first->Anchor == again->Anchor &&
         first->BrowserMode == again->BrowserMode;
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!Ready()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!Ready()) std::abort();
  if (size < 2 || size > kMaxCellSize) return 0;
  const bool fromStore = (data[0] & 1) != 0;
  const bool noView = (data[0] & 2) != 0;
  UseModel((data[0] & 4) != 0);
  TCellHolder resource;
  try {
    resource = StoredResource(fromStore, data + 1, size - 1);
  } catch (const std::exception&) {
    return 0;  // refused by the file or the store: the form never gets it
  }
  if (!resource) return 0;

  TClientSession session(Designer());
  TCustomFormEntity* form = nullptr;
  bool errors = false;
  try {
    form = LoadFormResource(session, resource.get(), &session, noView, errors);
  } catch (const std::exception&) {
    return 0;
  }
  VisitConstructFields(form);
  VisitDataParts(form);
  LayoutSheets(form);
  PrintTextPages(form, static_cast<std::uint8_t>((data[0] >> 3) & 7));
  const std::optional<THelpSettings> help = AttachHelp(form);
  // A form that opened packs, and its pack opens again cleanly into the same record.
  TCellHolder packed(form->PackForm());
  bool againErrors = false;
  TCustomFormEntity* again = LoadFormResource(session, packed.get(), &session, noView, againErrors);
  if (againErrors) std::abort();
  if (!SameHelp(help, AttachHelp(again))) std::abort();
  // Laid out as the first one was: a field shows what the generation printed last (a page
  // number), and that is what its record holds.
  LayoutSheets(again);
  TCellHolder repacked(again->PackForm());
  TCellHolder first(ZDecompressCell(packed.get()));
  TCellHolder second(ZDecompressCell(repacked.get()));
  if (!SameCell(first.get(), second.get())) std::abort();
  FreeEntity(again);
  FreeEntity(form);
  return 0;
}
