// Arbitrary bytes in the form configurations of the scenario designer (designer/configurations),
// on the headless back end with the object-model facade open on the small model of the
// object-model user interface tests. A sound store is made once: the base configuration with
// forms of several classes (object, list and report forms, a report whose resources name a form,
// a descendant's override, class-level default forms), an external configuration (a file of its
// own, the active one) overriding some of them with longer histories and holding forms of its
// own, and an inner configuration under the base. Each input starts from a copy of it.
//
// Input: byte 0 bit 0 chooses what gets the rest:
//   0  the bytes become the external configuration's store file whole;
//   1  one record of a form: the next byte picks the record kind (declaration, resources or
//      history, by % 3), the form (by / 3) and the configuration (by / 3 / forms) holding it;
//      then the cell's kind byte and its data.
// Bit 1 answers every question of the copies (Yes or No).
//
// Then the manager opens the configurations or refuses with a clear error. When it opens: the
// properties dialog of each configuration lists the forms the configuration holds (an unreadable
// declaration as "GUID=…"), and the history dialog of each (of the first few) shows its history or
// a clear error;
// the synchronisation dialog compares each configuration with the base (and the history
// comparison of each of its first rows shows both histories); a group copy of the active
// configuration marks every form by hand and by dependency and copies them into a fresh
// configuration. Every step ends in its result or a clear error, the copy leaves the source
// configuration's records unchanged, and every form the fresh configuration holds reads back
// whole (declaration and history).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "designer/configurations/conf_props.h"
#include "designer/configurations/form_sync.h"
#include "designer/configurations/group_copy.h"
#include "designer/configurations/res_conf.h"
#include "designer/designer_module.h"
#include "designer_om/forms/form_confs.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/registry.h"
#include "fuzz_support.h"
#include "metadata/addr/om_addr.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "platform/string_list.h"
#include "runtime/convert/conv_map.h"
#include "runtime/runtime_start.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_configurations.h"
#include "storage/forms/form_declarations.h"
#include "storage/forms/form_store.h"
#include "support/engine_fixture.h"
#include "support/modal_forms.h"
#include "tests/runtime/omui/om_model.h"
#include "ui/controls/desktop.h"
#include "ui/controls/form.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

using namespace kr;

namespace {

namespace fs = std::filesystem;

constexpr const char* kExternalGUID = "E0000000000000000000000000000001";
constexpr const char* kInnerGUID = "E0000000000000000000000000000002";
constexpr const char* kFreshGUID = "E0000000000000000000000000000003";
// The history comparison opens for the first rows of a synchronisation list, and the history
// dialog for the first forms of a configuration: painting the dialogs is most of an input's time.
constexpr int kComparedRows = 4;
constexpr int kHistoryForms = 4;

void CheckAt(bool holds, int line) {
  if (holds) return;
  std::fprintf(stderr, "form_configuration_fuzz: the check of line %d does not hold\n", line);
  std::abort();
}
#define Check(holds) CheckAt((holds), __LINE__)

// A clear error says what went wrong.
void CheckError(const std::exception& error) { Check(*error.what() != 0); }

TGUID FormGuid(std::uint32_t n) {
  TGUID guid{};
  guid.D1 = 0x464F0000u + n;
  return guid;
}

// One form of the sound store.
struct TSeedForm {
  std::int32_t IDT;
  TGUID GUID;
};

bool GAnswerYes = false;

struct TSetting {
  TSetting() : Services(test::ComposeEngineUpTo(DesignerModule())) {
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{400, 300}),
                                   std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    Root = fuzz::ProcessPath("form_configuration");
    fs::create_directories(Root);
    if (!OpenRegistryFile(Root + "/kr.krr", 0)) std::abort();
    Desktop = new TKRDesktopPanel();
    Desktop->SetBounds(0, 0, 400, 300);
    Desktop->SetLayoutVisible(true);
    Desktop->ShowOnScreen();
    plat::Application().MainForm = Desktop;
    // Questions are answered as the input says; choosers and anything else are cancelled.
    plat::Application().OnIdle = [] {
      for (TKRCustomPanel* panel : PanelRegistry()) {
        TKRCustomForm* form = panel->AsForm();
        if (!form || !form->IsModal()) continue;
        if (dynamic_cast<TKRMessageBox*>(form)) {
          form->SetModalResult(GAnswerYes ? mrYes : mrNo);
        } else {
          form->SetModalResult(mrCancel);
        }
      }
      plat::PostMessage(plat::Application().Handle(), plat::WM_NULL);
    };
    MakeSoundStore();
  }

  std::string Template() const { return Root + "/sound"; }
  std::string Work() const { return Root + "/work"; }
  static std::string MainStore(const std::string& folder) { return folder + "/Forms.stg"; }
  static std::string ConfFolder(const std::string& folder) { return folder + "/confs"; }

  void PutForm(TFRConfManager& manager, const std::string& conf, const TSeedForm& form,
               const std::string& name, TFormType type, TFormKind kind,
               const std::vector<std::int32_t>& history, PCell resource = nullptr) {
    const TFormKey key = MakeFormKey(form.IDT, form.GUID);
    TFormDecl decl;
    decl.GUID = form.GUID;
    decl.Name = name;
    decl.FormType = type;
    decl.FormKind = kind;
    decl.Created = 46000;
    TCellHolder declCell(decl.SaveToRecord());
    manager.WriteFormRecord(kFormRecordDecl, key, conf, declCell.get());
    if (!resource) {
      TObjMaker maker(TObjMaker::CreateNew);
      maker.WriteString(1, name);
      resource = maker.DetachTree(true);
    }
    TCellHolder resourceCell(resource);
    manager.WriteFormRecord(kFormRecordRes, key, conf, resourceCell.get());
    if (history.empty()) return;
    TFormHistory records;
    for (std::size_t i = 0; i < history.size(); ++i) {
      records.Add(std::make_unique<TFormHistoryRec>("designer", history[i], 46000.0 + i));
    }
    TCellHolder historyCell(records.SaveToRecord());
    manager.WriteFormRecord(kFormRecordHistory, key, conf, historyCell.get());
  }

  // A configuration under the parent: type 1 external, 0 inner.
  static void AddConfiguration(TFRConfManager& manager, const std::string& guid,
                               const std::string& parent, const std::string& name, int type) {
    auto conf = std::make_unique<TFRConfiguration>();
    conf->GUID = guid;
    conf->ParentGUID = parent;
    conf->Name = name;
    conf->Type = type;
    manager.AddConfiguration(std::move(conf));
  }

  // The base with forms of the client, the order and the VIP client; the external configuration
  // overriding two of them with longer or different histories and holding one of its own; an
  // inner configuration with one form.
  void MakeSoundStore() {
    const std::string folder = Template();
    fs::create_directories(ConfFolder(folder));
    TFRConfManager manager(MainStore(folder), ConfFolder(folder));
    const std::string base = manager.BaseConfiguration()->GUID;
    const TSeedForm card{Model.Client, FormGuid(1)};
    const TSeedForm list{Model.Client, FormGuid(2)};
    const TSeedForm report{Model.Order, FormGuid(3)};
    const TSeedForm vipCard{Model.Vip, FormGuid(1)};
    const TSeedForm desktop{Model.Client, FormGuid(4)};
    const TSeedForm own{Model.Store, FormGuid(5)};
    const TSeedForm inner{Model.Order, FormGuid(6)};
    Forms = {card, list, report, vipCard, desktop, own, inner};

    PutForm(manager, base, card, "Карточка", ftClass, fkObject, {1, 2});
    PutForm(manager, base, list, "Список", ftClass, fkList, {1});
    // The report names the card and the list: a dependency.
    TObjMaker named(TObjMaker::CreateNew);
    named.WriteString(1, "Отчёт");
    {
      const TOMFormAddr cardAddr(card.IDT, card.GUID);
      const TOMFormAddr listAddr(list.IDT, list.GUID);
      named.SetCellAt(2, ValueToCell(&cardAddr));
      named.SetCellAt(3, ValueToCell(&listAddr));
    }
    PutForm(manager, base, report, "Отчёт", ftReport, fkNone, {5}, named.DetachTree(true));
    PutForm(manager, base, vipCard, "Карточка ВИП", ftClass, fkObject, {});
    PutForm(manager, base, desktop, "Рабочий стол", ftDesktop, fkNone, {3, 4, 5});
    // The client's default forms.
    TFormTypeDecl classDecl;
    classDecl.ModifyFormGUID = card.GUID;
    classDecl.ListFormGUID = list.GUID;
    TCellHolder classCell(classDecl.SaveToRecord());
    manager.WriteClassDecl(Model.Client, classCell.get());  // the base is active yet

    AddConfiguration(manager, kExternalGUID, base, "Внешняя", 1);
    PutForm(manager, kExternalGUID, card, "Карточка", ftClass, fkObject, {1, 2, 3});
    PutForm(manager, kExternalGUID, list, "Список иной", ftClass, fkList, {9});
    PutForm(manager, kExternalGUID, own, "Своя", ftClass, fkObject, {7});

    AddConfiguration(manager, kInnerGUID, base, "Внутренняя", 0);
    PutForm(manager, kInnerGUID, inner, "Внутренняя", ftReport, fkNone, {2});

    for (const auto& entry : fs::directory_iterator(ConfFolder(folder))) {
      ExternalFile = entry.path().filename().string();
    }
    if (ExternalFile.empty()) std::abort();
    Configurations = {base, kExternalGUID, kInnerGUID};
  }

  plat::TScopedEngineServices Services;
  test::TOmModel Model;
  std::string Root;
  TKRDesktopPanel* Desktop = nullptr;  // lives for the process
  std::vector<TSeedForm> Forms;
  std::vector<std::string> Configurations;
  std::string ExternalFile;  // its name in the configurations folder
};

TSetting& Setting() {
  static TSetting* setting = new TSetting;  // lives for the process
  return *setting;
}

void Run() { plat::Application().ProcessMessages(); }

// Runs a step of a dialog; an error must say why.
template <class F>
void Attempt(F step) {
  try {
    step();
  } catch (const std::exception& error) {
    CheckError(error);
  }
  Run();
}

// The work folder as a fresh copy of the sound store.
void FreshWork(TSetting& setting) {
  std::error_code ec;
  fs::remove_all(setting.Work(), ec);
  fs::copy(setting.Template(), setting.Work(), fs::copy_options::recursive, ec);
  if (ec) std::abort();
}

// Every record the configuration holds for the model's classes: kind, class, form UID and the
// cell's bytes. Nothing when the store cannot be read.
std::vector<std::string> RecordsOf(TFRConfManager& manager, const std::string& guid) {
  std::vector<std::string> records;
  try {
    TOMType* type = nullptr;
    while (OMGlobal().NextType(type)) {
      if (!type) continue;
      for (int kind : {kFormRecordDecl, kFormRecordRes, kFormRecordHistory}) {
        plat::TStringList names;
        manager.ListFormRecords(kind, type->ID, guid, names);
        for (int i = 0; i < names.Count(); ++i) {
          TGUID form{};
          if (!HexToBytes16(names.Strings(i), &form)) continue;
          TCellHolder cell(manager.ReadFormRecord(kind, MakeFormKey(type->ID, form), guid));
          std::string bytes = std::to_string(kind) + ":" + std::to_string(type->ID) + ":" +
                              names.Strings(i) + "=";
          if (cell) bytes.append(reinterpret_cast<const char*>(cell.get()), CellSize(cell.get()));
          records.push_back(std::move(bytes));
        }
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  return records;
}

template <class T>
T* ShowDialog(T* dialog) {
  dialog->SetParent(Setting().Desktop);
  dialog->SetBounds(0, 0, 380, 280);
  dialog->Show();
  Run();
  return dialog;
}

// The properties of each configuration: its form list, then each form's history.
void ShowProperties(TFRConfManager& manager, const std::vector<std::string>& guids) {
  for (const std::string& guid : guids) {
    TFRConfiguration* configuration = manager.ConfigurationByGUID(guid);
    if (!configuration) continue;
    auto props = std::make_unique<TConfProps>();
    props->SetConfiguration(configuration);
    Attempt([&] { ShowDialog(props.get()); });
    TKRTreeItemList* classes = props->FormTree()->Items();
    int shown = 0;
    for (int i = 0; i < classes->Count(); ++i) {
      TKRCustomTreeItem* classItem = classes->GetItem(i);
      for (int j = 0; j < classItem->ChildCount(); ++j) {
        auto* item = dynamic_cast<TKRTreeItem*>(classItem->Child(j));
        Check(item != nullptr && !item->Text().empty());
        props->FormTree()->ClearSelection();
        props->FormTree()->SelectItem(item);
        std::vector<TFormConfAddr*> selected = props->SelectedForms();
        Check(selected.size() == 1);
        if (shown++ >= kHistoryForms) continue;
        auto history = std::make_unique<TFormHistoryDialog>();
        history->SetFormConfAddr(std::make_unique<TFormConfAddr>(*selected.front()));
        Attempt([&] { ShowDialog(history.get()); });
      }
    }
  }
}

// Each configuration other than the base compared with the base.
void Synchronise(TFRConfManager& manager, const std::vector<std::string>& guids) {
  const std::string base = manager.BaseConfiguration()->GUID;
  for (const std::string& guid : guids) {
    if (guid == base || !manager.ConfigurationByGUID(guid)) continue;
    auto sync = std::make_unique<TFormSyncDialog>();
    sync->SourceGUID = guid;
    sync->DestinationGUID = base;
    Attempt([&] { ShowDialog(sync.get()); });
    int compared = 0;
    for (TKRCustomTreeItem* row : sync->FormRows()) {
      TFSFormRec* rec = sync->RowRec(row);
      Check(rec != nullptr && rec->Status <= kHistoriesDiffer);
      if (compared++ >= kComparedRows) continue;
      auto histories = std::make_unique<TFormSyncHistoryDialog>();
      histories->SourceGUID = guid;
      histories->DestinationGUID = base;
      histories->Key = rec->Key;
      Attempt([&] { ShowDialog(histories.get()); });
    }
  }
}

// A group copy of every form of the active configuration into a fresh one.
void GroupCopy(TFRConfManager& manager) {
  TFRConfiguration* source = manager.ActiveConfiguration();
  const std::string sourceGUID = source->GUID;
  TFRConfiguration* fresh = nullptr;
  try {
    auto made = std::make_unique<TFRConfiguration>();
    made->GUID = kFreshGUID;
    made->ParentGUID = manager.BaseConfiguration()->GUID;
    made->Name = "Свежая";
    fresh = manager.AddConfiguration(std::move(made));
  } catch (const std::exception& error) {
    CheckError(error);
    return;
  }
  const std::vector<std::string> before = RecordsOf(manager, sourceGUID);

  auto dialog = std::make_unique<TFormSelectionDialog>();
  Attempt([&] { ShowDialog(dialog.get()); });
  // By dependency from the first form, then by hand: all of them.
  std::vector<TKRCustomTreeItem*> items = dialog->FormItems();
  if (!items.empty()) {
    dialog->FormTree()->ClearSelection();
    dialog->FormTree()->SelectItem(items.front());
    Attempt([&] { dialog->MarkUsedAction()->Execute(); });
    dialog->FormTree()->SelectAll();
    Attempt([&] { dialog->MarkAction()->Execute(); });
  }
  Attempt([&] { dialog->ForwardAction()->Execute(); });
  if (dialog->CurrentPage() != static_cast<TKRMasterPage*>(dialog->TargetPage())) return;
  TFormConfsTree* confs = dialog->TargetPage()->Tree();
  confs->SelectItem(confs->FindItem(fresh));
  Run();
  Check(dialog->ActionOk->Enabled());
  Attempt([&] { dialog->ApplyValues(); });
  dialog.reset();
  Run();

  if (!before.empty()) Check(RecordsOf(manager, sourceGUID) == before);
  // What the fresh configuration holds reads whole.
  TOMType* type = nullptr;
  while (OMGlobal().NextType(type)) {
    if (!type) continue;
    plat::TStringList names;
    manager.ListFormRecords(kFormRecordDecl, type->ID, kFreshGUID, names);
    for (int i = 0; i < names.Count(); ++i) {
      TGUID guid{};
      if (!HexToBytes16(names.Strings(i), &guid)) continue;
      const TFormKey key = MakeFormKey(type->ID, guid);
      if (IsNullGuid(guid)) continue;  // a class-level declaration
      try {
        Check(ReadConfigurationFormDecl(*fresh, key) != nullptr);
        ReadConfigurationFormHistory(*fresh, key);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "copied form does not read: %s\n", error.what());
        std::abort();
      }
    }
  }
}

// One record of a form in the sound store, written through the manager.
void WriteRecord(TSetting& setting, const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const int kinds[] = {kFormRecordDecl, kFormRecordRes, kFormRecordHistory};
  const int kind = kinds[data[0] % 3];
  const std::size_t formCount = setting.Forms.size();
  const TSeedForm& form = setting.Forms[(data[0] / 3) % formCount];
  const std::string& guid =
      setting.Configurations[(data[0] / 3 / formCount) % setting.Configurations.size()];
  if (size - 2 > kMaxCellSize - 4) return;
  TCellHolder cell(MakeCell(data[1], data + 2, size - 2));
  TFRConfManager manager(TSetting::MainStore(setting.Work()), TSetting::ConfFolder(setting.Work()));
  manager.WriteFormRecord(kind, MakeFormKey(form.IDT, form.GUID), guid, cell.get());
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  Setting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  TSetting& setting = Setting();
  GAnswerYes = (data[0] & 2) != 0;
  FreshWork(setting);
  if (data[0] & 1) {
    try {
      WriteRecord(setting, data + 1, size - 1);
    } catch (const std::exception& error) {
      CheckError(error);  // the store refused the cell
      return 0;
    }
  } else {
    fuzz::WriteFile(TSetting::ConfFolder(setting.Work()) + "/" + setting.ExternalFile, data + 1,
                    size - 1);
  }

  TOMGlobal& global = OMGlobal();
  try {
    global.OpenWithStore(setting.Model.mc.get(), 0, {}, TSetting::MainStore(setting.Work()),
                         TSetting::ConfFolder(setting.Work()));
  } catch (const std::exception& error) {
    CheckError(error);
    return 0;
  }
  TFRConfManager* manager = global.FormConfigs();
  Check(manager != nullptr && manager->ActiveConfiguration() != nullptr);
  std::vector<std::string> guids;
  for (const std::string& guid : setting.Configurations) {
    if (manager->ConfigurationByGUID(guid)) guids.push_back(guid);
  }
  ShowProperties(*manager, guids);
  Synchronise(*manager, guids);
  GroupCopy(*manager);

  // Nothing stays open for the next input.
  test::EndModalForms(mrCancel);
  if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) notice->Dismiss();
  Run();
  global.Close();
  return 0;
}
