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
// paper and print space, bounds, panel kind, printing on every page, alignment, frame), and the
// data sources the tree stores (an entity's own list with their directory indexes, the index an
// entity is bound to). The session's data sources have a scripted server half on a local
// transport: a report selection is answered at once with a few rows (as many as bits 6 and 7 of
// the first byte say, 0 to 3, their objects from the input's last bytes), then the end mark.
// Every report sheet of a form that opened with views is laid out as a report generation does it, a
// table bound to a data source over those rows: pages or a clean error, never a hang. A report
// form's sheets with report fields (text, digit with its digit label's stored count and fill text,
// image) are laid out the same way. Every text page of the tree (its lines, labels and lists, a
// list with a data source once for each row, output fields, special symbols, XML and logical
// containers) is printed into a file of the run's text folder under a name given to the context, in
// the code page of bits 3 to 5 of the first byte: it ends in its file, whose bytes are what the
// same page prints into memory (no file when it prints nothing), or in a clean error; a page with
// an output-file element or an image field is not printed, as they write files of their own (the
// text-report target prints those). A wait for rows that never come (a request the server half does
// not answer) ends as a timed-out report: the clock jumps past it when the loop is idle, so no
// input waits on it.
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
#include <vector>

#include "components/base/form_entity.h"
#include "components/components_module.h"
#include "components/data/data_field.h"
#include "components/data/data_part.h"
#include "components/test_data_part.h"
#include "components/test_field.h"
#include "data/facade/om_global.h"
#include "datasources/base/cell_streams.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "designer/formdesign/construct_forms.h"
#include "designer/formdesign/constructor_plugin.h"
#include "designer/tools/user_help.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/cells/values.h"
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
#include "runtime/client/app_signals.h"
#include "runtime/omui/form_files.h"
#include "runtime/runtime_start.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/session/client_session.h"
#include "runtime/transport/client_transport.h"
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

// The server half of the session's data sources, scripted as the data-source tests' fake of it
// does (tests/datasources/client/cl_fixture.h; that fixture owns the application and the engine
// it runs on, so it cannot stand in here): the session's group runs on a local client core
// transport whose "SrvDSGroup" handler makes a "TSrvDataSource<n>" handler for every new data
// source. A data source's report selection is answered at once with the input's rows, then the
// end mark; a selection of the group (request 102) gets one row of object 100 per data source;
// every other request gets what the fake answers. The posts run from the application's loop
// (message 1034), the way the client application routes them.
class TScriptedServer : public TObject {
 public:
  TScriptedServer() {
    Core.Local = true;
    Core.SetAnswerErrors(true);
    Core.SetOpen(true);
    Core.RegisterHandler(kSrvDSGroupName, [this](void*, int command, TObjMaker& request,
                                                 TObjMaker* answer) { OnGroup(command, request, answer); });
    InstallAppSignals();
    AppSignals().MessageSignal().Connect(SignalHandler<&TScriptedServer::Route>(this));
  }

  // The session's group made on this transport (its new data sources get their server halves).
  void Serve(TClientSession& session) {
    if (auto* group = dynamic_cast<TDSClGroup*>(session.GetDSGroup())) group->SetTransport(&Core);
  }

  void Route(TObject*, std::intptr_t parameter) {
    auto& message = *reinterpret_cast<TAppMessage*>(parameter);
    Core.HandleAppMessage(message.Message, message.Handled);
  }

  TClientCoreTransport Core;
  // The objects of the report rows every report selection of the input gets.
  std::vector<std::uint32_t> Rows;

 private:
  static PCell SelectionCell(std::uint32_t object) {
    TDSSelection selection;
    selection.SetRowCount(1);
    selection.GetRow(0)->Object().Addr = TOMDObjAddr::CreateByID(object);
    TCellWriteStream stream;
    WriteSelection(stream, selection);
    return stream.TakeCell();
  }

  void OnGroup(int command, TObjMaker& request, TObjMaker* answer) {
    if (command == dsc::GroupRefresh) {
      if (!answer) return;
      TObjMaker ids(TObjMaker::CreateOn, const_cast<PCell>(request.CellAt(1)), false);
      TCellWriteStream stream;
      StreamWriteInt(stream, 9);
      for (int n = 1; n <= ids.ChildCount(0); ++n) {
        StreamWriteInt(stream, ids.ReadInteger(n));
        TDSSelection selection;
        selection.SetRowCount(1);
        selection.GetRow(0)->Object().Addr = TOMDObjAddr::CreateByID(100);
        WriteSelection(stream, selection);
      }
      answer->SetCellAt(1, stream.TakeCell());
      return;
    }
    if (command == dsc::GroupCreate) {
      const int id = request.ReadInteger(1);
      const std::string name = "TSrvDataSource" + std::to_string(id);
      if (Core.FindHandler(name)) Core.UnregisterHandler(name);
      Core.RegisterHandler(name, [this, id](void*, int number, TObjMaker&, TObjMaker* reply) {
        OnSource(id, number, reply);
      });
    }
  }

  void OnSource(int id, int command, TObjMaker* answer) {
    if (command == dsc::ReportSelection) {
      const std::string client = "TClDataSource" + std::to_string(id);
      for (std::uint32_t object : Rows) Core.Post(client, dsc::ReportRow, {SelectionCell(object)});
      Core.Post(client, dsc::ReportRow, {nullptr});
      return;
    }
    if (!answer) return;
    if (command == dsc::Locate || command == dsc::HasRows || command == dsc::QueryPending) {
      answer->WriteBoolean(1, true);
    }
  }
};

// The run's base folder (its "Forms" takes the override file), the registry the session reads,
// the engine composed up to the reports (the report sheet entities, the form components'
// classes, the decorations with the shape control and those below registered, their services
// installed, the test data field among the entity and data-field classes), the application on
// the headless back end with the test face (a load error shows a notice) and its manual clock,
// the scripted server half of the data sources, all for the whole run.
struct TFormFuzzSetting {
  TFormFuzzSetting() : Services(test::ComposeEngineUpTo(ReportingModule())) {
    plat::UseTestFont(true);
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Clock = clock.get();
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                   std::move(clock));
    Server = std::make_unique<TScriptedServer>();
    RegisterRuntimeClasses();
    test::RegisterTestDataParts();
    test::RegisterTestFields();
    Model = std::make_unique<test::TOmModel>();
    Constructor = new TConstructorPlugin();
    Help = new TUserHelpPlugin();
  }
  plat::TScopedEngineServices Services;
  plat::TManualClock* Clock = nullptr;
  std::unique_ptr<TScriptedServer> Server;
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

// While sheets are laid out and pages printed, a message loop that finds nothing to do waits for
// rows the server half never sends (it answers a report selection at once): the clock jumps past
// any report wait (a wait is at most 2^31 - 1 ms) and the loop wakes, so that the wait ends as a
// timed-out report. At the end the posts left are run. (The manual clock only moves forward; the
// waits and timers here count from the time they start.)
class TBoundedWaits {
 public:
  explicit TBoundedWaits(plat::TManualClock& clock) : FClock(clock) {
    plat::Application().OnIdle = [this] {
      FClock.Advance(std::int64_t{1} << 31);
      plat::Application().Backend().Wake();
    };
  }
  ~TBoundedWaits() {
    plat::Application().ProcessMessages();
    plat::Application().OnIdle = nullptr;
  }
  TBoundedWaits(const TBoundedWaits&) = delete;
  TBoundedWaits& operator=(const TBoundedWaits&) = delete;

 private:
  plat::TManualClock& FClock;
};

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

// Whether the entity's subtree holds an output-file element or an image field: they choose files
// of their own, and a drive that is not ready asks the user.
bool WritesFilesOfItsOwn(const TCustomScenarioEntity& entity) {
  if (dynamic_cast<const TRepTextFileField*>(&entity) ||
      dynamic_cast<const TRepTextImageField*>(&entity)) {
    return true;
  }
  for (int i = 0; i < entity.GetChildCount(); ++i) {
    if (WritesFilesOfItsOwn(*entity.GetChild(i))) return true;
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
  if (auto* page = dynamic_cast<TRepTextPage*>(entity); page && !WritesFilesOfItsOwn(*page)) {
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

  // The report rows: as many as bits 6 and 7 of the first byte say (0 to 3), their objects from
  // the input's last bytes.
  std::vector<std::uint32_t>& rows = GSetting->Server->Rows;
  rows.clear();
  for (std::size_t n = 0; n < static_cast<std::size_t>(data[0] >> 6) && n + 1 < size; ++n) {
    rows.push_back(100u + data[size - 1 - n]);
  }

  TClientSession session(Designer());
  GSetting->Server->Serve(session);
  TCustomFormEntity* form = nullptr;
  bool errors = false;
  try {
    form = LoadFormResource(session, resource.get(), &session, noView, errors);
  } catch (const std::exception&) {
    return 0;
  }
  VisitConstructFields(form);
  VisitDataParts(form);
  {
    TBoundedWaits waits(*GSetting->Clock);
    LayoutSheets(form);
    PrintTextPages(form, static_cast<std::uint8_t>((data[0] >> 3) & 7));
  }
  const std::optional<THelpSettings> help = AttachHelp(form);
  // A form that opened packs, and its pack opens again cleanly into the same record.
  TCellHolder packed(form->PackForm());
  bool againErrors = false;
  TCustomFormEntity* again = LoadFormResource(session, packed.get(), &session, noView, againErrors);
  if (againErrors) std::abort();
  if (!SameHelp(help, AttachHelp(again))) std::abort();
  // Laid out and printed as the first one was: a field shows what the generation printed last (a
  // page number, a row's value), and that is what its record holds.
  {
    TBoundedWaits waits(*GSetting->Clock);
    LayoutSheets(again);
    PrintTextPages(again, static_cast<std::uint8_t>((data[0] >> 3) & 7));
  }
  TCellHolder repacked(again->PackForm());
  TCellHolder first(ZDecompressCell(packed.get()));
  TCellHolder second(ZDecompressCell(repacked.get()));
  if (!SameCell(first.get(), second.get())) std::abort();
  FreeEntity(again);
  FreeEntity(form);
  return 0;
}
